// SPDX-License-Identifier: GPL-2.0-or-later
// opl2.cpp -- the AdLib card: timers and flags modelled here, sound passed to
// libadplug's Nuked OPL3 core in its OPL2-compatible mode.

#include "sim/devices/opl2.h"

#include <adplug/nemuopl.h>

namespace sim {
namespace {

constexpr uint8_t REG_TEST = 0x01, REG_TIMER1 = 0x02, REG_TIMER2 = 0x03, REG_TIMER_CONTROL = 0x04;
constexpr uint8_t TEST_WAVEFORM_ENABLE = 0x20;  // 01h bit 5: E0h-F5h take effect
constexpr uint8_t CONTROL_IRQ_RESET = 0x80, CONTROL_MASK1 = 0x40, CONTROL_MASK2 = 0x20;
constexpr uint8_t CONTROL_START2 = 0x02, CONTROL_START1 = 0x01;
constexpr uint8_t REG_WAVEFORM_FIRST = 0xE0, REG_WAVEFORM_LAST = 0xF5;
constexpr uint8_t OPL2_WAVEFORM_BITS = 0x03;
constexpr uint64_t TIMER1_STEP_NS = 80000, TIMER2_STEP_NS = 320000;
constexpr unsigned TIMER_STEPS = 256;
constexpr int CORE_CHANNELS = 2;  // the core writes stereo pairs

bool isWaveform(uint8_t reg) { return reg >= REG_WAVEFORM_FIRST && reg <= REG_WAVEFORM_LAST; }

}  // namespace

Opl2::Opl2(unsigned sampleRate) : core_(std::make_unique<CNemuopl>(int(sampleRate))) {
    core_->init();
    timers_[0].step = TIMER1_STEP_NS;
    timers_[1].step = TIMER2_STEP_NS;
}

Opl2::~Opl2() = default;

uint8_t Opl2::status() const {
    const uint8_t irq = flags_ ? OPL_STATUS_IRQ : 0;
    return uint8_t(irq | flags_ | OPL2_STATUS_IDLE_BITS);
}

uint8_t Opl2::in(uint16_t port) {
    return port == PORT_OPL_INDEX ? status() : FLOATING_BUS;
}

void Opl2::out(uint16_t port, uint8_t value) {
    if (port == PORT_OPL_INDEX)
        index_ = value;
    else if (port == PORT_OPL_DATA)
        writeRegister(index_, value);
}

void Opl2::writeRegister(uint8_t reg, uint8_t value) {
    if (reg == REG_TIMER_CONTROL) {
        // The reset bit clears both flags and leaves everything else alone.
        if (value & CONTROL_IRQ_RESET) {
            flags_ = 0;
            return;
        }
        regs_[reg] = value;
        const bool start[2] = {bool(value & CONTROL_START1), bool(value & CONTROL_START2)};
        for (int t = 0; t < 2; ++t) {
            Timer& timer = timers_[t];
            if (start[t] && !timer.running) {
                timer.stepsLeft = TIMER_STEPS - timer.count;
                timer.intoStep = 0;
            }
            timer.running = start[t];
        }
        return;
    }
    regs_[reg] = value;
    if (reg == REG_TIMER1 || reg == REG_TIMER2) {
        timers_[reg - REG_TIMER1].count = value;
        return;
    }
    if (reg == REG_TEST) {
        // Without the enable every operator plays a sine, whatever E0h-F5h say.
        for (int w = REG_WAVEFORM_FIRST; w <= REG_WAVEFORM_LAST; ++w)
            sound(uint8_t(w), regs_[w]);
        return;
    }
    sound(reg, value);
}

// Passes a register to the core as an OPL2 would use it: the OPL3 core in its
// compatible mode has every waveform select enabled and four waveforms.
void Opl2::sound(uint8_t reg, uint8_t value) {
    if (isWaveform(reg))
        value = regs_[REG_TEST] & TEST_WAVEFORM_ENABLE ? uint8_t(value & OPL2_WAVEFORM_BITS) : 0;
    core_->write(reg, value);
}

void Opl2::advanceNanoseconds(uint64_t nanoseconds) {
    const uint8_t masks[2] = {CONTROL_MASK1, CONTROL_MASK2};
    const uint8_t flags[2] = {OPL_STATUS_TIMER1, OPL_STATUS_TIMER2};
    for (int t = 0; t < 2; ++t) {
        Timer& timer = timers_[t];
        if (!timer.running) continue;
        uint64_t steps = (timer.intoStep + nanoseconds) / timer.step;
        timer.intoStep = (timer.intoStep + nanoseconds) % timer.step;
        while (steps >= timer.stepsLeft) {
            steps -= timer.stepsLeft;
            timer.stepsLeft = TIMER_STEPS - timer.count;  // reloads and counts on
            if (!(regs_[REG_TIMER_CONTROL] & masks[t])) flags_ |= flags[t];
        }
        timer.stepsLeft -= unsigned(steps);
    }
}

std::vector<int16_t> Opl2::render(size_t samples) {
    std::vector<int16_t> stereo(samples * CORE_CHANNELS);
    if (samples) core_->update(stereo.data(), int(samples));
    std::vector<int16_t> mono(samples);
    for (size_t i = 0; i < samples; ++i) mono[i] = stereo[i * CORE_CHANNELS];
    return mono;
}

}  // namespace sim
