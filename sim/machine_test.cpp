// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the simulator's probe programs in the machine and checks what they
// observed: exit codes, console text, DOS file calls and their errors, fault
// injection, Ctrl-C, interrupt delivery, the BIOS keyboard buffer, loading.
#include "sim/machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/temp_dir.h"

namespace sim {
namespace {

std::string probe(const std::string& file) {
    return std::string(SIM_PROBE_DIR) + "/" + file;
}

// Drive C: of a run, with the file access the checks need.
class Folder {
  public:
    const std::string& path() const { return dir_.path(); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path() + "/" + name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path() + "/" + name, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    bool exists(const std::string& name) const {
        struct stat st;
        return ::stat((path() + "/" + name).c_str(), &st) == 0;
    }

  private:
    testsupport::TempDir dir_{"sim_test"};
};

class MachineTest : public ::testing::Test {
  protected:
    MachineConfig config(const std::string& program, const std::string& tail = "") {
        MachineConfig c;
        c.program = probe(program);
        c.commandTail = tail;
        c.driveC = folder.path();
        c.maxFrames = 2000;  // a broken probe ends here instead of hanging the test
        return c;
    }
    RunResult run(const MachineConfig& c) {
        Machine m(c);
        return m.run();
    }
    // The console line that starts with `label`, without its line end.
    static std::string line(const RunResult& r, const std::string& label) {
        size_t at = r.console.find(label);
        if (at == std::string::npos) return "<" + label + " missing>";
        size_t end = r.console.find("\r\n", at);
        return r.console.substr(at, end - at);
    }
    Folder folder;
};

TEST_F(MachineTest, CommandTailAndExitCode) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
        int code;
    } cases[] = {
        {{}, "tail []", 0},
        {{"ONE"}, "tail [ ONE]", 4},
        {{"a", "b c"}, "tail [ a b c]", 6},
    };
    for (const Case& c : cases) {
        RunResult r = run(config("ARGS.COM", commandTail(c.args)));
        EXPECT_EQ(r.reason, StopReason::Exited);
        EXPECT_EQ(line(r, "tail"), c.shown);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_TRUE(r.errors.empty());
    }
    // DOS keeps at most 126 characters of the tail.
    RunResult r = run(config("ARGS.COM", " " + std::string(200, 'x')));
    EXPECT_EQ(r.exitCode, 126);
}

TEST_F(MachineTest, ConsoleSinkSeesWhatIsCaptured) {
    MachineConfig c = config("ARGS.COM", " hi");
    std::string seen;
    c.consoleSink = [&](int handle, const std::string& bytes) {
        EXPECT_EQ(handle, 1);
        seen += bytes;
    };
    RunResult r = run(c);
    EXPECT_EQ(seen, r.console);
    EXPECT_EQ(r.console, "tail [ hi]\r\nlength 03\r\n");
}

TEST_F(MachineTest, StandardErrorIsKeptApart) {
    // mov ah,40h; mov bx,HANDLE; mov cx,3; mov dx,0112h; int 21h; mov ax,4C00h; int 21h; "err"
    for (uint8_t handle : {uint8_t(1), uint8_t(2)}) {
        std::string code(
            "\xB4\x40\xBB\x00\x00\xB9\x03\x00\xBA\x12\x01\xCD\x21\xB8\x00\x4C\xCD\x21"
            "err",
            21);
        code[3] = char(handle);
        folder.write("T.COM", code);
        MachineConfig c = config("");
        c.program = folder.path() + "/T.COM";
        std::string sunk;
        c.consoleSink = [&](int h, const std::string& bytes) { sunk += std::to_string(h) + bytes; };
        RunResult r = run(c);
        EXPECT_EQ(r.console, handle == 1 ? "err" : "");
        EXPECT_EQ(r.errors, handle == 2 ? "err" : "");
        EXPECT_EQ(sunk, std::to_string(handle) + "err");
    }
}

// The text on screen row `row` (80 columns at B800:0000), trailing blanks cut.
std::string screenRow(const Machine& m, int row) {
    std::string text;
    for (int col = 0; col < 80; ++col) text += char(m.readByte(0xB8000 + 2 * (row * 80 + col)));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST_F(MachineTest, ConsoleOutputAppearsOnTheTextScreen) {
    MachineConfig c = config("ARGS.COM", " hi");
    Machine m(c);
    m.run();
    EXPECT_EQ(screenRow(m, 0), "tail [ hi]");
    EXPECT_EQ(screenRow(m, 1), "length 03");
    EXPECT_EQ(screenRow(m, 2), "");
    EXPECT_EQ(m.readWord(0x450), 0x0200);  // cursor: row 2, column 0
    EXPECT_EQ(m.readByte(0xB8001), 0x07);  // the attribute stays

    // 36 lines: the screen scrolled, and shows the last 24 above the cursor.
    MachineConfig many = config("CTRLC.COM", " N");
    many.stdinBytes = "abcdefghijklmnopq";
    Machine scrolled(many);
    RunResult r = scrolled.run();
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = r.console.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(r.console.substr(at, end - at));
    ASSERT_EQ(lines.size(), 36u);
    for (int row = 0; row < 24; ++row) EXPECT_EQ(screenRow(scrolled, row), lines[12 + row]) << row;
    EXPECT_EQ(screenRow(scrolled, 24), "");

    // And not when the console is only captured.
    c.consoleOnScreen = false;
    Machine quiet(c);
    quiet.run();
    EXPECT_EQ(screenRow(quiet, 0), "");
}

TEST_F(MachineTest, FileCallsBehaveAsDos) {
    RunResult r = run(config("FILES.COM"));
    ASSERT_EQ(r.reason, StopReason::Exited) << r.message;
    const char* expected =
        "create work: ok 0005\r\n"
        "write 11: ok 000B\r\n"
        "seek end: ok 000B\r\n"
        "seek 6: ok 0006\r\n"
        "read: ok 0005\r\n"
        "data: WORLD\r\n"
        "seek 5: ok 0005\r\n"
        "write 0: ok 0000\r\n"
        "length: ok 0005\r\n"
        "close: ok\r\n"
        "close again: error 0006\r\n"
        "open missing: error 0002\r\n"
        "open no dir: error 0003\r\n"
        "open access 3: error 000C\r\n"
        "create keep: ok 0005\r\n"
        "rename onto existing: error 0005\r\n"
        "rename other drive: error 0011\r\n"
        "rename: ok\r\n"
        "open new: ok 0005\r\n"
        "create again: ok 0006\r\n"
        "delete open: ok\r\n"
        "read deleted: ok 0005\r\n"
        "create keep again: ok 0005\r\n"
        "delete missing: error 0002\r\n";
    EXPECT_EQ(r.console, expected);
    EXPECT_EQ(folder.read("NEW.TXT"), "HELLO");
    EXPECT_EQ(folder.read("KEEP.TXT"), "");
    EXPECT_FALSE(folder.exists("WORK.TXT"));
}

TEST_F(MachineTest, HostNamesMatchWithoutRegardToCase) {
    // The rename onto "KEEP.TXT" must find the existing lower-case host file.
    folder.write("keep.txt", "old");
    RunResult r = run(config("FILES.COM"));
    EXPECT_EQ(line(r, "create keep:"), "create keep: ok 0005");
    EXPECT_EQ(line(r, "rename onto"), "rename onto existing: error 0005");
    EXPECT_FALSE(folder.exists("KEEP.TXT"));  // no second file beside keep.txt
    EXPECT_EQ(folder.read("keep.txt"), "");
}

TEST_F(MachineTest, InjectedFaultsFailTheirCall) {
    struct Case {
        const char* what;
        FileFault fault;
        const char* label;
        const char* shown;
    } cases[] = {
        {"first create",
         {FileOp::Create, 1, false, DOS_ACCESS_DENIED},
         "create work:",
         "create work: error 0005"},
        {"second create only",
         {FileOp::Create, 2, false, DOS_TOO_MANY_FILES},
         "create keep:",
         "create keep: error 0004"},
        {"first write",
         {FileOp::Write, 1, false, DOS_WRITE_FAULT},
         "write 11:",
         "write 11: error 001D"},
        {"every seek from the second",
         {FileOp::Seek, 2, true, DOS_SEEK_ERROR},
         "length:",
         "length: error 0019"},
        {"first read", {FileOp::Read, 1, false, DOS_READ_FAULT}, "read:", "read: error 001E"},
        {"first close",
         {FileOp::Close, 1, false, DOS_INVALID_HANDLE},
         "close:",
         "close: error 0006"},
        {"first open",
         {FileOp::Open, 1, false, DOS_ACCESS_DENIED},
         "open missing:",
         "open missing: error 0005"},
        {"rename", {FileOp::Rename, 3, false, DOS_ACCESS_DENIED}, "rename:", "rename: error 0005"},
        {"delete",
         {FileOp::Delete, 1, false, DOS_ACCESS_DENIED},
         "delete open:",
         "delete open: error 0005"},
    };
    for (const Case& c : cases) {
        Folder f;
        MachineConfig cfg = config("FILES.COM");
        cfg.driveC = f.path();
        cfg.faults = {c.fault};
        RunResult r = run(cfg);
        EXPECT_EQ(line(r, c.label), c.shown) << c.what;
    }
    // A single fault leaves the file open, so the second close closes it; a
    // repeated one fails that too.
    for (bool repeated : {false, true}) {
        Folder f;
        MachineConfig cfg = config("FILES.COM");
        cfg.driveC = f.path();
        cfg.faults = {{FileOp::Close, 1, repeated, DOS_ACCESS_DENIED}};
        RunResult r = run(cfg);
        EXPECT_EQ(line(r, "close:"), "close: error 0005");
        EXPECT_EQ(line(r, "close again:"),
                  repeated ? "close again: error 0005" : "close again: ok");
    }
}

TEST_F(MachineTest, FullDiskStoresFewerBytes) {
    MachineConfig c = config("FILES.COM");
    c.diskFreeBytes = 4;
    RunResult r = run(c);
    EXPECT_EQ(line(r, "write 11:"), "write 11: ok 0004");
    EXPECT_EQ(line(r, "seek end:"), "seek end: ok 0004");
}

TEST_F(MachineTest, ReadErrorAtAnOffset) {
    for (uint64_t offset : {6u, 10u}) {
        Folder f;
        MachineConfig c = config("FILES.COM");
        c.driveC = f.path();
        c.readErrors = {{"work.txt", offset, DOS_READ_FAULT}};
        RunResult r = run(c);
        EXPECT_EQ(line(r, "read:"), "read: error 001E") << offset;
    }
    // An offset beyond what the read covers does not fail it.
    MachineConfig c = config("FILES.COM");
    c.readErrors = {{"WORK.TXT", 5, DOS_READ_FAULT}};
    EXPECT_EQ(line(run(c), "read:"), "read: ok 0005");
}

TEST_F(MachineTest, ReadOnlyFilesRefuseChanges) {
    folder.write("readonly.txt", "keep me");
    MachineConfig c = config("READONLY.COM");
    c.readOnlyFiles = {"READONLY.TXT"};
    RunResult r = run(c);
    ASSERT_EQ(r.reason, StopReason::Exited) << r.message;
    EXPECT_EQ(r.console,
              "open rw: error 0005\r\n"
              "open w: error 0005\r\n"
              "open r: ok\r\n"
              "write via r: error 0005\r\n"
              "create over: error 0005\r\n"
              "delete: error 0005\r\n"
              "create ro: ok\r\n"
              "write via create: ok 0001\r\n"
              "open new rw: error 0005\r\n");
    EXPECT_EQ(folder.read("readonly.txt"), "keep me");
    EXPECT_EQ(folder.read("NEWRO.TXT"), "X");
    // Without the attribute the same calls go through.
    Folder other;
    other.write("READONLY.TXT", "x");
    MachineConfig plain = config("READONLY.COM");
    plain.driveC = other.path();
    EXPECT_EQ(line(run(plain), "open rw:"), "open rw: ok");
}

TEST_F(MachineTest, CtrlCAtKeyInput) {
    const std::string input = std::string("ab") + '\x03' + "cq";
    const std::string before = "a\r\ngot 61\r\nb\r\ngot 62\r\n^C\r\n";
    const std::string repeated =
        "handler ax 0162\r\nc\r\ngot 63\r\nq\r\ngot 71\r\nend of input loop\r\n";
    struct Case {
        char mode;
        std::string after;
        int code;
        int type;
    } cases[] = {
        {'N', "", 0, 1},                       // the system's handler ends the program
        {'I', repeated, 0, 0},                 // IRET: the call is made again
        {'C', repeated, 0, 0},                 // RETF with CF clear: again
        {'S', "handler ax 0162\r\n", 0, 1},    // RETF with CF set: the end
        {'X', "handler ax 0162\r\n", 255, 0},  // the handler's own exit
    };
    for (const Case& c : cases) {
        MachineConfig cfg = config("CTRLC.COM", std::string(" ") + c.mode);
        cfg.stdinBytes = input;
        RunResult r = run(cfg);
        EXPECT_EQ(r.reason, StopReason::Exited) << c.mode;
        EXPECT_EQ(r.console, std::string("mode ") + c.mode + "\r\n" + before + c.after) << c.mode;
        EXPECT_EQ(r.exitCode, c.code) << c.mode;
        EXPECT_EQ(r.terminationType, c.type) << c.mode;
    }
}

TEST_F(MachineTest, KeyInputPastTheEndStops) {
    MachineConfig c = config("CTRLC.COM", " N");
    c.stdinBytes = "a";
    RunResult r = run(c);
    EXPECT_EQ(r.reason, StopReason::InputExhausted);
    EXPECT_EQ(r.console, "mode N\r\na\r\ngot 61\r\n");
}

TEST_F(MachineTest, InterruptsWaitForIfTheShadowAndTheMask) {
    MachineConfig c = config("IRQ.COM");
    c.keys = {{10000, true, 0x1E}, {30000, true, 0x9E}};
    Machine m(c);
    RunResult r = m.run();
    ASSERT_EQ(r.reason, StopReason::Exited) << r.message;
    EXPECT_EQ(r.console,
              "interrupts with IF clear: 00\r\n"
              "handler saw step: 02\r\n"  // after the one instruction behind STI
              "scan code: 1E\r\n"
              "interrupts while masked: 01\r\n"
              "interrupts after unmask: 02\r\n");
    ASSERT_EQ(m.interrupts().size(), 2u);
    for (const InterruptDelivery& d : m.interrupts()) {
        EXPECT_EQ(d.irq, 1);
        EXPECT_EQ(d.vector, 0x09);
        EXPECT_EQ(d.handlerCs, m.pspSegment());  // the probe's own handler
        EXPECT_EQ(d.cs, m.pspSegment());
    }
    EXPECT_GT(m.interrupts()[0].instructions, 10000u);
    EXPECT_GT(m.interrupts()[1].instructions, 30000u);
    // The handler's writes (acknowledge and EOI) ran with IF clear.
    int eois = 0;
    for (const PortWrite& w : m.portWrites()) {
        if (w.port == 0x20 && w.value == 0x20) {
            ++eois;
            EXPECT_FALSE(w.interruptsEnabled);
        }
    }
    EXPECT_EQ(eois, 2);
    // The system's vector is back.
    EXPECT_EQ(m.vector(0x09), m.originalVector(0x09));
}

TEST_F(MachineTest, ShadowsOfStiMovSsAndPopSsDelayTheInterruptByOneInstruction) {
    // Instruction n (1-based) and the address behind it:
    //  1 0100 mov ax,ss   2 0102 mov ss,ax   3 0104 inc bx   4 0105 inc bx
    //  5 0106 cli         6 0107 sti         7 0108 inc bx   8 0109 inc bx
    //  9 010A push ss    10 010B pop ss     11 010C inc bx  12 010D inc bx
    // 13 010E mov ah,4Ch 14 0110 int 21h
    const std::string code(
        "\x8C\xD0\x8E\xD0\x43\x43\xFA\xFB\x43\x43\x16\x17\x43\x43\xB4\x4C\xCD\x21", 18);
    struct Case {
        uint64_t keyAfter;  // instructions executed when the key arrives
        uint16_t ip;        // where the interrupt comes in
    } cases[] = {
        {1, 0x0102},                // nothing holds it off
        {2, 0x0105},                // after MOV SS one more instruction runs first
        {3, 0x0105}, {5, 0x0109},   // IF clear: waits for STI and the instruction behind it
        {9, 0x010B}, {10, 0x010D},  // after POP SS one more instruction
    };
    folder.write("T.COM", code);
    for (const Case& c : cases) {
        MachineConfig cfg = config("");
        cfg.program = folder.path() + "/T.COM";
        cfg.keys = {{c.keyAfter, true, 0x1E}};
        Machine m(cfg);
        RunResult r = m.run();
        EXPECT_EQ(r.reason, StopReason::Exited) << r.message;
        ASSERT_EQ(m.interrupts().size(), 1u) << c.keyAfter;
        EXPECT_EQ(m.interrupts()[0].ip, c.ip) << c.keyAfter;
        EXPECT_EQ(m.biosKeyboardBuffer().keys, std::vector<uint16_t>{0x1E61}) << c.keyAfter;
    }
}

TEST_F(MachineTest, WordOutIsOneRecordAndTwoRegisterWrites) {
    // mov dx,3D4h; mov ax,120Ch; out dx,ax; mov ax,4C00h; int 21h
    folder.write("T.COM", std::string("\xBA\xD4\x03\xB8\x0C\x12\xEF\xB8\x00\x4C\xCD\x21", 12));
    MachineConfig c = config("");
    c.program = folder.path() + "/T.COM";
    Machine m(c);
    ASSERT_EQ(m.run().reason, StopReason::Exited);
    ASSERT_EQ(m.portWrites().size(), 1u);
    const PortWrite& w = m.portWrites()[0];
    EXPECT_EQ(w.port, 0x3D4);
    EXPECT_EQ(w.value, 0x120C);
    EXPECT_EQ(w.size, 2);
    EXPECT_EQ(w.instructions, 3u);
    EXPECT_TRUE(w.interruptsEnabled);
    EXPECT_EQ(m.vga().crtc(0x0C), 0x12);  // index 0Ch, then the data byte
}

// Every OUT is recorded, on ports a device answers and on ports nobody does
// (a timer's, an FM chip's, the VGA's on a PC without one) alike; only the
// device, when there is one, acts on it.
TEST_F(MachineTest, EveryPortWriteIsRecordedWhetherADeviceAnswersOrNot) {
    // mov al,36h; out 43h,al; mov dx,388h; mov al,1; out dx,al; inc dx; mov al,20h;
    // out dx,al; mov dx,3D4h; mov ax,120Ch; out dx,ax; inc dx; in al,dx;
    // mov ah,4Ch; int 21h (exit code: CRTC register 0Ch as read back)
    folder.write("T.COM", std::string("\xB0\x36\xE6\x43\xBA\x88\x03\xB0\x01\xEE\x42\xB0\x20\xEE"
                                      "\xBA\xD4\x03\xB8\x0C\x12\xEF\x42\xEC\xB4\x4C\xCD\x21",
                                      27));
    for (bool vga : {true, false}) {
        MachineConfig c = config("");
        c.program = folder.path() + "/T.COM";
        c.vgaPresent = vga;
        Machine m(c);
        RunResult r = m.run();
        ASSERT_EQ(r.reason, StopReason::Exited) << r.message;
        EXPECT_EQ(r.exitCode, vga ? 0x12 : 0xFF);
        std::vector<std::tuple<uint16_t, uint16_t, uint8_t>> writes;
        for (const PortWrite& w : m.portWrites()) writes.emplace_back(w.port, w.value, w.size);
        EXPECT_EQ(writes,
                  (std::vector<std::tuple<uint16_t, uint16_t, uint8_t>>{
                      {0x43, 0x36, 1}, {0x388, 0x01, 1}, {0x389, 0x20, 1}, {0x3D4, 0x120C, 2}}))
            << (vga ? "VGA" : "no VGA");
    }
}

TEST_F(MachineTest, HaltedProcessorWakesForAKey) {
    // mov al,0B9h; out 21h,al (the timer masked); sti; hlt; mov ax,4C00h; int 21h
    folder.write("T.COM", std::string("\xB0\xB9\xE6\x21\xFB\xF4\xB8\x00\x4C\xCD\x21", 11));
    struct Case {
        KeyEvent key;
        uint64_t frame;  // where the run ends
    } cases[] = {
        {{7, false, 0x1E}, 7},    // time passes to the key's frame
        {{1000, true, 0x1E}, 0},  // counted instructions never come: the key comes now
    };
    for (const Case& k : cases) {
        MachineConfig c = config("");
        c.program = folder.path() + "/T.COM";
        c.keys = {k.key};
        c.maxFrames = 0;
        Machine m(c);
        RunResult r = m.run();
        EXPECT_EQ(r.reason, StopReason::Exited) << r.message;
        EXPECT_EQ(r.frame, k.frame);
        ASSERT_EQ(m.interrupts().size(), 1u);
        EXPECT_EQ(m.interrupts()[0].ip, 0x0106);  // behind the HLT
        EXPECT_EQ(r.instructions, 8u);            // six of the program, two of the system handler
    }
}

// The interval timer's IRQ 0 wakes a halted processor on time, the system's
// handler counts the tick at 40:6Ch and ends the interrupt (or the second HLT
// would never wake), whatever count channel 0 was given.
TEST_F(MachineTest, HaltedProcessorWakesAtTheTimersIrq0) {
    const std::string halts("\xFB\xF4\xF4\xB8\x00\x4C\xCD\x21", 8);  // sti; hlt; hlt; exit
    struct Case {
        const char* what;
        std::string setUp;  // before the halts
        uint32_t pulses;    // of a timer period
    } cases[] = {
        {"the BIOS's 18.2 Hz", "", 65536},
        // mov al,34h; out 43h,al; mov ax,1193; out 40h,al; mov al,ah; out 40h,al
        {"a 1 ms rate generator", std::string("\xB0\x34\xE6\x43\xB8\xA9\x04\xE6\x40\x88\xE0\xE6\x40", 13),
         1193},
    };
    for (const Case& k : cases) {
        folder.write("T.COM", k.setUp + halts);
        MachineConfig c = config("");
        c.program = folder.path() + "/T.COM";
        c.maxFrames = 0;
        Machine m(c);
        RunResult r = m.run();
        ASSERT_EQ(r.reason, StopReason::Exited) << k.what << ": " << r.message;
        ASSERT_EQ(m.interrupts().size(), 2u) << k.what;
        const double clocksPerPulse = double(c.cpuHz) / 1193182.0;
        for (int n = 0; n < 2; ++n) {
            const InterruptDelivery& d = m.interrupts()[size_t(n)];
            EXPECT_EQ(d.irq, 0) << k.what;
            EXPECT_EQ(d.vector, 0x08) << k.what;
            // The count starts at clock 0 for the BIOS's, at the last OUT for ours.
            const double start = k.setUp.empty() ? 0.0 : double(m.portWrites().back().clock);
            // Taken at the edge, the interrupt sequence's clocks after it at most.
            const double edge = start + (n + 1) * k.pulses * clocksPerPulse;
            EXPECT_GE(double(d.clock), edge - 1.0) << k.what << ", interrupt " << n;
            EXPECT_LE(double(d.clock), edge + 40.0) << k.what << ", interrupt " << n;
        }
        EXPECT_EQ(m.readWord(0x46C), 2) << k.what;  // two ticks since midnight
    }
}

TEST_F(MachineTest, SystemKeyboardHandlerFillsTheBiosBuffer) {
    MachineConfig c = config("KEYBUF.COM");
    c.keys = {{3, false, 0x1E}, {3, false, 0x9E}};
    Machine m(c);
    RunResult r = m.run();
    ASSERT_EQ(r.reason, StopReason::Exited) << r.message;
    EXPECT_EQ(r.console, "key 1E61\r\n");
    EXPECT_EQ(r.frame, 3u);  // HLT let the time pass to the key
    EXPECT_TRUE(m.biosKeyboardBuffer().keys.empty());
    ASSERT_EQ(m.interrupts().size(), 2u);  // the make and the break code
    EXPECT_EQ(m.interrupts()[0].handlerCs, m.originalVector(0x09).segment);
}

TEST_F(MachineTest, KeysWaitInTheBiosBufferWhenNobodyReadsThem) {
    // RETRACE.COM never reads the keyboard: the system's handler keeps the
    // keys (not the releases, not the shift keys) in the buffer.
    MachineConfig c = config("RETRACE.COM", " 5");
    c.keys = {{1, false, 0x10}, {1, false, 0x90}, {2, false, 0x1C}, {2, false, 0x48}};
    Machine m(c);
    RunResult r = m.run();
    ASSERT_EQ(r.reason, StopReason::Exited) << r.message;
    BiosKeyboardBuffer b = m.biosKeyboardBuffer();
    EXPECT_EQ(b.keys, (std::vector<uint16_t>{0x1071, 0x1C0D, 0x4800}));
    EXPECT_EQ(b.head, 0x1E);
    EXPECT_EQ(b.tail, 0x1E + 3 * 2);
}

TEST_F(MachineTest, Pre286ModeSetsTheHighFlagBits) {
    RunResult modern = run(config("CPUTYPE.COM"));
    EXPECT_EQ(modern.console, "flags 0002\r\ncpu 286+\r\n");
    MachineConfig c = config("CPUTYPE.COM");
    c.pre286 = true;
    RunResult old = run(c);
    EXPECT_EQ(old.console, "flags F002\r\ncpu 8086\r\n");
}

TEST_F(MachineTest, ExeLoadsAtAnOddSegmentAndRunsAcrossSlices) {
    for (uint16_t psp : {uint16_t(0x1234), uint16_t(0x0FF7), uint16_t(0x2000)}) {
        MachineConfig c = config("LOADEXE.EXE");
        c.pspSegment = psp;
        Machine m(c);
        RunResult r = m.run();
        ASSERT_EQ(r.reason, StopReason::Exited) << r.message;
        EXPECT_EQ(m.loadSegment(), psp + 0x10);
        EXPECT_EQ(r.console,
                  "cs - psp: 0010\r\n"
                  "ss - cs: 0015\r\n"
                  "sp: 0100\r\n"
                  "relocated word - cs: 0000\r\n"
                  "far call: 0014\r\n"
                  "long loop: done\r\n")
            << std::hex << psp;
        // The loop alone spans many frames, so many slices ended inside it.
        EXPECT_GT(r.frame, 20u);
        // The PSP as DOS builds it.
        EXPECT_EQ(m.readWord(Machine::linear(psp, 0)), 0x20CD);
        EXPECT_EQ(m.readWord(Machine::linear(psp, 2)), 0xA000);
        EXPECT_EQ(m.readByte(Machine::linear(psp, 0x80)), 0);
        EXPECT_EQ(m.readByte(Machine::linear(psp, 0x81)), 0x0D);
    }
}

TEST_F(MachineTest, ImageTooLargeForMemoryIsRefused) {
    MachineConfig c = config("LOADEXE.EXE");
    c.pspSegment = 0x9F80;  // the minimum allocation of 4 KB no longer fits
    EXPECT_THROW(Machine m(c), std::runtime_error);
    c.program = folder.path() + "/none.exe";
    EXPECT_THROW(Machine m(c), std::runtime_error);
}

TEST_F(MachineTest, CodeReadFromAFileRunsAsRead) {
    folder.write("OVERLAY.BIN", std::string("\xB0\x07\xC3", 3));  // mov al, 7; ret
    RunResult r = run(config("OVERLAY.COM"));
    EXPECT_EQ(r.console, "first call: 01\r\nopen: ok\r\nafter read: 07\r\n");
}

TEST_F(MachineTest, TimeOfDayFollowsTheVirtualClock) {
    RunResult r = run(config("CLOCK.COM"));
    EXPECT_EQ(r.console, "time advances: yes\r\n");
}

// The display's timing as a program that paces itself by the retrace meets
// it: frame rates from the dot clock and the cell width, and a fade whose
// steps outlast the 2-line retrace pulse taking one frame each. Without the
// skip, the polls of a frame follow from the 80286's clock counts.
TEST_F(MachineTest, FrameRatesAndAFadeOnTheDerivedTiming) {
    const std::string expected =
        "frames a second, 9-dot cells: 70\r\n"
        "frames a second, 8-dot cells: 79\r\n"
        "frames a second, 8-dot cells, 25 MHz: 70\r\n"
        "fade: 64 steps in frames: 64\r\n";
    MachineConfig c = config("FADE.COM");
    c.maxFrames = 0;
    c.maxInstructions = 50000000;
    RunResult fast = run(c);
    ASSERT_EQ(fast.reason, StopReason::Exited) << fast.message;
    EXPECT_EQ(fast.console.substr(0, expected.size()), expected);

    c.skipRetracePolling = false;
    RunResult slow = run(c);
    ASSERT_EQ(slow.reason, StopReason::Exited) << slow.message;
    EXPECT_EQ(slow.console.substr(0, expected.size()), expected);
    // A poll that finds no retrace: add, adc, in, test, jnz not taken, mov,
    // jmp back onto the 3-byte add = 3 + 3 + 5 + 3 + 3 + 2 + (7 + 3) = 29
    // clocks; a step's 48 DAC values: lodsb, mul, shr by 6, out, loop taken
    // onto the 1-byte lodsb = 5 + 13 + 11 + 3 + 9 = 41 clocks each. A frame
    // of 114 145 clocks at 8 MHz then holds (114145 - 48 * 41) / 29 polls.
    const unsigned polls = (114145 - 48 * 41) / 29;
    const std::string line = "polls a frame: ";
    const size_t at = slow.console.find(line);
    ASSERT_NE(at, std::string::npos) << slow.console;
    const unsigned got = unsigned(std::stoul(slow.console.substr(at + line.size())));
    EXPECT_NEAR(got, polls, 5) << slow.console;
}

TEST_F(MachineTest, RetracePollingSkipsTimeButNotInstructions) {
    MachineConfig c = config("RETRACE.COM", " 300");
    Machine m(c);
    RunResult r = m.run();
    ASSERT_EQ(r.reason, StopReason::Exited) << r.message;
    EXPECT_EQ(r.console, "frames 012C\r\n");
    EXPECT_EQ(r.frame, 300u);  // the 300th retrace ends where frame 300 begins
    EXPECT_LT(r.instructions, 300u * 50);
    EXPECT_GE(r.clock, m.vga().frameStart(300));
    EXPECT_GE(m.frames().size(), 300u);

    // Without the skip the same program sees the same frames, only slower.
    c.skipRetracePolling = false;
    RunResult slow = run(c);
    EXPECT_EQ(slow.console, r.console);
    EXPECT_EQ(slow.frame, 300u);
    EXPECT_GT(slow.instructions, 300u * 10000);
}

TEST_F(MachineTest, LimitsStopAndTheRunGoesOn) {
    MachineConfig c = config("RETRACE.COM", " 100");
    c.maxFrames = 40;
    Machine m(c);
    RunResult r = m.run();
    EXPECT_EQ(r.reason, StopReason::FrameLimit);
    EXPECT_EQ(r.frame, 40u);
    EXPECT_EQ(r.clock, m.vga().frameStart(40));
    EXPECT_TRUE(r.console.empty());
    m.setLimits(0, 0);
    RunResult rest = m.run();
    EXPECT_EQ(rest.reason, StopReason::Exited);
    EXPECT_EQ(rest.console, "frames 0064\r\n");

    MachineConfig ci = config("LOADEXE.EXE");
    ci.maxInstructions = 1000;
    Machine mi(ci);
    RunResult ri = mi.run();
    EXPECT_EQ(ri.reason, StopReason::InstructionLimit);
    EXPECT_EQ(ri.instructions, 1000u);
    EXPECT_EQ(mi.instructions(), 1000u);
}

// The host's hooks into a run: frameStarted hears of every frame once, in
// order, and ends the run where it says so (the run goes on when asked
// again); the sound handed to audioSink is, piece by piece, what audio()
// holds in the same run without it, and audio() then keeps nothing.
TEST_F(MachineTest, FrameHookStopsTheRunAndTheSoundSinkSeesEverySample) {
    MachineConfig c = config("RETRACE.COM", " 100");
    std::vector<uint64_t> seen;
    c.frameStarted = [&](uint64_t frame) {
        seen.push_back(frame);
        return frame != 25;
    };
    Machine m(c);
    RunResult r = m.run();
    EXPECT_EQ(r.reason, StopReason::Stopped);
    EXPECT_EQ(r.frame, 25u);
    ASSERT_EQ(seen.size(), 26u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
    RunResult rest = m.run();  // frame 25 was told already
    EXPECT_EQ(rest.reason, StopReason::Exited);
    EXPECT_EQ(rest.console, "frames 0064\r\n");
    EXPECT_EQ(seen.size(), 101u);

    MachineConfig kept = config("ADLIB.COM");
    kept.audioSampleRate = 49716;
    Machine withoutSink(kept);
    withoutSink.run();
    ASSERT_GT(withoutSink.audio().size(), 49716u);

    MachineConfig streamed = kept;
    std::vector<int16_t> heard;
    size_t pieces = 0;
    streamed.audioSink = [&](const int16_t* samples, size_t count) {
        heard.insert(heard.end(), samples, samples + count);
        ++pieces;
    };
    Machine withSink(streamed);
    withSink.run();
    EXPECT_TRUE(withSink.audio().empty());
    EXPECT_GT(pieces, 10u);  // as time passes, not at the end
    EXPECT_TRUE(heard == withoutSink.audio());
}

TEST_F(MachineTest, SameInputsGiveTheSameRecord) {
    auto once = [&]() {
        MachineConfig c = config("IRQ.COM");
        c.keys = {{10000, true, 0x1E}, {30000, true, 0x9E}};
        Machine m(c);
        m.run();
        std::ostringstream out;
        for (const PortWrite& w : m.portWrites())
            out << w.frame << ' ' << w.instructions << ' ' << w.clock << ' ' << w.port << ' '
                << w.value << ' ' << int(w.size) << ' ' << w.interruptsEnabled << '\n';
        for (const InterruptDelivery& d : m.interrupts())
            out << d.instructions << ' ' << d.ip << '\n';
        return out.str();
    };
    std::string first = once();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(once(), first);
}

// Programs of a few bytes, for the ways a run can go wrong.
TEST_F(MachineTest, RunsThatGoWrongSayHow) {
    struct Case {
        const char* what;
        std::string code;
        StopReason reason;
        const char* message;
    } cases[] = {
        {"divide by zero", "\x31\xC0\xF7\xF0", StopReason::CpuFault, "processor exception 00h"},
        {"HLT with IF clear", "\xFA\xF4", StopReason::Halted, "interrupts disabled"},
        // mov al,0B9h; out 21h,al: the timer masked, nothing else to come
        {"HLT with nothing to come", "\xB0\xB9\xE6\x21\xFB\xF4", StopReason::Halted,
         "nothing left"},
        {"invalid opcode", "\x0F\xFF", StopReason::CpuFault, "invalid opcode 0F FF at 1234:0100"},
        // On these the processor library would abort the process.
        {"FF /3 on a register", std::string("\x90\xFF\xD8", 3), StopReason::CpuFault,
         "invalid opcode FF D8 at 1234:0101"},
        {"FF /5 on a register", "\xFF\xE8", StopReason::CpuFault,
         "invalid opcode FF E8 at 1234:0100"},
        // mov ax,B800h / mov es,ax / mov word [es:0],D8FFh / jmp B800:0000
        {"FF /3 on a register in video memory",
         std::string("\xB8\x00\xB8\x8E\xC0\x26\xC7\x06\x00\x00\xFF\xD8\xEA\x00\x00\x00\xB8", 17),
         StopReason::CpuFault, "cannot run the code at B800:0000"},
        {"FF /5 after a prefix and a jump", "\xEB\x01\x90\x40\x26\xFF\xEA", StopReason::CpuFault,
         "invalid opcode 26 FF EA at 1234:0104"},
        {"unmodelled DOS call", "\xB4\xFF\xCD\x21", StopReason::UnsupportedService,
         "INT 21h AH=FFh"},
        {"unmodelled interrupt", "\xCD\x15", StopReason::UnsupportedService, "INT 15h"},
    };
    for (const Case& c : cases) {
        folder.write("T.COM", c.code);
        MachineConfig cfg = config("");
        cfg.program = folder.path() + "/T.COM";
        cfg.maxFrames = 0;
        RunResult r = run(cfg);
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
    }
}

// An invalid opcode raises interrupt 6 with CS:IP at the instruction, as on
// an 80286: the program's own handler runs after the instructions before it,
// and returns past it. Each case's handler adds its length to the return IP.
TEST_F(MachineTest, InvalidOpcodesGoToTheProgramsHandler) {
    struct Case {
        const char* what;
        std::string instruction;
    } cases[] = {
        {"FF /3 on a register", "\xFF\xD8"},
        {"FF /5 on a register", "\xFF\xEC"},
        {"FF /5 with an operand-size prefix", "\x66\xFF\xE8"},
        {"LES with a register operand", "\xC4\xC0"},
        {"an undefined two-byte opcode", "\x0F\xFF"},
    };
    for (const Case& c : cases) {
        // 100: mov ax,2506h / mov dx,120h / int 21h / mov cl,7 / <instruction>
        //      mov al,cl / mov ah,4Ch / int 21h
        // 120: pop bx / add bx,length / push bx / add cl,10 / iret
        std::string code = std::string("\xB8\x06\x25\xBA\x20\x01\xCD\x21\xB1\x07", 10) +
                           c.instruction + "\x88\xC8\xB4\x4C\xCD\x21";
        code.resize(0x20, '\x90');
        code += std::string("\x5B\x83\xC3") + char(c.instruction.size()) + "\x53\x80\xC1\x0A\xCF";
        folder.write("T.COM", code);
        MachineConfig cfg = config("");
        cfg.program = folder.path() + "/T.COM";
        RunResult r = run(cfg);
        EXPECT_EQ(r.reason, StopReason::Exited) << c.what << ": " << r.message;
        EXPECT_EQ(r.exitCode, 17) << c.what;  // 7 before it, 10 in the handler
    }
}

// Random programs, some with an instruction the processor library cannot
// translate put in: every run ends with a reason (a fault says where), none
// takes the process down.
TEST_F(MachineTest, RandomProgramsEndWithAReason) {
    std::mt19937 random(20261222);
    const std::string cannotTranslate[] = {"\xFF\xD8", "\xFF\xDB", "\xFF\xE8", "\xFF\xEA",
                                           "\xFF\xEF"};
    int namedFaults = 0;
    for (int n = 0; n < 2000; ++n) {
        std::string code(64, '\0');
        for (char& b : code) b = char(random() & 0xFF);
        bool planted = n % 2 == 0;
        if (planted) code.replace(random() % 16, 2, cannotTranslate[random() % 5]);
        folder.write("R.COM", code);
        MachineConfig cfg = config("");
        cfg.program = folder.path() + "/R.COM";
        cfg.maxFrames = 20;
        cfg.maxInstructions = 1000;
        cfg.consoleOnScreen = n % 3 != 0;
        RunResult r = run(cfg);
        if (r.reason == StopReason::CpuFault || r.reason == StopReason::UnsupportedService) {
            EXPECT_FALSE(r.message.empty()) << n;
            if (planted && r.message.rfind("invalid opcode FF", 0) == 0) ++namedFaults;
        }
    }
    EXPECT_GT(namedFaults, 10);  // the planted instructions were reached and named
}

TEST_F(MachineTest, WithoutVgaTheBiosAndThePortsAreSilent) {
    // mov ax,1A00h; int 10h; mov dx,3DAh; in al,dx; mov ah,4Ch; int 21h  (exit code: status)
    // and the same with the display combination's AL as exit code.
    const std::string combination("\xB8\x00\x1A\xCD\x10\xB4\x4C\xCD\x21", 9);
    const std::string status = "\xBA\xDA\x03\xEC\xB4\x4C\xCD\x21";
    for (bool vga : {true, false}) {
        MachineConfig cfg = config("");
        cfg.program = folder.path() + "/T.COM";
        cfg.vgaPresent = vga;
        folder.write("T.COM", combination);
        EXPECT_EQ(run(cfg).exitCode, vga ? 0x1A : 0x00);
        folder.write("T.COM", status);
        int bits = run(cfg).exitCode;
        if (vga)
            EXPECT_EQ(bits & 0xF6, 0);  // only the retrace and blanking bits may show
        else
            EXPECT_EQ(bits, 0xFF);
    }
}

}  // namespace
}  // namespace sim
