// SPDX-License-Identifier: GPL-2.0-or-later
// The run on the in-memory services: the shared cases, every file operation
// failed in turn (once, and from then on), short writes and full disks, and
// the host's own rules for temporary names, links and the replacement.
#include "hdrcut/host/shorten.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "hdrcut/cases/cases.h"
#include "hdrcut/host/memory_services.h"
#include "hdrcut/host/messages.h"

namespace hdrcut {
namespace {

using cases::Case;

// Only the first byte of a case's input counts: the run reads at most one key. Empty input becomes
// EndOfInput rather than a key of value 0, and the cast keeps a byte from 0x80 up positive where
// char is signed.
KeyResult answerFrom(const std::string& input) {
    if (input.empty()) return {KeyStatus::EndOfInput, 0};
    return {KeyStatus::Key, static_cast<std::uint8_t>(input[0])};
}

// Judges the last path component only. Without a '/' rfind gives npos, and npos + 1 wraps to 0, so
// the whole name is taken. "SUB/ABCDEFGH.XYZ" passes: 8 + 1 + 3 = 12 characters, the dot at index
// 8, capitals everywhere else.
bool isTemporaryName(const std::string& name) {
    const std::string base = name.substr(name.rfind('/') + 1);
    if (base.size() != 12 || base[8] != '.') return false;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (i != 8 && (base[i] < 'A' || base[i] > 'Z')) return false;
    return true;
}

// Joins without a separator, since each error line brings its own newline. An expected text of ""
// therefore stands for a run that reported nothing.
std::string allOf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// The shared cases and the host's own.
std::vector<Case> allCases() {
    std::vector<Case> all = cases::endToEndCases();
    const auto& host = cases::hostCases();
    all.insert(all.end(), host.begin(), host.end());
    return all;
}

// Each case gets its own MemoryServices, so no file, handle or printed text of one case can reach
// the next. The run uses the default options; the tests further down set small copy blocks.
TEST(Shorten, SharedCasesOnMemoryServices) {
    for (const Case& c : allCases()) {
        SCOPED_TRACE(c.name);
        MemoryServices sys;
        for (const auto& f : c.before) sys.addFile(f.name, f.bytes);
        sys.setAnswer(answerFrom(c.input));
        const int code = runShortener(sys, cases::splitArguments(c.commandLine));
        EXPECT_EQ(code, c.hostExitCode);
        EXPECT_EQ(sys.output(), c.output);
        EXPECT_EQ(allOf(sys.errorLines()), c.hostError);
        // Collected from the case's list so that the set of names is compared as a whole: a
        // temporary file left behind fails the case just as a lost file does.
        std::vector<std::string> expectedNames;
        for (const auto& f : c.after) {
            expectedNames.push_back(f.name);
            EXPECT_EQ(sys.fileBytes(f.name), f.bytes) << f.name;
        }
        // The case may list its files in any order while names() is compared as a sorted list, so
        // both sides need the same order.
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(sys.names(), expectedNames);
        EXPECT_EQ(sys.openHandles(), 0u);
    }
}

// Other tests pick their case by name through caseNamed, which needs the names to be unique. The
// second check keeps end of input out of the shared cases that ask the question;
// NoAnswerAtAllIsNotYes covers that situation for the host.
TEST(Shorten, SharedCasesHaveDistinctNamesAndNoEmptyAnswerToAQuestion) {
    std::vector<std::string> names;
    for (const Case& c : cases::endToEndCases()) {
        names.push_back(c.name);
        if (c.output.find("Do you really") != std::string::npos) {
            EXPECT_FALSE(c.input.empty()) << c.name;
        }
    }
    // adjacent_find compares neighbours only, so duplicates must first be brought together by the
    // sort.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// Records the length of standard output as each file operation begins, so
// a failed run can be held against what the clean run had printed by then.
class RecordingServices : public MemoryServices {
  public:
    // Entry n - 1 belongs to operation n of the log that MemoryServices keeps. checkFailedRun
    // relies on the two staying in step: an operation that is logged but has no marking override
    // here would shift all later entries.
    std::vector<std::size_t> outputBefore;
    int open(const std::string& n, Handle& h, std::string& t) override {
        // The mark comes before the call is passed on, so the entry holds what had been printed
        // when the operation was about to start, which is what a run failing at this operation may
        // have printed.
        mark();
        return MemoryServices::open(n, h, t);
    }
    int createExclusive(const std::string& n, Handle& h) override {
        mark();
        return MemoryServices::createExclusive(n, h);
    }
    int read(Handle h, std::uint8_t* b, std::size_t s, std::size_t& g) override {
        mark();
        return MemoryServices::read(h, b, s, g);
    }
    int write(Handle h, const std::uint8_t* b, std::size_t s, std::size_t& st) override {
        mark();
        return MemoryServices::write(h, b, s, st);
    }
    int position(Handle h, std::uint64_t o) override {
        mark();
        return MemoryServices::position(h, o);
    }
    int identify(Handle h, FileIdentity& i) override {
        mark();
        return MemoryServices::identify(h, i);
    }
    int identifyPath(const std::string& p, FileIdentity& i) override {
        mark();
        return MemoryServices::identifyPath(p, i);
    }
    int nextData(Handle h, std::uint64_t f, std::uint64_t& s, std::uint64_t& e) override {
        mark();
        return MemoryServices::nextData(h, f, s, e);
    }
    int copy(Handle f, std::uint64_t fo, Handle t, std::uint64_t to, std::size_t s,
             std::size_t& c) override {
        mark();
        return MemoryServices::copy(f, fo, t, to, s, c);
    }
    int setLength(Handle h, std::uint64_t b) override {
        mark();
        return MemoryServices::setLength(h, b);
    }
    int remove(const std::string& p) override {
        mark();
        return MemoryServices::remove(p);
    }
    int adoptAttributes(Handle c, Handle o) override {
        mark();
        return MemoryServices::adoptAttributes(c, o);
    }
    int flush(Handle h) override {
        mark();
        return MemoryServices::flush(h);
    }
    int close(Handle h) override {
        mark();
        return MemoryServices::close(h);
    }
    int rename(const std::string& f, const std::string& t) override {
        mark();
        return MemoryServices::rename(f, t);
    }
    int flushDirectory(const std::string& p) override {
        mark();
        return MemoryServices::flushDirectory(p);
    }

  private:
    void mark() { outputBefore.push_back(output().size()); }
};

// One input the fault loop runs over.
struct Scenario {
    // Points at a literal in scenarios(), so nothing owns it. It is the name of the case for the
    // failure reports; the name of the input is in file.
    const char* name;
    std::string file;
    Bytes bytes;
    KeyResult answer;
    Bytes shortened;  // the clean run's result
};

// What is left after a failure at one operation of the clean run's sequence.
enum class Expect { Untouched, Incomplete, Unflushed, Complete, Replaced };

// Positions in a clean run's log, counted from 1 like the operation numbers a Fault takes; 0 means
// the operation did not occur.
struct Landmarks {
    std::size_t create = 0, adopt = 0, flush = 0, closeTemporary = 0, rename = 0, flushDir = 0;
};

// Turns the clean run's log into the borders that expectedAfterFailureAt compares with. For an
// operation that occurs more than once the last one counts, except for the close, where the first
// after the flush is wanted.
Landmarks landmarksOf(const std::vector<Operation>& log) {
    Landmarks m;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::size_t n = i + 1;
        switch (log[i]) {
            case Operation::Create:
                m.create = n;
                break;
            case Operation::AdoptAttributes:
                m.adopt = n;
                break;
            case Operation::Flush:
                m.flush = n;
                break;
            case Operation::Close:
                // The log holds two closes near its end: first the copy's, right after its flush,
                // then the input's. Waiting for the flush and keeping the first hit picks the
                // copy's; taking the last would move the Unflushed range over the second look at
                // the input.
                if (m.flush != 0 && m.closeTemporary == 0) m.closeTemporary = n;
                break;
            case Operation::Rename:
                m.rename = n;
                break;
            case Operation::FlushDirectory:
                m.flushDir = n;
                break;
            default:
                break;
        }
    }
    return m;
}

// Maps a failed operation to what the run must leave. If a clean log ended with adopt 23, flush
// 24, close 25, identify 26, identify by path 27, close of the input 28, rename 29 and directory
// flush 30, then 24 and 25 give Unflushed, 26 to 29 Complete and 30 Replaced. The order of the
// tests matters, as each relies on the earlier ones having returned.
Expect expectedAfterFailureAt(std::size_t n, const Landmarks& m) {
    // A failed create leaves no temporary file, so the create itself still counts as untouched.
    if (m.create == 0 || n <= m.create) return Expect::Untouched;
    if (n < m.adopt) return Expect::Incomplete;
    // By the time the attributes are adopted all bytes of the copy are written, so a failure here
    // costs only the attributes and the copy counts as complete.
    if (n == m.adopt) return Expect::Complete;
    if (n <= m.closeTemporary) return Expect::Unflushed;
    if (n < m.flushDir) return Expect::Complete;
    // Only the directory flush is left. The rename has already happened, so the input's name holds
    // the new contents although the run reports a failure.
    return Expect::Replaced;
}

// Takes only the first file before and after, so a case listed here has to consist of a single
// file that ends up shortened. The tests that use a scenario first assert this with a clean run.
std::vector<Scenario> scenarios() {
    std::vector<Scenario> all;
    for (const char* name :
         {"the 10000-byte example", "appended data, answer y", "header longer than the file",
          "pointer outside the file: shortened", "relocation table ending at 16384 exactly"}) {
        const Case& c = cases::caseNamed(name);
        all.push_back(Scenario{name, c.before[0].name, c.before[0].bytes, answerFrom(c.input),
                               c.after[0].bytes});
    }
    return all;
}

// For the 10000-byte example the copy has a 48-byte header and ends at 9536, so the body goes over
// in pieces ending at 1000, 2000 and so on to 9000, then 9536: ten steps among which a fault can
// land.
constexpr std::size_t kSmallBlock = 1000;  // many reads and writes per copy

// Holds a run that failed at operation n against the clean run; n must lie between 1 and the
// length of the clean log, because it indexes both that log and outputBefore. An ASSERT in here
// only leaves this function, so callers must test HasFatalFailure before they use errorLines()[0].
void checkFailedRun(const Scenario& s, RecordingServices& sys, int code, std::size_t n,
                    const Expect expect, const RecordingServices& clean, const char* kind) {
    SCOPED_TRACE(std::string(s.name) + ": " + kind + " at operation " + std::to_string(n) + " (" +
                 operationName(clean.operations()[n - 1]) + ")");
    // A failed open is the one failure that also prints on standard output, so the rule checked
    // further down, that the output stops where the clean run's stood, does not hold for it.
    if (n == 1) {
        // The open: the dialogue reports it, and standard error says why.
        EXPECT_EQ(code, kExitFailed);
        EXPECT_EQ(sys.output(), "Cannot open '" + s.file + "'\r\n");
        ASSERT_EQ(sys.errorLines().size(), 1u);
        // rfind with position 0 can match only at the start, so this tests for a prefix. The
        // reason behind the colon depends on the injected error and is checked by the caller.
        EXPECT_EQ(sys.errorLines()[0].rfind("hdrcut: cannot open '" + s.file + "': ", 0), 0u)
            << sys.errorLines()[0];
        EXPECT_EQ(sys.names(), std::vector<std::string>{s.file});
        EXPECT_EQ(sys.fileBytes(s.file), s.bytes);
        return;
    }
    EXPECT_EQ(code, kExitFailed);
    // Nothing more on standard output once an operation has failed.
    EXPECT_EQ(sys.output(), clean.output().substr(0, clean.outputBefore[n - 1]));
    ASSERT_EQ(sys.errorLines().size(), 1u);
    const std::string& line = sys.errorLines()[0];
    EXPECT_EQ(line.rfind("hdrcut: cannot ", 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n');
    // Together with the check of the last character this proves that the entry is a single
    // finished line: one newline, and it stands at the end.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(sys.openHandles(), 0u);

    // Stays empty when the input is the only name. In the branch that expects a copy an empty name
    // then fails isTemporaryName, so a missing copy is reported there.
    std::string temporary;
    for (const std::string& name : sys.names())
        if (name != s.file) temporary = name;
    // Two quite different outcomes leave one name: no copy was made, or the copy has taken the
    // input's name. The switch below tells them apart by the message and the contents.
    if (expect == Expect::Untouched || expect == Expect::Replaced) {
        EXPECT_EQ(sys.names(), std::vector<std::string>{s.file});
    } else {
        EXPECT_EQ(sys.names().size(), 2u);
        EXPECT_TRUE(isTemporaryName(temporary)) << temporary;
        EXPECT_NE(line.find("'" + temporary + "'"), std::string::npos) << line;
    }
    switch (expect) {
        case Expect::Untouched:
            EXPECT_NE(line.find("'" + s.file + "' is unchanged"), std::string::npos) << line;
            break;
        case Expect::Incomplete:
            EXPECT_NE(line.find("holds an incomplete copy"), std::string::npos) << line;
            break;
        case Expect::Unflushed:
            EXPECT_NE(line.find("may not be complete on disk"), std::string::npos) << line;
            // The bytes read back correctly even though the flush or the close failed. What the
            // message may not promise is that they have reached the disk, hence its careful
            // wording.
            EXPECT_EQ(sys.fileBytes(temporary), s.shortened);
            break;
        case Expect::Complete:
            EXPECT_NE(line.find("holds the complete shortened copy"), std::string::npos) << line;
            EXPECT_EQ(sys.fileBytes(temporary), s.shortened);
            break;
        case Expect::Replaced:
            EXPECT_EQ(sys.fileBytes(s.file), s.shortened);
            EXPECT_NE(line.find("holds the shortened file"), std::string::npos) << line;
            // Leaves before the common check at the end, which expects the input's old bytes;
            // after the rename the same name holds the shortened ones.
            return;
    }
    EXPECT_EQ(sys.fileBytes(s.file), s.bytes);
}

// A rerun on what the failure left gives the clean result: a leftover
// temporary file is neither reused nor harmed.
void checkRerun(const Scenario& s, RecordingServices& sys, const RecordingServices& clean) {
    // Taken before the rerun, because the same list must be found after it: the rerun's own
    // temporary file has to be gone and the leftover still there.
    const std::vector<std::string> leftover = sys.names();
    Bytes leftoverBytes;
    for (const auto& name : leftover)
        if (name != s.file) leftoverBytes = sys.fileBytes(name);
    // A default Fault injects nothing. Without this reset the old fault would still be set while
    // the second run works on the same services.
    sys.setFault(Fault{});
    const std::size_t before = sys.output().size();
    RunOptions options;
    options.copyBlockBytes = kSmallBlock;
    EXPECT_EQ(runShortener(sys, {s.file}, options), kExitDone);
    // Output accumulates over both runs on the same services, so the part printed by the failed
    // run is cut off before the comparison.
    EXPECT_EQ(sys.output().substr(before), clean.output());
    EXPECT_EQ(sys.fileBytes(s.file), s.shortened);
    EXPECT_EQ(sys.names(), leftover);
    for (const auto& name : leftover)
        if (name != s.file) {
            EXPECT_EQ(sys.fileBytes(name), leftoverBytes);
        }
}

// Runs each scenario once without a fault to learn its sequence of operations, then once for each
// operation and each kind of fault. This works because input, answer and options are the same in
// both, so that up to the fault operation n is the same step in both runs.
TEST(Shorten, EveryFileOperationFailedInTurn) {
    const int errors[] = {EIO, ENOSPC, EACCES};
    for (const Scenario& s : scenarios()) {
        RunOptions options;
        options.copyBlockBytes = kSmallBlock;
        RecordingServices clean;
        clean.addFile(s.file, s.bytes);
        clean.setAnswer(s.answer);
        ASSERT_EQ(runShortener(clean, {s.file}, options), kExitDone) << s.name;
        ASSERT_EQ(clean.fileBytes(s.file), s.shortened) << s.name;
        const Landmarks marks = landmarksOf(clean.operations());
        // A position of 0 would make expectedAfterFailureAt answer Replaced for late operations,
        // and all checks after it would be judged by a wrong border.
        ASSERT_NE(marks.flushDir, 0u);
        const std::size_t total = clean.operations().size();
        for (std::size_t n = 1; n <= total; ++n) {
            // With true the steps that clean up after the failure fail as well. The outcome and
            // the single error line must be the same as for one isolated failure.
            for (bool fromThenOn : {false, true}) {
                RecordingServices sys;
                sys.addFile(s.file, s.bytes);
                sys.setAnswer(s.answer);
                // Rotates the codes over the positions instead of tripling the runs: operation 1
                // gets ENOSPC, 2 gets EACCES, 3 gets EIO, 4 ENOSPC again.
                const int error = errors[n % 3];
                sys.setFault(Fault{Fault::Kind::Error, error, n, fromThenOn});
                const int code = runShortener(sys, {s.file}, options);
                checkFailedRun(s, sys, code, n, expectedAfterFailureAt(n, marks), clean,
                               fromThenOn ? "failures from then on" : "one failure");
                // Needed before the next line: a fatal failure in checkFailedRun may mean that
                // there is no error line, and indexing an empty vector is undefined.
                if (testing::Test::HasFatalFailure()) return;
                EXPECT_NE(sys.errorLines()[0].find(std::strerror(error)), std::string::npos);
                // At the directory flush the input has already been replaced, so a rerun would
                // start from the shortened file and could not repeat the clean result. Below that
                // position the input still holds its old bytes.
                if (!fromThenOn && n < marks.flushDir && !testing::Test::HasFailure())
                    checkRerun(s, sys, clean);
                if (testing::Test::HasFailure()) return;  // one clear report, not hundreds
            }
        }
    }
}

// A short write reports fewer bytes than asked for and no error code, so the run has to notice the
// count itself. As there is no errno text to show, its message says "disk full" instead.
TEST(Shorten, ShortWritesLeaveTheInputAndAnIncompleteCopy) {
    for (const Scenario& s : scenarios()) {
        RunOptions options;
        options.copyBlockBytes = kSmallBlock;
        RecordingServices clean;
        clean.addFile(s.file, s.bytes);
        clean.setAnswer(s.answer);
        ASSERT_EQ(runShortener(clean, {s.file}, options), kExitDone);
        const Landmarks marks = landmarksOf(clean.operations());
        for (std::size_t n = 1; n <= clean.operations().size(); ++n) {
            // Walks the whole log so that n stays the operation's number, which the fault needs,
            // but only writes can come up short.
            if (clean.operations()[n - 1] != Operation::Write) continue;
            RecordingServices sys;
            sys.addFile(s.file, s.bytes);
            sys.setAnswer(s.answer);
            sys.setFault(Fault{Fault::Kind::ShortWrite, 0, n, false});
            const int code = runShortener(sys, {s.file}, options);
            checkFailedRun(s, sys, code, n, expectedAfterFailureAt(n, marks), clean, "short write");
            if (testing::Test::HasFatalFailure()) return;
            EXPECT_NE(sys.errorLines()[0].find("disk full"), std::string::npos);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// The capacity covers the input as well, so room is what is left for the copy. For the 10000-byte
// example with a copy of 9536 bytes, a capacity of 19535 must fail and 19536 must succeed. The
// fixed sizes include 47 and 48, either side of that example's new header, and 999, one less than
// a copy block.
TEST(Shorten, FullDiskAtEverySize) {
    for (const Scenario& s : scenarios()) {
        RunOptions options;
        options.copyBlockBytes = kSmallBlock;
        // The copy needs s.shortened.size() bytes beside the input.
        for (std::size_t room :
             {std::size_t{0}, std::size_t{1}, std::size_t{47}, std::size_t{48}, std::size_t{999},
              s.shortened.size() / 2, s.shortened.size() - 1, s.shortened.size()}) {
            SCOPED_TRACE(std::string(s.name) + ": room for " + std::to_string(room) + " bytes");
            MemoryServices sys;
            sys.addFile(s.file, s.bytes);
            sys.setAnswer(s.answer);
            sys.setDiskCapacity(s.bytes.size() + room);
            const int code = runShortener(sys, {s.file}, options);
            // An exact fit has to do: the run may need no byte more than the copy itself, since
            // the old file stays on the disk until the rename.
            if (room >= s.shortened.size()) {
                EXPECT_EQ(code, kExitDone);
                EXPECT_EQ(sys.fileBytes(s.file), s.shortened);
                EXPECT_EQ(sys.names().size(), 1u);
                continue;
            }
            EXPECT_EQ(code, kExitFailed);
            EXPECT_EQ(sys.output().find("Successfully"), std::string::npos);
            ASSERT_EQ(sys.errorLines().size(), 1u);
            // Here the disk refuses with an error code, unlike the short write above, so the
            // system's own text for ENOSPC is expected in the message.
            EXPECT_NE(sys.errorLines()[0].find(std::strerror(ENOSPC)), std::string::npos)
                << sys.errorLines()[0];
            EXPECT_NE(sys.errorLines()[0].find("incomplete copy"), std::string::npos);
            EXPECT_EQ(sys.fileBytes(s.file), s.bytes);
            EXPECT_EQ(sys.names().size(), 2u);
        }
    }
}

// These four helpers return references into the case table, so they rely on caseNamed handing back
// an entry that outlives the call. The example has 10000 bytes with a 512-byte header that is cut
// to 48, which is where the 464 bytes in the messages come from.
const Bytes& example() {
    return cases::caseNamed("the 10000-byte example").before[0].bytes;
}
const Bytes& exampleShortened() {
    return cases::caseNamed("the 10000-byte example").after[0].bytes;
}
const Bytes& withAppendedData() {
    return cases::caseNamed("appended data, answer y").before[0].bytes;
}
const Bytes& withAppendedDataShortened() {
    return cases::caseNamed("appended data, answer y").after[0].bytes;
}

// The output stops right behind the question, without even a line end, and standard error stays
// empty. That sets this break apart from a "no" and from a break during a file operation, which is
// reported in a line of its own.
TEST(Shorten, BreakAtTheQuestionEndsAtOnceWith255) {
    MemoryServices sys;
    sys.addFile("APP.EXE", withAppendedData());
    sys.setAnswer({KeyStatus::Break, 0});
    EXPECT_EQ(runShortener(sys, {"APP.EXE"}), kExitBreak);
    EXPECT_EQ(sys.output(),
              "'APP.EXE' contains extra data appended to the end of the EXE file.\r\n"
              " Do you really want to shorten the EXE header  ");
    EXPECT_TRUE(sys.errorLines().empty());
    EXPECT_EQ(sys.names(), std::vector<std::string>{"APP.EXE"});
    EXPECT_EQ(sys.fileBytes("APP.EXE"), withAppendedData());
    EXPECT_EQ(sys.openHandles(), 0u);
}

// End of input counts as a refusal and not as an error: exit code 0, the usual closing message,
// and the file as it was.
TEST(Shorten, NoAnswerAtAllIsNotYes) {
    MemoryServices sys;
    sys.addFile("APP.EXE", withAppendedData());
    sys.setAnswer({KeyStatus::EndOfInput, 0});
    EXPECT_EQ(runShortener(sys, {"APP.EXE"}), kExitDone);
    EXPECT_EQ(sys.output(),
              "'APP.EXE' contains extra data appended to the end of the EXE file.\r\n"
              " Do you really want to shorten the EXE header  \r\n"
              "\nfile has not been modified\r\n");
    EXPECT_EQ(sys.fileBytes("APP.EXE"), withAppendedData());
    // One read is enough; a run that asked again at end of input could loop forever.
    EXPECT_EQ(sys.keyReads(), 1);
}

// --yes (or -y) answers the question: the dialogue a typed "y" gives, no key
// read.  Where nothing is asked it changes nothing; after "--" it is a name.
TEST(Shorten, YesAnswersTheQuestionAsATypedY) {
    const cases::Case& typed = cases::caseNamed("appended data, answer y");
    for (const char* option : {"--yes", "-y"}) {
        SCOPED_TRACE(option);
        MemoryServices sys;
        sys.addFile("APP.EXE", withAppendedData());
        // The prepared key would refuse, so if the option were ignored the file would stay long.
        // The file and the count of key reads thus both show that no key was used.
        sys.setAnswer({KeyStatus::Key, 'n'});
        EXPECT_EQ(runShortener(sys, {option, "APP.EXE"}), kExitDone);
        EXPECT_EQ(sys.output(), typed.output);
        EXPECT_EQ(sys.keyReads(), 0);
        EXPECT_EQ(sys.fileBytes("APP.EXE"), withAppendedDataShortened());
    }
    // Two equal setups, one run with the option and one without, on a file that raises no
    // question. The option stands behind the file name here and before it in the loop above, so
    // both places are covered.
    MemoryServices plain, yes;
    for (MemoryServices* sys : {&plain, &yes}) sys->addFile("PROG.EXE", example());
    EXPECT_EQ(runShortener(plain, {"PROG.EXE"}), kExitDone);
    EXPECT_EQ(runShortener(yes, {"PROG.EXE", "--yes"}), kExitDone);
    EXPECT_EQ(yes.output(), plain.output());
    EXPECT_EQ(yes.fileBytes("PROG.EXE"), exampleShortened());
    // Asked of the parser directly, because a run would show only a file name and not that the yes
    // flag stayed false.
    const Command named = parseCommandLine({"--", "--yes"});
    EXPECT_EQ(named.action, Command::Action::Shorten);
    EXPECT_EQ(named.argument, "--yes");
    EXPECT_FALSE(named.yes);
}

TEST(Shorten, TheKeyIsReadOnlyAtTheQuestion) {
    MemoryServices sys;
    sys.addFile("PROG.EXE", example());
    // A key that would refuse if it were read. The file has no appended data, so the run must get
    // to the end without touching it.
    sys.setAnswer({KeyStatus::Key, 'n'});
    EXPECT_EQ(runShortener(sys, {"PROG.EXE"}), kExitDone);
    EXPECT_EQ(sys.keyReads(), 0);
    EXPECT_EQ(sys.fileBytes("PROG.EXE"), exampleShortened());
}

// Equal seeds must give equal sequences, since other tests predict a run's temporary names by
// drawing from a second generator with the same seed.
TEST(Shorten, TemporaryNamesHaveTheirShapeAndFollowTheSeed) {
    TemporaryNames a(12345), b(12345), c(54321);
    const std::string first = a.next();
    EXPECT_TRUE(isTemporaryName(first)) << first;
    EXPECT_EQ(first, b.next());
    EXPECT_NE(first, c.next());
    EXPECT_NE(first, a.next());
    // Every letter turns up: the draw spans A to Z.
    std::string seen;
    TemporaryNames many(7);
    // 200 names of 11 letters are 2200 draws, about 84 for each letter. The seed is fixed, so the
    // result is the same in each run of the test and not a matter of luck.
    for (int i = 0; i < 200; ++i) seen += many.next();
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        EXPECT_NE(seen.find(letter), std::string::npos) << letter;
}

TEST(Shorten, AnExistingFileUnderTheTemporaryNameIsNeverOverwritten) {
    const std::uint32_t seed = 99;
    TemporaryNames names(seed);
    // The first name the run will draw, as both generators start from the same seed. The run must
    // therefore hit the collision on its first create and go on to another name.
    const std::string taken = names.next();
    MemoryServices sys;
    sys.setSeed(seed);
    sys.addFile("PROG.EXE", example());
    sys.addFile(taken, {1, 2, 3});
    EXPECT_EQ(runShortener(sys, {"PROG.EXE"}), kExitDone);
    EXPECT_EQ(sys.fileBytes(taken), (Bytes{1, 2, 3}));
    EXPECT_EQ(sys.fileBytes("PROG.EXE"), exampleShortened());
    std::vector<std::string> expected{"PROG.EXE", taken};
    // The drawn name may sort before or after "PROG.EXE", so the expected list is brought into the
    // order of names().
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sys.names(), expected);
}

TEST(Shorten, EveryTemporaryNameTakenFailsTheCreate) {
    const std::uint32_t seed = 5;
    TemporaryNames names(seed);
    MemoryServices sys;
    sys.setSeed(seed);
    sys.addFile("PROG.EXE", example());
    // Occupies exactly as many names as the run may draw, with directories, to show that any
    // existing entry blocks a name. One draw more would find a free name and succeed, so the limit
    // itself is tested. The seed must yield no duplicates among them, or the count at the end
    // would be too low.
    for (int i = 0; i < kMaxTemporaryNameDraws; ++i) sys.addDirectory(names.next());
    EXPECT_EQ(runShortener(sys, {"PROG.EXE"}), kExitFailed);
    EXPECT_EQ(sys.output(), "");
    ASSERT_EQ(sys.errorLines().size(), 1u);
    EXPECT_NE(sys.errorLines()[0].find("cannot create"), std::string::npos);
    EXPECT_EQ(sys.fileBytes("PROG.EXE"), example());
    EXPECT_EQ(sys.names().size(), 1u + kMaxTemporaryNameDraws);
}

// The copy has to be made in the directory of the real file, also when the argument is a link
// elsewhere, because a rename replaces a file only within one file system. For LINK.EXE pointing
// to REAL/PROG.EXE the copy must appear in REAL/.
TEST(Shorten, TheCopyIsMadeBesideTheFileItReplaces) {
    const struct {
        const char* argument;
        const char* file;
        const char* link;
        const char* directory;
    } cases[] = {
        {"SUB/PROG.EXE", "SUB/PROG.EXE", nullptr, "SUB/"},
        {"PROG.EXE", "PROG.EXE", nullptr, ""},
        {"LINK.EXE", "REAL/PROG.EXE", "LINK.EXE", "REAL/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Fail the rename so the copy stays where it was made.
        MemoryServices probe;
        probe.addFile(c.file, example());
        if (c.link) probe.addSymlink(c.link, c.file);
        ASSERT_EQ(runShortener(probe, {c.argument}), kExitDone);
        const auto& log = probe.operations();
        // find gives an index from 0 and faults count from 1, hence the + 1. The position comes
        // from a run on the same files, so it need not be adjusted when steps are added.
        const std::size_t rename =
            std::find(log.begin(), log.end(), Operation::Rename) - log.begin() + 1;

        MemoryServices sys;
        sys.addFile(c.file, example());
        if (c.link) sys.addSymlink(c.link, c.file);
        sys.setFault(Fault{Fault::Kind::Error, EXDEV, rename, false});
        EXPECT_EQ(runShortener(sys, {c.argument}), kExitFailed);
        std::string temporary;
        // Sets aside the input and, where there is one, the link; what remains is the copy. The
        // null test must come first, since comparing a string with a null pointer is undefined.
        for (const auto& name : sys.names())
            if (name != c.file && (!c.link || name != c.link)) temporary = name;
        // Cuts off the 12 characters of the temporary base name and leaves the directory with its
        // slash, or nothing for a file in the current directory.
        EXPECT_EQ(temporary.substr(0, temporary.size() - 12), c.directory);
        EXPECT_TRUE(isTemporaryName(temporary)) << temporary;
        EXPECT_EQ(sys.fileBytes(temporary), exampleShortened());
        EXPECT_EQ(sys.fileBytes(c.file), example());

        // And with nothing failing, a link stays a link to the shortened file.
        EXPECT_EQ(probe.fileBytes(c.file), exampleShortened());
        if (c.link) {
            // Renaming over the link's own name would have turned it into a regular file and left
            // the target long. The run has to replace what the link points to.
            EXPECT_TRUE(probe.isSymlink(c.link));
        }
        EXPECT_EQ(probe.names().size(), c.link ? 2u : 1u);
    }
}

// Remembers the handles the input was opened and the copy created on, and the
// handle of every write.
class WriteTrackingServices : public MemoryServices {
  public:
    std::vector<Handle> opened;
    std::vector<Handle> created;
    std::vector<Handle> written;
    int createExclusive(const std::string& n, Handle& h) override {
        // The handle is valid only after success, so the call comes first and a failed one is not
        // recorded. write() below does it the other way round, because its handle is known
        // beforehand and a failing write counts too.
        const int error = MemoryServices::createExclusive(n, h);
        if (error == 0) created.push_back(h);
        return error;
    }
    int open(const std::string& n, Handle& h, std::string& t) override {
        const int error = MemoryServices::open(n, h, t);
        if (error == 0) opened.push_back(h);
        return error;
    }
    int write(Handle h, const std::uint8_t* b, std::size_t s, std::size_t& st) override {
        written.push_back(h);
        return MemoryServices::write(h, b, s, st);
    }
};

TEST(Shorten, ReplacementFlushesTheCopyThenRenamesThenFlushesTheDirectory) {
    WriteTrackingServices sys;
    // The mode is given explicitly so that modeOf can show at the end that the new file under this
    // name took it over.
    sys.addFile("PROG.EXE", example(), 0751);
    ASSERT_EQ(runShortener(sys, {"PROG.EXE"}), kExitDone);
    const auto& log = sys.operations();
    // The range below starts 8 entries before the end; on a shorter log the iterator would lie
    // outside the vector.
    ASSERT_GE(log.size(), 8u);
    const std::vector<Operation> tail(log.end() - 8, log.end());
    // The copy is flushed and closed, the input looked at once more (through
    // its handle and its name), closed, and only then replaced.
    EXPECT_EQ(tail, (std::vector<Operation>{Operation::AdoptAttributes, Operation::Flush,
                                            Operation::Close, Operation::Identify,
                                            Operation::IdentifyPath, Operation::Close,
                                            Operation::Rename, Operation::FlushDirectory}));
    // If the rename reached the disk before the copy's data, a crash in between could leave the
    // name with an incomplete file, so the order of the two is a rule and not a detail.
    EXPECT_TRUE(sys.flushedBeforeRename("PROG.EXE"));
    EXPECT_EQ(sys.modeOf("PROG.EXE"), 0751u);
    // The input itself is never written: only the copy's handle sees writes.
    EXPECT_EQ(std::count(log.begin(), log.end(), Operation::Create), 1);
    ASSERT_EQ(sys.opened.size(), 1u);
    ASSERT_EQ(sys.created.size(), 1u);
    // Comparing each write with the created handle proves something about the input only if the
    // two handles differ, so that is checked first.
    EXPECT_NE(sys.created[0], sys.opened[0]);
    ASSERT_FALSE(sys.written.empty());
    for (Handle h : sys.written) EXPECT_EQ(h, sys.created[0]);
}

// All rows run on the same set of files and differ in the argument. The name shown is the one the
// run settled on: UPDIR holds no dot, UPDIR.exe does not exist, so UPDIR.EXE is tried and it is
// this second name that is reported as a directory.
TEST(Shorten, NamesAndFilesTheOpenRefuses) {
    const struct {
        const char* what;
        const char* argument;
        const char* shown;
        const char* reason;
    } cases[] = {
        {"a dot only in the directory", "SUB.D/PROG", "SUB.D/PROG", "No such file or directory"},
        {"a directory", "DIR.EXE", "DIR.EXE", "Is a directory"},
        {"a file without a write bit", "RO.EXE", "RO.EXE", "read-only (no write permission bit)"},
        {"a link to nothing", "DANGLE.EXE", "DANGLE.EXE", "No such file or directory"},
        {"a pipe or a device", "FIFO.EXE", "FIFO.EXE", "not a regular file"},
        {"NAME.EXE found but a directory", "UPDIR", "UPDIR.EXE", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryServices sys;
        // Would be found if ".exe" were appended to SUB.D/PROG. The dot in the directory part
        // already forbids that, so the open has to fail although this file exists.
        sys.addFile("SUB.D/PROG.exe", example());
        sys.addDirectory("DIR.EXE");
        sys.addFile("RO.EXE", example(), 0444);
        sys.addSymlink("DANGLE.EXE", "NOWHERE.EXE");
        sys.addSpecialFile("FIFO.EXE");
        sys.addDirectory("UPDIR.EXE");
        const auto before = sys.names();
        EXPECT_EQ(runShortener(sys, {c.argument}), kExitFailed);
        EXPECT_EQ(sys.output(), std::string("Cannot open '") + c.shown + "'\r\n");
        EXPECT_EQ(sys.errorLines(),
                  std::vector<std::string>{std::string("hdrcut: cannot open '") + c.shown +
                                           "': " + c.reason + "\n"});
        EXPECT_EQ(sys.names(), before);
        EXPECT_EQ(sys.fileBytes("RO.EXE"), example());
        EXPECT_EQ(sys.openHandles(), 0u);
    }
}

// The in-memory names are case-sensitive, so the two spellings are separate files. When neither
// exists the message names the first one tried: with only PROG.Exe there, it reads 'PROG.exe'.
TEST(Shorten, ANameWithoutADotIsLookedForAsNameDotExeThenNameDotEXE) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        const char* shortened;  // nullptr: none
        const char* output;
        int exitCode;
    } cases[] = {
        {"lower case", {"PROG.exe"}, "PROG.exe", "Successfully reduced 'PROG.exe' by 464 bytes \r\n",
         kExitDone},
        {"upper case", {"PROG.EXE"}, "PROG.EXE", "Successfully reduced 'PROG.EXE' by 464 bytes \r\n",
         kExitDone},
        {"both: lower case first", {"PROG.EXE", "PROG.exe"}, "PROG.exe",
         "Successfully reduced 'PROG.exe' by 464 bytes \r\n", kExitDone},
        {"only those two spellings", {"PROG.Exe"}, nullptr, "Cannot open 'PROG.exe'\r\n",
         kExitFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryServices sys;
        for (const std::string& name : c.files) sys.addFile(name, example());
        EXPECT_EQ(runShortener(sys, {"PROG"}), c.exitCode);
        EXPECT_EQ(sys.output(), c.output);
        for (const std::string& name : c.files) {
            // The null test guards the comparison. In the row with both spellings it also makes
            // the loop check that the upper-case file keeps its old bytes.
            const bool shortened = c.shortened && name == c.shortened;
            EXPECT_EQ(sys.fileBytes(name), shortened ? exampleShortened() : example()) << name;
        }
        EXPECT_EQ(sys.names().size(), c.files.size());
    }
}

TEST(Shorten, CommandLineConventions) {
    const std::string usageText = kUsage;
    const std::string version =
        std::string("hdrcut (") + common::PACKAGE_NAME + ") " + common::PACKAGE_VERSION + "\n";
    const std::string tryHelp = " (try 'hdrcut --help')\n";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
        std::string errors;
        const char* shortened;  // the file shortened, nullptr: none
    } cases[] = {
        {{"--help"}, kExitDone, kHostHelp, "", nullptr},
        {{"-h"}, kExitDone, kHostHelp, "", nullptr},
        {{"PROG.EXE", "--help"}, kExitDone, kHostHelp, "", nullptr},
        {{"--version"}, kExitDone, version, "", nullptr},
        {{"-x"}, kExitUsage, usageText, "hdrcut: unknown option '-x'" + tryHelp, nullptr},
        {{"--verbose", "PROG.EXE"}, kExitUsage, usageText,
         "hdrcut: unknown option '--verbose'" + tryHelp, nullptr},
        {{"--"}, kExitUsage, usageText, "hdrcut: no file name given" + tryHelp, nullptr},
        {{"--", "A", "B", "C"}, kExitUsage, usageText,
         "hdrcut: 3 file names given, expected one" + tryHelp, nullptr},
        {{"--", "-x"}, kExitDone, "Successfully reduced '-x.exe' by 464 bytes \r\n", "", "-x.exe"},
        {{"--", "--help"}, kExitDone, "Successfully reduced '--help.exe' by 464 bytes \r\n", "",
         "--help.exe"},
        {{"--", "--"}, kExitDone, "Successfully reduced '--.exe' by 464 bytes \r\n", "", "--.exe"},
        {{"-"}, kExitFailed, "Cannot open '-.exe'\r\n",
         "hdrcut: cannot open '-.exe': No such file or directory\n", nullptr},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += " " + a;
        SCOPED_TRACE("hdrcut" + shown);
        MemoryServices sys;
        // Present in all rows, so an argument read as a file name by mistake would shorten one of
        // them and show in the loop below.
        const char* const files[] = {"PROG.EXE", "-x.exe", "--help.exe", "--.exe"};
        for (const char* name : files) sys.addFile(name, example());
        EXPECT_EQ(runShortener(sys, c.arguments), c.exitCode);
        EXPECT_EQ(sys.output(), c.output);
        EXPECT_EQ(allOf(sys.errorLines()), c.errors);
        for (const char* name : files) {
            const bool shortened = c.shortened && std::string(name) == c.shortened;
            EXPECT_EQ(sys.fileBytes(name), shortened ? exampleShortened() : example()) << name;
        }
    }
    // The rows above build the expected version from the same constants as the program, so they
    // cannot judge its form. This does: a name in small letters and hyphens, three numbers with
    // dots between them, one newline.
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(hdrcut \([a-z-]+\) [0-9]+\.[0-9]+\.[0-9]+\n)")))
        << version;
}

// The landmarks of a clean run that the tests below aim at.
std::size_t firstOperation(const std::vector<Operation>& log, Operation operation) {
    // Counts from 1 like the fault and hook positions: an operation in second place gives 2. One
    // that does not occur gives the log's length + 1, a position no operation of that run has.
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), operation) - log.begin()) + 1;
}

// Raises a break at each operation in turn. The rename is the border: before it the run must end
// by the Interrupted exception with its copy removed, from it on the run finishes as if nothing
// had happened.
TEST(Shorten, ABreakAtEveryOperationLeavesTheInputOrTheWholeResult) {
    for (const Scenario& s : scenarios()) {
        RunOptions options;
        options.copyBlockBytes = kSmallBlock;
        MemoryServices clean;
        clean.addFile(s.file, s.bytes);
        clean.setAnswer(s.answer);
        ASSERT_EQ(runShortener(clean, {s.file}, options), kExitDone) << s.name;
        const std::size_t create = firstOperation(clean.operations(), Operation::Create);
        const std::size_t rename = firstOperation(clean.operations(), Operation::Rename);
        for (std::size_t n = 1; n <= clean.operations().size(); ++n) {
            SCOPED_TRACE(std::string(s.name) + ": a break at operation " + std::to_string(n) +
                         " (" + operationName(clean.operations()[n - 1]) + ")");
            MemoryServices sys;
            sys.addFile(s.file, s.bytes);
            sys.setAnswer(s.answer);
            // The hook holds sys by reference, which is enough because it is called only while the
            // run below is using sys.
            sys.atOperation(n, [&sys] { sys.breakNow(); });
            bool interrupted = false;
            // Not a valid exit code, so it cannot be mistaken for one if the exception ends the
            // run before the assignment.
            int code = -1;
            try {
                code = runShortener(sys, {s.file}, options);
            } catch (const Interrupted&) {
                interrupted = true;
            }
            // Holds on both ways out. On the exception's way the handles have to be given back
            // while the run is being left, as no later step would do it.
            EXPECT_EQ(sys.openHandles(), 0u);
            EXPECT_EQ(sys.names(), std::vector<std::string>{s.file});
            // A break at the rename itself belongs to the second half: the replacement is carried
            // through, since reporting an unchanged input could then be untrue.
            if (n < rename) {
                // Before the rename: the input as it was, no copy, and the
                // break's line, with a word about the copy once there was one.
                EXPECT_TRUE(interrupted);
                EXPECT_EQ(sys.fileBytes(s.file), s.bytes);
                EXPECT_EQ(sys.output().find("Successfully"), std::string::npos);
                const std::vector<std::string> expected = {
                    n < create ? std::string("hdrcut: interrupted\n")
                               : "hdrcut: interrupted; '" + s.file +
                                     "' is unchanged, the unfinished copy is removed\n"};
                EXPECT_EQ(sys.errorLines(), expected);
            } else {
                // From the rename on the break waits, and the run tells what it did.
                EXPECT_FALSE(interrupted);
                EXPECT_EQ(code, kExitDone);
                EXPECT_EQ(sys.output(), clean.output());
                EXPECT_TRUE(sys.errorLines().empty());
                EXPECT_EQ(sys.fileBytes(s.file), s.shortened);
            }
            if (testing::Test::HasFailure()) return;
        }
    }
}

// The run compares what it learned of the input at its first look with what the handle and the
// name show after the copy is closed. Any difference must keep the changed input and drop the
// copy, or someone else's new data would be overwritten by a shortened old version.
TEST(Shorten, AnInputChangedDuringTheRunIsKeptAndTheCopyRemoved) {
    const Bytes other = withAppendedData();
    const Bytes half(example().begin(), example().begin() + 5000);
    const struct {
        const char* what;
        // Takes the services and the name instead of capturing them, since a fresh MemoryServices
        // is made for each position while the table is built once.
        std::function<void(MemoryServices&, const std::string&)> change;
        const Bytes* left;  // what the name holds afterwards; nullptr: nothing
    } changes[] = {
        {"written to", [&](MemoryServices& sys, const std::string& f) { sys.changeFile(f, other); },
         &other},
        {"cut short", [&](MemoryServices& sys, const std::string& f) { sys.changeFile(f, half); },
         &half},
        {"replaced by another file",
         [&](MemoryServices& sys, const std::string& f) { sys.addFile(f, other); }, &other},
        {"removed", [](MemoryServices& sys, const std::string& f) { sys.removeName(f); }, nullptr},
    };
    RunOptions options;
    options.copyBlockBytes = kSmallBlock;
    MemoryServices clean;
    clean.addFile("PROG.EXE", example());
    ASSERT_EQ(runShortener(clean, {"PROG.EXE"}, options), kExitDone);
    const auto& log = clean.operations();
    // From the first look at the input to the last, every change shows.
    const std::size_t opened = firstOperation(log, Operation::Identify);
    // The hook acts before its operation takes place, so a change made exactly at this look is
    // still seen and the loop includes it.
    const std::size_t lastLook = firstOperation(log, Operation::IdentifyPath);
    for (const auto& c : changes) {
        for (std::size_t n = opened + 1; n <= lastLook; ++n) {
            SCOPED_TRACE(std::string(c.what) + " at operation " + std::to_string(n) + " (" +
                         operationName(log[n - 1]) + ")");
            MemoryServices sys;
            sys.addFile("PROG.EXE", example());
            sys.atOperation(n, [&] { c.change(sys, "PROG.EXE"); });
            EXPECT_EQ(runShortener(sys, {"PROG.EXE"}, options), kExitFailed);
            EXPECT_EQ(sys.output(), "");
            EXPECT_EQ(sys.errorLines(),
                      std::vector<std::string>{
                          "hdrcut: 'PROG.EXE' changed while it was being shortened; it is left as "
                          "it now is and the copy is removed\n"});
            // When the name was removed nothing at all may be left: the run must neither recreate
            // the input nor leave its copy.
            EXPECT_EQ(sys.names(), c.left ? std::vector<std::string>{"PROG.EXE"}
                                          : std::vector<std::string>{});
            if (c.left) {
                EXPECT_EQ(sys.fileBytes("PROG.EXE"), *c.left);
            }
            EXPECT_EQ(sys.openHandles(), 0u);
            if (testing::Test::HasFailure()) return;
        }
    }
    // The copy cannot be removed: the line names it, and it holds the old contents.
    MemoryServices sys;
    sys.addFile("PROG.EXE", example());
    sys.atOperation(lastLook, [&] { sys.changeFile("PROG.EXE", other); });
    // The operation right after the last look has to be the removal of the copy for this to work;
    // a step added between them would take the fault instead and change the message.
    sys.setFault(Fault{Fault::Kind::Error, EIO, lastLook + 1, false});
    EXPECT_EQ(runShortener(sys, {"PROG.EXE"}, options), kExitFailed);
    ASSERT_EQ(sys.names().size(), 2u);
    // Of the two names one is the input, so the other is the copy, whichever way they sort.
    const std::string temporary = sys.names()[0] == "PROG.EXE" ? sys.names()[1] : sys.names()[0];
    EXPECT_EQ(sys.errorLines(),
              std::vector<std::string>{"hdrcut: 'PROG.EXE' changed while it was being shortened; "
                                       "it is left as it now is, '" +
                                       temporary + "' holds a copy of its old contents (cannot "
                                                   "remove it: " +
                                       std::strerror(EIO) + ")\n"});
    EXPECT_EQ(sys.fileBytes(temporary), exampleShortened());
    EXPECT_EQ(sys.fileBytes("PROG.EXE"), other);
}

TEST(Shorten, HolesInTheInputAreHolesInTheCopy) {
    // The example: 10000 bytes, 512 of header cut to 48, so the copy is 9536
    // bytes and every byte from 512 on moves 464 places down.
    const struct {
        const char* what;
        Ranges holes;
        Ranges copyData;
    } cases[] = {
        {"a hole in the middle", {{4096, 8192}}, {{0, 3632}, {7728, 9536}}},
        {"two holes", {{1024, 2048}, {6144, 7168}}, {{0, 560}, {1584, 5680}, {6704, 9536}}},
        {"a hole at the end", {{6000, 10000}}, {{0, 5536}}},
        {"a hole across the end of the old header", {{256, 4096}}, {{0, 48}, {3632, 9536}}},
        {"nothing but holes behind the header", {{512, 10000}}, {{0, 48}}},
    };
    for (std::size_t block : {std::size_t{kSmallBlock}, std::size_t{4096}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(block));
            MemoryServices sys;
            sys.addFile("PROG.EXE", example());
            Bytes expected = exampleShortened();
            for (const auto& [start, end] : c.holes) {
                sys.punchHole("PROG.EXE", start, end);
                // Bytes before 512 belong to the old header, which is rebuilt and not copied, so a
                // hole is counted only from 512 on. A hole from 4096 to 8192 lands at 3632 to 7728
                // in the copy, where zeros are expected.
                for (std::uint64_t i = std::max<std::uint64_t>(start, 512); i < end; ++i)
                    expected[i - 464] = 0;
            }
            RunOptions options;
            options.copyBlockBytes = block;
            EXPECT_EQ(runShortener(sys, {"PROG.EXE"}, options), kExitDone);
            // Also fixes the length at 9536 bytes. This matters when the input ends in a hole: no
            // data is written there, yet the file must still reach its full size.
            EXPECT_EQ(sys.fileBytes("PROG.EXE"), expected);
            // Compares the layout and not only the contents, since zeros written out would read
            // the same. The ranges must not depend on the chunk size, which is why two sizes are
            // run.
            EXPECT_EQ(sys.dataRanges("PROG.EXE"), c.copyData);
        }
    }
}

// A rename gives only one name a new file; the other names go on pointing at the old one. Three
// names on the file make 2 others. The note goes to standard error although the run succeeds with
// code 0.
TEST(Shorten, OtherHardLinksAreNamedAsKeepingTheOldContents) {
    MemoryServices sys;
    sys.addFile("PROG.EXE", example());
    sys.addHardLink("OTHER.EXE", "PROG.EXE");
    sys.addHardLink("THIRD.EXE", "PROG.EXE");
    EXPECT_EQ(runShortener(sys, {"PROG.EXE"}), kExitDone);
    EXPECT_EQ(sys.output(), "Successfully reduced 'PROG.EXE' by 464 bytes \r\n");
    EXPECT_EQ(sys.errorLines(),
              std::vector<std::string>{"hdrcut: note: 'PROG.EXE' is replaced; its 2 other hard "
                                       "link(s) keep the old contents\n"});
    EXPECT_EQ(sys.fileBytes("PROG.EXE"), exampleShortened());
    EXPECT_EQ(sys.fileBytes("OTHER.EXE"), example());
    EXPECT_EQ(sys.fileBytes("THIRD.EXE"), example());
}

// Remembers where in the copy each chunk lands.
class ChunkRecordingServices : public MemoryServices {
  public:
    std::vector<std::pair<std::uint64_t, std::size_t>> chunks;  // copy offset, size
    int copy(Handle f, std::uint64_t fo, Handle t, std::uint64_t to, std::size_t s,
             std::size_t& c) override {
        // Records the size asked for, not the count handed back in c. If a copy moved less, the
        // following chunk would start inside this one, and the test for gapless chunks would fail.
        chunks.emplace_back(to, s);
        return MemoryServices::copy(f, fo, t, to, s, c);
    }
};

// The header cut leaves the body misaligned in the copy: the first chunk runs
// only to the next block boundary, so every later one starts on a boundary
// and no write straddles two blocks it need not touch.
TEST(Shorten, EveryChunkButTheFirstStartsOnABlockOfTheCopy) {
    // In the first row the copy is 32 + (20580 - 48) = 20564 bytes long. Its chunks start at 32
    // and run to 4096, then in four full blocks to 20480, and the last holds 84 bytes. In the last
    // row the copy ends at 120, so a single chunk does it all.
    constexpr std::size_t kBlock = 4096;
    const struct {
        const char* what;
        std::uint16_t headerParagraphs;
        std::size_t length;
        std::size_t newHeader;
    } cases[] = {
        {"the smallest cut, 48 to 32", 3, 5 * kBlock + 100, 32},
        {"480 bytes cut", 32, 7 * kBlock + 1, 32},
        {"the largest cut, 65520 to 32", 4095, 65520 + 3 * kBlock + 17, 32},
        {"a body of less than a block", 32, 600, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes(c.length);
        // 13 * i alone repeats after 256 bytes and would make all blocks of 4096 alike; the
        // shifted part adds the block's number, so neighbouring blocks differ.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 12));
        bytes[0] = 'M';
        bytes[1] = 'Z';
        common::putLe16(bytes.data() + common::mz::HEADER_PARAGRAPHS, c.headerParagraphs);
        common::putLe16(bytes.data() + common::mz::RELOCATION_COUNT, 0);
        // With no relocations the header needs only its first 28 bytes, which rounded up to whole
        // paragraphs of 16 gives the 32 in the table.
        common::putLe16(bytes.data() + common::mz::RELOCATION_TABLE_OFFSET, 28);
        const std::size_t oldHeader = std::size_t{c.headerParagraphs} * 16;
        ChunkRecordingServices sys;
        sys.addFile("PROG.EXE", bytes);
        // The filler also lands in the header fields that give the file's size, so the run may
        // take the rest for appended data and ask. The prepared key lets it go on.
        sys.setAnswer({KeyStatus::Key, 'y'});
        RunOptions options;
        options.copyBlockBytes = kBlock;
        ASSERT_EQ(runShortener(sys, {"PROG.EXE"}, options), kExitDone);
        const std::size_t copyLength = c.newHeader + (c.length - oldHeader);
        ASSERT_EQ(sys.fileBytes("PROG.EXE").size(), copyLength);
        ASSERT_FALSE(sys.chunks.empty());
        std::uint64_t next = c.newHeader;  // the chunks follow each other without a gap
        for (std::size_t i = 0; i < sys.chunks.size(); ++i) {
            const auto [at, size] = sys.chunks[i];
            EXPECT_EQ(at, next) << "chunk " << i;
            if (i > 0) {
                EXPECT_EQ(at % kBlock, 0u) << "chunk " << i;
            }
            EXPECT_LE(size, kBlock) << "chunk " << i;
            const std::uint64_t end = at + size;
            // The end of the copy is the only place where a chunk may stop off a boundary. With
            // the check of the start this keeps each chunk within one block.
            EXPECT_TRUE(end % kBlock == 0 || end == copyLength) << "chunk " << i << " ends at " << end;
            next = end;
        }
        EXPECT_EQ(next, copyLength);
    }
}

TEST(Shorten, TheCopyBlockDoesNotChangeTheResult) {
    // Covers blocks of a single byte, a size that does not divide the usual powers of two, and
    // 1048576 bytes, where the first boundary lies far behind a small file. The block may change
    // the steps of the copy but not a byte of the result.
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{512},
                              std::size_t{kFirstBlockBytes}, std::size_t{1} << 20}) {
        MemoryServices sys;
        sys.addFile("APP.EXE", withAppendedData());
        sys.setAnswer({KeyStatus::Key, 'y'});
        RunOptions options;
        options.copyBlockBytes = block;
        EXPECT_EQ(runShortener(sys, {"APP.EXE"}, options), kExitDone) << block;
        EXPECT_EQ(sys.fileBytes("APP.EXE"), withAppendedDataShortened()) << block;
    }
}

}  // namespace
}  // namespace hdrcut
