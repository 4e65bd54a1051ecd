// SPDX-License-Identifier: GPL-2.0-or-later
// The guest processor: a real-mode x86 on Unicorn, run in slices that end at
// a clock or instruction deadline. It keeps the time an 80286 would take, in
// processor clocks (see sim/cpu/clocks286.h). Every Unicorn call and every
// workaround for the library lives behind this interface (cpu.cpp is the only
// user of unicorn.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/cpu/clocks286.h"
#include "sim/pc/memory_map.h"

namespace sim {

enum class Reg { AX, BX, CX, DX, SI, DI, BP, SP, CS, DS, ES, SS, IP };

// FLAGS bits.
constexpr uint32_t FLAG_CF = 0x0001, FLAG_ZF = 0x0040, FLAG_TF = 0x0100, FLAG_IF = 0x0200;

// What the processor hands to the devices. Called from inside a slice, so an
// implementation may only touch registers through Cpu in interrupt().
class CpuBus {
  public:
    virtual ~CpuBus() = default;
    virtual uint32_t portIn(uint16_t port, int size) = 0;
    virtual void portOut(uint16_t port, int size, uint32_t value) = 0;
    // An INT n instruction or a processor exception. CS:IP point after an
    // INT instruction, at the faulting instruction for an exception. The
    // handler may change every register, CS:IP and FLAGS included.
    virtual void interrupt(uint8_t number) = 0;
};

enum class SliceEnd {
    Deadline,  // the clock or the instruction count reached its deadline
    Halted,    // HLT executed; CS:IP point after it
    Error      // the emulator gave up (unmapped fetch, code it cannot run); see error()
};

class Cpu {
  public:
    // memory: GUEST_MEMORY_BYTES bytes owned by the caller, mapped as they are
    // (host writes are guest writes). Throws std::runtime_error when Unicorn
    // cannot be opened; without room for its translations it fails as
    // operator new does (the new handler, else std::bad_alloc).
    Cpu(uint8_t* memory, CpuBus& bus);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // Shows the `cellBytes` bytes of `cells` at linear `base` inside the video
    // area, repeated over `size` bytes; the rest of the video area is ordinary
    // memory. Call between slices.
    void mapVideoWindow(uint8_t* cells, uint32_t cellBytes, uint32_t base, uint32_t size);

    // Runs until the clock has reached `clockDeadline` or
    // `instructionDeadline` instructions have been executed in total (or HLT
    // or an error). An instruction is counted, and its clocks charged, when
    // it starts; the clocks a transfer of control adds for the instruction it
    // lands on are charged when that one starts. An invalid opcode (and FF /3
    // or FF /5 with a register operand, on which the library would abort the
    // process) does not run: it goes to the bus as interrupt 6 with CS:IP at
    // it, as an 80286 raises it, and the slice ends.
    SliceEnd run(uint64_t clockDeadline, uint64_t instructionDeadline);
    // From inside a slice: end it before the next instruction (never later).
    void stopSoon() { lowerClockDeadline(clocks_); }
    void lowerClockDeadline(uint64_t deadline) {
        if (deadline < clockDeadline_) clockDeadline_ = deadline;
    }
    uint64_t instructions() const { return count_; }
    // Processor clocks spent so far, wait states included.
    uint64_t clocks() const { return clocks_; }
    // Wait states of every memory transfer (instruction fetch by words, data)
    // and of every I/O bus cycle; 0 and 0 give the timing tables' counts.
    void setWaitStates(unsigned memory, unsigned io) {
        memoryWaitStates_ = memory;
        ioWaitStates_ = io;
    }
    // The host delivered a hardware interrupt: the processor's own interrupt
    // sequence takes time as an INT n does.
    void chargeInterrupt();
    // Linear address of the instruction being executed (inside a slice) or
    // last executed (between slices).
    uint64_t currentAddress() const { return lastAddress_; }
    const std::string& error() const { return error_; }

    // The last executed instruction was STI, MOV SS or POP SS, so an
    // interrupt must wait one more instruction.
    bool inInterruptShadow() const;
    // After the host moved CS:IP (an interrupt delivered): nothing executed
    // since then can hold off the next interrupt.
    void forgetLastInstruction() {
        lastAddress_ = ~uint64_t(0);
        pendingTransfer_ = Transfer::None;
    }

    // An 8086 stores FLAGS with bits 12-15 set; a 386 does not.
    void setPre286(bool pre286) { pre286_ = pre286; }
    // FLAGS as the modelled processor stores them on the stack (PUSHF, or an
    // interrupt the host delivers).
    uint16_t stackedFlags() const;

    uint16_t reg(Reg r) const;
    void setReg(Reg r, uint16_t value);  // segment writes also set the base
    uint32_t flags() const;
    void setFlags(uint32_t flags);

    // After the host wrote over code that may have run: all of memory, or
    // the linear range [begin, end).
    void flushCode();
    void flushCode(uint32_t begin, uint32_t end);

  private:
    struct Hooks;
    friend struct Hooks;
    void* openEngine();
    void fixPushf();
    bool startGuarded(uint64_t begin, int* err);  // false: the library aborted
    SliceEnd recoverFromAbort();
    void applyPatches();
    void removePatches();
    void charge(uint64_t address, uint32_t size);
    void settleTransfer(uint64_t address, uint32_t size);

    void* uc_ = nullptr;
    uint8_t* memory_;
    CpuBus& bus_;
    uint64_t count_ = 0;
    uint64_t clocks_ = 0;
    uint64_t clockDeadline_ = 0, instructionDeadline_ = 0;
    unsigned memoryWaitStates_ = 0, ioWaitStates_ = 0;
    uint64_t lastAddress_ = 0;  // linear address of the instruction last started
    // The last instruction's transfer of control, until the next one starts:
    // its kind, where it would have gone on in order, and what taking it adds.
    Transfer pendingTransfer_ = Transfer::None;
    uint64_t pendingFallThrough_ = 0;
    uint16_t pendingTakenExtra_ = 0;
    // The costs of instructions run lately, by address and the bytes they
    // were decoded from (so that code written over is decoded afresh).
    struct CostEntry {
        uint64_t address = ~uint64_t(0);
        uint64_t bytes = 0;
        InstructionClocks clocks;
    };
    std::vector<CostEntry> costs_;
    InstructionClocks uncachedCost_;  // one that no entry can hold
    const InstructionClocks& costAt(uint64_t address);
    bool stoppedAtDeadline_ = false;
    uint64_t stopAddress_ = 0;
    bool pre286_ = false;
    bool pushfPending_ = false;
    uint32_t windowBase_ = 0, windowSize_ = 0;
    uint8_t* windowCells_ = nullptr;
    uint32_t windowCellBytes_ = 0;
    // Linear addresses of instructions the library cannot translate, and
    // during a slice the HLTs standing in for them (address, byte replaced).
    std::vector<uint32_t> untranslatable_;
    std::vector<std::pair<uint32_t, uint8_t>> patches_;
    std::string error_;
};

}  // namespace sim
