// SPDX-License-Identifier: GPL-2.0-or-later
// The shortening run: checks the input, asks when its length and header
// disagree, writes the shortened copy beside it and renames it into place.
// The input is never written; it is replaced only by a complete, flushed copy,
// and only while it is still the file, unchanged, that the copy was made from.
#include "hdrcut/host/shorten.h"

#include <algorithm>
#include <cerrno>

#include "common/byte_order.h"
#include "hdrcut/host/messages.h"

namespace hdrcut {

namespace {

constexpr unsigned kLetters = 26;
constexpr std::size_t kTemporaryStem = 8;
constexpr std::size_t kTemporaryExtension = 3;
constexpr std::size_t kNewSignatureBytes = 4;

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class Run {
  public:
    Run(Services& services, const RunOptions& options) : sys_(services), options_(options) {}
    ~Run() { closeAll(); }

    int go(const std::vector<std::string>& arguments);

  private:
    int fail(const std::string& action, const std::string& file, int error, Leftover left) {
        sys_.errorLine(
            failureLine(action, file, reasonFor(error), inputName_, temporaryPath_, left));
        return kExitFailed;
    }
    // A write that stored less than asked: a full disk when no error was given.
    int failWrite(std::size_t stored, std::size_t asked, int error, Leftover left) {
        if (error == 0) {
            sys_.errorLine(failureLine("write", temporaryPath_,
                                       "disk full (" + std::to_string(stored) + " of " +
                                           std::to_string(asked) + " bytes stored)",
                                       inputName_, temporaryPath_, left));
            return kExitFailed;
        }
        return fail("write", temporaryPath_, error, left);
    }
    int endNotModified(const std::string& why) {
        sys_.console(why);
        sys_.console(hdrcut::kNotModified);
        return kExitDone;
    }
    int writeAll(const std::uint8_t* bytes, std::size_t size) {
        std::size_t stored = 0;
        const int error = sys_.write(temporary_, bytes, size, stored);
        if (error != 0 || stored < size)
            return failWrite(stored, size, error, Leftover::IncompleteCopy);
        return kExitDone;
    }
    int openInput(const std::string& argument);
    int isNewExecutable(const ExeHeader& header, bool& answer);
    int askToGoOn(bool yes, bool& goOn);
    int createTemporary(TemporaryNames& names);
    int copyBody(const ShorteningPlan& plan);
    int copyAndReplace(const ShorteningPlan& plan, std::int32_t newSize);
    int discardCopy();
    void closeAll() {
        if (temporaryOpen_) sys_.close(temporary_);
        if (inputOpen_) sys_.close(input_);
        temporaryOpen_ = inputOpen_ = false;
    }

    Services& sys_;
    const RunOptions& options_;
    std::string inputName_;
    std::string target_;  // where the copy is renamed to
    std::string temporaryName_;
    std::string temporaryPath_;  // the name in the target's directory
    FileIdentity opened_;  // the input as it was opened
    Handle input_ = -1;
    Handle temporary_ = -1;
    bool inputOpen_ = false;
    bool temporaryOpen_ = false;
    std::uint8_t firstBlock_[kFirstBlockBytes] = {};
};

int Run::go(const std::vector<std::string>& arguments) {
    const Command command = parseCommandLine(arguments);
    switch (command.action) {
        case Command::Action::Help:
            sys_.console(kHostHelp);
            return kExitDone;
        case Command::Action::Version:
            sys_.console(versionText());
            return kExitDone;
        case Command::Action::Usage:
            sys_.console(kUsage);
            sys_.errorLine(usageProblemLine(command.problem));
            return kExitUsage;
        case Command::Action::Shorten:
            break;
    }
    TemporaryNames names(sys_.timeOfDay());
    temporaryName_ = names.next();
    if (int error = openInput(command.argument)) {
        // The dialogue's line, then why: a typo must not pass for success.
        sys_.console(openFailed(inputName_));
        sys_.errorLine(openFailedLine(inputName_, error));
        return kExitFailed;
    }
    inputOpen_ = true;
    // Until the copy is created only the input is open, and it stays unchanged.
    if (int error = sys_.identify(input_, opened_))
        return fail("get the status of", inputName_, error, Leftover::InputUnchanged);
    std::size_t got = 0;
    if (int error = sys_.read(input_, firstBlock_, sizeof firstBlock_, got))
        return fail("read", inputName_, error, Leftover::InputUnchanged);

    // Fields beyond the end of a short file read as the zeros of the block.
    const ExeHeader header = readExeHeader(firstBlock_);
    if (!isExeSignature(header.signature[0], header.signature[1])) {
        sys_.console(badSignature(inputName_));
        return kExitDone;
    }
    const ShorteningPlan plan = planShortening(header);
    switch (plan.decision) {
        case Decision::HeaderTooLarge:
            return endNotModified(headerTooLarge(inputName_));
        case Decision::AlreadyShort:
            return endNotModified(alreadyShort(inputName_));
        case Decision::Shorten:
            break;
    }
    // A relocation table that runs past the end of the file: the shortened
    // header would be made of bytes the file does not have.
    if (plan.newHeaderLength > got) {
        sys_.console(badSignature(inputName_));
        sys_.errorLine(headerBeyondFileLine(inputName_, plan.newHeaderLength, opened_.size));
        return kExitDone;
    }
    bool refuse = false;
    if (int code = isNewExecutable(header, refuse)) return code;
    if (refuse) return endNotModified(newExecutable(inputName_));

    const std::int32_t imageSize = loadImageSize(header.lastPageBytes, header.pageCount);
    // Compared exactly: a negative size, or a file beyond 32 bits, never matches.
    if (imageSize < 0 || opened_.size != static_cast<std::uint64_t>(imageSize)) {
        bool goOn = false;
        if (int code = askToGoOn(command.yes, goOn)) return code;
        if (!goOn) {
            sys_.console(hdrcut::kNotModified);
            return kExitDone;
        }
    }
    if (int code = createTemporary(names)) return code;
    if (int code = copyAndReplace(plan, sizeAfterShortening(imageSize, plan.reduction)))
        return code;
    sys_.console(success(inputName_, plan.reduction));
    if (opened_.links > 1) sys_.errorLine(hardLinkNote(inputName_, opened_.links));
    return kExitDone;
}

int Run::openInput(const std::string& argument) {
    inputName_ = inputNameFor(argument);
    const int error = sys_.open(inputName_, input_, target_);
    const std::string upper = upperCaseInputNameFor(argument);
    if (error != ENOENT || upper.empty()) return error;
    // Names from DOS are upper case; a file system that tells case apart
    // holds PROG.EXE where PROG.exe was looked for.
    const int upperError = sys_.open(upper, input_, target_);
    if (upperError == ENOENT) return error;
    inputName_ = upper;  // found: what is said is about this one
    return upperError;
}

int Run::isNewExecutable(const ExeHeader& header, bool& answer) {
    answer = false;
    if (!mayBeNewExecutable(header)) return kExitDone;
    if (int error = sys_.position(input_, header.newHeaderPointer))
        return fail("position in", inputName_, error, Leftover::InputUnchanged);
    std::uint8_t signature[kNewSignatureBytes] = {};
    std::size_t got = 0;
    if (int error = sys_.read(input_, signature, sizeof signature, got))
        return fail("read", inputName_, error, Leftover::InputUnchanged);
    answer = isNewExecutableSignature(signature, got);
    return kExitDone;
}

int Run::askToGoOn(bool yes, bool& goOn) {
    sys_.console(sizeDiffers(inputName_));
    sys_.console(kQuestion);
    if (yes) {
        // As if "y" had been typed: its echo, then the line end.
        sys_.console(kAnswerYes);
        sys_.console(kLineEnd);
        goOn = true;
        return kExitDone;
    }
    const KeyResult answer = sys_.key();
    if (answer.status == KeyStatus::Break) return kExitBreak;
    sys_.console(kLineEnd);
    goOn = answer.status == KeyStatus::Key && (answer.key == 'y' || answer.key == 'Y');
    return kExitDone;
}

int Run::createTemporary(TemporaryNames& names) {
    // Held from before the file exists until a break knows to remove it.
    sys_.holdBreaks();
    const std::string directory = directoryOf(target_);
    for (int draw = 0;; ++draw) {
        temporaryPath_ = directory + temporaryName_;
        const int error = sys_.createExclusive(temporaryPath_, temporary_);
        if (error == 0) break;
        if (error != EEXIST || draw + 1 == kMaxTemporaryNameDraws) {
            sys_.releaseBreaks();
            return fail("create", temporaryPath_, error, Leftover::InputUnchanged);
        }
        temporaryName_ = names.next();  // never over an existing file: draw again
    }
    temporaryOpen_ = true;
    sys_.prepareBreak({temporaryPath_, interruptedNote(inputName_, temporaryPath_, true),
                       interruptedNote(inputName_, temporaryPath_, false)});
    sys_.releaseBreaks();
    return kExitDone;
}

int Run::copyBody(const ShorteningPlan& plan) {
    // Everything behind the old header, appended data included, as far as the
    // file reached when it was opened. Holes are skipped, so they stay holes.
    const std::uint64_t end = opened_.size;
    const std::uint64_t block = options_.copyBlockBytes;
    std::uint64_t at = plan.oldHeaderLength;
    while (at < end) {
        std::uint64_t dataStart = 0, dataEnd = 0;
        if (int error = sys_.nextData(input_, at, dataStart, dataEnd))
            return fail("read", inputName_, error, Leftover::IncompleteCopy);
        if (dataStart >= dataEnd || dataStart >= end) break;
        dataEnd = std::min(dataEnd, end);
        for (at = std::max(at, dataStart); at < dataEnd;) {
            // Each chunk ends on a multiple of the block in the copy, so only
            // the first one after the header, or after a hole, starts off it.
            const std::uint64_t to = at - plan.reduction;
            const std::size_t chunk =
                static_cast<std::size_t>(std::min(dataEnd - at, block - to % block));
            std::size_t copied = 0;
            if (int error = sys_.copy(input_, at, temporary_, to, chunk, copied))
                return fail("copy " + quoted(inputName_) + " to", temporaryPath_, error,
                            Leftover::IncompleteCopy);
            at += copied;
            // The input ended early: it changed, which the check before the
            // rename finds.
            if (copied < chunk) return kExitDone;
        }
    }
    return kExitDone;
}

int Run::copyAndReplace(const ShorteningPlan& plan, std::int32_t newSize) {
    // The header as read, with only its length changed.
    common::putLe16(firstBlock_ + common::mz::HEADER_PARAGRAPHS, plan.newHeaderParagraphs);
    if (int code = writeAll(firstBlock_, plan.newHeaderLength)) return code;
    if (int code = copyBody(plan)) return code;
    // A hole at the end of the input is one at the end of the copy.
    const std::uint64_t copyLength = opened_.size > plan.oldHeaderLength
                                         ? opened_.size - plan.reduction
                                         : std::uint64_t{plan.newHeaderLength};
    if (int error = sys_.setLength(temporary_, copyLength))
        return fail("set the length of", temporaryPath_, error, Leftover::IncompleteCopy);

    const PageFields fields = pageFieldsFromSize(newSize);
    if (int error = sys_.position(temporary_, common::mz::LAST_PAGE_BYTES))
        return fail("position in", temporaryPath_, error, Leftover::IncompleteCopy);
    static_assert(common::mz::PAGE_COUNT == common::mz::LAST_PAGE_BYTES + 2,
                  "the two size fields are written in one go");
    std::uint8_t word[2];
    common::putLe16(word, fields.lastPageBytes);
    if (int code = writeAll(word, sizeof word)) return code;
    common::putLe16(word, fields.pageCount);
    if (int code = writeAll(word, sizeof word)) return code;

    // Complete. Owner before mode: a change of owner clears set-id bits.
    if (int error = sys_.adoptAttributes(temporary_, input_))
        return fail("set the owner and permissions of", temporaryPath_, error,
                    Leftover::CompleteCopy);
    if (int error = sys_.flush(temporary_))
        return fail("flush", temporaryPath_, error, Leftover::UnflushedCopy);
    temporaryOpen_ = false;
    if (int error = sys_.close(temporary_))
        return fail("close", temporaryPath_, error, Leftover::UnflushedCopy);

    // The copy stands for the input as it was read; a write, a replacement or
    // a removal since then would be lost by the rename.
    FileIdentity now, named;
    if (int error = sys_.identify(input_, now))
        return fail("get the status of", inputName_, error, Leftover::CompleteCopy);
    const int namedError = sys_.identifyPath(target_, named);
    if (namedError != 0 && namedError != ENOENT)
        return fail("get the status of", target_, namedError, Leftover::CompleteCopy);
    if (namedError == ENOENT || !sameFileUnchanged(now, opened_) ||
        !sameFileUnchanged(named, opened_))
        return discardCopy();

    inputOpen_ = false;
    if (int error = sys_.close(input_))
        return fail("close", inputName_, error, Leftover::CompleteCopy);
    // From the rename on, a break could only misreport what is done: it waits
    // for the run's own end.
    sys_.holdBreaks();
    if (int error = sys_.rename(temporaryPath_, target_))
        return fail("rename " + quoted(temporaryPath_) + " to", target_, error,
                    Leftover::CompleteCopy);
    if (int error = sys_.flushDirectory(target_))
        return fail("flush the directory of", target_, error, Leftover::Replaced);
    return kExitDone;
}

int Run::discardCopy() {
    sys_.holdBreaks();
    const int error = sys_.remove(temporaryPath_);
    sys_.errorLine(changedLine(inputName_, temporaryPath_, error == 0, error));
    return kExitFailed;
}

}  // namespace

char TemporaryNames::letter() {
    // A linear congruential step; the high half is the better-mixed one.
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<char>('A' + ((state_ >> 16) * kLetters >> 16));
}

std::string TemporaryNames::next() {
    std::string name;
    for (std::size_t i = 0; i < kTemporaryStem; ++i) name += letter();
    name += '.';
    for (std::size_t i = 0; i < kTemporaryExtension; ++i) name += letter();
    return name;
}

std::string inputNameFor(const std::string& argument) {
    return argument.find('.') == std::string::npos ? argument + ".exe" : argument;
}

std::string upperCaseInputNameFor(const std::string& argument) {
    return argument.find('.') == std::string::npos ? argument + ".EXE" : std::string();
}

Command parseCommandLine(const std::vector<std::string>& arguments) {
    Command command;
    std::vector<std::string> names;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            command.action = Command::Action::Help;
            return command;
        } else if (options && argument == "--version") {
            command.action = Command::Action::Version;
            return command;
        } else if (options && (argument == "-y" || argument == "--yes")) {
            command.yes = true;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            command.problem = unknownOption(argument);
            return command;
        } else {
            names.push_back(argument);
        }
    }
    if (names.size() == 1) {
        command.action = Command::Action::Shorten;
        command.argument = names[0];
    } else {
        command.problem = names.empty() ? noFileGiven() : severalFilesGiven(names.size());
    }
    return command;
}

int runShortener(Services& services, const std::vector<std::string>& arguments,
                 const RunOptions& options) {
    Run run(services, options);
    return run.go(arguments);
}

}  // namespace hdrcut
