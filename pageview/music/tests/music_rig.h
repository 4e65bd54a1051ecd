// SPDX-License-Identifier: GPL-2.0-or-later
// music_rig.h -- runs the music player module (MUSIC.BIN) on the simulator's
// processor with nothing around it but an interval timer, an interrupt
// controller, an AdLib card, the two DOS vector calls and a system timer
// handler that counts its calls: enough to call the module as the viewer
// does and to watch it play tick by tick. Time is the processor's 80286
// clocks at the machine's rate, wait states included.
// Errors: throws std::runtime_error when the module faults, calls a service
// the rig does not offer, or does not return.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/cpu/cpu.h"
#include "sim/devices/opl2.h"
#include "sim/devices/pic.h"
#include "sim/devices/pit.h"

namespace radtest {

using OplState = std::array<uint8_t, 256>;

// The processor's clock and the wait states of its memory and I/O cycles.
struct Machine286 {
    uint32_t cpuHz = 8'000'000;
    unsigned memoryWaitStates = 0, ioWaitStates = 0;
};

// One write to the card: the register, its value and when the index and the
// data reached their ports (virtual nanoseconds).
struct OplAccess {
    uint8_t reg, value;
    uint64_t indexNs, dataNs;
};

class MusicRig : public sim::CpuBus, private sim::DeviceContext {
  public:
    // `module`: the assembled module; `opl`: false leaves 388h/389h empty
    // (reads float high), as on a PC without an AdLib card.
    explicit MusicRig(const std::vector<uint8_t>& module, bool opl = true, Machine286 machine = {});
    ~MusicRig() override;

    // Calls function `ah` (4, 0, 3, 2) by far call with interrupts enabled,
    // ES:SI at the tune for function 0; returns the carry flag. Checks that
    // DS, SS, SP and the direction flag come back as they went in.
    bool call(uint8_t function);
    void loadTune(const std::vector<uint8_t>& tune);

    // Lets the processor idle (STI, HLT) until `count` timer interrupts have
    // been taken and handled; returns the OPL2 state after each one. Each
    // one's span and writes are kept (handlerClocks, writeMarks).
    std::vector<OplState> idleThroughInterrupts(int count);
    // For every interrupt idleThroughInterrupts saw: the clocks from its
    // delivery to the idle loop's halt after it (the handler and its return),
    // and how many entries oplAccesses() held then.
    const std::vector<uint64_t>& handlerClocks() const { return handlerClocks_; }
    // The virtual clock at each of those deliveries.
    const std::vector<uint64_t>& handlerStarts() const { return handlerStarts_; }
    const std::vector<size_t>& writeMarks() const { return writeMarks_; }

    // As idleThroughInterrupts, but the processor runs a loop that holds
    // interrupts off for `heldNs` of every `periodNs` (the viewer's frame
    // loop); runs for `durationNs`, and on until the loop runs again, and
    // returns how many times the module's handler was entered.
    int runHoldingInterrupts(uint64_t periodNs, uint64_t heldNs, uint64_t durationNs);

    uint16_t timerVectorSegment() const;
    // A word of the module's memory, at an offset from its map.
    uint16_t moduleWord(uint16_t offset) const;
    uint16_t moduleSegment() const { return MODULE_SEGMENT; }
    // How often the system's own timer handler ran.
    unsigned systemTicks() const;
    uint64_t nanoseconds() const { return now_; }
    // When each timer interrupt into the module was taken (virtual ns).
    const std::vector<uint64_t>& moduleInterruptTimes() const { return interruptTimes_; }
    const sim::Pit& pit() const { return pit_; }
    // The processor, for what a test sets up or checks around the calls.
    sim::Cpu& cpu() { return *cpu_; }
    sim::Opl2* opl() { return opl_.get(); }
    // Every value written to an OPL register, in order: (register, value).
    const std::vector<std::pair<uint8_t, uint8_t>>& oplWrites() const { return writes_; }
    // The same writes with their times.
    const std::vector<OplAccess>& oplAccesses() const { return accesses_; }
    // Virtual clocks so far: the processor's, and the idle spans skipped.
    uint64_t clocks() const { return cpu_->clocks() + idleClocks_; }
    const Machine286& machine() const { return machine_; }

    static constexpr uint16_t MODULE_SEGMENT = 0x2000, TUNE_SEGMENT = 0x3000;

  private:
    uint32_t portIn(uint16_t port, int size) override;
    void portOut(uint16_t port, int size, uint32_t value) override;
    void interrupt(uint8_t number) override;

    // DeviceContext, for the interrupt controller.
    uint64_t clock() const override;
    uint64_t instructions() const override;
    uint64_t instructionAddress() const override;
    uint8_t guestByte(uint32_t linear) const override { return memory_.at(linear); }
    uint64_t idleUntil(uint64_t clock) override;
    void endSlice() override;

    void sync();
    uint64_t nanosecondsAt(uint64_t clocks) const;
    // One slice of the processor, ending at the timer's next edge at the latest.
    sim::SliceEnd runSlice();
    void deliver(uint8_t vector);
    bool tryInterrupt();
    uint16_t word(uint32_t linear) const;
    void setWord(uint32_t linear, uint16_t value);
    void runTo(uint32_t haltAt, uint64_t instructionBudget);

    Machine286 machine_;
    std::vector<uint8_t> memory_;
    std::unique_ptr<sim::Cpu> cpu_;
    sim::Pit pit_;
    sim::Pic pic_{*this};
    std::unique_ptr<sim::Opl2> opl_;
    uint8_t oplIndex_ = 0;
    std::vector<std::pair<uint8_t, uint8_t>> writes_;
    std::vector<OplAccess> accesses_;
    uint64_t indexNs_ = 0;       // when the last index was written
    uint64_t now_ = 0;           // virtual nanoseconds
    uint64_t idleClocks_ = 0;    // clocks the idle loop skipped
    uint64_t counted_ = 0;       // virtual clocks turned into time so far
    int moduleInterrupts_ = 0;   // timer interrupts delivered into the module
    std::vector<uint64_t> interruptTimes_;
    uint64_t lastDelivery_ = 0;  // clock of the first interrupt since the idle loop halted
    bool inHandler_ = false;
    std::vector<uint64_t> handlerClocks_, handlerStarts_;
    std::vector<size_t> writeMarks_;
};

}  // namespace radtest
