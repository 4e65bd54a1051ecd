// SPDX-License-Identifier: GPL-2.0-or-later
// timer_ports.cpp -- the interval timer on the machine's clock: virtual
// clocks become input pulses, counted from clock 0 so no rounding adds up.
#include "sim/devices/timer_ports.h"

#include <algorithm>
#include <cmath>

namespace sim {

TimerPorts::TimerPorts(Pic& pic, DeviceContext& context, double clocksPerSecond)
    : pic_(pic), context_(context), pulsesPerClock_(double(PIT_INPUT_HZ) / clocksPerSecond) {}

uint64_t TimerPorts::pulsesAt(uint64_t clock) const {
    return uint64_t(std::floor(double(clock) * pulsesPerClock_));
}

uint64_t TimerPorts::clockOfPulse(uint64_t pulses) const {
    uint64_t clock = uint64_t(std::ceil(double(pulses) / pulsesPerClock_));
    // The two conversions round independently: settle on the first clock
    // whose pulse count reaches `pulses`.
    while (clock > 0 && pulsesAt(clock - 1) >= pulses) --clock;
    while (pulsesAt(clock) < pulses) ++clock;
    return clock;
}

uint8_t TimerPorts::in(uint16_t port) {
    advanceTo(context_.clock());
    return pit_.in(port);
}

void TimerPorts::out(uint16_t port, uint8_t value) {
    advanceTo(context_.clock());
    pit_.out(port, value);
    context_.endSlice();
}

uint64_t TimerPorts::nextEvent(uint64_t now) const {
    const auto toEdge = pit_.clocksToNextEdge();
    if (!toEdge) return NO_EVENT;
    return std::max(clockOfPulse(pulses_ + *toEdge), now + 1);
}

void TimerPorts::advanceTo(uint64_t clock) {
    const uint64_t target = pulsesAt(clock);
    if (target <= pulses_) return;
    const uint64_t edges = pit_.advance(target - pulses_);
    pulses_ = target;
    if (edges) {
        // Edges the processor had no chance to take between them merge into
        // one request, as the controller's edge-triggered latch does.
        pic_.request(IRQ_TIMER);
        context_.endSlice();
    }
}

}  // namespace sim
