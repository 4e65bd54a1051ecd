// SPDX-License-Identifier: GPL-2.0-or-later
// The interval timer's channel 0: output edges in each mode, reloads, the
// latch and byte-wise reads, and time given in nanoseconds.
#include "sim/devices/pit.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

constexpr uint8_t LOW_HIGH = 0x30, LATCH = 0x00, LOW_ONLY = 0x10, HIGH_ONLY = 0x20;

void program(Pit& pit, int mode, uint16_t count) {
    pit.out(PORT_PIT_CONTROL, uint8_t(LOW_HIGH | mode << 1));
    pit.out(PORT_PIT_COUNTER0, uint8_t(count));
    pit.out(PORT_PIT_COUNTER0, uint8_t(count >> 8));
}

uint16_t readCount(Pit& pit) {
    const uint8_t low = pit.in(PORT_PIT_COUNTER0);
    return uint16_t(low | pit.in(PORT_PIT_COUNTER0) << 8);
}

TEST(PitTest, PeriodicModesRiseOncePerCount) {
    struct Case {
        int mode;
        uint16_t count;
        uint32_t period;
    };
    for (const Case& c : {Case{2, 1000, 1000}, Case{3, 1000, 1000}, Case{3, 0, 65536},
                          Case{2, 2, 2}, Case{6, 300, 300}, Case{7, 300, 300}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " count " + std::to_string(c.count));
        Pit pit;
        program(pit, c.mode, c.count);
        EXPECT_EQ(pit.mode(), c.mode & 3);
        EXPECT_EQ(pit.reload(), c.period);
        EXPECT_EQ(pit.clocksToNextEdge(), c.period);
        EXPECT_EQ(pit.advance(c.period - 1), 0u);
        EXPECT_EQ(pit.advance(1), 1u);
        EXPECT_EQ(pit.advance(3 * uint64_t(c.period) + 1), 3u);
        EXPECT_EQ(pit.clocksToNextEdge(), c.period - 1);
    }
}

TEST(PitTest, CounterReadsAsEachModeCounts) {
    Pit pit;
    program(pit, 2, 1000);
    pit.advance(10);
    EXPECT_EQ(pit.counter(), 990);
    program(pit, 3, 100);  // by two in each half of the period
    pit.advance(10);
    EXPECT_EQ(pit.counter(), 80);
    pit.advance(50);
    EXPECT_EQ(pit.counter(), 80);
}

TEST(PitTest, NewCountTakesEffectAtTheEndOfThePeriod) {
    Pit pit;
    program(pit, 2, 1000);
    pit.advance(400);
    pit.out(PORT_PIT_COUNTER0, 0xF4);  // 500, low then high
    pit.out(PORT_PIT_COUNTER0, 0x01);
    EXPECT_EQ(pit.reload(), 1000u);
    EXPECT_EQ(pit.advance(600), 1u);  // the old period ends as it would have
    EXPECT_EQ(pit.reload(), 500u);
    EXPECT_EQ(pit.advance(1000), 2u);
}

TEST(PitTest, OneShotRisesOnceAndCountsOnPastZero) {
    Pit pit;
    program(pit, 0, 5000);
    EXPECT_EQ(pit.advance(4999), 0u);
    EXPECT_EQ(pit.advance(1), 1u);
    EXPECT_EQ(pit.clocksToNextEdge(), std::nullopt);
    EXPECT_EQ(pit.advance(70000), 0u);
    // 5000 - 75000 modulo 65536: a late reader learns how late it is.
    EXPECT_EQ(pit.counter(), uint16_t(5000 - 75000));
    program(pit, 0, 100);  // a new count starts a new shot
    EXPECT_EQ(pit.advance(100), 1u);
}

TEST(PitTest, OneShotStopsWhileItsCountIsWrittenHalfway) {
    Pit pit;
    program(pit, 0, 5000);
    pit.out(PORT_PIT_COUNTER0, 0x10);  // low byte only: counting stops
    EXPECT_EQ(pit.advance(10000), 0u);
    pit.out(PORT_PIT_COUNTER0, 0x00);  // 16 pulses from here
    EXPECT_EQ(pit.advance(16), 1u);
}

TEST(PitTest, LatchHoldsTheCountUntilBothBytesAreRead) {
    Pit pit;
    program(pit, 2, 0x1234);
    pit.advance(0x34);
    pit.out(PORT_PIT_CONTROL, LATCH);
    pit.advance(0x100);
    pit.out(PORT_PIT_CONTROL, LATCH);  // a second latch keeps the first value
    EXPECT_EQ(readCount(pit), 0x1200);
    EXPECT_EQ(readCount(pit), 0x1100);  // unlatched: the live count
}

TEST(PitTest, SingleByteAccessModes) {
    Pit pit;
    pit.out(PORT_PIT_CONTROL, LOW_ONLY | 2 << 1);
    pit.out(PORT_PIT_COUNTER0, 200);
    EXPECT_EQ(pit.reload(), 200u);
    pit.advance(50);
    EXPECT_EQ(pit.in(PORT_PIT_COUNTER0), 150);
    EXPECT_EQ(pit.in(PORT_PIT_COUNTER0), 150);
    pit.out(PORT_PIT_CONTROL, HIGH_ONLY | 2 << 1);
    pit.out(PORT_PIT_COUNTER0, 0x02);
    EXPECT_EQ(pit.reload(), 0x200u);
    pit.advance(0x100);
    EXPECT_EQ(pit.in(PORT_PIT_COUNTER0), 0x01);
}

TEST(PitTest, OtherChannelsAndPortsAreLeftAlone) {
    Pit pit;
    program(pit, 2, 1000);
    pit.out(PORT_PIT_CONTROL, 0x80 | LOW_HIGH | 3 << 1);  // channel 2
    pit.out(PORT_PIT_CONTROL, 0xC2);                      // read-back command
    EXPECT_EQ(pit.mode(), 2);
    EXPECT_EQ(pit.reload(), 1000u);
    EXPECT_EQ(pit.in(0x42), 0xFF);
}

TEST(PitTest, AnswersItsPortsOnTheBus) {
    Pit pit;
    PortBus bus;
    pit.attachTo(bus);
    bus.out(PORT_PIT_CONTROL, 1, LOW_HIGH | 2 << 1);
    bus.out(PORT_PIT_COUNTER0, 1, 0x34);
    bus.out(PORT_PIT_COUNTER0, 1, 0x12);
    EXPECT_EQ(pit.reload(), 0x1234u);
    EXPECT_EQ(bus.in(PORT_PIT_COUNTER0, 1), 0x34u);
    EXPECT_EQ(bus.in(0x44, 1), FLOATING_BUS);  // beyond the timer's ports
}

TEST(PitTest, NanosecondsAddUpToWholePulses) {
    Pit pit;
    program(pit, 2, 59659);  // 20 edges and 2 pulses in a second
    uint64_t edges = 0;
    for (int ms = 0; ms < 1000; ++ms) edges += pit.advanceNanoseconds(1000000);
    EXPECT_EQ(edges, 20u);
    EXPECT_EQ(pit.counter(), 59659 - 2);
}

}  // namespace
}  // namespace sim
