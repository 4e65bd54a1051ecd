// SPDX-License-Identifier: GPL-2.0-or-later
// The AdLib card: the timer flags as the detection routine reads them, the
// register file, and the sound of the emulator core held to the OPL2.
#include "sim/devices/opl2.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sim {
namespace {

constexpr uint8_t STATUS_FLAGS = 0xE0;

void poke(Opl2& opl, uint8_t reg, uint8_t value) {
    opl.out(PORT_OPL_INDEX, reg);
    opl.out(PORT_OPL_DATA, value);
}

uint8_t flags(Opl2& opl) { return opl.in(PORT_OPL_INDEX) & STATUS_FLAGS; }

TEST(Opl2Test, TimerFlagsAnswerTheDetectionSequence) {
    Opl2 opl;
    poke(opl, 0x04, 0x60);  // both timers masked
    poke(opl, 0x04, 0x80);  // flags reset
    EXPECT_EQ(flags(opl), 0x00);
    poke(opl, 0x02, 0xFF);  // one step to overflow
    poke(opl, 0x04, 0x21);  // start timer 1, timer 2 masked
    opl.advanceNanoseconds(79999);
    EXPECT_EQ(flags(opl), 0x00);
    opl.advanceNanoseconds(1);
    EXPECT_EQ(flags(opl), 0xC0);
    EXPECT_EQ(opl.in(PORT_OPL_INDEX) & ~STATUS_FLAGS, OPL2_STATUS_IDLE_BITS);
    poke(opl, 0x04, 0x60);
    poke(opl, 0x04, 0x80);
    EXPECT_EQ(flags(opl), 0x00);
}

TEST(Opl2Test, EachTimerCountsItsOwnStepsAndMasksItsFlag) {
    struct Case {
        const char* name;
        uint8_t reg, count, control;
        uint64_t overflowNs;
        uint8_t flags;
    };
    for (const Case& c : {Case{"timer 1, 10 steps", 0x02, 246, 0x01, 800000, 0xC0},
                          Case{"timer 2, 3 steps", 0x03, 253, 0x02, 960000, 0xA0},
                          Case{"timer 1 masked", 0x02, 255, 0x41, 80000, 0x00},
                          Case{"timer 2 masked", 0x03, 255, 0x22, 320000, 0x00}}) {
        SCOPED_TRACE(c.name);
        Opl2 opl;
        poke(opl, c.reg, c.count);
        poke(opl, 0x04, c.control);
        opl.advanceNanoseconds(c.overflowNs - 1);
        EXPECT_EQ(flags(opl), 0x00);
        opl.advanceNanoseconds(1);
        EXPECT_EQ(flags(opl), c.flags);
    }
}

TEST(Opl2Test, RegistersHoldWhatWasWrittenAndDataReadsFloat) {
    Opl2 opl;
    poke(opl, 0xA3, 0x57);
    poke(opl, 0xB3, 0x2D);
    EXPECT_EQ(opl.registers()[0xA3], 0x57);
    EXPECT_EQ(opl.registers()[0xB3], 0x2D);
    EXPECT_EQ(opl.in(PORT_OPL_DATA), 0xFF);
    opl.out(PORT_OPL_INDEX, 0x40);  // an index alone writes nothing
    EXPECT_EQ(opl.registers()[0x40], 0x00);
}

TEST(Opl2Test, AnswersItsPortsOnTheBus) {
    Opl2 opl;
    PortBus bus;
    opl.attachTo(bus);
    bus.out(PORT_OPL_INDEX, 2, 0x5AA0);  // index A0h, then 5Ah to the data port
    EXPECT_EQ(opl.registers()[0xA0], 0x5A);
    EXPECT_EQ(bus.in(PORT_OPL_INDEX, 1) & ~STATUS_FLAGS, OPL2_STATUS_IDLE_BITS);
    EXPECT_EQ(bus.in(0x38A, 1), FLOATING_BUS);
}

// Channel 0 keyed on with a plain two-operator voice; `wave` on both slots.
void soundChannel0(Opl2& opl, bool waveEnable, uint8_t wave) {
    poke(opl, 0x01, waveEnable ? 0x20 : 0x00);
    for (uint8_t slot : {0x00, 0x03}) {
        poke(opl, uint8_t(0x20 + slot), 0x21);
        poke(opl, uint8_t(0x40 + slot), 0x00);
        poke(opl, uint8_t(0x60 + slot), 0xF0);
        poke(opl, uint8_t(0x80 + slot), 0x05);
        poke(opl, uint8_t(0xE0 + slot), wave);
    }
    poke(opl, 0xC0, 0x01);
    poke(opl, 0xA0, 0x98);
    poke(opl, 0xB0, 0x31);  // key on, block 4
}

long loudness(const std::vector<int16_t>& samples) {
    long sum = 0;
    for (int16_t s : samples) sum += std::labs(s);
    return sum;
}

TEST(Opl2Test, SoundsWhileKeyedOnAndFallsSilentAfter) {
    Opl2 quiet;
    EXPECT_EQ(loudness(quiet.render(4000)), 0);
    Opl2 opl;
    soundChannel0(opl, true, 0);
    const long on = loudness(opl.render(4000));
    EXPECT_GT(on, 4000L * 100);
    poke(opl, 0x80, 0x0F);  // fastest release
    poke(opl, 0x83, 0x0F);
    poke(opl, 0xB0, 0x11);  // key off
    opl.render(4000);
    // Fully attenuated, the core's output stays within a few steps of zero.
    EXPECT_LT(loudness(opl.render(4000)), on / 1000) << on;
}

TEST(Opl2Test, WaveformSelectsCountOnlyWithTheirEnable) {
    Opl2 sine, disabled, enabled;
    soundChannel0(sine, true, 0);
    soundChannel0(disabled, false, 1);
    soundChannel0(enabled, true, 1);
    const std::vector<int16_t> reference = sine.render(2000);
    EXPECT_EQ(disabled.render(2000), reference);
    EXPECT_NE(enabled.render(2000), reference);
    // Waveforms 4-7 exist only on an OPL3: an OPL2 keeps the low two bits.
    Opl2 wave5, wave1;
    soundChannel0(wave5, true, 5);
    soundChannel0(wave1, true, 1);
    EXPECT_EQ(wave5.render(2000), wave1.render(2000));
}

}  // namespace
}  // namespace sim
