// SPDX-License-Identifier: GPL-2.0-or-later
// adplug_oracle_test.cpp -- the writer's tunes played by libadplug: each is
// taken as a RAD 1.0 tune, and notes and effects change the OPL2 registers as
// the format says, which proves the writer, the channel map and the recording.
#include "pageview/music/tests/adplug_oracle.h"

#include <gtest/gtest.h>

#include "pageview/music/tests/rad_writer.h"

namespace radoracle {
namespace {

using namespace pv::rad;
using radtest::oneLine;
using radtest::writeTune;

constexpr uint8_t KEY_ON = 0x20;

Note note(uint8_t channel, uint8_t n, uint8_t octave, uint8_t effect = kEffectNone,
          uint8_t parameter = 0, uint8_t instrument = 1) {
    return Note{channel, n, octave, instrument, effect, parameter};
}

// Channel c's 10-bit frequency number and its key-on bit, as the state holds them.
unsigned fnum(const OplRegisters& r, int c) { return r[0xA0 + c] | (r[0xB0 + c] & 3u) << 8; }
bool keyedOn(const OplRegisters& r, int c) { return r[0xB0 + c] & KEY_ON; }

TEST(AdplugOracle, TakesTheTunesAtTheirTickRate) {
    Tune t = oneLine({note(0, 1, 4)});
    EXPECT_EQ(playWithAdplug(writeTune(t), 1).tickHz, 50.0);
    t.slowTimer = true;
    EXPECT_NEAR(playWithAdplug(writeTune(t), 1).tickHz, 18.2, 0.05);
    EXPECT_THROW(playWithAdplug(std::vector<uint8_t>(100, 'x'), 1), std::runtime_error);
}

TEST(AdplugOracle, EachChannelSoundsOnItsOpl2Channel) {
    const Instrument ins = radtest::organ(1);
    for (uint8_t c = 0; c < kChannels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const OplRegisters r = playWithAdplug(writeTune(oneLine({note(c, 1, 4)})), 1).states[1];
        const int m = MODULATOR_SLOT[c], k = m + 3;
        for (int other = 0; other < kChannels; ++other) EXPECT_EQ(keyedOn(r, other), other == c);
        EXPECT_EQ(r[0x20 + k], ins.bytes[kInsCarrierChar]);
        EXPECT_EQ(r[0x20 + m], ins.bytes[kInsModulatorChar]);
        EXPECT_EQ(r[0x40 + m], ins.bytes[kInsModulatorLevel]);
        EXPECT_EQ(r[0x60 + k], ins.bytes[kInsCarrierAd]);
        EXPECT_EQ(r[0x80 + m], ins.bytes[kInsModulatorSr]);
        EXPECT_EQ(r[0xC0 + c], ins.bytes[kInsFeedback]);
        EXPECT_EQ(r[0xE0 + k], ins.bytes[kInsCarrierWave]);
        EXPECT_EQ(r[0xB0 + c] >> 2 & 7, 4);  // the octave is the block
    }
}

// Notes C# to C climb in frequency within an octave, and a higher octave is
// the next block with the same frequency number.
TEST(AdplugOracle, NotesClimbAndOctavesAreBlocks) {
    unsigned previous = 0;
    for (uint8_t n = 1; n <= 12; ++n) {
        const OplRegisters r = playWithAdplug(writeTune(oneLine({note(0, n, 3)})), 1).states[1];
        EXPECT_GT(fnum(r, 0), previous) << int(n);
        previous = fnum(r, 0);
        const OplRegisters up = playWithAdplug(writeTune(oneLine({note(0, n, 4)})), 1).states[1];
        EXPECT_EQ(fnum(up, 0), fnum(r, 0));
        EXPECT_EQ(up[0xB0] >> 2 & 7, 4);
    }
}

TEST(AdplugOracle, SlidesMoveTheFrequencyEachTickOfTheLine) {
    struct Case {
        uint8_t effect, parameter;
        int perTick;
    };
    for (const Case& c : {Case{kEffectSlideUp, 3, 3}, Case{kEffectSlideDown, 5, -5}}) {
        SCOPED_TRACE(int(c.effect));
        const Playback run = playWithAdplug(writeTune(oneLine({note(0, 6, 4, c.effect, c.parameter)})), 8);
        for (int tick = 2; tick <= 6; ++tick)
            EXPECT_EQ(int(fnum(run.states[tick], 0)) - int(fnum(run.states[tick - 1], 0)), c.perTick);
        EXPECT_EQ(fnum(run.states[7], 0), fnum(run.states[6], 0));  // the next line ends it
    }
}

TEST(AdplugOracle, ToneSlideReachesTheNoteAndStops) {
    Tune t = oneLine({note(0, 1, 4)});
    t.patterns[0]->lines.push_back(Line{1, {note(0, 12, 4, kEffectToneSlide, 60)}});
    const Playback run = playWithAdplug(writeTune(t), 30);
    const unsigned start = fnum(run.states[6], 0);
    const unsigned target = fnum(playWithAdplug(writeTune(oneLine({note(0, 12, 4)})), 1).states[1], 0);
    EXPECT_GT(fnum(run.states[8], 0), start);
    EXPECT_LT(fnum(run.states[8], 0), target);
    EXPECT_EQ(fnum(run.states[12], 0), target);
    EXPECT_TRUE(keyedOn(run.states[8], 0));
}

TEST(AdplugOracle, VolumeAndKeyOffReachTheCarrier) {
    Tune t = oneLine({note(0, 1, 4, kEffectSetVolume, 16)});
    t.patterns[0]->lines.push_back(Line{1, {note(0, kNoteKeyOff, 0, kEffectNone, 0, 0)}});
    const Playback run = playWithAdplug(writeTune(t), 8);
    const Playback loud = playWithAdplug(writeTune(oneLine({note(0, 1, 4)})), 1);
    EXPECT_GT(run.states[1][0x43] & 0x3F, loud.states[1][0x43] & 0x3F);  // quieter: more attenuation
    EXPECT_TRUE(keyedOn(run.states[6], 0));
    EXPECT_FALSE(keyedOn(run.states[7], 0));
}

TEST(AdplugOracle, SpeedAndJumpsSetWhenTheNextNoteComes) {
    // Speed 2 from line 0: line 1's note on channel 1 sounds at tick 3.
    Tune speed = oneLine({note(0, 1, 4, kEffectSetSpeed, 2)});
    speed.patterns[0]->lines.push_back(Line{1, {note(1, 1, 4)}});
    const Playback s = playWithAdplug(writeTune(speed), 4);
    EXPECT_FALSE(keyedOn(s.states[2], 1));
    EXPECT_TRUE(keyedOn(s.states[3], 1));
    // A break on line 0 goes on at line 62 of the next order's pattern.
    Tune brk = oneLine({note(0, 1, 4, kEffectBreak, 62)});
    brk.orders = {0, 1};
    brk.patterns[1] = Pattern{{Line{62, {note(2, 1, 4)}}}};
    const Playback b = playWithAdplug(writeTune(brk), 8);
    EXPECT_FALSE(keyedOn(b.states[6], 2));
    EXPECT_TRUE(keyedOn(b.states[7], 2));
}

}  // namespace
}  // namespace radoracle
