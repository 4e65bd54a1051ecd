// SPDX-License-Identifier: GPL-2.0-or-later
// scroll_model_test.cpp -- checks the frame loop model against the documented
// single calls of scrollAxis and against the pixel-coordinate description of a
// call, so that it can serve as the oracle for the simulated viewer.
#include "pageview/viewer/tests/scroll_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace pvtest {
namespace {

// Checks the frame loop model by itself, before its results are compared with a running viewer. A
// table pins the edge cases of single scrollAxis calls, and a random test compares the same
// function with a plain calculation on one pixel coordinate. The later tests run framePass many
// times on one ViewState, which carries position, speeds and fade counter from pass to pass, and
// compare chosen passes with fixed numbers. Each test builds its own state, so their order does
// not matter.
struct AxisCase {
    const char* name;
    // Filled in the member order of Axis: speedToZero, speedToLimit, pixel, position. So {12, 0,
    // 1, 0} is speed 12 toward zero, one pixel into cell 0.
    Axis before;
    // Low bits of a speed that do not count for the movement: speed 12 with shift 2 moves 3
    // pixels.
    uint8_t shift;
    bool manual;
    Axis after;
};

// cellSize 16, limit 13 throughout.
const AxisCase kAxisCases[] = {
    {"zero edge, manual, shift 2", {12, 0, 1, 0}, 2, true, {0, 8, 0, 0}},
    {"zero edge, automatic, shift 2", {12, 0, 1, 0}, 2, false, {0, 12, 0, 0}},
    {"zero edge, manual, shift 0", {5, 0, 2, 0}, 0, true, {0, 4, 0, 0}},
    {"zero edge, speed toward limit not 0", {8, 3, 2, 0}, 0, true, {0, 3, 3, 0}},
    {"arriving at 0 exactly", {4, 0, 4, 0}, 0, false, {4, 0, 0, 0}},
    {"far edge, manual, shift 2", {0, 12, 15, 12}, 2, true, {9, 0, 0, 13}},
    {"far edge, automatic, shift 2", {0, 12, 15, 12}, 2, false, {12, 0, 0, 13}},
    {"far edge, larger speed toward 0", {10, 12, 15, 12}, 2, true, {10, 0, 0, 13}},
    {"far edge, manual, shift 0", {0, 5, 14, 12}, 0, true, {5, 0, 0, 13}},
    {"already at the limit", {0, 9, 0, 13}, 0, true, {0, 9, 0, 13}},
    {"both speeds", {6, 9, 3, 5}, 0, false, {6, 9, 6, 5}},
    {"carry over two cells", {0, 40, 3, 5}, 0, true, {0, 40, 11, 7}},
    {"borrow over two cells", {40, 0, 3, 5}, 0, true, {40, 0, 11, 2}},
    {"fraction bits dropped", {0, 7, 3, 5}, 2, false, {0, 7, 4, 5}},
};

TEST(ScrollModel, SingleCallsOfScrollAxis) {
    for (const AxisCase& c : kAxisCases) {
        Axis axis = c.before;
        // The limit must be the 13 that the table was worked out for: position 12 is then the last
        // cell from which the far edge can still be crossed.
        scrollAxis(axis, 16, 13, c.shift, c.manual);
        EXPECT_EQ(axis.speedToZero, c.after.speedToZero) << c.name;
        EXPECT_EQ(axis.speedToLimit, c.after.speedToLimit) << c.name;
        EXPECT_EQ(axis.pixel, c.after.pixel) << c.name;
        EXPECT_EQ(axis.position, c.after.position) << c.name;
    }
}

// Within the ranges the viewer relies on, a call moves the pixel coordinate
// t = position * cellSize + pixel by -a then +b, clamped at the edges.
TEST(ScrollModel, AgreesWithThePixelCoordinateView) {
    // The fixed seed makes a failing case number point to the same inputs on the next run.
    std::mt19937 random(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int i = 0; i < 200000; ++i) {
        const uint8_t cellSize = uint8_t(pick(0, 1) ? 8 : pick(1, 32));
        // A limit of 0 is drawn on purpose in a quarter of the cases: the axis then starts at both
        // edges at once and must not move.
        const uint16_t limit = uint16_t(pick(0, 3) == 0 ? 0 : pick(0, 300));
        const uint8_t shift = uint8_t(pick(0, 7));
        const bool manual = pick(0, 1);
        Axis axis;
        axis.speedToZero = uint8_t(pick(0, 128));
        axis.speedToLimit = uint8_t(pick(0, 128));
        axis.position = uint16_t(pick(0, limit));
        // At the limit the pixel must start at 0, since no cell follows it to show a part of.
        // Other inputs break the precondition of the comparison.
        axis.pixel = axis.position == limit ? 0 : uint8_t(pick(0, cellSize - 1));
        const Axis before = axis;
        scrollAxis(axis, cellSize, limit, shift, manual);

        // Each speed is shifted on its own before it moves anything, so fractions of the two never
        // add up to a pixel.
        const int a = before.speedToZero >> shift, b = before.speedToLimit >> shift;
        // Cell 5, pixel 3, cell size 16 and a = 40 give 5 * 16 + 3 - 40 = 43, which is cell 2,
        // pixel 11, as in the table's borrow over two cells.
        long t = long(before.position) * cellSize + before.pixel - a;
        bool partB = true;
        if (t < 0) {
            t = 0;
            // A call that hits zero with no speed toward the limit rests at 0: the speed it gains
            // from the bounce first moves the axis in the next call.
            partB = before.speedToLimit != 0;
        }
        // Cell 12, pixel 15 is t = 207; adding 3 gives 210, which is cut to 13 * 16 = 208, so the
        // pixel is 0 at the limit.
        if (partB && t / cellSize < limit) t = std::min<long>(t + b, long(limit) * cellSize);
        ASSERT_EQ(axis.position, t / cellSize) << "case " << i;
        ASSERT_EQ(axis.pixel, t % cellSize) << "case " << i;
        ASSERT_LE(axis.position, limit);
        if (axis.position == limit) {
            ASSERT_EQ(axis.pixel, 0);
        }
    }
}

TEST(ScrollModel, UpdateSpeeds) {
    std::array<uint8_t, 4> speeds = {14, 15, 16, 0};
    updateSpeeds(speeds, 0x0F, 15);  // all held: up to maxSpeed, never lowered
    EXPECT_EQ(speeds, (std::array<uint8_t, 4>{15, 15, 16, 1}));
    // 128 falls because 127 is below 128. 129 stays, as 128 is not below it, and 0 stays because
    // the byte would wrap to 255.
    speeds = {3, 0, 128, 129};
    updateSpeeds(speeds, 0xF0, 15);  // none held (bits 4-7 mean nothing)
    EXPECT_EQ(speeds, (std::array<uint8_t, 4>{2, 0, 127, 129}));
}

// The shipped settings: the automatic cycle of 105 passes.
ViewState shippedState() {
    ViewState s;
    s.maxColumn = 0;
    s.maxRow = 13;
    // The speed of 4 to the right has no room to act: with maxColumn 0 the column starts at its
    // limit, and there the speed is kept.
    s.speeds = {0, 4, 0, 4};
    return s;
}

TEST(ScrollModel, AutomaticCycleOfTheShippedSettings) {
    ViewState s = shippedState();
    struct Row {
        int pass;
        uint8_t up, down;
        uint16_t firstRow;
        uint8_t panY;
    };
    // The way down is 13 * 16 = 208 scan lines, 52 passes at 4 lines each, and the way up takes 52
    // more. Pass 104 arrives at 0 exactly without turning; pass 105 turns and stands still, so
    // pass 106 equals pass 1.
    const Row rows[] = {{1, 0, 4, 0, 4},   {4, 0, 4, 1, 0},    {51, 0, 4, 12, 12},
                        {52, 4, 0, 13, 0}, {53, 4, 0, 12, 12}, {104, 4, 0, 0, 0},
                        {105, 0, 4, 0, 0}, {106, 0, 4, 0, 4},  {157, 4, 0, 13, 0},
                        {209, 4, 0, 0, 0}, {210, 0, 4, 0, 0},  {211, 0, 4, 0, 4}};
    size_t next = 0;
    for (int pass = 1; pass <= 211; ++pass) {
        // Without OPT_MANUAL the speeds do not fall although no key is held.
        framePass(s, 0, 0);
        EXPECT_EQ(s.firstColumn, 0);
        EXPECT_EQ(s.panX, 0);
        EXPECT_EQ(s.speeds[1], 4);
        if (next < std::size(rows) && rows[next].pass == pass) {
            EXPECT_EQ(s.speeds[2], rows[next].up) << "pass " << pass;
            EXPECT_EQ(s.speeds[3], rows[next].down) << "pass " << pass;
            EXPECT_EQ(s.firstRow, rows[next].firstRow) << "pass " << pass;
            EXPECT_EQ(s.panY, rows[next].panY) << "pass " << pass;
            ++next;
        }
    }
    // Fails if a row of the table was never reached and so never compared.
    EXPECT_EQ(next, std::size(rows));
}

TEST(ScrollModel, DownHeldFromTheFirstPassBouncesWithShrinkingSwings) {
    ViewState s = shippedState();
    std::vector<int> bounces;
    for (int pass = 1; pass <= 140; ++pass) {
        const uint8_t upBefore = s.speeds[2];
        // Bit 3 of keyState belongs to speeds[3], the down key.
        framePass(s, OPT_MANUAL, 0x08);
        if (pass == 1) {
            EXPECT_EQ(s.speeds[3], 5);
        }
        // The speeds 5 to 15 of the first 11 passes add up to 110 scan lines, which is 6 rows of
        // 16 and 14 lines.
        if (pass == 11) {
            EXPECT_EQ(s.speeds[3], 15);
            EXPECT_EQ(s.firstRow, 6);
            EXPECT_EQ(s.panY, 14);
        }
        // A down speed of 0 marks a bounce: with the key held it can only be 0 when the far edge
        // has just handed it over to the up speed.
        if (s.speeds[3] == 0) {
            bounces.push_back(pass);
            // The up speed after the bounce: 15, 14, 13, ... down to 1.
            EXPECT_EQ(s.speeds[2], 16 - int(bounces.size())) << "pass " << pass;
            EXPECT_EQ(s.firstRow, 13);
        } else if (pass > 18) {
            EXPECT_LE(s.speeds[2], upBefore) << "pass " << pass;
        }
        // The bounce of pass 123 hands over a speed of 1, which the next pass lowers to 0 before
        // it moves anything.
        if (pass >= 122) {
            EXPECT_EQ(s.firstRow, 13) << "pass " << pass;
            EXPECT_EQ(s.panY, 0) << "pass " << pass;
        }
        // The down speed grows again from 0 after pass 123, so it needs 15 passes to reach
        // maxSpeed.
        if (pass == 138) {
            EXPECT_EQ(s.speeds[3], 15);
        }
    }
    EXPECT_EQ(bounces, (std::vector<int>{18, 32, 45, 57, 68, 78, 87, 95, 102, 108, 113, 117, 120,
                                         122, 123}));
}

TEST(ScrollModel, FadeInFactorsThenNothing) {
    ViewState s = shippedState();
    for (int pass = 1; pass <= 70; ++pass) {
        const PassWrites w = framePass(s, 0, 0);
        if (pass <= 64) {
            EXPECT_EQ(w.fadeFactor, std::optional<uint8_t>(pass - 1));
        } else {
            EXPECT_FALSE(w.fadeFactor.has_value());
        }
    }
    // Factor 63 is the last one the fade-in loads, so the top stays just under the target: 63 * 63
    // / 64 is 62 after rounding down.
    const std::array<uint8_t, 48> full =
        scaledPalette({63, 42, 21, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                       29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44},
                      63);
    EXPECT_EQ(full[0], 62);
    EXPECT_EQ(full[1], 41);
    EXPECT_EQ(full[2], 20);
    EXPECT_EQ(full[3], 0);
}

TEST(ScrollModel, StartAddress) {
    ViewState s;
    s.maxColumn = 120;  // pageWidth 200
    s.maxRow = 50;
    s.firstRow = 3;
    s.firstColumn = 5;
    // Row 3 of a page 200 cells wide, column 5: 3 * 200 + 5 = 605, or 25Dh.
    EXPECT_EQ(framePass(s, 0, 0).startAddress, 0x025D);
}

}  // namespace
}  // namespace pvtest
