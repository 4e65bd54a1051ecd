// Inside the machine: the state that the run loop (machine.cpp), DOS
// (dos.cpp) and BIOS (bios.cpp) share. Not for use outside sim/.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/cpu.h"
#include "sim/keyboard.h"
#include "sim/loader.h"
#include "sim/machine.h"
#include "sim/pic.h"

namespace sim {

// Guest memory layout of the system parts.
constexpr uint16_t BIOS_DATA_SEGMENT = 0x40;
constexpr uint16_t ROM_SEGMENT = 0xF000;
constexpr uint16_t ROM_STUBS = 0x0100;  // stub of vector n at ROM_STUBS + 4n: INT F1h, n, IRET
constexpr uint16_t ROM_BREAK_RETURN = 0x0080;  // where a guest INT 23h handler returns to
constexpr uint8_t SERVICE_TRAP = 0xF1;
constexpr uint8_t STUB_BYTES = 4;

// FLAGS bits.
constexpr uint32_t FLAG_CF = 0x0001, FLAG_ZF = 0x0040, FLAG_TF = 0x0100, FLAG_IF = 0x0200;

// BIOS keyboard buffer fields (offsets in the BIOS data area).
constexpr uint16_t BDA_KBD_HEAD = 0x1A, BDA_KBD_TAIL = 0x1C, BDA_KBD_BUFFER = 0x1E,
                   BDA_KBD_BUFFER_END = 0x3E, BDA_KBD_START = 0x80, BDA_KBD_END = 0x82;

struct OpenFile {
    int fd = -1;
    std::string name;  // canonical DOS name
    bool canRead = false, canWrite = false;
};

struct Machine::Impl : CpuBus {
    explicit Impl(MachineConfig c);
    ~Impl() override;

    // CpuBus
    uint32_t portIn(uint16_t port, int size) override;
    void portOut(uint16_t port, int size, uint32_t value) override;
    void interrupt(uint8_t number) override;

    RunResult run();

    // Time.
    uint64_t clock() const { return cpu->instructions() + skipped; }
    uint64_t frame() const { return clock() / config.timing.instructionsPerFrame; }

    // Memory.
    uint8_t* hostByte(uint32_t linear);
    uint8_t peek(uint32_t linear) { return *hostByte(linear); }
    uint16_t peek16(uint32_t linear) { return uint16_t(peek(linear) | (peek(linear + 1) << 8)); }
    void poke(uint32_t linear, uint8_t v) { *hostByte(linear) = v; }
    void poke16(uint32_t linear, uint16_t v) {
        poke(linear, uint8_t(v));
        poke(linear + 1, uint8_t(v >> 8));
    }
    FarPointer ivt(uint8_t n) { return {peek16(n * 4u + 2), peek16(n * 4u)}; }
    void setIvt(uint8_t n, FarPointer p) {
        poke16(n * 4u, p.offset);
        poke16(n * 4u + 2, p.segment);
    }
    static FarPointer stub(uint8_t n) {
        return {ROM_SEGMENT, uint16_t(ROM_STUBS + STUB_BYTES * n)};
    }

    // Stack and registers.
    void push(uint16_t v);
    uint16_t pop();
    uint16_t r(Reg reg) const { return cpu->reg(reg); }
    void set(Reg reg, uint16_t v) { cpu->setReg(reg, v); }
    uint8_t ah() const { return uint8_t(r(Reg::AX) >> 8); }
    uint8_t al() const { return uint8_t(r(Reg::AX)); }
    void setAl(uint8_t v) { set(Reg::AX, uint16_t((r(Reg::AX) & 0xFF00) | v)); }
    // A service's flag result: in FLAGS when the guest's INT came straight to
    // us, in the stacked FLAGS when it came through a ROM stub.
    void setServiceFlag(uint32_t flag, bool on);
    void succeed() { setServiceFlag(FLAG_CF, false); }
    void fail(uint16_t error) {
        set(Reg::AX, error);
        setServiceFlag(FLAG_CF, true);
    }

    // Services (viaStub: the guest's INT frame is on its stack).
    void service(uint8_t n);
    void dos();
    void bios16();
    void bios10();
    void biosKeyboardIrq();
    void breakReturn();
    void raiseBreak();
    void terminate(int code, int type);
    void unsupported(const std::string& what);
    void stopWith(StopReason reason, const std::string& message = "");

    // DOS pieces.
    std::string guestString(uint16_t seg, uint16_t off, size_t max = 128);
    void consoleOut(int handle, const std::string& bytes);
    void teletype(const std::string& bytes);
    bool injectFault(FileOp op);
    int freeHandle();
    OpenFile* file(uint16_t handle);
    void dosOpen(bool create);
    void dosClose();
    void dosRead();
    void dosWrite();
    void dosSeek();
    void dosDelete();
    void dosRename();
    void dosKey();
    void dosTime();

    // Run loop pieces.
    void dueEvents();
    bool deliverInterrupt();
    void enterGuestHandler(uint8_t vector);
    void syncWindow();

    MachineConfig config;
    std::vector<uint8_t> memory;
    std::unique_ptr<Cpu> cpu;
    Vga vga;
    Pic pic;
    KeyboardController keyboard;
    DosDrive drive;
    LoadedProgram program;
    std::array<FarPointer, 256> startVectors{};

    uint64_t skipped = 0;        // virtual time jumped over while the guest polled or halted
    uint64_t clockDeadline = 0;  // next clock event of the current slice
    uint64_t windowGeneration = ~uint64_t(0);
    uint32_t windowBaseNow = 0, windowSizeNow = 0;
    bool halted = false;
    bool viaStub = false;
    bool stopped = false;
    RunResult result;

    // Retrace polling detection.
    uint64_t pollAddress = ~uint64_t(0), pollCount = 0;
    bool pollInRetrace = false;

    // Scripted input.
    std::deque<KeyEvent> frameKeys, instructionKeys;
    size_t stdinPos = 0;

    // Ctrl-C in progress: the stack position of the DOS call's frame.
    uint16_t breakSs = 0, breakSp = 0;

    // Files.
    std::array<std::unique_ptr<OpenFile>, PSP_HANDLE_SLOTS> handles;
    std::map<FileOp, uint32_t> calls;
    uint64_t bytesWritten = 0;

    std::vector<PortWrite> portWrites;
    std::vector<InterruptDelivery> interrupts;
};

}  // namespace sim
