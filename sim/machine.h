// SPDX-License-Identifier: GPL-2.0-or-later
// The headless PC: runs one DOS .EXE or .COM program on a modelled 80386 in
// real mode with DOS, BIOS, VGA, keyboard controller and interrupt controller,
// deterministically, and records what the program did to the hardware.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/pc/machine_config.h"
#include "sim/pc/memory_map.h"
#include "sim/services/dos_drive.h"
#include "sim/video/vga.h"

namespace sim {

// DOS's command tail for these arguments: each preceded by one space.
std::string commandTail(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------
// Results and records
// ---------------------------------------------------------------------------

const char* stopReasonName(StopReason reason);  // "exited", "frame limit", ...

struct RunResult {
    StopReason reason = StopReason::Exited;
    int exitCode = 0;         // AL of 4Ch (0 for the other ways out)
    int terminationType = 0;  // 0 normal, 1 Ctrl-C
    std::string console;      // every byte written to handle 1 (and echoes of 01h), if kept
    std::string errors;       // every byte written to handle 2, if kept
    std::string message;      // what went wrong for CpuFault / UnsupportedService
    uint64_t frame = 0;       // frame at the stop
    uint64_t instructions = 0;
    uint64_t clock = 0;
};

// One hardware interrupt as the machine delivered it.
struct InterruptDelivery {
    uint64_t frame;
    uint64_t instructions;
    uint64_t clock;
    uint8_t irq;     // 1 = keyboard
    uint8_t vector;  // 09h for IRQ 1
    uint16_t cs;     // where the guest was interrupted
    uint16_t ip;
    uint16_t handlerCs;  // where it went (from the vector table)
    uint16_t handlerIp;
};

// The guest's registers (for tests and diagnostics).
struct Registers {
    uint16_t ax, bx, cx, dx, si, di, bp, sp, cs, ds, es, ss, ip;
    uint32_t flags;
};

// ---------------------------------------------------------------------------
// The machine
// ---------------------------------------------------------------------------

// What the guest finds: 640 KB of conventional memory (the program owns all
// of it from its PSP up; the environment lies in the 16 paragraphs below the
// PSP), the video ROM font at C000:1700, and a vector table whose every
// entry n points at a system stub F000:0100+4n, so that a program that saves
// a vector and chains to it reaches the system's service. Modelled services:
// INT 21h functions 00h 01h 02h 09h 19h 25h 2Ch 30h 35h 3Ch-42h 48h (always
// fails) 4Ah 4Ch 51h 56h 62h; INT 10h as sim/video/video_bios.h says; INT 16h
// 00h 01h 02h 10h 11h; INT 20h; the system's INT 09h (scan codes of key
// presses into the BIOS keyboard buffer, with the US character where there
// is one), INT 08h (counts the tick since midnight at 40:6Ch and ends the
// interrupt) and INT 23h (ends the program). Anything else ends the run with
// UnsupportedService. Ports: 20h/21h interrupt controller, 40h-43h interval
// timer (channel 0 on IRQ 0), 60h/64h keyboard controller, 61h system control
// port B, 388h/389h the AdLib card, 3C0h-3DFh the VGA; others read FFh.
//
// Time: the clock counts the modelled 80286's clocks (instructions, wait
// states, time let pass while the guest polls or halts). A slice of guest
// instructions ends at every frame boundary, at a scripted key, and whenever
// a device needs the processor between instructions; interrupts are
// delivered only there. With skipRetracePolling a guest that spins on 3DAh
// moves the clock to the next change of what it reads at once.
//
// Errors: the constructor throws std::runtime_error when the program cannot
// be read ("cannot read 'FILE': why"; only a regular file is read) or loaded
// ("FILE: why"); everything the guest does wrong ends run() with a
// StopReason. Nothing else throws.
class Machine {
  public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs until the program ends or a limit is reached. After a FrameLimit or
    // InstructionLimit stop, raise the limit with setLimits() and call run()
    // again to go on; the result's texts hold everything since the start.
    RunResult run();
    void setLimits(uint64_t maxFrames, uint64_t maxInstructions);

    // Puts a scan code into the keyboard controller's queue now (delivered at
    // the next possible point of the next run()).
    void queueKey(uint8_t scanCode);

    // Records.
    const std::vector<PortWrite>& portWrites() const;
    const std::vector<InterruptDelivery>& interrupts() const;
    const std::vector<FrameState>& frames() const;  // vga().frames()
    const std::map<uint64_t, Snapshot>& snapshots() const;
    // What the AdLib card played from the start to the current clock, at
    // config.audioSampleRate (empty when that is 0 or config.audioSink takes
    // the sound; silence without a card).
    const std::vector<int16_t>& audio() const;

    // Guest memory: linear address (segment * 16 + offset, up to 10FFEFh).
    // The video window reads and writes the VGA's cell memory.
    uint8_t readByte(uint32_t linear) const;
    uint16_t readWord(uint32_t linear) const;
    std::vector<uint8_t> readMemory(uint32_t linear, size_t length) const;
    std::vector<uint8_t> readMemory(uint16_t segment, uint16_t offset, size_t length) const;
    void writeMemory(uint32_t linear, const std::vector<uint8_t>& bytes);
    static uint32_t linear(uint16_t segment, uint16_t offset) {
        return linearAddress(segment, offset);
    }

    uint16_t pspSegment() const;
    uint16_t loadSegment() const;  // PSP + 10h: where the image (EXE) or PSP:100h (COM) lies
    FarPointer vector(uint8_t number) const;          // the guest's interrupt vector table
    FarPointer originalVector(uint8_t number) const;  // as it stood when the program started
    BiosKeyboardBuffer biosKeyboardBuffer() const;
    Registers registers() const;

    Vga& vga();
    const Vga& vga() const;
    DosDrive& drive();

    uint64_t instructions() const;  // guest instructions executed
    uint64_t clock() const;         // virtual time in processor clocks (cpuHz a second)
    uint64_t frame() const;         // frame the clock is in

    // Pictures through the renderer: a captured frame (false when it was not
    // captured or the file cannot be written), the screen as it is now, and a
    // contact sheet of captured frames labelled "frame N".
    bool writePng(uint64_t frame, const std::string& path) const;
    bool writePngNow(const std::string& path) const;
    bool writeContactSheet(const std::vector<uint64_t>& frames, int columns,
                           const std::string& path) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
