// SPDX-License-Identifier: GPL-2.0-or-later
// music_rig.cpp -- the module on a bare processor: a few stubs of machine
// code in low memory stand in for the viewer and the BIOS, and the devices
// follow virtual time, the processor's clocks at its rate.

#include "pageview/music/tests/music_rig.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace radtest {
namespace {

using sim::FLAG_CF, sim::FLAG_IF, sim::FLAG_TF;
constexpr uint32_t FLAG_DF = 0x0400;
constexpr uint16_t STUB_SEGMENT = 0x0050;
constexpr uint16_t CALL_STUB = 0x0000, IDLE_STUB = 0x0010, HOLD_STUB = 0x0020;
constexpr uint16_t HOLD_HELD_COUNT = HOLD_STUB + 2, HOLD_OPEN_COUNT = HOLD_STUB + 8;
constexpr uint16_t BIOS_SEGMENT = 0xF000, SYSTEM_TIMER = 0x0100, SYSTEM_TICKS = 0x0180;
constexpr uint16_t STACK_SEGMENT = 0x0700, STACK_TOP = 0xFFF0;
constexpr uint16_t CALLER_DS = 0x0777;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint64_t SLICE = 64;                    // instructions between interrupt checks at most
constexpr uint64_t CALL_BUDGET = 20'000'000;      // instructions a call may take
constexpr uint64_t NS_PER_SECOND = 1'000'000'000;

uint32_t linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }

// call far MODULE:0, hlt
const uint8_t CALL_CODE[] = {0x9A, 0x00, 0x00, uint8_t(MusicRig::MODULE_SEGMENT),
                             uint8_t(MusicRig::MODULE_SEGMENT >> 8), 0xF4};
// sti, hlt, jmp back to the sti
const uint8_t IDLE_CODE[] = {0xFB, 0xF4, 0xEB, 0xFC};
// cli, mov cx, held; loop $; sti; mov cx, open; loop $; jmp back to the cli
const uint8_t HOLD_CODE[] = {0xFA, 0xB9, 0, 0, 0xE2, 0xFE, 0xFB, 0xB9, 0, 0, 0xE2, 0xFE, 0xEB, 0xF2};
constexpr size_t HOLD_LOOP = 4;  // where the first loop $ stands
// push ax, inc word [cs:SYSTEM_TICKS], mov al, 20h, out 20h, al, pop ax, iret
const uint8_t SYSTEM_TIMER_CODE[] = {0x50, 0x2E, 0xFF, 0x06, uint8_t(SYSTEM_TICKS), uint8_t(SYSTEM_TICKS >> 8),
                                     0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF};

}  // namespace

MusicRig::MusicRig(const std::vector<uint8_t>& module, bool opl, Machine286 machine)
    : machine_(machine), memory_(sim::GUEST_MEMORY_BYTES, 0) {
    if (opl) opl_ = std::make_unique<sim::Opl2>();
    auto place = [&](uint32_t at, const uint8_t* code, size_t size) {
        std::copy(code, code + size, memory_.begin() + at);
    };
    place(linear(STUB_SEGMENT, CALL_STUB), CALL_CODE, sizeof CALL_CODE);
    place(linear(STUB_SEGMENT, IDLE_STUB), IDLE_CODE, sizeof IDLE_CODE);
    place(linear(STUB_SEGMENT, HOLD_STUB), HOLD_CODE, sizeof HOLD_CODE);
    place(linear(BIOS_SEGMENT, SYSTEM_TIMER), SYSTEM_TIMER_CODE, sizeof SYSTEM_TIMER_CODE);
    place(linear(MODULE_SEGMENT, 0), module.data(), module.size());
    setWord(TIMER_VECTOR * 4, SYSTEM_TIMER);
    setWord(TIMER_VECTOR * 4 + 2, BIOS_SEGMENT);
    pic_.out(sim::PORT_PIC_DATA, 0xFE);  // only the timer
    cpu_ = std::make_unique<sim::Cpu>(memory_.data(), *this);
    cpu_->setWaitStates(machine_.memoryWaitStates, machine_.ioWaitStates);
    cpu_->setReg(sim::Reg::SS, STACK_SEGMENT);
    cpu_->setReg(sim::Reg::SP, STACK_TOP);
}

MusicRig::~MusicRig() = default;

void MusicRig::loadTune(const std::vector<uint8_t>& tune) {
    std::copy(tune.begin(), tune.end(), memory_.begin() + linear(TUNE_SEGMENT, 0));
}

uint64_t MusicRig::clock() const { return clocks(); }
uint64_t MusicRig::instructions() const { return cpu_->instructions(); }
uint64_t MusicRig::instructionAddress() const { return cpu_->currentAddress(); }
uint64_t MusicRig::idleUntil(uint64_t) { return clock(); }
// The rig looks for an interrupt after every short slice anyway.
void MusicRig::endSlice() {}

uint16_t MusicRig::word(uint32_t at) const { return uint16_t(memory_[at] | memory_[at + 1] << 8); }

void MusicRig::setWord(uint32_t at, uint16_t value) {
    memory_[at] = uint8_t(value);
    memory_[at + 1] = uint8_t(value >> 8);
}

uint16_t MusicRig::moduleWord(uint16_t offset) const { return word(linear(MODULE_SEGMENT, offset)); }
uint16_t MusicRig::timerVectorSegment() const { return word(TIMER_VECTOR * 4 + 2); }
unsigned MusicRig::systemTicks() const { return word(linear(BIOS_SEGMENT, SYSTEM_TICKS)); }

uint64_t MusicRig::nanosecondsAt(uint64_t clocks) const {
    return uint64_t((unsigned __int128)clocks * NS_PER_SECOND / machine_.cpuHz);
}

// The devices brought up to the virtual clock.
void MusicRig::sync() {
    const uint64_t ns = nanosecondsAt(clocks()) - nanosecondsAt(counted_);
    counted_ = clocks();
    now_ += ns;
    if (pit_.advanceNanoseconds(ns)) pic_.request(sim::IRQ_TIMER);
    if (opl_) opl_->advanceNanoseconds(ns);
}

sim::SliceEnd MusicRig::runSlice() {
    uint64_t deadline = UINT64_MAX;
    if (const std::optional<uint64_t> pulses = pit_.clocksToNextEdge()) {
        const uint64_t ns = (*pulses * NS_PER_SECOND + sim::PIT_INPUT_HZ - 1) / sim::PIT_INPUT_HZ;
        deadline = cpu_->clocks() + (ns * machine_.cpuHz + NS_PER_SECOND - 1) / NS_PER_SECOND;
    }
    // A request waiting for IF or the end of an interrupt shadow is looked
    // at again after every instruction, as the machine does.
    const uint64_t slice = pic_.pending() >= 0 ? 1 : SLICE;
    const sim::SliceEnd e = cpu_->run(deadline, cpu_->instructions() + slice);
    sync();
    return e;
}

uint32_t MusicRig::portIn(uint16_t port, int size) {
    sync();
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
        const uint16_t p = uint16_t(port + i);
        uint8_t b = 0xFF;
        if (p == sim::PORT_PIT_COUNTER0 || p == sim::PORT_PIT_CONTROL)
            b = pit_.in(p);
        else if (opl_ && (p == sim::PORT_OPL_INDEX || p == sim::PORT_OPL_DATA))
            b = opl_->in(p);
        else if (p == sim::PORT_PIC_COMMAND || p == sim::PORT_PIC_DATA)
            b = pic_.in(p);
        v |= uint32_t(b) << (8 * i);
    }
    return v;
}

void MusicRig::portOut(uint16_t port, int size, uint32_t value) {
    sync();
    for (int i = 0; i < size; ++i) {
        const uint16_t p = uint16_t(port + i);
        const uint8_t b = uint8_t(value >> (8 * i));
        if (p == sim::PORT_PIT_COUNTER0 || p == sim::PORT_PIT_CONTROL) {
            pit_.out(p, b);
            cpu_->stopSoon();  // the next edge may have moved
        } else if (p == sim::PORT_PIC_COMMAND || p == sim::PORT_PIC_DATA) {
            pic_.out(p, b);
        } else if (opl_ && (p == sim::PORT_OPL_INDEX || p == sim::PORT_OPL_DATA)) {
            if (p == sim::PORT_OPL_INDEX) {
                oplIndex_ = b;
                indexNs_ = now_;
            } else {
                writes_.emplace_back(oplIndex_, b);
                accesses_.push_back({oplIndex_, b, indexNs_, now_});
            }
            opl_->out(p, b);
        }
    }
}

// INT 21h functions 25h and 35h, the only services the module uses.
void MusicRig::interrupt(uint8_t number) {
    using sim::Reg;
    const uint16_t ax = cpu_->reg(Reg::AX);
    const uint32_t vector = uint32_t(ax & 0xFF) * 4;
    if (number == 0x21 && ax >> 8 == 0x25) {
        setWord(vector, cpu_->reg(Reg::DX));
        setWord(vector + 2, cpu_->reg(Reg::DS));
    } else if (number == 0x21 && ax >> 8 == 0x35) {
        cpu_->setReg(Reg::BX, word(vector));
        cpu_->setReg(Reg::ES, word(vector + 2));
    } else {
        throw std::runtime_error("music module: interrupt " + std::to_string(number) + " with AX " +
                                 std::to_string(ax) + " at " + std::to_string(cpu_->currentAddress()));
    }
}

void MusicRig::deliver(uint8_t vector) {
    using sim::Reg;
    const uint16_t sp = uint16_t(cpu_->reg(Reg::SP) - 6);
    const uint32_t stack = linear(cpu_->reg(Reg::SS), sp);
    setWord(stack, cpu_->reg(Reg::IP));
    setWord(stack + 2, cpu_->reg(Reg::CS));
    setWord(stack + 4, cpu_->stackedFlags());
    cpu_->setReg(Reg::SP, sp);
    cpu_->setFlags(cpu_->flags() & ~(FLAG_IF | FLAG_TF));
    cpu_->setReg(Reg::CS, word(vector * 4u + 2));
    cpu_->setReg(Reg::IP, word(vector * 4u));
    cpu_->forgetLastInstruction();
}

bool MusicRig::tryInterrupt() {
    const int irq = pic_.pending();
    if (irq < 0 || !(cpu_->flags() & FLAG_IF) || cpu_->inInterruptShadow()) return false;
    const uint8_t vector = uint8_t(pic_.vectorBase() + irq);
    if (word(vector * 4u + 2) == MODULE_SEGMENT) {
        ++moduleInterrupts_;
        interruptTimes_.push_back(now_);
    }
    if (!inHandler_) lastDelivery_ = clocks();  // the first since the idle loop's halt
    inHandler_ = true;
    pic_.acknowledge(irq);
    deliver(vector);
    cpu_->chargeInterrupt();
    return true;
}

void MusicRig::runTo(uint32_t haltAt, uint64_t budget) {
    const uint64_t end = cpu_->instructions() + budget;
    while (cpu_->instructions() < end) {
        const sim::SliceEnd e = runSlice();
        if (e == sim::SliceEnd::Error) throw std::runtime_error("music module: " + cpu_->error());
        if (e == sim::SliceEnd::Halted && cpu_->currentAddress() == haltAt) return;
        tryInterrupt();
    }
    throw std::runtime_error("music module: no return within the instruction budget");
}

bool MusicRig::call(uint8_t function) {
    using sim::Reg;
    cpu_->setReg(Reg::AX, uint16_t(function << 8));
    cpu_->setReg(Reg::BX, 0);
    cpu_->setReg(Reg::SI, 0);
    cpu_->setReg(Reg::ES, TUNE_SEGMENT);
    cpu_->setReg(Reg::DS, CALLER_DS);
    cpu_->setReg(Reg::CS, STUB_SEGMENT);
    cpu_->setReg(Reg::IP, CALL_STUB);
    const uint16_t ss = cpu_->reg(Reg::SS), sp = cpu_->reg(Reg::SP);
    cpu_->setFlags((cpu_->flags() | FLAG_IF) & ~(FLAG_DF | FLAG_CF));
    cpu_->forgetLastInstruction();
    runTo(linear(STUB_SEGMENT, CALL_STUB + sizeof CALL_CODE - 1), CALL_BUDGET);
    if (cpu_->reg(Reg::DS) != CALLER_DS || cpu_->reg(Reg::SS) != ss || cpu_->reg(Reg::SP) != sp ||
        (cpu_->flags() & FLAG_DF))
        throw std::runtime_error("music module: function " + std::to_string(function) +
                                 " changed DS, SS, SP or the direction flag");
    return cpu_->flags() & FLAG_CF;
}

std::vector<OplState> MusicRig::idleThroughInterrupts(int count) {
    cpu_->setReg(sim::Reg::CS, STUB_SEGMENT);
    cpu_->setReg(sim::Reg::IP, IDLE_STUB);
    cpu_->forgetLastInstruction();
    const uint32_t idleHalt = linear(STUB_SEGMENT, IDLE_STUB + 1);
    std::vector<OplState> states;
    int seen = moduleInterrupts_;
    const uint64_t end = cpu_->instructions() + uint64_t(count) * CALL_BUDGET;
    while (int(states.size()) < count) {
        if (cpu_->instructions() > end)
            throw std::runtime_error("music module: the timer handler does not return");
        const sim::SliceEnd e = runSlice();
        if (e == sim::SliceEnd::Error) throw std::runtime_error("music module: " + cpu_->error());
        if (e != sim::SliceEnd::Halted) {
            tryInterrupt();
            continue;
        }
        if (cpu_->currentAddress() != idleHalt)
            throw std::runtime_error("music module: halted at " + std::to_string(cpu_->currentAddress()));
        if (moduleInterrupts_ != seen) {  // back from the module's handler
            seen = moduleInterrupts_;
            if (opl_) states.push_back(opl_->registers());
            else states.emplace_back();
            handlerClocks_.push_back(clocks() - lastDelivery_);
            handlerStarts_.push_back(lastDelivery_);
            writeMarks_.push_back(accesses_.size());
            inHandler_ = false;
            continue;
        }
        inHandler_ = false;
        if (tryInterrupt()) continue;
        const std::optional<uint64_t> pulses = pit_.clocksToNextEdge();
        if (!pulses) throw std::runtime_error("music module: the timer stands still");
        // Halted until the edge: the clocks to it, rounded up.
        const uint64_t ns = (*pulses * NS_PER_SECOND + sim::PIT_INPUT_HZ - 1) / sim::PIT_INPUT_HZ;
        idleClocks_ += (ns * machine_.cpuHz + NS_PER_SECOND - 1) / NS_PER_SECOND;
        sync();
    }
    return states;
}

int MusicRig::runHoldingInterrupts(uint64_t periodNs, uint64_t heldNs, uint64_t durationNs) {
    // A turn of LOOP $ costs its taken clocks, one more a byte it lands on,
    // and a fetched word's wait states.
    const sim::InstructionClocks loop = sim::instructionClocks286(HOLD_CODE + HOLD_LOOP, 2);
    const uint64_t turnClocks = loop.takenClocks + 2 + machine_.memoryWaitStates;
    const auto turns = [&](uint64_t ns) { return ns * machine_.cpuHz / NS_PER_SECOND / turnClocks; };
    const uint64_t held = turns(heldNs), open = turns(periodNs - heldNs);
    if (held < 1 || held > 0xFFFF || open < 1 || open > 0xFFFF)
        throw std::runtime_error("music rig: the held and open spans do not fit a loop count");
    setWord(linear(STUB_SEGMENT, HOLD_HELD_COUNT), uint16_t(held));
    setWord(linear(STUB_SEGMENT, HOLD_OPEN_COUNT), uint16_t(open));
    cpu_->flushCode();
    cpu_->setReg(sim::Reg::CS, STUB_SEGMENT);
    cpu_->setReg(sim::Reg::IP, HOLD_STUB);
    cpu_->forgetLastInstruction();
    const int first = moduleInterrupts_;
    const uint64_t end = now_ + durationNs;
    // Until the time is up and the loop's own code runs again: a handler
    // left halfway would hold the module's state as it stood.
    while (now_ < end || cpu_->reg(sim::Reg::CS) != STUB_SEGMENT) {
        const sim::SliceEnd e = runSlice();
        if (e != sim::SliceEnd::Deadline) throw std::runtime_error("music module: " + cpu_->error());
        tryInterrupt();
    }
    return moduleInterrupts_ - first;
}

}  // namespace radtest
