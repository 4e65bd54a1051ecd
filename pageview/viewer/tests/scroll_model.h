// SPDX-License-Identifier: GPL-2.0-or-later
// scroll_model.h -- a C++ model of the viewer's frame loop arithmetic
// (scrollAxis, updateSpeeds, the fade-in step and the start address), used as
// the oracle that the simulated viewer's register writes are checked against.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pvtest {

constexpr uint8_t OPT_MANUAL = 0x08;

// One axis as scrollAxis sees it.
struct Axis {
    uint8_t speedToZero = 0;
    uint8_t speedToLimit = 0;
    uint8_t pixel = 0;
    uint16_t position = 0;
};

// Moves one axis by one pass: toward 0 with its borrows and the zero edge,
// then toward the limit with its carries and the far edge.
void scrollAxis(Axis& axis, uint8_t cellSize, uint16_t limit, uint8_t shift, bool manual);

// A held key raises its speed by 1 up to maxSpeed; a free key's speed falls by
// 1 while the result stays below 128.  Bit i of keyState belongs to speeds[i].
void updateSpeeds(std::array<uint8_t, 4>& speeds, uint8_t keyState, uint8_t maxSpeed);

// The settings block fields that the frame loop reads and writes.
struct ViewState {
    uint16_t maxColumn = 0;
    uint16_t maxRow = 0;
    uint16_t firstColumn = 0;
    uint16_t firstRow = 0;
    uint8_t cellHeight = 16;
    uint8_t panX = 0;
    uint8_t panY = 0;
    uint8_t fadeCounter = 64;
    uint8_t maxSpeed = 15;
    uint8_t speedShift = 0;
    std::array<uint8_t, 4> speeds{};  // left, right, up, down
};

// What one pass shows: the registers it writes before and during the retrace.
struct PassWrites {
    uint16_t startAddress = 0;
    uint8_t presetRowScan = 0;
    uint8_t pixelPanning = 0;
    std::optional<uint8_t> fadeFactor;  // set when the pass loads the palette
    bool operator==(const PassWrites& o) const {
        return startAddress == o.startAddress && presetRowScan == o.presetRowScan &&
               pixelPanning == o.pixelPanning && fadeFactor == o.fadeFactor;
    }
};

// One pass of the frame loop on `state`, with the options and keyState bytes
// the pass reads: returns what it writes, and leaves the next position.
PassWrites framePass(ViewState& state, uint8_t options, uint8_t keyState);

// The 48 DAC values loadScaledPalette writes for `factor`.
std::array<uint8_t, 48> scaledPalette(const std::array<uint8_t, 48>& palette, uint8_t factor);

}  // namespace pvtest
