// SPDX-License-Identifier: GPL-2.0-or-later
// The interval timer as the machine carries it: channel 0 on the port bus at
// 40h-43h, counting on the machine's virtual clock, its output edges raising
// IRQ 0 at the interrupt controller.
// Errors: none (see pit.h for what the timer model leaves out).
#pragma once

#include <cstdint>

#include "sim/devices/pic.h"
#include "sim/devices/pit.h"
#include "sim/devices/port_bus.h"

namespace sim {

class TimerPorts : public PortDevice, public ClockedDevice {
  public:
    // `clocksPerSecond`: the machine's virtual clocks in a second.
    TimerPorts(Pic& pic, DeviceContext& context, double clocksPerSecond);

    void attachTo(PortBus& bus) { bus.attach(PORT_PIT_COUNTER0, PORT_PIT_CONTROL, *this); }
    // Each access first brings the timer up to the clock of the instruction
    // making it, so a latched count is the count at that instruction.
    uint8_t in(uint16_t port) override;
    // A new count or mode moves the next edge: the slice ends so the machine
    // plans with it.
    void out(uint16_t port, uint8_t value) override;

    // The clock of the next rising edge of channel 0's output.
    uint64_t nextEvent(uint64_t now) const override;
    void advanceTo(uint64_t clock) override;

    // Whether an edge is still to come (a one-shot past its count makes none).
    bool counting() const { return pit_.clocksToNextEdge().has_value(); }
    const Pit& pit() const { return pit_; }

  private:
    // Input pulses from clock 0 to `clock`, and the first clock by which
    // `pulses` have passed.
    uint64_t pulsesAt(uint64_t clock) const;
    uint64_t clockOfPulse(uint64_t pulses) const;

    Pit pit_;
    Pic& pic_;
    DeviceContext& context_;
    double pulsesPerClock_;
    uint64_t pulses_ = 0;  // pulses the timer has been given so far
};

}  // namespace sim
