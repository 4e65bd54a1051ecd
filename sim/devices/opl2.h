// SPDX-License-Identifier: GPL-2.0-or-later
// opl2.h -- an AdLib card: the YM3812 (OPL2) at ports 388h/389h with its
// register file, its two timers and status flags as detection routines read
// them, and its sound from the Nuked OPL3 core that libadplug ships (CNemuopl),
// held to what an OPL2 can do.
// It answers ports 388h and 389h on the bus.
// Errors: none; every byte written is taken as the chip would take it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/devices/port_bus.h"

class Copl;

namespace sim {

constexpr uint16_t PORT_OPL_INDEX = 0x388, PORT_OPL_DATA = 0x389;

// Status register bits (read at 388h).
constexpr uint8_t OPL_STATUS_IRQ = 0x80, OPL_STATUS_TIMER1 = 0x40, OPL_STATUS_TIMER2 = 0x20;
// What the OPL2's unused status bits read as (an OPL3 reads them as 0).
constexpr uint8_t OPL2_STATUS_IDLE_BITS = 0x06;
// The rate of the chip's own output: its 14.318 MHz crystal / 288.
constexpr unsigned OPL_NATIVE_RATE = 49716;

class Opl2 : public PortDevice {
  public:
    // `sampleRate`: the rate of render()'s output, in samples a second.
    explicit Opl2(unsigned sampleRate = OPL_NATIVE_RATE);
    ~Opl2();
    Opl2(const Opl2&) = delete;
    Opl2& operator=(const Opl2&) = delete;

    void attachTo(PortBus& bus) { bus.attach(PORT_OPL_INDEX, PORT_OPL_DATA, *this); }
    // 388h reads the status; 389h reads as the chip's data bus floats (FFh).
    uint8_t in(uint16_t port) override;
    // 388h selects a register, 389h writes the selected one.
    void out(uint16_t port, uint8_t value) override;

    // Lets time pass for the timers (80 us a step for timer 1, 320 us for
    // timer 2). Fractions of a step are carried to the next call.
    void advanceNanoseconds(uint64_t nanoseconds);

    // The next `samples` samples of the chip's output, 16-bit mono at the
    // rate given at construction, with every register written so far.
    std::vector<int16_t> render(size_t samples);

    // The last value written to each register (0 after reset).
    const std::array<uint8_t, 256>& registers() const { return regs_; }
    uint8_t status() const;

  private:
    void writeRegister(uint8_t reg, uint8_t value);
    void sound(uint8_t reg, uint8_t value);

    std::unique_ptr<Copl> core_;
    std::array<uint8_t, 256> regs_{};
    uint8_t index_ = 0;
    uint8_t flags_ = 0;  // OPL_STATUS_TIMER1 | OPL_STATUS_TIMER2 as raised
    struct Timer {
        bool running = false;
        unsigned count = 0;     // the value written to 02h or 03h
        unsigned stepsLeft = 0; // steps to the next overflow
        uint64_t step = 0;      // nanoseconds a step
        uint64_t intoStep = 0;  // nanoseconds into the current step
    };
    std::array<Timer, 2> timers_;
};

}  // namespace sim
