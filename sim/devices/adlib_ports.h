// SPDX-License-Identifier: GPL-2.0-or-later
// The AdLib card as the machine carries it: the OPL2 on the port bus at
// 388h/389h, its timers running on the machine's virtual clock, and, when
// asked for, its sound rendered sample by sample as virtual time passes, so
// that every register write is heard at the clock it was made.
// Errors: none.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/devices/opl2.h"
#include "sim/devices/port_bus.h"

namespace sim {

class AdlibPorts : public PortDevice, public ClockedDevice {
  public:
    // `clocksPerSecond`: the machine's virtual clocks in a second;
    // `sampleRate`: 0 renders no sound, else the rate of audio().
    AdlibPorts(DeviceContext& context, double clocksPerSecond, unsigned sampleRate);

    void attachTo(PortBus& bus) { bus.attach(PORT_OPL_INDEX, PORT_OPL_DATA, *this); }
    // Each access first brings the card up to the clock of the instruction
    // making it: the timers' flags, and the sound before a register changes.
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // The card never stops the processor (its interrupt line is not wired).
    uint64_t nextEvent(uint64_t) const override { return NO_EVENT; }
    void advanceTo(uint64_t clock) override;

    // Mono 16-bit samples from clock 0 to the last advanceTo(), kept here
    // or, once a sink is set, handed to it as they are rendered.
    const std::vector<int16_t>& audio() const { return audio_; }
    void setSink(std::function<void(const int16_t*, size_t)> sink) { sink_ = std::move(sink); }
    unsigned sampleRate() const { return sampleRate_; }
    const Opl2& opl() const { return opl_; }

  private:
    DeviceContext& context_;
    double nanosecondsPerClock_;
    unsigned sampleRate_;
    Opl2 opl_;
    uint64_t clock_ = 0;        // the clock the card has been brought to
    uint64_t nanoseconds_ = 0;  // ... as time the timers have been given
    uint64_t rendered_ = 0;  // samples rendered since clock 0
    std::vector<int16_t> audio_;
    std::function<void(const int16_t*, size_t)> sink_;
};

}  // namespace sim
