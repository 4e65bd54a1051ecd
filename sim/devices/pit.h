// SPDX-License-Identifier: GPL-2.0-or-later
// pit.h -- channel 0 of the 8253/8254 programmable interval timer, the one
// that drives IRQ 0: modes 0, 2 and 3, the counter latch and the access modes
// of port 43h, the reload at port 40h, on a clock of its own input pulses.
// Errors: none; what the model does not cover is taken and ignored: channels
// 1 and 2 and read-back (their reads give FFh), BCD counting (counted binary),
// and modes 1, 4 and 5 (the counter stands still and makes no edges).
// It answers ports 40h-43h on the bus; its time is its own input pulses.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/devices/port_bus.h"

namespace sim {

constexpr uint16_t PORT_PIT_COUNTER0 = 0x40, PORT_PIT_CONTROL = 0x43;
constexpr uint64_t PIT_INPUT_HZ = 1193182;  // 14.31818 MHz / 12
constexpr int IRQ_TIMER = 0;

class Pit : public PortDevice {
  public:
    Pit();

    void attachTo(PortBus& bus) { bus.attach(PORT_PIT_COUNTER0, PORT_PIT_CONTROL, *this); }
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // Lets `clocks` input pulses pass; returns how many rising edges channel
    // 0's output made meanwhile (each one requests IRQ 0).
    uint64_t advance(uint64_t clocks);
    // The same for a span of time; fractions of a pulse are carried over to
    // the next call, so many short spans add up exactly.
    uint64_t advanceNanoseconds(uint64_t nanoseconds);
    // Pulses until the next rising edge; nothing when none is due (a mode 0
    // count already past its terminal count, or the counter stopped).
    std::optional<uint64_t> clocksToNextEdge() const;

    int mode() const { return mode_; }
    // The reload value in pulses (a written 0 counts 65536).
    uint32_t reload() const { return reload_; }
    // The counter as a read would find it now.
    uint16_t counter() const;

  private:
    uint32_t period() const { return reload_; }

    int mode_ = 3;            // the BIOS leaves channel 0 as a square wave
    int access_ = 3;          // 1 low byte, 2 high byte, 3 low then high
    uint32_t reload_ = 65536;
    bool counting_ = true;
    uint64_t elapsed_ = 0;    // pulses since the count was loaded (mode 0)
    uint32_t phase_ = 0;      // pulses into the current period (modes 2, 3)
    std::optional<uint32_t> nextReload_;  // a count written while modes 2/3 run
    bool writeHigh_ = false;  // the next byte written is the high one
    uint8_t lowWritten_ = 0;
    bool readHigh_ = false;   // the next byte read is the high one
    std::optional<uint16_t> latch_;
    uint64_t nanoRemainder_ = 0;  // nanoseconds x PIT_INPUT_HZ not yet a pulse
};

}  // namespace sim
