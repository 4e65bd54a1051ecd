// The run on the in-memory services: the shared cases, every file operation
// failed in turn (once, and from then on), short writes and full disks, and
// the host's own rules for temporary names, links and the replacement.
#include "shorten.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "cases.h"
#include "memory_services.h"

namespace hdrcut {
namespace {

using cases::Case;

KeyResult answerFrom(const std::string& input) {
    if (input.empty()) return {KeyStatus::EndOfInput, 0};
    return {KeyStatus::Key, static_cast<std::uint8_t>(input[0])};
}

bool isTemporaryName(const std::string& name) {
    const std::string base = name.substr(name.rfind('/') + 1);
    if (base.size() != 12 || base[8] != '.') return false;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (i != 8 && (base[i] < 'A' || base[i] > 'Z')) return false;
    return true;
}

TEST(Shorten, SharedCasesOnMemoryServices) {
    for (const Case& c : cases::endToEndCases()) {
        SCOPED_TRACE(c.name);
        MemoryServices sys;
        for (const auto& f : c.before) sys.addFile(f.name, f.bytes);
        sys.setAnswer(answerFrom(c.input));
        const int code = runShortener(sys, cases::splitArguments(c.commandLine));
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(sys.output(), c.output);
        EXPECT_EQ(sys.errorLines().size(), c.errorLine ? 1u : 0u);
        std::vector<std::string> expectedNames;
        for (const auto& f : c.after) {
            expectedNames.push_back(f.name);
            EXPECT_EQ(sys.fileBytes(f.name), f.bytes) << f.name;
        }
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(sys.names(), expectedNames);
        EXPECT_EQ(sys.openHandles(), 0u);
    }
}

TEST(Shorten, SharedCasesHaveDistinctNamesAndNoEmptyAnswerToAQuestion) {
    std::vector<std::string> names;
    for (const Case& c : cases::endToEndCases()) {
        names.push_back(c.name);
        if (c.output.find("Do you really") != std::string::npos) {
            EXPECT_FALSE(c.input.empty()) << c.name;
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// Records the length of standard output as each file operation begins, so
// a failed run can be held against what the clean run had printed by then.
class RecordingServices : public MemoryServices {
  public:
    std::vector<std::size_t> outputBefore;
    int open(const std::string& n, Handle& h, std::string& t) override {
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
    int length(Handle h, std::uint64_t& b) override {
        mark();
        return MemoryServices::length(h, b);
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
    const char* name;
    std::string file;
    Bytes bytes;
    KeyResult answer;
    Bytes shortened;  // the clean run's result
};

// What is left after a failure at one operation of the clean run's sequence.
enum class Expect { Untouched, Incomplete, Unflushed, Complete, Replaced };

struct Landmarks {
    std::size_t create = 0, adopt = 0, flush = 0, closeTemporary = 0, rename = 0, flushDir = 0;
};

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

Expect expectedAfterFailureAt(std::size_t n, const Landmarks& m) {
    if (m.create == 0 || n <= m.create) return Expect::Untouched;
    if (n < m.adopt) return Expect::Incomplete;
    if (n == m.adopt) return Expect::Complete;
    if (n <= m.closeTemporary) return Expect::Unflushed;
    if (n < m.flushDir) return Expect::Complete;
    return Expect::Replaced;
}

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

constexpr std::size_t SMALL_BLOCK = 1000;  // many reads and writes per copy

void checkFailedRun(const Scenario& s, RecordingServices& sys, int code, std::size_t n,
                    const Expect expect, const RecordingServices& clean, const char* kind) {
    SCOPED_TRACE(std::string(s.name) + ": " + kind + " at operation " + std::to_string(n) + " (" +
                 operationName(clean.operations()[n - 1]) + ")");
    if (n == 1) {
        // The open: the one failure the dialogue itself reports.
        EXPECT_EQ(code, EXIT_DONE);
        EXPECT_EQ(sys.output(), "Cannot open '" + s.file + "'\r\n");
        EXPECT_TRUE(sys.errorLines().empty());
        EXPECT_EQ(sys.names(), std::vector<std::string>{s.file});
        EXPECT_EQ(sys.fileBytes(s.file), s.bytes);
        return;
    }
    EXPECT_EQ(code, EXIT_FAILED);
    // Nothing more on standard output once an operation has failed.
    EXPECT_EQ(sys.output(), clean.output().substr(0, clean.outputBefore[n - 1]));
    ASSERT_EQ(sys.errorLines().size(), 1u);
    const std::string& line = sys.errorLines()[0];
    EXPECT_EQ(line.rfind("hdrcut: cannot ", 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(sys.openHandles(), 0u);

    std::string temporary;
    for (const std::string& name : sys.names())
        if (name != s.file) temporary = name;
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
            EXPECT_EQ(sys.fileBytes(temporary), s.shortened);
            break;
        case Expect::Complete:
            EXPECT_NE(line.find("holds the complete shortened copy"), std::string::npos) << line;
            EXPECT_EQ(sys.fileBytes(temporary), s.shortened);
            break;
        case Expect::Replaced:
            EXPECT_EQ(sys.fileBytes(s.file), s.shortened);
            EXPECT_NE(line.find("holds the shortened file"), std::string::npos) << line;
            return;
    }
    EXPECT_EQ(sys.fileBytes(s.file), s.bytes);
}

// A rerun on what the failure left gives the clean result: a leftover
// temporary file is neither reused nor harmed.
void checkRerun(const Scenario& s, RecordingServices& sys, const RecordingServices& clean) {
    const std::vector<std::string> leftover = sys.names();
    Bytes leftoverBytes;
    for (const auto& name : leftover)
        if (name != s.file) leftoverBytes = sys.fileBytes(name);
    sys.setFault(Fault{});
    const std::size_t before = sys.output().size();
    RunOptions options;
    options.copyBlockBytes = SMALL_BLOCK;
    EXPECT_EQ(runShortener(sys, {s.file}, options), EXIT_DONE);
    EXPECT_EQ(sys.output().substr(before), clean.output());
    EXPECT_EQ(sys.fileBytes(s.file), s.shortened);
    EXPECT_EQ(sys.names(), leftover);
    for (const auto& name : leftover)
        if (name != s.file) {
            EXPECT_EQ(sys.fileBytes(name), leftoverBytes);
        }
}

TEST(Shorten, EveryFileOperationFailedInTurn) {
    const int errors[] = {EIO, ENOSPC, EACCES};
    for (const Scenario& s : scenarios()) {
        RunOptions options;
        options.copyBlockBytes = SMALL_BLOCK;
        RecordingServices clean;
        clean.addFile(s.file, s.bytes);
        clean.setAnswer(s.answer);
        ASSERT_EQ(runShortener(clean, {s.file}, options), EXIT_DONE) << s.name;
        ASSERT_EQ(clean.fileBytes(s.file), s.shortened) << s.name;
        const Landmarks marks = landmarksOf(clean.operations());
        ASSERT_NE(marks.flushDir, 0u);
        const std::size_t total = clean.operations().size();
        for (std::size_t n = 1; n <= total; ++n) {
            for (bool fromThenOn : {false, true}) {
                RecordingServices sys;
                sys.addFile(s.file, s.bytes);
                sys.setAnswer(s.answer);
                const int error = errors[n % 3];
                sys.setFault(Fault{Fault::Kind::Error, error, n, fromThenOn});
                const int code = runShortener(sys, {s.file}, options);
                checkFailedRun(s, sys, code, n, expectedAfterFailureAt(n, marks), clean,
                               fromThenOn ? "failures from then on" : "one failure");
                if (testing::Test::HasFatalFailure()) return;
                if (n > 1) {
                    EXPECT_NE(sys.errorLines()[0].find(std::strerror(error)), std::string::npos);
                }
                if (!fromThenOn && n < marks.flushDir && !testing::Test::HasFailure())
                    checkRerun(s, sys, clean);
                if (testing::Test::HasFailure()) return;  // one clear report, not hundreds
            }
        }
    }
}

TEST(Shorten, ShortWritesLeaveTheInputAndAnIncompleteCopy) {
    for (const Scenario& s : scenarios()) {
        RunOptions options;
        options.copyBlockBytes = SMALL_BLOCK;
        RecordingServices clean;
        clean.addFile(s.file, s.bytes);
        clean.setAnswer(s.answer);
        ASSERT_EQ(runShortener(clean, {s.file}, options), EXIT_DONE);
        const Landmarks marks = landmarksOf(clean.operations());
        for (std::size_t n = 1; n <= clean.operations().size(); ++n) {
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

TEST(Shorten, FullDiskAtEverySize) {
    for (const Scenario& s : scenarios()) {
        RunOptions options;
        options.copyBlockBytes = SMALL_BLOCK;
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
            if (room >= s.shortened.size()) {
                EXPECT_EQ(code, EXIT_DONE);
                EXPECT_EQ(sys.fileBytes(s.file), s.shortened);
                EXPECT_EQ(sys.names().size(), 1u);
                continue;
            }
            EXPECT_EQ(code, EXIT_FAILED);
            EXPECT_EQ(sys.output().find("Successfully"), std::string::npos);
            ASSERT_EQ(sys.errorLines().size(), 1u);
            EXPECT_NE(sys.errorLines()[0].find(std::strerror(ENOSPC)), std::string::npos)
                << sys.errorLines()[0];
            EXPECT_NE(sys.errorLines()[0].find("incomplete copy"), std::string::npos);
            EXPECT_EQ(sys.fileBytes(s.file), s.bytes);
            EXPECT_EQ(sys.names().size(), 2u);
        }
    }
}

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

TEST(Shorten, BreakAtTheQuestionEndsAtOnceWith255) {
    MemoryServices sys;
    sys.addFile("APP.EXE", withAppendedData());
    sys.setAnswer({KeyStatus::Break, 0});
    EXPECT_EQ(runShortener(sys, {"APP.EXE"}), EXIT_BREAK);
    EXPECT_EQ(sys.output(),
              "'APP.EXE' contains extra data appended to the end of the EXE file.\r\n"
              " Do you really want to shorten the EXE header  ");
    EXPECT_TRUE(sys.errorLines().empty());
    EXPECT_EQ(sys.names(), std::vector<std::string>{"APP.EXE"});
    EXPECT_EQ(sys.fileBytes("APP.EXE"), withAppendedData());
    EXPECT_EQ(sys.openHandles(), 0u);
}

TEST(Shorten, NoAnswerAtAllIsNotYes) {
    MemoryServices sys;
    sys.addFile("APP.EXE", withAppendedData());
    sys.setAnswer({KeyStatus::EndOfInput, 0});
    EXPECT_EQ(runShortener(sys, {"APP.EXE"}), EXIT_DONE);
    EXPECT_EQ(sys.output(),
              "'APP.EXE' contains extra data appended to the end of the EXE file.\r\n"
              " Do you really want to shorten the EXE header  \r\n"
              "\nfile has not been modified\r\n");
    EXPECT_EQ(sys.fileBytes("APP.EXE"), withAppendedData());
    EXPECT_EQ(sys.keyReads(), 1);
}

TEST(Shorten, TheKeyIsReadOnlyAtTheQuestion) {
    MemoryServices sys;
    sys.addFile("PROG.EXE", example());
    sys.setAnswer({KeyStatus::Key, 'n'});
    EXPECT_EQ(runShortener(sys, {"PROG.EXE"}), EXIT_DONE);
    EXPECT_EQ(sys.keyReads(), 0);
    EXPECT_EQ(sys.fileBytes("PROG.EXE"), exampleShortened());
}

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
    for (int i = 0; i < 200; ++i) seen += many.next();
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        EXPECT_NE(seen.find(letter), std::string::npos) << letter;
}

TEST(Shorten, AnExistingFileUnderTheTemporaryNameIsNeverOverwritten) {
    const std::uint32_t seed = 99;
    TemporaryNames names(seed);
    const std::string taken = names.next();
    MemoryServices sys;
    sys.setSeed(seed);
    sys.addFile("PROG.EXE", example());
    sys.addFile(taken, {1, 2, 3});
    EXPECT_EQ(runShortener(sys, {"PROG.EXE"}), EXIT_DONE);
    EXPECT_EQ(sys.fileBytes(taken), (Bytes{1, 2, 3}));
    EXPECT_EQ(sys.fileBytes("PROG.EXE"), exampleShortened());
    std::vector<std::string> expected{"PROG.EXE", taken};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sys.names(), expected);
}

TEST(Shorten, EveryTemporaryNameTakenFailsTheCreate) {
    const std::uint32_t seed = 5;
    TemporaryNames names(seed);
    MemoryServices sys;
    sys.setSeed(seed);
    sys.addFile("PROG.EXE", example());
    for (int i = 0; i < MAX_TEMPORARY_NAME_DRAWS; ++i) sys.addDirectory(names.next());
    EXPECT_EQ(runShortener(sys, {"PROG.EXE"}), EXIT_FAILED);
    EXPECT_EQ(sys.output(), "");
    ASSERT_EQ(sys.errorLines().size(), 1u);
    EXPECT_NE(sys.errorLines()[0].find("cannot create"), std::string::npos);
    EXPECT_EQ(sys.fileBytes("PROG.EXE"), example());
    EXPECT_EQ(sys.names().size(), 1u + MAX_TEMPORARY_NAME_DRAWS);
}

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
        ASSERT_EQ(runShortener(probe, {c.argument}), EXIT_DONE);
        const auto& log = probe.operations();
        const std::size_t rename =
            std::find(log.begin(), log.end(), Operation::Rename) - log.begin() + 1;

        MemoryServices sys;
        sys.addFile(c.file, example());
        if (c.link) sys.addSymlink(c.link, c.file);
        sys.setFault(Fault{Fault::Kind::Error, EXDEV, rename, false});
        EXPECT_EQ(runShortener(sys, {c.argument}), EXIT_FAILED);
        std::string temporary;
        for (const auto& name : sys.names())
            if (name != c.file && (!c.link || name != c.link)) temporary = name;
        EXPECT_EQ(temporary.substr(0, temporary.size() - 12), c.directory);
        EXPECT_TRUE(isTemporaryName(temporary)) << temporary;
        EXPECT_EQ(sys.fileBytes(temporary), exampleShortened());
        EXPECT_EQ(sys.fileBytes(c.file), example());

        // And with nothing failing, a link stays a link to the shortened file.
        EXPECT_EQ(probe.fileBytes(c.file), exampleShortened());
        if (c.link) {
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
    sys.addFile("PROG.EXE", example(), 0751);
    ASSERT_EQ(runShortener(sys, {"PROG.EXE"}), EXIT_DONE);
    const auto& log = sys.operations();
    ASSERT_GE(log.size(), 6u);
    const std::vector<Operation> tail(log.end() - 6, log.end());
    EXPECT_EQ(tail, (std::vector<Operation>{Operation::AdoptAttributes, Operation::Flush,
                                            Operation::Close, Operation::Close, Operation::Rename,
                                            Operation::FlushDirectory}));
    EXPECT_TRUE(sys.flushedBeforeRename("PROG.EXE"));
    EXPECT_EQ(sys.modeOf("PROG.EXE"), 0751u);
    // The input itself is never written: only the copy's handle sees writes.
    EXPECT_EQ(std::count(log.begin(), log.end(), Operation::Create), 1);
    ASSERT_EQ(sys.opened.size(), 1u);
    ASSERT_EQ(sys.created.size(), 1u);
    EXPECT_NE(sys.created[0], sys.opened[0]);
    ASSERT_FALSE(sys.written.empty());
    for (Handle h : sys.written) EXPECT_EQ(h, sys.created[0]);
}

TEST(Shorten, NamesAndFilesTheOpenRefuses) {
    const struct {
        const char* what;
        const char* argument;
        const char* shown;
    } cases[] = {
        {"a dot only in the directory", "SUB.D/PROG", "SUB.D/PROG"},
        {"a directory", "DIR.EXE", "DIR.EXE"},
        {"a read-only file", "RO.EXE", "RO.EXE"},
        {"a link to nothing", "DANGLE.EXE", "DANGLE.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryServices sys;
        sys.addFile("SUB.D/PROG.exe", example());
        sys.addDirectory("DIR.EXE");
        sys.addFile("RO.EXE", example(), 0444);
        sys.addSymlink("DANGLE.EXE", "NOWHERE.EXE");
        const auto before = sys.names();
        EXPECT_EQ(runShortener(sys, {c.argument}), EXIT_DONE);
        EXPECT_EQ(sys.output(), std::string("Cannot open '") + c.shown + "'\r\n");
        EXPECT_EQ(sys.names(), before);
        EXPECT_EQ(sys.fileBytes("RO.EXE"), example());
    }
}

TEST(Shorten, HelpOnlyWhenNoSuchFileExists) {
    MemoryServices none;
    EXPECT_EQ(runShortener(none, {"--help"}), EXIT_DONE);
    EXPECT_EQ(none.output().rfind("header shortener utility for MZ type .EXE files.\r\n", 0), 0u);
    EXPECT_NE(none.output().find("hard links"), std::string::npos);

    MemoryServices file;
    file.addFile("--help.exe", example());
    EXPECT_EQ(runShortener(file, {"--help"}), EXIT_DONE);
    EXPECT_EQ(file.output(), "Successfully reduced '--help.exe' by 464 bytes \r\n");
}

TEST(Shorten, TheCopyBlockDoesNotChangeTheResult) {
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{512},
                              std::size_t{FIRST_BLOCK_BYTES}, std::size_t{1} << 20}) {
        MemoryServices sys;
        sys.addFile("APP.EXE", withAppendedData());
        sys.setAnswer({KeyStatus::Key, 'y'});
        RunOptions options;
        options.copyBlockBytes = block;
        EXPECT_EQ(runShortener(sys, {"APP.EXE"}, options), EXIT_DONE) << block;
        EXPECT_EQ(sys.fileBytes("APP.EXE"), withAppendedDataShortened()) << block;
    }
}

}  // namespace
}  // namespace hdrcut
