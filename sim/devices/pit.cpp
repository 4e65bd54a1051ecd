// SPDX-License-Identifier: GPL-2.0-or-later
// pit.cpp -- channel 0 of the interval timer: counting, output edges and the
// byte-wise reads and writes of its counter.

#include "sim/devices/pit.h"

namespace sim {
namespace {

constexpr uint8_t CONTROL_CHANNEL_SHIFT = 6, CONTROL_ACCESS_SHIFT = 4, CONTROL_MODE_SHIFT = 1;
constexpr uint8_t CONTROL_TWO_BITS = 0x03, CONTROL_MODE_BITS = 0x07;
constexpr int ACCESS_LATCH = 0, ACCESS_LOW = 1, ACCESS_HIGH = 2, ACCESS_BOTH = 3;
constexpr int MODE_TERMINAL_COUNT = 0, MODE_RATE = 2, MODE_SQUARE = 3, MODE_RATE_ALIAS = 6;
constexpr uint32_t FULL_COUNT = 65536;
constexpr uint64_t NANOSECONDS_PER_SECOND = 1000000000;

}  // namespace

Pit::Pit() = default;

uint16_t Pit::counter() const {
    switch (mode_) {
    case MODE_TERMINAL_COUNT:
        // The count runs on past 0 and wraps: a late reader learns by how much.
        return uint16_t(uint64_t(reload_) - elapsed_);
    case MODE_SQUARE: {
        // Counts down by 2 in each half of the period.
        const uint32_t half = reload_ / 2 ? reload_ / 2 : 1;
        return uint16_t(reload_ - 2 * (phase_ % half));
    }
    default:
        return uint16_t(reload_ - phase_);
    }
}

uint8_t Pit::in(uint16_t port) {
    if (port != PORT_PIT_COUNTER0) return FLOATING_BUS;
    const uint16_t value = latch_ ? *latch_ : counter();
    uint8_t byte;
    if (access_ == ACCESS_LOW) {
        byte = uint8_t(value);
        latch_.reset();
    } else if (access_ == ACCESS_HIGH) {
        byte = uint8_t(value >> 8);
        latch_.reset();
    } else {
        byte = readHigh_ ? uint8_t(value >> 8) : uint8_t(value);
        if (readHigh_) latch_.reset();
        readHigh_ = !readHigh_;
    }
    return byte;
}

void Pit::out(uint16_t port, uint8_t value) {
    if (port == PORT_PIT_CONTROL) {
        if ((value >> CONTROL_CHANNEL_SHIFT) != 0) return;  // other channels, read-back
        const int access = (value >> CONTROL_ACCESS_SHIFT) & CONTROL_TWO_BITS;
        if (access == ACCESS_LATCH) {
            if (!latch_) latch_ = counter();  // a second latch keeps the first value
            readHigh_ = false;
            return;
        }
        access_ = access;
        mode_ = (value >> CONTROL_MODE_SHIFT) & CONTROL_MODE_BITS;
        if (mode_ >= MODE_RATE_ALIAS) mode_ -= MODE_RATE_ALIAS - MODE_RATE;  // 6, 7 are 2, 3
        counting_ = false;  // until the count arrives
        nextReload_.reset();
        latch_.reset();
        writeHigh_ = readHigh_ = false;
        return;
    }
    if (port != PORT_PIT_COUNTER0) return;
    uint16_t count;
    if (access_ == ACCESS_BOTH && !writeHigh_) {
        lowWritten_ = value;
        writeHigh_ = true;
        if (mode_ == MODE_TERMINAL_COUNT) counting_ = false;  // the low byte stops it
        return;
    }
    if (access_ == ACCESS_BOTH)
        count = uint16_t(lowWritten_ | value << 8);
    else if (access_ == ACCESS_LOW)
        count = value;
    else
        count = uint16_t(value << 8);
    writeHigh_ = false;
    const uint32_t pulses = count ? count : FULL_COUNT;
    if (mode_ != MODE_TERMINAL_COUNT && mode_ != MODE_RATE && mode_ != MODE_SQUARE) {
        reload_ = pulses;  // modes 1, 4 and 5 wait for a gate or strobe: no edges
        return;
    }
    if (mode_ == MODE_TERMINAL_COUNT || !counting_) {
        reload_ = pulses;
        elapsed_ = 0;
        phase_ = 0;
        counting_ = true;
    } else {
        nextReload_ = pulses;  // modes 2 and 3 take it at the end of the period
    }
}

std::optional<uint64_t> Pit::clocksToNextEdge() const {
    if (!counting_) return std::nullopt;
    if (mode_ == MODE_TERMINAL_COUNT) {
        if (elapsed_ >= reload_) return std::nullopt;
        return reload_ - elapsed_;
    }
    return period() - phase_;
}

uint64_t Pit::advance(uint64_t clocks) {
    if (!counting_ || clocks == 0) return 0;
    if (mode_ == MODE_TERMINAL_COUNT) {
        const bool before = elapsed_ >= reload_;
        elapsed_ += clocks;
        return !before && elapsed_ >= reload_ ? 1 : 0;
    }
    uint64_t edges = 0;
    // The output rises where a period ends (the end of the low pulse in mode
    // 2, the start of the high half in mode 3); a new count starts there.
    while (clocks >= period() - phase_) {
        clocks -= period() - phase_;
        phase_ = 0;
        ++edges;
        if (nextReload_) {
            reload_ = *nextReload_;
            nextReload_.reset();
        } else if (clocks >= period()) {
            edges += clocks / period();
            clocks %= period();
        }
    }
    phase_ += uint32_t(clocks);
    return edges;
}

uint64_t Pit::advanceNanoseconds(uint64_t nanoseconds) {
    const uint64_t scaled = nanoseconds * PIT_INPUT_HZ + nanoRemainder_;
    nanoRemainder_ = scaled % NANOSECONDS_PER_SECOND;
    return advance(scaled / NANOSECONDS_PER_SECOND);
}

}  // namespace sim
