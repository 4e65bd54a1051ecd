// SPDX-License-Identifier: GPL-2.0-or-later
// scroll_model.cpp -- the frame loop arithmetic, step by step as the viewer
// does it, in 8- and 16-bit quantities.
#include "pageview/viewer/tests/scroll_model.h"

#include <algorithm>

namespace pvtest {

// Moves one axis by a frame: first the part toward 0, then the part toward the limit, each by its
// speed >> shift pixels, with whole cells carried into position. Running into an end stops that
// speed and hands it to the opposite one.
void scrollAxis(Axis& axis, uint8_t cellSize, uint16_t limit, uint8_t shift, bool manual) {
    const uint8_t step = uint8_t(1u << shift);
    // Part toward 0: the offset is a signed byte here.
    int8_t pixel = int8_t(uint8_t(axis.pixel - (axis.speedToZero >> shift)));
    // With cellSize 16, pixel 2 and a move of 5, -3 becomes 13 and position drops by one.
    while (pixel < 0) {
        pixel = int8_t(uint8_t(pixel + cellSize));
        axis.position = uint16_t(axis.position - 1);
        // Position 0 less one wraps to 0xFFFF, which only the signed view shows as negative.
        if (int16_t(axis.position) < 0) {
            axis.position = 0;
            pixel = 0;
            const uint8_t bounced = uint8_t(axis.speedToZero - (manual ? step : 0));
            axis.speedToZero = 0;
            if (axis.speedToLimit == 0) {
                axis.speedToLimit = bounced;
                // Returning here keeps the reversed speed from moving the axis until the next
                // frame.
                axis.pixel = 0;
                return;
            }
            break;
        }
    }
    // Part toward the limit: unsigned from here.
    uint8_t offset = uint8_t(pixel);
    if (axis.position < limit) {
        offset = uint8_t(offset + (axis.speedToLimit >> shift));
        while (offset >= cellSize) {
            offset = uint8_t(offset - cellSize);
            ++axis.position;
            if (axis.position >= limit) {
                offset = 0;
                const uint8_t bounced = uint8_t(axis.speedToLimit - (manual ? step - 1 : 0));
                axis.speedToLimit = 0;
                // A speed toward 0 that is already larger wins over the bounced one.
                axis.speedToZero = std::max(axis.speedToZero, bounced);
                break;
            }
        }
    }
    axis.pixel = offset;
}

void updateSpeeds(std::array<uint8_t, 4>& speeds, uint8_t keyState, uint8_t maxSpeed) {
    for (int i = 0; i < 4; ++i) {
        uint8_t& speed = speeds[i];
        if (keyState & (1u << i)) {
            // Bit i of keyState drives speeds[i]; a held key never lifts it past maxSpeed.
            if (speed < maxSpeed) ++speed;
        } else if (uint8_t(speed - 1) < 128) {
            --speed;
        }
    }
}

PassWrites framePass(ViewState& s, uint8_t options, uint8_t keyState) {
    PassWrites out;
    // Rows are maxColumn + 80 cells apart: maxColumn 80, row 2, column 5 gives 325. These outputs
    // are taken before the move below, which shows in the next pass.
    out.startAddress = uint16_t((s.maxColumn + 80u) * s.firstRow + s.firstColumn);
    out.presetRowScan = s.panY;
    out.pixelPanning = s.panX;
    if (s.fadeCounter != 0) {
        // A counter of 64 gives factor 0, and 1 gives 63.
        out.fadeFactor = uint8_t(64 - s.fadeCounter);
        --s.fadeCounter;
    }
    const bool manual = options & OPT_MANUAL;
    if (manual) updateSpeeds(s.speeds, keyState, s.maxSpeed);
    Axis across{s.speeds[0], s.speeds[1], s.panX, s.firstColumn};
    scrollAxis(across, 8, s.maxColumn, s.speedShift, manual);
    Axis down{s.speeds[2], s.speeds[3], s.panY, s.firstRow};
    scrollAxis(down, s.cellHeight, s.maxRow, s.speedShift, manual);
    s.speeds = {across.speedToZero, across.speedToLimit, down.speedToZero, down.speedToLimit};
    s.panX = across.pixel;
    s.firstColumn = across.position;
    s.panY = down.pixel;
    s.firstRow = down.position;
    return out;
}

std::array<uint8_t, 48> scaledPalette(const std::array<uint8_t, 48>& palette, uint8_t factor) {
    std::array<uint8_t, 48> out{};
    // Factor 64 leaves a value unchanged; 63 at factor 32 gives 31.
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(uint16_t(palette[i] * factor) >> 6);
    return out;
}

}  // namespace pvtest
