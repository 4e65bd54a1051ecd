// SPDX-License-Identifier: GPL-2.0-or-later
// DOS on its own, against a stand-in machine: the handle table, standard
// input from a script, Ctrl-C through the program's INT 23h and back, fault
// injection on drive C: files, and the time of day on the virtual clock.
#include "sim/services/dos.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/fake_machine.h"
#include "testsupport/temp_dir.h"

namespace sim {
namespace {

constexpr uint16_t DATA = 0x1000;  // DS of the calls: names and buffers
constexpr uint16_t NAME = 0x0000, BUFFER = 0x0100;
constexpr uint16_t STACK = 0x2000, STACK_TOP = 0x1000;
constexpr uint16_t CALLER_CS = 0x3000, CALLER_IP = 0x0123;
constexpr uint16_t HANDLER_CS = 0x4000, HANDLER_IP = 0x0010;

// The caller as the tests set it up: data and stack segments, where its INT
// 21h is, and every vector at its system stub, as the machine starts.
void startCaller(FakeMachine& m) {
    m.setReg(Reg::DS, DATA);
    m.setReg(Reg::SS, STACK);
    m.setReg(Reg::SP, STACK_TOP);
    m.setReg(Reg::CS, CALLER_CS);
    m.setReg(Reg::IP, CALLER_IP);
    for (int n = 0; n < 256; ++n) m.setVector(uint8_t(n), systemStub(uint8_t(n)));
}

// INT 21h; the result as a program prints it: "ok XXXX" (AX) or "error XXXX".
std::string callDos(Dos& dos, FakeMachine& m, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                    uint16_t dx = 0) {
    m.setReg(Reg::AX, ax);
    m.setReg(Reg::BX, bx);
    m.setReg(Reg::CX, cx);
    m.setReg(Reg::DX, dx);
    m.flagsWord &= ~FLAG_CF;
    dos.call();
    char text[16];
    std::snprintf(text, sizeof text, "%s %04X", m.carry() ? "error" : "ok", m.reg(Reg::AX));
    return text;
}

uint16_t stackWord(const FakeMachine& m, int index) {
    return m.peek16(linearAddress(STACK, uint16_t(m.reg(Reg::SP) + 2 * index)));
}

class DosTest : public ::testing::Test {
  protected:
    DosTest() {
        config.driveC = drive.path();
        startCaller(machine);
    }
    Dos& dos() {
        if (!dos_) dos_ = std::make_unique<Dos>(config, machine);
        return *dos_;
    }
    std::string call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        return callDos(dos(), machine, ax, bx, cx, dx);
    }
    std::string callWithName(uint16_t ax, const std::string& name) {
        machine.putString(DATA, NAME, name + '\0');
        return call(ax, 0, 0, NAME);
    }
    std::string buffer(size_t n) const {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += char(machine.peek(linearAddress(DATA, uint16_t(BUFFER + i))));
        return s;
    }

    testsupport::TempDir drive{"sim_test"};
    MachineConfig config;
    FakeMachine machine;

  private:
    std::unique_ptr<Dos> dos_;
};

TEST_F(DosTest, FilesGetTheLowestFreeHandleFromFiveUntilTheTableIsFull) {
    std::vector<std::string> results;
    for (int i = 0; i < 16; ++i) results.push_back(callWithName(0x3C00, "F" + std::to_string(i)));
    for (int i = 0; i < 15; ++i) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "ok %04X", 5 + i);
        EXPECT_EQ(results[size_t(i)], expected);
    }
    EXPECT_EQ(results[15], "error 0004");  // 20 slots, 0-4 are the devices'
    EXPECT_EQ(call(0x3E00, 7).substr(0, 2), "ok");
    EXPECT_EQ(callWithName(0x3D00, "F0"), "ok 0007");
    EXPECT_EQ(call(0x3E00, 20), "error 0006");
    EXPECT_EQ(call(0x3E00, 4).substr(0, 2), "ok");  // closing a device handle changes nothing
}

TEST_F(DosTest, DeviceHandlesWriteToTheConsole) {
    machine.putString(DATA, BUFFER, "hi");
    struct Case {
        uint16_t handle;
        std::string console, errors;
    } cases[] = {{0, "hi", ""}, {1, "hi", ""}, {2, "", "hi"}, {3, "", ""}, {4, "", ""}};
    for (const Case& c : cases) {
        machine.console.clear();
        machine.errors.clear();
        EXPECT_EQ(call(0x4000, c.handle, 2, BUFFER), "ok 0002") << c.handle;
        EXPECT_EQ(machine.console, c.console) << c.handle;
        EXPECT_EQ(machine.errors, c.errors) << c.handle;
    }
}

TEST_F(DosTest, StandardInputIsTheScriptRawThenKeysWithEchoThenTheEnd) {
    config.stdinBytes = "xyz";
    EXPECT_EQ(call(0x3F00, 0, 2, BUFFER), "ok 0002");
    EXPECT_EQ(buffer(2), "xy");
    // The bytes may be run as code: the machine hears where they went.
    ASSERT_EQ(machine.loadedCode.size(), 1u);
    EXPECT_EQ(machine.loadedCode[0].first, linearAddress(DATA, BUFFER));
    EXPECT_EQ(machine.loadedCode[0].second, linearAddress(DATA, BUFFER) + 2);
    EXPECT_EQ(machine.console, "");  // a redirected read echoes nothing

    call(0x0100);
    EXPECT_EQ(machine.al(), 'z');
    EXPECT_EQ(machine.console, "z");
    EXPECT_EQ(call(0x3F00, 0, 2, BUFFER), "ok 0000");
    EXPECT_FALSE(machine.stopReason);
    call(0x0100);
    EXPECT_EQ(machine.stopReason, StopReason::InputExhausted);
}

// Ctrl-C read by function 01h: the program's INT 23h runs on the stack of
// the call with its registers, and what it returns with decides.
TEST_F(DosTest, CtrlCRunsTheProgramsHandlerAndItsReturnDecides) {
    enum Return { Iret, RetfCarryClear, RetfCarrySet };
    struct Case {
        const char* what;
        bool frameOnStack;  // the call came through the vector table's stub
        Return how;
        bool ends;
    } cases[] = {
        {"IRET", false, Iret, false},
        {"RETF, CF clear", false, RetfCarryClear, false},
        {"RETF, CF set", false, RetfCarrySet, true},
        {"IRET through the stub", true, Iret, false},
        {"RETF, CF set, through the stub", true, RetfCarrySet, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine m;
        startCaller(m);
        m.frameOnStack = c.frameOnStack;
        m.setVector(0x23, {HANDLER_CS, HANDLER_IP});
        config.stdinBytes = "\x03";
        Dos dos(config, m);

        m.setReg(Reg::AX, 0x0100);
        m.setReg(Reg::BX, 0xBEEF);
        dos.call();
        EXPECT_EQ(m.console, "^C\r\n");
        EXPECT_EQ(m.reg(Reg::CS), HANDLER_CS);
        EXPECT_EQ(m.reg(Reg::IP), HANDLER_IP);
        EXPECT_EQ(m.reg(Reg::BX), 0xBEEF);  // the caller's registers
        EXPECT_FALSE(m.flags() & FLAG_IF);
        // The handler's frame leads to the system's break return, above the
        // call's own frame (made by DOS when the INT came straight to it).
        EXPECT_EQ(stackWord(m, 0), ROM_BREAK_RETURN);
        EXPECT_EQ(stackWord(m, 1), ROM_SEGMENT);
        uint16_t callFrame = uint16_t(STACK_TOP - (c.frameOnStack ? 0 : 6));
        EXPECT_EQ(m.reg(Reg::SP), uint16_t(callFrame - 6));
        if (!c.frameOnStack) {
            EXPECT_EQ(stackWord(m, 3), CALLER_IP);
            EXPECT_EQ(stackWord(m, 4), CALLER_CS);
        }

        // The handler returns to the break-return stub.
        m.setReg(Reg::SP, uint16_t(m.reg(Reg::SP) + (c.how == Iret ? 6 : 4)));
        m.flagsWord = c.how == RetfCarrySet ? (m.flagsWord | FLAG_CF) : (m.flagsWord & ~FLAG_CF);
        dos.breakReturn();
        EXPECT_EQ(m.terminated.has_value(), c.ends);
        if (c.ends) {
            EXPECT_EQ(*m.terminated, std::make_pair(0, 1));
        } else {
            // Back through the DOS stub, whose IRET takes the call's frame.
            EXPECT_EQ(m.reg(Reg::SP), callFrame);
            EXPECT_EQ(FarPointer({m.reg(Reg::CS), m.reg(Reg::IP)}), systemStub(0x21));
        }
    }
}

TEST_F(DosTest, CtrlCWithTheSystemsHandlerEndsTheProgram) {
    config.stdinBytes = "a\x03";
    call(0x0100);
    EXPECT_FALSE(machine.terminated);
    call(0x0100);
    EXPECT_EQ(machine.console, "a^C\r\n");
    ASSERT_TRUE(machine.terminated);
    EXPECT_EQ(*machine.terminated, std::make_pair(0, 1));
}

// One script of file calls under each kind of fault: create, a console
// write (never counted), two writes, seek to the start, read, close, open.
TEST_F(DosTest, InjectedFaultsFailTheirCallOnly) {
    struct Case {
        const char* what;
        std::vector<FileFault> faults;
        std::optional<uint64_t> diskFree;
        std::vector<ReadError> readErrors;
        std::vector<std::string> results;
    } cases[] = {
        {"none",
         {},
         {},
         {},
         {"ok 0005", "ok 0005", "ok 0005", "ok 0005", "ok 0000", "ok 000A", "ok", "ok 0005"}},
        {"the create",
         {{FileOp::Create, 1, false, DOS_ACCESS_DENIED}},
         {},
         {},
         {"error 0005", "ok 0005", "error 0006", "error 0006", "error 0006", "error 0006",
          "error 0006", "error 0002"}},
        {"the first file write",
         {{FileOp::Write, 1, false, DOS_WRITE_FAULT}},
         {},
         {},
         {"ok 0005", "ok 0005", "error 001D", "ok 0005", "ok 0000", "ok 0005", "ok", "ok 0005"}},
        {"every write from the second",
         {{FileOp::Write, 2, true, DOS_WRITE_PROTECTED}},
         {},
         {},
         {"ok 0005", "ok 0005", "ok 0005", "error 0013", "ok 0000", "ok 0005", "ok", "ok 0005"}},
        {"a full disk",
         {},
         7,
         {},
         {"ok 0005", "ok 0005", "ok 0005", "ok 0002", "ok 0000", "ok 0007", "ok", "ok 0005"}},
        {"a read error inside the read",
         {},
         {},
         {{"a.txt", 9, DOS_READ_FAULT}},
         {"ok 0005", "ok 0005", "ok 0005", "ok 0005", "ok 0000", "error 001E", "ok", "ok 0005"}},
        {"a read error past the file",
         {},
         {},
         {{"A.TXT", 10, DOS_READ_FAULT}},
         {"ok 0005", "ok 0005", "ok 0005", "ok 0005", "ok 0000", "ok 000A", "ok", "ok 0005"}},
        {"the seek",
         {{FileOp::Seek, 1, false, DOS_SEEK_ERROR}},
         {},
         {},
         {"ok 0005", "ok 0005", "ok 0005", "ok 0005", "error 0019", "ok 0000", "ok", "ok 0005"}},
        {"the close",
         {{FileOp::Close, 1, false, DOS_ACCESS_DENIED}},
         {},
         {},
         {"ok 0005", "ok 0005", "ok 0005", "ok 0005", "ok 0000", "ok 000A", "error 0005",
          "ok 0006"}},
        {"the open",
         {{FileOp::Open, 1, false, DOS_NOT_READY}},
         {},
         {},
         {"ok 0005", "ok 0005", "ok 0005", "ok 0005", "ok 0000", "ok 000A", "ok", "error 0015"}},
    };
    for (const Case& c : cases) {
        testsupport::TempDir folder("sim_test");
        config.driveC = folder.path();
        config.faults = c.faults;
        config.diskFreeBytes = c.diskFree;
        config.readErrors = c.readErrors;
        machine.putString(DATA, BUFFER, "HELLOWORLD");
        Dos dos(config, machine);
        auto step = [&](uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
            return callDos(dos, machine, ax, bx, cx, dx);
        };
        machine.putString(DATA, NAME, std::string("A.TXT") + '\0');
        std::vector<std::string> got;
        got.push_back(step(0x3C00, 0, 0, NAME));
        got.push_back(step(0x4000, 1, 5, BUFFER));
        got.push_back(step(0x4000, 5, 5, BUFFER));
        got.push_back(step(0x4000, 5, 5, BUFFER + 5));
        got.push_back(step(0x4200, 5, 0, 0));
        got.push_back(step(0x3F00, 5, 10, BUFFER));
        std::string closed = step(0x3E00, 5, 0, 0);
        got.push_back(machine.carry() ? closed : "ok");  // AX means nothing after a close
        got.push_back(step(0x3D00, 0, 0, NAME));
        EXPECT_EQ(got, c.results) << c.what;
    }
}

// Drive C: as a sandbox: whatever a program names, no call reaches a host
// file outside the folder, and what is no regular file or folder inside it
// (links, FIFOs) is "access denied" without waiting.
TEST_F(DosTest, NoCallReachesOutsideTheFolder) {
    testsupport::TempDir outside("sim_test");
    const std::string in = drive.path(), out = outside.path();
    std::ofstream(out + "/secret.txt") << "secret";
    std::ofstream(in + "/PLAIN.TXT") << "plain";
    std::ofstream(in + "/RO.TXT") << "read-only";
    ASSERT_EQ(::chmod((in + "/RO.TXT").c_str(), 0444), 0);
    ASSERT_EQ(::symlink((out + "/secret.txt").c_str(), (in + "/LINK.TXT").c_str()), 0);
    ASSERT_EQ(::symlink((out + "/new.txt").c_str(), (in + "/DANGLE.TXT").c_str()), 0);
    ASSERT_EQ(::symlink(out.c_str(), (in + "/SUBLINK").c_str()), 0);
    ASSERT_EQ(::mkfifo((in + "/FIFO.TXT").c_str(), 0644), 0);
    ASSERT_EQ(::link((out + "/secret.txt").c_str(), (in + "/HARD.TXT").c_str()), 0);

    auto rename = [&](const std::string& from, const std::string& to) {
        machine.putString(DATA, NAME, from + '\0');
        machine.putString(DATA, BUFFER, to + '\0');
        machine.setReg(Reg::ES, DATA);
        machine.setReg(Reg::DI, BUFFER);
        return call(0x5600, 0, 0, NAME);
    };
    struct Case {
        const char* what;
        std::string result;
        std::string expected;
    } cases[] = {
        {"create over a link", callWithName(0x3C00, "LINK.TXT"), "error 0005"},
        {"create over a dangling link", callWithName(0x3C00, "dangle.txt"), "error 0005"},
        {"open a link to read", callWithName(0x3D00, "LINK.TXT"), "error 0005"},
        {"open a link to write", callWithName(0x3D02, "LINK.TXT"), "error 0005"},
        {"delete a link", callWithName(0x4100, "LINK.TXT"), "error 0005"},
        {"rename a link", rename("LINK.TXT", "MOVED.TXT"), "error 0005"},
        {"rename onto a link", rename("PLAIN.TXT", "DANGLE.TXT"), "error 0005"},
        {"create through a linked folder", callWithName(0x3C00, "SUBLINK\\NEW.TXT"), "error 0003"},
        {"open through a linked folder", callWithName(0x3D00, "SUBLINK\\SECRET.TXT"), "error 0003"},
        {"open a FIFO", callWithName(0x3D00, "FIFO.TXT"), "error 0005"},
        {"create over a FIFO", callWithName(0x3C00, "FIFO.TXT"), "error 0005"},
        {"open a file without write permission to write", callWithName(0x3D01, "RO.TXT"),
         "error 0005"},
        {"create over it", callWithName(0x3C00, "RO.TXT"), "error 0005"},
        {"delete it", callWithName(0x4100, "RO.TXT"), "error 0005"},
        {"read it", callWithName(0x3D00, "RO.TXT"), "ok 0005"},
        {"open a hard link to a file outside to write", callWithName(0x3D02, "HARD.TXT"),
         "error 0005"},
        {"create over it", callWithName(0x3C00, "HARD.TXT"), "error 0005"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

    std::ifstream secret(out + "/secret.txt");
    std::string text((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "secret");
    struct stat st;
    EXPECT_NE(::lstat((out + "/new.txt").c_str(), &st), 0);
    EXPECT_NE(::lstat((out + "/NEW.TXT").c_str(), &st), 0);
    for (const char* link : {"/LINK.TXT", "/DANGLE.TXT", "/SUBLINK"}) {
        ASSERT_EQ(::lstat((in + link).c_str(), &st), 0) << link;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
}

// CON, NUL, AUX and PRN are DOS's devices under any extension: nothing of
// that name is made on the host, NUL swallows and reads as at its end, CON
// is the console.
TEST_F(DosTest, DeviceNamesAreDevices) {
    config.stdinBytes = "typed";
    machine.putString(DATA, BUFFER, "bytes");
    struct Case {
        const char* name;
        uint16_t open;  // AX of the open or create
        std::string console;
        std::string read;  // what a read of 5 bytes gets
    } cases[] = {
        {"NUL", 0x3D02, "", ""},     {"nul.txt", 0x3C00, "", ""},       {"C:\\PRN", 0x3D01, "", ""},
        {"aux.dat", 0x3D02, "", ""}, {"CON", 0x3D02, "bytes", "typed"},
    };
    for (const Case& c : cases) {
        machine.console.clear();
        std::string opened = callWithName(c.open, c.name);
        ASSERT_EQ(opened, "ok 0005") << c.name;
        EXPECT_EQ(call(0x4000, 5, 5, BUFFER), "ok 0005") << c.name;
        EXPECT_EQ(machine.console, c.console) << c.name;
        if (c.open != 0x3D01) {
            machine.putString(DATA, BUFFER, "-----");
            EXPECT_EQ(call(0x3F00, 5, 5, BUFFER), c.read.empty() ? "ok 0000" : "ok 0005") << c.name;
            if (!c.read.empty()) {
                EXPECT_EQ(buffer(5), c.read) << c.name;
            }
            machine.putString(DATA, BUFFER, "bytes");
        }
        EXPECT_EQ(call(0x3E00, 5).substr(0, 2), "ok") << c.name;
    }
    EXPECT_EQ(callWithName(0x4100, "NUL"), "error 0005");
    // In a folder that exists, and not in one that does not (which is how a
    // batch file's IF EXIST DIR\NUL tells that a folder is there).
    ASSERT_EQ(::mkdir((drive.path() + "/SUB").c_str(), 0755), 0);
    EXPECT_EQ(callWithName(0x3D02, "SUB\\NUL.TXT"), "ok 0005");
    EXPECT_EQ(callWithName(0x3D00, "NOSUCH\\NUL"), "error 0003");
    auto entries = [](const std::string& folder) {
        int n = 0;
        DIR* d = ::opendir(folder.c_str());
        while (dirent* e = d ? ::readdir(d) : nullptr) n += e->d_name[0] != '.';
        if (d) ::closedir(d);
        return n;
    };
    EXPECT_EQ(entries(drive.path()), 1);  // SUB: no host file for any of the devices
    EXPECT_EQ(entries(drive.path() + "/SUB"), 0);
}

// A file created with the read-only attribute is read-only on the host too,
// and its own handle still writes.
TEST_F(DosTest, ReadOnlyAttributeIsTheHostsWritePermission) {
    machine.putString(DATA, NAME, std::string("RO.TXT") + '\0');
    EXPECT_EQ(call(0x3C00, 0, 0x0001, NAME), "ok 0005");
    machine.putString(DATA, BUFFER, "data");
    EXPECT_EQ(call(0x4000, 5, 4, BUFFER), "ok 0004");
    struct stat st;
    ASSERT_EQ(::stat((drive.path() + "/RO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(st.st_size, 4);
}

TEST_F(DosTest, TimeOfDayRunsOnTheVirtualClockAndWrapsAtMidnight) {
    const uint64_t perSecond = config.cpuHz;
    struct Case {
        uint32_t start;   // hundredths since midnight
        uint64_t clock;   // processor clocks
        uint16_t cx, dx;  // hours:minutes, seconds:hundredths
    } cases[] = {
        {0, 0, 0x0000, 0x0000},
        {((12 * 60 + 34) * 60 + 56) * 100, perSecond / 2, 0x0C22, 0x3832},
        {(23 * 3600 + 59 * 60 + 59) * 100 + 50, perSecond, 0x0000, 0x0032},
    };
    for (const Case& c : cases) {
        config.startTimeHundredths = c.start;
        Dos dos(config, machine);
        machine.now = c.clock;
        machine.setReg(Reg::AX, 0x2C00);
        dos.call();
        EXPECT_EQ(machine.reg(Reg::CX), c.cx) << c.start;
        EXPECT_EQ(machine.reg(Reg::DX), c.dx) << c.start;
    }
}

}  // namespace
}  // namespace sim
