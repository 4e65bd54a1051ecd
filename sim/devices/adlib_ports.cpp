// SPDX-License-Identifier: GPL-2.0-or-later
// adlib_ports.cpp -- the AdLib card on the machine's clock: virtual clocks
// become nanoseconds for the timers and samples for the sound, both counted
// from clock 0 so no rounding adds up.
#include "sim/devices/adlib_ports.h"

#include <cmath>

namespace sim {
namespace {

constexpr double NANOSECONDS_PER_SECOND = 1e9;

}  // namespace

AdlibPorts::AdlibPorts(DeviceContext& context, double clocksPerSecond, unsigned sampleRate)
    : context_(context),
      nanosecondsPerClock_(NANOSECONDS_PER_SECOND / clocksPerSecond),
      sampleRate_(sampleRate),
      opl_(sampleRate ? sampleRate : OPL_NATIVE_RATE) {}

uint8_t AdlibPorts::in(uint16_t port) {
    advanceTo(context_.clock());
    return opl_.in(port);
}

void AdlibPorts::out(uint16_t port, uint8_t value) {
    advanceTo(context_.clock());
    opl_.out(port, value);
}

void AdlibPorts::advanceTo(uint64_t clock) {
    if (clock <= clock_) return;
    clock_ = clock;
    const double seconds = double(clock) * nanosecondsPerClock_ / NANOSECONDS_PER_SECOND;
    const uint64_t nanoseconds = uint64_t(std::floor(double(clock) * nanosecondsPerClock_));
    opl_.advanceNanoseconds(nanoseconds - nanoseconds_);
    nanoseconds_ = nanoseconds;
    if (!sampleRate_) return;
    const uint64_t samples = uint64_t(std::floor(seconds * sampleRate_));
    if (samples > rendered_) {
        const std::vector<int16_t> more = opl_.render(size_t(samples - rendered_));
        rendered_ = samples;
        if (sink_)
            sink_(more.data(), more.size());
        else
            audio_.insert(audio_.end(), more.begin(), more.end());
    }
}

}  // namespace sim
