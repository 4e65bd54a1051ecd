// SPDX-License-Identifier: GPL-2.0-or-later
// HDRCUT.EXE in the simulator: the shared table of cases against the host
// build's expected bytes, and what only the DOS program does: its command
// tail, its own header, a read-only file, each DOS call failing in turn, a
// full disk, read errors, a name collision and a break at the question.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "hdrcut/cases/cases.h"
#include "hdrcut/dos/dos_cases.h"
#include "hdrcut/host/messages.h"
#include "sim/machine.h"

namespace hdrcut::dos {
namespace {

namespace fs = std::filesystem;
namespace mz = common::mz;

// The programs here are byte strings, as the simulator's drive holds them;
// `width` bytes at `offset` must lie inside.
std::uint8_t* field(std::string& bytes, std::size_t offset, std::size_t width) {
    if (offset + width > bytes.size()) throw std::out_of_range("field past the end of the file");
    return reinterpret_cast<std::uint8_t*>(bytes.data() + offset);
}

void put16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    common::putLe16(field(bytes, offset, 2), value);
}

void put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    common::putLe32(field(bytes, offset, 4), value);
}

std::uint16_t get16(std::string bytes, std::size_t offset) {
    return common::getLe16(field(bytes, offset, 2));
}

// lastPageBytes and pageCount for a file image of `size` bytes.
void putSize(std::string& bytes, std::size_t size) {
    put16(bytes, mz::LAST_PAGE_BYTES, static_cast<std::uint16_t>(size % 512));
    put16(bytes, mz::PAGE_COUNT, static_cast<std::uint16_t>(size / 512 + (size % 512 != 0)));
}

// A program of `length` bytes as its header describes it, plus `extra`
// appended bytes: 32 paragraphs of header, 3 relocations at 28, a pattern
// everywhere else. At 10000 bytes the size fields are 272 and 20.
std::string example(std::size_t length = 10000, std::size_t extra = 0) {
    std::string bytes(length + extra, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 37 + (i >> 9) * 11 + 5) & 0xFF);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    putSize(bytes, length);
    put16(bytes, mz::RELOCATION_COUNT, 3);
    put16(bytes, mz::HEADER_PARAGRAPHS, 32);
    put16(bytes, mz::RELOCATION_TABLE_OFFSET, 28);
    return bytes;
}

// What the example becomes: its first 48 bytes with 3 paragraphs and the
// size 464 bytes smaller, then everything from byte 512 on.
std::string exampleShortened(std::size_t length = 10000, std::size_t extra = 0) {
    const std::string old = example(length, extra);
    std::string bytes = old.substr(0, 48) + old.substr(512);
    putSize(bytes, length - 464);
    put16(bytes, mz::HEADER_PARAGRAPHS, 3);
    return bytes;
}

// One run of HDRCUT.EXE on a drive C: of its own.
class HdrcutDos : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::mt19937_64 names{std::random_device{}()};
        drive_ = fs::temp_directory_path() / ("hdrcut_dos_" + std::to_string(names()));
        fs::create_directories(drive_);
        config_.program = HDRCUT_EXE;
        config_.driveC = drive_.string();
        config_.maxInstructions = 50'000'000;  // a runaway program stops, and fails
    }
    void TearDown() override { fs::remove_all(drive_); }

    void file(const std::string& name, const std::string& bytes) {
        fs::create_directories((drive_ / name).parent_path());
        testsupport::writeText(drive_ / name, bytes);
    }
    // Runs with `tail` as the command tail exactly as DOS stores it.
    sim::RunResult run(const std::string& tail) {
        config_.commandTail = tail;
        sim::Machine machine(config_);
        sim::RunResult result = machine.run();
        EXPECT_EQ(result.reason, sim::StopReason::Exited)
            << sim::stopReasonName(result.reason) << ": " << result.message;
        return result;
    }
    std::map<std::string, std::string> files(const std::string& folder = "") const {
        return readFolder(drive_ / folder);
    }

    fs::path drive_;
    sim::MachineConfig config_;
};

// ---------------------------------------------------------------- shared ---

TEST_F(HdrcutDos, SharedCasesMatchTheHostBuild) {
    for (const cases::Case& k : cases::endToEndCases()) {
        SCOPED_TRACE(k.name + ": HDRCUT " + k.commandLine);
        for (const auto& entry : fs::directory_iterator(drive_)) fs::remove_all(entry.path());
        for (const auto& f : k.before) file(upper(f.name), text(f.bytes));
        config_.stdinBytes = k.input;
        const sim::RunResult r = run(k.commandLine.empty() ? "" : " " + k.commandLine);
        EXPECT_EQ(r.console, k.output);
        EXPECT_EQ(r.exitCode, k.exitCode);
        EXPECT_EQ(r.errors.empty(), !k.errorLine) << r.errors;
        EXPECT_EQ(folderDifferences(expectedFolder(k.after), files()), "");
    }
}

// ---------------------------------------------------------- command tail ---

enum class Outcome { Usage, Shortened, OpenFailed };

struct TailCase {
    const char* name;
    const char* tail;  // as DOS stores it at PSP:81h
    Outcome outcome;
    const char* inputName;  // as the messages show it
};

TEST_F(HdrcutDos, CommandTailIsSplitAtBlanksAndControlCharacters) {
    const std::vector<TailCase> table = {
        {"empty", "", Outcome::Usage, ""},
        {"blanks only", " \t  ", Outcome::Usage, ""},
        {"one name", " PROG.EXE", Outcome::Shortened, "PROG.EXE"},
        {"no leading space", "PROG.EXE", Outcome::Shortened, "PROG.EXE"},
        {"tabs around", "\tPROG.EXE\t", Outcome::Shortened, "PROG.EXE"},
        {"several spaces", "     PROG.EXE     ", Outcome::Shortened, "PROG.EXE"},
        {"lower case finds the file", " prog.exe", Outcome::Shortened, "prog.exe"},
        {"two names", " PROG.EXE PROG.EXE", Outcome::Usage, ""},
        {"tab between two names", " PROG.EXE\tX", Outcome::Usage, ""},
        {"control character between two names", " PROG.EXE\x01X", Outcome::Usage, ""},
        {"line feed between two names", " PROG.EXE\nX", Outcome::Usage, ""},
        {"quotes do not join", " \"MY PROG.EXE\"", Outcome::Usage, ""},
        {"quotes are part of the name", " \"PROG.EXE\"", Outcome::OpenFailed, "\"PROG.EXE\""},
        {"characters above 127 belong to the name", " PR\xE9G.EXE", Outcome::OpenFailed,
         "PR\xE9G.EXE"},
    };
    for (const TailCase& t : table) {
        SCOPED_TRACE(t.name);
        for (const auto& entry : fs::directory_iterator(drive_)) fs::remove_all(entry.path());
        file("PROG.EXE", example());
        const sim::RunResult r = run(t.tail);
        switch (t.outcome) {
            case Outcome::Usage:
                EXPECT_EQ(r.console, kUsage);
                break;
            case Outcome::Shortened:
                EXPECT_EQ(r.console, success(t.inputName, 464));
                break;
            case Outcome::OpenFailed:
                EXPECT_EQ(r.console, openFailed(t.inputName));
                break;
        }
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(
            folderDifferences(
                std::map<std::string, std::string>{
                    {"PROG.EXE", t.outcome == Outcome::Shortened ? exampleShortened() : example()}},
                files()),
            "");
    }
}

struct PathCase {
    const char* argument;
    const char* hostFile;   // where the program lies on drive C:
    const char* inputName;  // as the messages show it
};

// A directory part in the name takes the copy to the input's folder (the
// rename fails across folders otherwise: see the next test); a dot in the
// directory part counts as the name's dot.
TEST_F(HdrcutDos, DirectoryPartsOfTheName) {
    const std::vector<PathCase> table = {
        {"SUB\\PROG.EXE", "SUB/PROG.EXE", "SUB\\PROG.EXE"},
        {"SUB/PROG.EXE", "SUB/PROG.EXE", "SUB/PROG.EXE"},
        {"C:\\SUB\\PROG", "SUB/PROG.EXE", "C:\\SUB\\PROG.exe"},
        {"\\SUB\\DEEP\\PROG", "SUB/DEEP/PROG.EXE", "\\SUB\\DEEP\\PROG.exe"},
        {"C:PROG", "PROG.EXE", "C:PROG.exe"},
        {"DOT.DIR\\PROG", "DOT.DIR/PROG", "DOT.DIR\\PROG"},
    };
    for (const PathCase& p : table) {
        SCOPED_TRACE(p.argument);
        for (const auto& entry : fs::directory_iterator(drive_)) fs::remove_all(entry.path());
        file(p.hostFile, example());
        const sim::RunResult r = run(std::string(" ") + p.argument);
        EXPECT_EQ(r.console, success(p.inputName, 464));
        const fs::path host(p.hostFile);
        EXPECT_EQ(folderDifferences({{upper(host.filename().string()), exampleShortened()}},
                                    files(host.parent_path().string())),
                  "");
    }
}

// A failed rename leaves the copy where it was made: in the input's folder.
TEST_F(HdrcutDos, TemporaryFileLiesInTheInputsFolder) {
    file("SUB/PROG.EXE", example());
    config_.faults = {{sim::FileOp::Rename, 1, false, sim::DOS_ACCESS_DENIED}};
    const sim::RunResult r = run(" SUB\\PROG.EXE");
    EXPECT_EQ(r.exitCode, 1);
    const auto sub = files("SUB");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_TRUE(std::regex_match(sub.begin()->first, std::regex("[A-Z]{8}\\.[A-Z]{3}")));
    EXPECT_EQ(byteDifference(exampleShortened(), sub.begin()->second), "");
    EXPECT_TRUE(files().empty());
}

// ------------------------------------------------------------ own header ---

TEST_F(HdrcutDos, OwnHeaderIsAlreadyMinimal) {
    const std::string self = testsupport::readText(HDRCUT_EXE);
    ASSERT_GE(self.size(), 32u);
    EXPECT_EQ(get16(self, mz::RELOCATION_COUNT), 0);
    EXPECT_EQ(get16(self, mz::HEADER_PARAGRAPHS), 2);  // so two paragraphs
    EXPECT_LT(self.size(), 2048u);
    file("HDRCUT.EXE", self);
    const sim::RunResult r = run(" HDRCUT.EXE");
    EXPECT_EQ(r.console, alreadyShort("HDRCUT.EXE") + kNotModified);
    EXPECT_EQ(byteDifference(self, files()["HDRCUT.EXE"]), "");
}

// ------------------------------------------------------- refused opening ---

TEST_F(HdrcutDos, ReadOnlyFileCannotBeOpened) {
    file("PROG.EXE", example());
    config_.readOnlyFiles = {"PROG.EXE"};
    const sim::RunResult r = run(" PROG.EXE");
    EXPECT_EQ(r.console, openFailed("PROG.EXE"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(
        folderDifferences(std::map<std::string, std::string>{{"PROG.EXE", example()}}, files()),
        "");
}

TEST_F(HdrcutDos, DirectoryCannotBeOpened) {
    fs::create_directory(drive_ / "DIR.EXE");
    const sim::RunResult r = run(" DIR.EXE");
    EXPECT_EQ(r.console, openFailed("DIR.EXE"));
    EXPECT_EQ(r.exitCode, 0);
}

// ---------------------------------------------------------------- faults ---

// What a failure leaves on the drive besides the input.
enum class Left {
    Unchanged,         // the input as it was, nothing else
    IncompleteCopy,    // the input as it was, a partial copy beside it
    CompleteCopy,      // the input as it was, the whole copy beside it
    OnlyCompleteCopy,  // the input deleted, the whole copy under its temporary name
    // The input deleted, the copy under its temporary name; its close failed,
    // and DOS settles a file's length only at the close.
    OnlyUnsettledCopy,
};

struct FaultCase {
    const char* name;
    std::vector<sim::FileFault> faults;
    std::optional<std::uint64_t> diskFree;
    std::vector<sim::ReadError> readErrors;
    const char* verb;  // in the standard-error line
    Left left;
};

// The run on a 40000-byte program, call by call: read the first block;
// seek to the end for the length; create; write the header; seek the input
// to 512; read and write three blocks (16384, 16384, 6720 bytes); read the
// end; seek the copy to 2; write the size fields; delete; close the input;
// close the copy; rename.
constexpr std::size_t kFaultLength = 40000;

std::vector<FaultCase> faultCases() {
    using sim::FileOp;
    const std::uint16_t denied = sim::DOS_ACCESS_DENIED;
    const std::uint16_t readFault = sim::DOS_READ_FAULT;
    const std::uint16_t writeFault = sim::DOS_WRITE_FAULT;
    const std::uint16_t seekError = sim::DOS_SEEK_ERROR;
    return {
        {"first read", {{FileOp::Read, 1, false, readFault}}, {}, {}, "read", Left::Unchanged},
        {"length",
         {{FileOp::Seek, 1, false, seekError}},
         {},
         {},
         "get the length of",
         Left::Unchanged},
        {"create", {{FileOp::Create, 1, false, denied}}, {}, {}, "create", Left::Unchanged},
        {"create, from then on",
         {{FileOp::Create, 1, true, sim::DOS_WRITE_PROTECTED}},
         {},
         {},
         "create",
         Left::Unchanged},
        {"header write",
         {{FileOp::Write, 1, false, writeFault}},
         {},
         {},
         "write",
         Left::IncompleteCopy},
        {"seek behind the old header",
         {{FileOp::Seek, 2, false, seekError}},
         {},
         {},
         "position in",
         Left::IncompleteCopy},
        {"first copy read",
         {{FileOp::Read, 2, false, readFault}},
         {},
         {},
         "read",
         Left::IncompleteCopy},
        {"last copy read",
         {{FileOp::Read, 4, false, readFault}},
         {},
         {},
         "read",
         Left::IncompleteCopy},
        {"read at the end",
         {{FileOp::Read, 5, false, readFault}},
         {},
         {},
         "read",
         Left::IncompleteCopy},
        {"first data write",
         {{FileOp::Write, 2, false, writeFault}},
         {},
         {},
         "write",
         Left::IncompleteCopy},
        {"last data write",
         {{FileOp::Write, 4, false, writeFault}},
         {},
         {},
         "write",
         Left::IncompleteCopy},
        {"seek to the size fields",
         {{FileOp::Seek, 3, false, seekError}},
         {},
         {},
         "position in",
         Left::IncompleteCopy},
        {"size fields write",
         {{FileOp::Write, 5, false, writeFault}},
         {},
         {},
         "write",
         Left::IncompleteCopy},
        {"every write from the second on",
         {{FileOp::Write, 2, true, sim::DOS_NOT_READY}},
         {},
         {},
         "write",
         Left::IncompleteCopy},
        {"disk full in the header", {}, 20, {}, "write", Left::IncompleteCopy},
        {"disk full in the first block", {}, 1000, {}, "write", Left::IncompleteCopy},
        {"disk full in the last block", {}, 35000, {}, "write", Left::IncompleteCopy},
        {"read error in the header",
         {},
         {},
         {{"PROG.EXE", 100, readFault}},
         "read",
         Left::Unchanged},
        {"read error in the second block",
         {},
         {},
         {{"PROG.EXE", 30000, readFault}},
         "read",
         Left::IncompleteCopy},
        {"delete", {{FileOp::Delete, 1, false, denied}}, {}, {}, "delete", Left::CompleteCopy},
        {"closing the input",
         {{FileOp::Close, 1, false, sim::DOS_INVALID_HANDLE}},
         {},
         {},
         "close",
         Left::OnlyCompleteCopy},
        {"closing the copy",
         {{FileOp::Close, 2, false, sim::DOS_INVALID_HANDLE}},
         {},
         {},
         "close",
         Left::OnlyUnsettledCopy},
        {"rename", {{FileOp::Rename, 1, false, denied}}, {}, {}, "rename", Left::OnlyCompleteCopy},
    };
}

TEST_F(HdrcutDos, EachFailedCallEndsWithOneLineAndCodeOne) {
    const std::regex temporaryName("[A-Z]{8}\\.[A-Z]{3}");
    for (const FaultCase& f : faultCases()) {
        SCOPED_TRACE(f.name);
        for (const auto& entry : fs::directory_iterator(drive_)) fs::remove_all(entry.path());
        file("PROG.EXE", example(kFaultLength));
        config_.faults = f.faults;
        config_.diskFreeBytes = f.diskFree;
        config_.readErrors = f.readErrors;
        const sim::RunResult r = run(" PROG.EXE");

        // Nothing on standard output: the file needs no question, and a
        // failure never reports success.
        EXPECT_EQ(r.console, "");
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_GE(r.errors.size(), 2u);
        EXPECT_EQ(r.errors.find("\r\n"), r.errors.size() - 2) << "one line: " << r.errors;
        EXPECT_EQ(r.errors.rfind("hdrcut: cannot " + std::string(f.verb) + " ", 0), 0u) << r.errors;

        auto left = files();
        const bool inputKept =
            f.left != Left::OnlyCompleteCopy && f.left != Left::OnlyUnsettledCopy;
        EXPECT_EQ(left.count("PROG.EXE"), inputKept ? 1u : 0u);
        if (inputKept) {
            EXPECT_EQ(byteDifference(example(kFaultLength), left["PROG.EXE"]), "");
        }
        left.erase("PROG.EXE");
        if (f.left == Left::Unchanged) {
            EXPECT_TRUE(left.empty());
            EXPECT_NE(r.errors.find("'PROG.EXE' is unchanged\r\n"), std::string::npos) << r.errors;
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        const std::string& copyName = left.begin()->first;
        EXPECT_TRUE(std::regex_match(copyName, temporaryName)) << copyName;
        const std::string& copy = left.begin()->second;
        if (f.left == Left::IncompleteCopy) {
            EXPECT_NE(byteDifference(exampleShortened(kFaultLength), copy), "");
            EXPECT_NE(r.errors.find("'PROG.EXE' is unchanged, '" + copyName +
                                    "' holds an incomplete copy\r\n"),
                      std::string::npos)
                << r.errors;
        } else {
            EXPECT_EQ(byteDifference(exampleShortened(kFaultLength), copy), "");
            const std::string input = inputKept ? "is unchanged" : "is deleted";
            const std::string holds = f.left == Left::OnlyUnsettledCopy
                                          ? "holds a copy that may not be complete on disk"
                                          : "holds the complete shortened copy";
            EXPECT_NE(
                r.errors.find("'PROG.EXE' " + input + ", '" + copyName + "' " + holds + "\r\n"),
                std::string::npos)
                << r.errors;
        }
    }
}

// The probe for a free name opens it; a file already there under the first
// name drawn is never touched, the next name is used instead.
TEST_F(HdrcutDos, ExistingFileUnderTheTemporaryNameIsKept) {
    // The clock of the simulated machine makes the names the same each run:
    // learn the first one from a run whose rename fails.
    file("PROG.EXE", example());
    config_.faults = {{sim::FileOp::Rename, 1, false, sim::DOS_ACCESS_DENIED}};
    run(" PROG.EXE");
    auto left = files();
    left.erase("PROG.EXE");
    ASSERT_EQ(left.size(), 1u);
    const std::string firstName = left.begin()->first;

    for (const auto& entry : fs::directory_iterator(drive_)) fs::remove_all(entry.path());
    file("PROG.EXE", example());
    file(firstName, "keep me");
    config_.faults.clear();
    const sim::RunResult r = run(" PROG.EXE");
    EXPECT_EQ(r.console, success("PROG.EXE", 464));
    EXPECT_EQ(folderDifferences(std::map<std::string, std::string>{{"PROG.EXE", exampleShortened()},
                                                                   {firstName, "keep me"}},
                                files()),
              "");
}

// The name comes from the time of day: another start time, another name.
TEST_F(HdrcutDos, TemporaryNameFollowsTheClock) {
    config_.faults = {{sim::FileOp::Rename, 1, false, sim::DOS_ACCESS_DENIED}};
    std::set<std::string> names;
    for (std::uint32_t start : {0u, 100u, 4567u, 8'000'000u}) {
        for (const auto& entry : fs::directory_iterator(drive_)) fs::remove_all(entry.path());
        file("PROG.EXE", example());
        config_.startTimeHundredths = start;
        run(" PROG.EXE");
        auto left = files();
        left.erase("PROG.EXE");
        ASSERT_EQ(left.size(), 1u);
        names.insert(left.begin()->first);
    }
    EXPECT_EQ(names.size(), 4u);
}

// After the question, a failure leaves the dialogue as it stood: the answer
// and its line end, and no report.
TEST_F(HdrcutDos, FailureAfterTheQuestionAddsNothingToTheDialogue) {
    file("APP.EXE", example(10000, 300));
    config_.stdinBytes = "y";
    config_.faults = {{sim::FileOp::Rename, 1, false, sim::DOS_ACCESS_DENIED}};
    const sim::RunResult r = run(" APP.EXE");
    EXPECT_EQ(r.console, sizeDiffers("APP.EXE") + kQuestion + "y\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("cannot rename"), std::string::npos) << r.errors;
}

// Only "file not found" from the probe counts as a free name: when every
// probe answers otherwise, the program gives up without creating anything.
TEST_F(HdrcutDos, NoFreeNameMeansNoCopy) {
    file("PROG.EXE", example());
    config_.faults = {{sim::FileOp::Open, 2, true, sim::DOS_ACCESS_DENIED}};
    const sim::RunResult r = run(" PROG.EXE");
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors.rfind("hdrcut: cannot create ", 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find(": file exists; 'PROG.EXE' is unchanged\r\n"), std::string::npos)
        << r.errors;
    EXPECT_EQ(
        folderDifferences(std::map<std::string, std::string>{{"PROG.EXE", example()}}, files()),
        "");
}

// ----------------------------------------------------------------- break ---

TEST_F(HdrcutDos, BreakAtTheQuestionEndsWithCode255) {
    file("APP.EXE", example(10000, 300));
    config_.stdinBytes = "\x03";
    const sim::RunResult r = run(" APP.EXE");
    EXPECT_EQ(r.exitCode, 255);
    // Ended by the program's own handler, not by DOS's default one.
    EXPECT_EQ(r.terminationType, 0);
    EXPECT_EQ(r.console, sizeDiffers("APP.EXE") + kQuestion + "^C\r\n");
    EXPECT_EQ(folderDifferences(
                  std::map<std::string, std::string>{{"APP.EXE", example(10000, 300)}}, files()),
              "");
}

// DOS notices a break (BREAK=ON) at the entry of any call. This handler on
// INT 21h does what DOS does then before the `nth` call of `function`: it
// raises INT 23h, and passes the call on if the program's handler returns.
void breakBeforeCall(sim::Machine& machine, std::uint8_t function, std::uint8_t nth) {
    constexpr std::uint16_t kSegment = 0x0060;  // low memory nobody uses
    constexpr std::uint8_t kCountAt = 0x13;     // the byte after the code
    const sim::FarPointer dos = machine.vector(0x21);
    const std::vector<std::uint8_t> code = {
        0x80,
        0xFC,
        function,  // cmp ah, function
        0x75,
        0x09,  // jne chain
        0x2E,
        0xFE,
        0x0E,
        kCountAt,
        0x00,  // dec byte [cs:count]
        0x75,
        0x02,  // jnz chain
        0xCD,
        0x23,  // int 23h
        0xEA,
        static_cast<std::uint8_t>(dos.offset & 0xFF),  // chain: jmp far dos
        static_cast<std::uint8_t>(dos.offset >> 8),
        static_cast<std::uint8_t>(dos.segment & 0xFF),
        static_cast<std::uint8_t>(dos.segment >> 8),
        nth,  // count
    };
    ASSERT_EQ(code.size(), kCountAt + 1u);
    machine.writeMemory(sim::Machine::linear(kSegment, 0), code);
    machine.writeMemory(sim::Machine::linear(0, 0x21 * 4), {0, 0, kSegment & 0xFF, kSegment >> 8});
}

enum class AfterBreak {
    Unchanged,       // the input as it was, nothing else
    IncompleteCopy,  // the input as it was, a partial copy beside it
    CompleteCopy,    // the input as it was, the whole copy beside it
    Replaced,        // held back until the rename: the input shortened
};

struct BreakCase {
    const char* name;
    std::uint8_t function;  // DOS function before whose call the break comes
    std::uint8_t nth;
    AfterBreak left;
};

// A break ends the run at once, and until the delete the input stays as it
// was; from the delete to the rename it waits, so that the program never
// lies under the copy's random name alone. Standard output stays empty (the
// file needs no question); standard error names a copy that is left.
TEST_F(HdrcutDos, BreakDuringTheRunEndsWithCode255) {
    const std::vector<BreakCase> table = {
        {"first read", 0x3F, 1, AfterBreak::Unchanged},
        {"create", 0x3C, 1, AfterBreak::Unchanged},
        {"header write", 0x40, 1, AfterBreak::IncompleteCopy},
        {"last data write", 0x40, 2, AfterBreak::IncompleteCopy},
        {"seek to the size fields", 0x42, 3, AfterBreak::IncompleteCopy},
        {"delete", 0x41, 1, AfterBreak::CompleteCopy},
        {"closing the input", 0x3E, 1, AfterBreak::Replaced},
        {"closing the copy", 0x3E, 2, AfterBreak::Replaced},
        {"rename", 0x56, 1, AfterBreak::Replaced},
    };
    const std::regex temporaryName("[A-Z]{8}\\.[A-Z]{3}");
    for (const BreakCase& b : table) {
        SCOPED_TRACE(b.name);
        for (const auto& entry : fs::directory_iterator(drive_)) fs::remove_all(entry.path());
        file("PROG.EXE", example());
        config_.commandTail = " PROG.EXE";
        sim::Machine machine(config_);
        breakBeforeCall(machine, b.function, b.nth);
        const sim::RunResult r = machine.run();
        ASSERT_EQ(r.reason, sim::StopReason::Exited) << r.message;
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.terminationType, 0);  // through the program's own handler
        EXPECT_EQ(r.console, "");

        auto left = files();
        if (b.left == AfterBreak::Replaced) {
            EXPECT_EQ(folderDifferences({{"PROG.EXE", exampleShortened()}}, left), "");
            EXPECT_EQ(r.errors, "");
            continue;
        }
        EXPECT_EQ(byteDifference(example(), left["PROG.EXE"]), "");
        left.erase("PROG.EXE");
        if (b.left == AfterBreak::Unchanged) {
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(r.errors, "");
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        const std::string& copyName = left.begin()->first;
        EXPECT_TRUE(std::regex_match(copyName, temporaryName)) << copyName;
        const bool complete = b.left == AfterBreak::CompleteCopy;
        EXPECT_EQ(left.begin()->second == exampleShortened(), complete);
        EXPECT_EQ(r.errors, "hdrcut: interrupted; 'PROG.EXE' is unchanged, '" + copyName + "' " +
                                (complete ? "holds the complete shortened copy"
                                          : "holds an incomplete copy") +
                                "\r\n");
    }
}

// The answer "y" after appended data: the copy keeps them.
TEST_F(HdrcutDos, AppendedDataIsCopiedAfterYes) {
    file("APP.EXE", example(10000, 300));
    config_.stdinBytes = "y";
    const sim::RunResult r = run(" APP.EXE");
    EXPECT_EQ(r.console, sizeDiffers("APP.EXE") + kQuestion + "y\r\n" + success("APP.EXE", 464));
    EXPECT_EQ(
        folderDifferences(
            std::map<std::string, std::string>{{"APP.EXE", exampleShortened(10000, 300)}}, files()),
        "");
}

struct SignatureCase {
    std::string bytes;  // at the pointer, which lies inside the file
    bool refused;
};

// Only the four signatures count, "PE" only with its two zero bytes.
TEST_F(HdrcutDos, SecondHeaderSignatures) {
    const std::vector<SignatureCase> table = {
        {std::string("PE\0\0", 4), true},
        {"NE", true},
        {"LE", true},
        {"LX", true},
        {"PEX", false},
        {std::string("PE\0X", 4), false},
        {"NX", false},
        {"ne", false},
        {"EN", false},
    };
    for (const SignatureCase& s : table) {
        SCOPED_TRACE(s.bytes);
        std::string program = example();
        put16(program, mz::RELOCATION_COUNT, 0);
        put16(program, mz::RELOCATION_TABLE_OFFSET, 0x40);
        put32(program, mz::NEW_HEADER_POINTER, 0x200);
        program.replace(0x200, s.bytes.size(), s.bytes);
        file("SIG.EXE", program);
        const sim::RunResult r = run(" SIG.EXE");
        EXPECT_EQ(r.console,
                  s.refused ? newExecutable("SIG.EXE") + kNotModified : success("SIG.EXE", 480));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(files()["SIG.EXE"] == program, s.refused);
    }
}

// A file larger than one copy block, whose second header lies beyond the
// first block: read from the file, so a Windows program is still refused.
TEST_F(HdrcutDos, SecondHeaderBeyondTheFirstBlock) {
    std::string big(40000, '\x11');
    big[0] = 'M';
    big[1] = 'Z';
    put16(big, mz::LAST_PAGE_BYTES, 40000 % 512);
    put16(big, mz::PAGE_COUNT, 40000 / 512 + 1);
    put16(big, mz::RELOCATION_COUNT, 0);
    put16(big, mz::HEADER_PARAGRAPHS, 32);
    put16(big, mz::RELOCATION_TABLE_OFFSET, 0x40);
    put32(big, mz::NEW_HEADER_POINTER, 30000);
    big[30000] = 'N';
    big[30001] = 'E';
    file("BIG.EXE", big);
    EXPECT_EQ(run(" BIG.EXE").console, newExecutable("BIG.EXE") + kNotModified);
    EXPECT_EQ(byteDifference(big, files()["BIG.EXE"]), "");

    // Without the signature it is shortened, in three blocks of the copy.
    big[30000] = 'X';
    file("BIG.EXE", big);
    EXPECT_EQ(run(" BIG.EXE").console, success("BIG.EXE", 480));
    std::string expected = big.substr(0, 32) + big.substr(512);
    put16(expected, mz::HEADER_PARAGRAPHS, 2);
    put16(expected, mz::LAST_PAGE_BYTES, (40000 - 480) % 512);
    put16(expected, mz::PAGE_COUNT, (40000 - 480) / 512 + 1);
    EXPECT_EQ(byteDifference(expected, files()["BIG.EXE"]), "");
}

}  // namespace
}  // namespace hdrcut::dos
