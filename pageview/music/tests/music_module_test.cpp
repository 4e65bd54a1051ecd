// SPDX-License-Identifier: GPL-2.0-or-later
// music_module_test.cpp -- the music player module on the rig: the calls as
// the viewer makes them, every corner of the format played tick by tick
// against libadplug's player, and its timer under the viewer's frame loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "pageview/music/tests/adplug_oracle.h"
#include "pageview/music/tests/default_tune.h"
#include "pageview/music/tests/music_rig.h"
#include "pageview/music/tests/rad_writer.h"
#include "pageview/viewer/tests/viewer_run.h"

namespace radtest {
namespace {

using namespace pv::rad;
using radoracle::comparable;

constexpr uint8_t INIT = 4, START = 0, STOP = 3, END = 2;

Note note(uint8_t channel, uint8_t n, uint8_t octave, uint8_t effect = kEffectNone,
          uint8_t parameter = 0, uint8_t instrument = 1) {
    return Note{channel, n, octave, instrument, effect, parameter};
}

std::vector<uint8_t> module() { return pvtest::readBytes(MUSIC_MODULE); }
uint16_t symbol(const char* name) { return uint16_t(pvtest::mapSymbol(MUSIC_MODULE_MAP, name)); }

// The module started on `tune` as the viewer starts it.
std::unique_ptr<MusicRig> playing(const std::vector<uint8_t>& tune) {
    auto rig = std::make_unique<MusicRig>(module());
    EXPECT_FALSE(rig->call(INIT));
    rig->loadTune(tune);
    rig->call(START);
    return rig;
}

struct Played {
    std::string name;
    std::function<Tune()> make;
    int ticks;
};

class PlaysAsAdplug : public testing::TestWithParam<Played> {};
void PrintTo(const Played& played, std::ostream* os) { *os << played.name; }

// For each interrupt the rig saw, the channels whose key went from on to off
// at some moment of it, from the writes the card was given.
std::vector<std::array<bool, kChannels>> keyedOffByInterrupt(const MusicRig& rig) {
    std::array<bool, kChannels> on{};
    std::vector<std::array<bool, kChannels>> out;
    size_t w = 0;
    for (size_t mark : rig.writeMarks()) {
        std::array<bool, kChannels> off{};
        for (; w < mark; ++w) {
            const OplAccess& a = rig.oplAccesses()[w];
            if (a.reg < 0xB0 || a.reg >= 0xB0 + kChannels) continue;
            const bool keyed = a.value & 0x20;
            if (on[a.reg - 0xB0] && !keyed) off[a.reg - 0xB0] = true;
            on[a.reg - 0xB0] = keyed;
        }
        out.push_back(off);
    }
    return out;
}

// After every tick the module's OPL2 holds what adplug's player holds, and
// the same channels were keyed off within it (a note struck again, a
// release), which no state after the tick shows.
TEST_P(PlaysAsAdplug, TickByTick) {
    const std::vector<uint8_t> tune = writeTune(GetParam().make());
    const radoracle::Playback reference = radoracle::playWithAdplug(tune, GetParam().ticks);
    auto rig = playing(tune);
    const std::vector<OplState> states = rig->idleThroughInterrupts(GetParam().ticks);
    ASSERT_EQ(states.size(), size_t(GetParam().ticks));
    const std::vector<std::array<bool, kChannels>> keyedOff = keyedOffByInterrupt(*rig);
    for (size_t i = 0; i < states.size(); ++i) {
        const radoracle::OplRegisters mine = comparable(states[i]);
        const radoracle::OplRegisters& theirs = reference.states[i + 1];
        for (int r = 0; r < 256; ++r)
            ASSERT_EQ(int(mine[r]), int(theirs[r])) << "tick " << i + 1 << " register " << std::hex << r;
        for (int c = 0; c < kChannels; ++c)
            ASSERT_EQ(keyedOff[i][c], reference.keyedOff[i + 1][c]) << "tick " << i + 1 << " channel " << c;
    }
    EXPECT_EQ(rig->moduleWord(symbol("ticksPlayed")), GetParam().ticks);
}

Tune lines(std::vector<Line> l) {
    Tune t = oneLine({});
    t.patterns[0]->lines = std::move(l);
    return t;
}

const Played kPlayed[] = {
    {"notes_on_every_channel",
     [] {
         std::vector<Note> all;
         for (uint8_t c = 0; c < kChannels; ++c) all.push_back(note(c, uint8_t(1 + c), uint8_t(c % 8)));
         return oneLine(all);
     },
     12},
    {"slide_up_across_a_block", [] { return oneLine({note(0, 11, 3, kEffectSlideUp, 30)}); }, 8},
    {"slide_down_across_a_block", [] { return oneLine({note(1, 2, 3, kEffectSlideDown, 30)}); }, 8},
    {"tone_slide_up_and_down",
     [] {
         return lines({Line{0, {note(0, 1, 3), note(1, 12, 5)}},
                       Line{1, {note(0, 12, 3, kEffectToneSlide, 40), note(1, 1, 5, kEffectToneSlide, 25)}},
                       Line{2, {note(0, 0, 0, kEffectToneSlide, 0, 0), note(1, 0, 0, kEffectToneSlide, 0, 0)}}});
     },
     20},
    {"tone_and_volume_slide",
     [] {
         return lines({Line{0, {note(0, 1, 3)}}, Line{1, {note(0, 8, 3, kEffectToneSlide, 20)}},
                       Line{2, {note(0, 0, 0, kEffectToneVolume, 5, 0)}},
                       Line{3, {note(0, 0, 0, kEffectToneVolume, 55, 0)}}});
     },
     26},
    {"volume_slides_to_both_ends",
     [] {
         return lines({Line{0, {note(0, 5, 4, kEffectVolumeSlide, 20)}},
                       Line{1, {note(0, 0, 0, kEffectVolumeSlide, 20, 0)}},
                       Line{2, {note(0, 0, 0, kEffectVolumeSlide, 99, 0)}}});
     },
     20},
    {"set_volume_and_key_off",
     [] {
         return lines({Line{0, {note(0, 5, 4, kEffectSetVolume, 0), note(1, 5, 4, kEffectSetVolume, 33)}},
                       Line{1, {note(1, kNoteKeyOff, 0, kEffectNone, 0, 0)}}});
     },
     10},
    {"set_speed",
     [] {
         return lines({Line{0, {note(0, 1, 4, kEffectSetSpeed, 2)}}, Line{1, {note(1, 3, 4)}},
                       Line{2, {note(2, 5, 4, kEffectSetSpeed, 9)}}, Line{3, {note(3, 5, 4)}}});
     },
     16},
    {"pattern_break_into_the_next_order",
     [] {
         Tune t = oneLine({note(0, 1, 4, kEffectBreak, 2)});
         t.orders = {0, 1};
         t.patterns[1] = Pattern{{Line{1, {note(1, 1, 4)}}, Line{2, {note(2, 2, 4)}}, Line{5, {note(3, 3, 4)}}}};
         return t;
     },
     30},
    // (adplug 2.3.3 crashes on a break into an empty pattern, so none here.)
    {"order_jump_and_an_empty_pattern",
     [] {
         Tune t = oneLine({note(0, 1, 4, kEffectBreak, 60)});
         t.orders = {0, 1, 7, kOrderJump | 1};
         t.patterns[1] = Pattern{{Line{0, {note(3, 9, 3)}}, Line{60, {note(1, 1, 4)}},
                                  Line{63, {note(2, 2, 4, kEffectSlideUp, 1)}}}};
         t.patterns[7] = Pattern{};
         return t;
     },
     6 * (1 + 4 + 64 + 2)},
    {"instruments_change_mid_tune",
     [] {
         Tune t = lines({Line{0, {note(0, 1, 4)}}, Line{1, {note(0, 0, 0, kEffectNone, 0, 2)}},
                         Line{2, {note(0, 4, 4, kEffectNone, 0, 31)}}});
         Instrument two = organ(2), last = organ(31);
         two.bytes[kInsCarrierLevel] = 0x8A;  // key scaling kept under the volume
         last.bytes[kInsFeedback] = 0x0B;
         t.instruments = {organ(1), two, last};
         return t;
     },
     20},
    {"slow_timer",
     [] {
         Tune t = oneLine({note(0, 1, 4, kEffectSlideUp, 2), note(4, 9, 5, kEffectVolumeSlide, 2)});
         t.slowTimer = true;
         return t;
     },
     14},
    {"tune_loops_after_its_last_order",
     [] {
         Tune t = oneLine({note(0, 1, 4, kEffectSetSpeed, 1)});
         t.patterns[0]->lines.push_back(Line{63, {note(1, 2, 4)}});
         return t;
     },
     130},
    // The default page's tune: both patterns twice over, and round again.
    {"default_tune", defaultTune, 1600},
    // Each channel's first line starts a note and a slide of pitch or volume.
    {"a_note_and_a_slide_on_the_first_line",
     [] {
         Tune t = oneLine({note(0, 12, 3, kEffectSlideUp, 3), note(1, 9, 3, kEffectSlideDown, 2),
                           note(4, 5, 4, kEffectVolumeSlide, 3, 2)});
         t.instruments.push_back(additive(2));
         return t;
     },
     12},
    // Slides run into the ends of the range: block 0 and block 7.
    {"slides_held_at_the_lowest_and_the_highest_block",
     [] { return oneLine({note(0, 1, 0, kEffectSlideDown, 40), note(1, 12, 7, kEffectSlideUp, 40)}); },
     12},
    // Parameters of 128 and more, which the tracker never writes: the
    // reference takes the pitch slides' and the tone slide's as negative.
    {"parameters_of_128_and_more",
     [] {
         return lines({Line{0, {note(0, 5, 4, kEffectSlideUp, 200), note(1, 5, 4, kEffectSlideDown, 200),
                                note(2, 1, 3), note(3, 12, 3)}},
                       Line{1, {note(2, 7, 4, kEffectToneSlide, 200, 0), note(3, 2, 2, kEffectToneSlide, 130, 0)}}});
     },
     14},
    // A note with no instrument changes the pitch of a voice still keyed on
    // without starting it again; after a key-off only an instrument keys the
    // voice on again; a channel never given one stays keyed off.
    {"notes_without_an_instrument",
     [] {
         return lines({Line{0, {note(0, 3, 4, kEffectNone, 0, 0), note(1, 1, 4)}},
                       Line{1, {note(1, 8, 4, kEffectNone, 0, 0)}},
                       Line{2, {note(1, kNoteKeyOff, 0, kEffectNone, 0, 0)}},
                       Line{3, {note(1, 5, 4, kEffectNone, 0, 0)}},
                       Line{4, {note(1, 0, 0, kEffectNone, 0, 1)}},
                       Line{5, {note(1, 6, 4, kEffectNone, 0, 0)}}});
     },
     40},
    // An instrument the tune never defines is an empty one: every byte 0 and
    // volume 0; a defined one brings its sound back.
    {"an_instrument_the_tune_never_defines",
     [] {
         return lines({Line{0, {note(0, 1, 4)}}, Line{1, {note(0, 3, 4, kEffectNone, 0, 7)}},
                       Line{2, {note(0, 0, 0, kEffectSetVolume, 40, 0)}},
                       Line{3, {note(0, 0, 0, kEffectVolumeSlide, 53, 0)}},
                       Line{4, {note(0, 5, 4, kEffectNone, 0, 1)}}});
     },
     32},
};

INSTANTIATE_TEST_SUITE_P(Corners, PlaysAsAdplug, testing::ValuesIn(kPlayed),
                         [](const auto& info) { return info.param.name; });

// Every effect alone and with each thing a line can give a channel beside it
// (a note, an instrument, both, a key-off) or give another channel (a jump,
// a speed change). Channel 0 sounds a note and tone-slides toward another
// before the line; a later line slides on at the last speed, which shows
// what the line left of the tone slide; channel 1 sounds on throughout.
std::vector<Played> effectCombinations() {
    struct Effect {
        const char* name;
        uint8_t effect, parameter;
    };
    const Effect effects[] = {
        {"no_effect", kEffectNone, 0},       {"slide_up", kEffectSlideUp, 9},
        {"slide_down", kEffectSlideDown, 9}, {"tone_slide", kEffectToneSlide, 12},
        {"tone_slide_on", kEffectToneSlide, 0}, {"tone_and_volume_down", kEffectToneVolume, 4},
        {"tone_and_volume_up", kEffectToneVolume, 54}, {"volume_down", kEffectVolumeSlide, 5},
        {"volume_up", kEffectVolumeSlide, 56}, {"set_volume", kEffectSetVolume, 20},
        {"break", kEffectBreak, 3},           {"set_speed", kEffectSetSpeed, 3}};
    struct Beside {
        const char* name;
        uint8_t note, octave, instrument;
        std::optional<Note> other;
    };
    const Beside besides[] = {
        {"alone", kNoteNone, 0, 0, {}},
        {"with_a_note", 5, 4, 0, {}},
        {"with_an_instrument", kNoteNone, 0, 2, {}},
        {"with_a_note_and_an_instrument", 5, 4, 2, {}},
        {"with_a_key_off", kNoteKeyOff, 0, 0, {}},
        {"beside_a_jump", 5, 4, 0, note(5, kNoteNone, 0, kEffectBreak, 3, 0)},
        {"beside_a_speed_change", 5, 4, 0, note(5, kNoteNone, 0, kEffectSetSpeed, 2, 0)}};
    std::vector<Played> out;
    for (const Effect& e : effects) {
        for (const Beside& b : besides) {
            const auto make = [e, b] {
                std::vector<Note> tested = {Note{0, b.note, b.octave, b.instrument, e.effect, e.parameter}};
                if (b.other) tested.push_back(*b.other);
                Tune t = lines({Line{0, {note(0, 10, 3), note(1, 1, 5, kEffectNone, 0, 2)}},
                                Line{1, {note(0, 8, 3, kEffectToneSlide, 6, 0)}}, Line{2, tested},
                                Line{4, {note(0, kNoteNone, 0, kEffectToneSlide, 0, 0)}}});
                t.instruments.push_back(additive(2));
                t.orders = {0, 1};
                t.patterns[1] = Pattern{{Line{0, {note(2, 3, 4)}}, Line{3, {note(3, 6, 4)}}}};
                return t;
            };
            out.push_back({std::string(e.name) + "_" + b.name, make, 60});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Effects, PlaysAsAdplug, testing::ValuesIn(effectCombinations()),
                         [](const auto& info) { return info.param.name; });

// The default page's tune as committed is the one written here, and the
// builder's checker takes it.
TEST(DefaultTune, TheCommittedFileIsTheWritersTune) {
    const std::vector<uint8_t> committed = pvtest::readBytes(PV_DEFAULT_TUNE);
    EXPECT_EQ(committed, writeTune(defaultTune()))
        << "pageview/page/default.rad differs: write it again with write_default_tune";
    const pv::rad::TuneInfo info = pv::rad::parseTune(committed);
    EXPECT_EQ(info.usedPatterns, 2);
    EXPECT_EQ(info.tickHz, 50.0);
}

// The largest tune the module addresses, its last pattern ending at the last
// byte of its segment, and a description to pass over ahead of it.
TEST(MusicModule, PlaysTheLargestTuneAsAdplug) {
    Tune t = denseTune(kPatterns, kLines);
    while (writeTune(t).size() > kMaxTuneBytes - 2) {
        Pattern& last = *t.patterns[t.orders.size() - 1];
        last.lines.pop_back();
        if (last.lines.empty()) {
            t.patterns[t.orders.size() - 1].reset();
            t.orders.pop_back();
        }
    }
    t.description = std::vector<uint8_t>(kMaxTuneBytes - writeTune(t).size() - 1, 'x');
    const std::vector<uint8_t> tune = writeTune(t);
    ASSERT_EQ(tune.size(), kMaxTuneBytes);
    ASSERT_NO_THROW(parseTune(tune));
    // Speed 6 and 64 lines a pattern: the ticks reach into the last pattern.
    const int ticks = 6 * kLines * int(t.orders.size() - 1) + 6 * 3;
    const radoracle::Playback reference = radoracle::playWithAdplug(tune, ticks);
    auto rig = playing(tune);
    const std::vector<OplState> states = rig->idleThroughInterrupts(ticks);
    for (size_t i = 0; i < states.size(); ++i)
        ASSERT_EQ(comparable(states[i]), reference.states[i + 1]) << "tick " << i + 1;
}

// Whatever tune the builder's checker lets through, the module plays without
// a fault and returns from every interrupt: each byte of a tune that uses
// every effect, set in turn to values that mark or overflow its fields.
TEST(MusicModule, PlaysEveryTuneTheCheckerAccepts) {
    Tune t = lines({Line{0, {note(0, 1, 4, kEffectSlideUp, 3), note(1, 2, 4, kEffectSlideDown, 3),
                             note(2, 3, 4, kEffectToneSlide, 9), note(3, 4, 4, kEffectToneVolume, 9)}},
                    Line{1, {note(4, 5, 4, kEffectVolumeSlide, 9), note(5, 6, 4, kEffectSetVolume, 9),
                             note(6, 7, 4, kEffectSetSpeed, 2), note(7, 15, 0, kEffectBreak, 1, 0)}}});
    t.orders = {0, 1, kOrderJump | 0};
    t.patterns[1] = Pattern{{Line{1, {note(8, 12, 7, kEffectNone, 0, 2)}}}};
    t.instruments.push_back(organ(2));
    const std::vector<uint8_t> base = writeTune(t);
    const std::vector<uint8_t> module = radtest::module();
    int accepted = 0;
    for (size_t at = 0; at < base.size(); ++at) {
        for (uint8_t value : {0x00, 0x01, 0x3F, 0x7F, 0x80, 0xFF}) {
            std::vector<uint8_t> tune = base;
            tune[at] = value;
            try {
                parseTune(tune);
            } catch (const TuneError&) {
                continue;
            }
            ++accepted;
            MusicRig rig(module);
            ASSERT_FALSE(rig.call(INIT));
            rig.loadTune(tune);
            rig.call(START);
            ASSERT_NO_THROW(rig.idleThroughInterrupts(100)) << "byte " << at << " := " << int(value);
            EXPECT_EQ(rig.moduleWord(symbol("ticksPlayed")), 100);
        }
    }
    EXPECT_GT(accepted, int(base.size()));  // most changes keep a playable tune
}

TEST(MusicModule, RefusesWithoutACardAndLeavesTheVectorAlone) {
    MusicRig rig(module(), false);
    const uint16_t before = rig.timerVectorSegment();
    EXPECT_TRUE(rig.call(INIT));
    EXPECT_EQ(rig.timerVectorSegment(), before);
}

TEST(MusicModule, FindsTheCardByItsTimerAndTakesTheTimerVector) {
    MusicRig rig(module());
    EXPECT_FALSE(rig.call(INIT));
    EXPECT_EQ(rig.timerVectorSegment(), MusicRig::MODULE_SEGMENT);
    // The timer test in its order: both timers masked, flags reset, timer 1
    // started one step from overflow, then masked and reset again.
    const std::vector<std::pair<uint8_t, uint8_t>> detection = {
        {0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF}, {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}};
    size_t found = 0;
    for (const auto& w : rig.oplWrites())
        if (found < detection.size() && w == detection[found]) ++found;
    EXPECT_EQ(found, detection.size());
    EXPECT_EQ(rig.opl()->status() & 0xE0, 0);
}

TEST(MusicModule, StopSilencesAndEndGivesTheTimerBack) {
    auto rig = playing(writeTune(oneLine({note(0, 1, 4), note(5, 3, 2), note(8, 12, 6)})));
    rig->idleThroughInterrupts(3);
    const auto loudness = [&] {
        long sum = 0;
        for (int16_t v : rig->opl()->render(2000)) sum += std::abs(v);
        return sum;
    };
    const long playing = loudness();
    EXPECT_GT(playing, 2000L * 100);
    rig->call(STOP);
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(rig->opl()->registers()[0xB0 + c] & 0x20, 0) << c;
    rig->opl()->render(2000);  // the release runs out
    // Fully attenuated, the core stays within a few steps of zero.
    EXPECT_LT(loudness(), playing / 500);
    const unsigned ticks = rig->moduleWord(symbol("ticksPlayed"));
    rig->idleThroughInterrupts(5);  // the timer runs on without a tick played
    EXPECT_EQ(rig->moduleWord(symbol("ticksPlayed")), ticks);
    rig->call(END);
    EXPECT_NE(rig->timerVectorSegment(), MusicRig::MODULE_SEGMENT);
    EXPECT_EQ(rig->pit().mode(), 3);
    EXPECT_EQ(rig->pit().reload(), 65536u);
    for (int r = 0x20; r < 0x100; ++r) EXPECT_EQ(rig->opl()->registers()[r], 0) << r;
}

// The interrupted program finds every register and flag as it left them,
// the direction flag set by it included.
TEST(MusicModule, TimerHandlerKeepsEveryRegister) {
    using sim::Reg;
    auto rig = playing(writeTune(oneLine({note(0, 1, 4, kEffectSlideUp, 3), note(1, 5, 5, kEffectBreak, 0)})));
    const Reg kept[] = {Reg::AX, Reg::BX, Reg::CX, Reg::DX, Reg::SI, Reg::DI, Reg::BP, Reg::DS, Reg::ES};
    for (size_t i = 0; i < std::size(kept); ++i) rig->cpu().setReg(kept[i], uint16_t(0x1111 * (i + 1)));
    constexpr uint32_t DF = 0x0400;
    rig->cpu().setFlags(rig->cpu().flags() | DF);
    const uint16_t sp = rig->cpu().reg(Reg::SP);
    rig->idleThroughInterrupts(40);  // lines, effects, a break and the system's ticks
    for (size_t i = 0; i < std::size(kept); ++i) EXPECT_EQ(rig->cpu().reg(kept[i]), 0x1111 * (i + 1)) << i;
    EXPECT_TRUE(rig->cpu().flags() & DF);
    EXPECT_EQ(rig->cpu().reg(Reg::SP), sp);
    EXPECT_GT(rig->systemTicks(), 0u);
}

// The system's handler still runs at its 18.2 Hz while the module ticks
// the tune at the tune's rate: 50 Hz, or 18.2 Hz for a slow-timer tune.
TEST(MusicModule, KeepsTheSystemClockAtEitherTickRate) {
    for (bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow timer" : "50 Hz");
        Tune t = oneLine({note(0, 1, 4)});
        t.slowTimer = slow;
        auto rig = playing(writeTune(t));
        // Starting the tune may cost the system the part of its tick that
        // had run; from the first tune tick on none is lost.
        rig->idleThroughInterrupts(1);
        const unsigned system = rig->systemTicks();
        const uint64_t start = rig->nanoseconds();
        const unsigned before = rig->moduleWord(symbol("ticksPlayed"));
        const int ticks = slow ? 182 : 500;
        rig->idleThroughInterrupts(ticks);
        const double seconds = double(rig->nanoseconds() - start) / 1e9;
        // The interrupts come on time to a pulse or two a tick, whatever runs
        // while the count is reloaded.
        const std::vector<uint64_t>& at = rig->moduleInterruptTimes();
        const double period = double(at.back() - at[at.size() - 1 - ticks]) / ticks / 1e9;
        EXPECT_NEAR(period * 1193182, slow ? 65535.0 : 23864.0, 2.0);
        EXPECT_NEAR(double(rig->systemTicks() - system), seconds * 1193182.0 / 65536, 1.0);
        EXPECT_EQ(rig->moduleWord(symbol("ticksPlayed")) - before, unsigned(ticks));
    }
}

// The viewer's frame loop holds interrupts off for most of each 1/70 s
// frame; the module still plays every tick and keeps the system's clock.
TEST(MusicModule, LosesNoTickWhileInterruptsAreHeldOffMostOfAFrame) {
    auto rig = playing(writeTune(oneLine({note(0, 1, 4)})));
    rig->idleThroughInterrupts(1);
    const uint64_t firstTick = rig->moduleInterruptTimes().back();
    const uint64_t frame = 1'000'000'000 / 70;
    const unsigned system = rig->systemTicks();
    const uint64_t start = rig->nanoseconds();
    const unsigned before = rig->moduleWord(symbol("ticksPlayed"));
    const int entered = rig->runHoldingInterrupts(frame, frame * 9 / 10, 10'000'000'000);
    const double seconds = double(rig->nanoseconds() - start) / 1e9;
    EXPECT_LE(entered, int(seconds * 70) + 1);  // at most one interrupt a frame
    EXPECT_NEAR(double(rig->systemTicks() - system), seconds * 1193182.0 / 65536, 1.0);
    // Once the loop lets go, a tick held off at the end is taken at once (or
    // the next comes on time): by then every tick due has been played.
    rig->idleThroughInterrupts(1);
    const double due = double(rig->moduleInterruptTimes().back() - firstTick) / 1e9 * 50;
    const unsigned played = rig->moduleWord(symbol("ticksPlayed")) - before;
    EXPECT_NEAR(double(played), due, 1.0);
}

// Every register written as the chip's documented timing asks, on machines
// from one far faster than any AT to the slowest: the data 12 cycles of its
// 3.58 MHz clock after its index, the next index 84 cycles after the data.
// Setting up, playing the heaviest tune, stopping and ending included.
TEST(MusicModule, KeepsTheChipsTimingOnAnyMachine) {
    constexpr double kChipHz = 14318180.0 / 4;
    const uint64_t indexNs = uint64_t(12 / kChipHz * 1e9), dataNs = uint64_t(84 / kChipHz * 1e9);
    for (const Machine286& m : {Machine286{25'000'000, 0, 0}, Machine286{8'000'000, 0, 0},
                                Machine286{6'000'000, 1, 4}}) {
        SCOPED_TRACE(std::to_string(m.cpuHz) + " Hz");
        MusicRig rig(module(), true, m);
        ASSERT_FALSE(rig.call(INIT));
        rig.loadTune(writeTune(heaviestTune()));
        rig.call(START);
        rig.idleThroughInterrupts(20);
        rig.call(STOP);
        rig.call(END);
        const std::vector<OplAccess>& a = rig.oplAccesses();
        ASSERT_GT(a.size(), 2000u);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_GE(a[i].dataNs - a[i].indexNs, indexNs) << "write " << i;
            if (i > 0) ASSERT_GE(a[i].indexNs - a[i - 1].dataNs, dataNs) << "write " << i;
        }
    }
}

// A tick writes a register only where its value changes: once the tune has
// started, no write gives a register the value it holds, but for a voice
// keyed off and on again within the tick (its key register's value comes
// back after the key-off).
TEST(MusicModule, WritesOnlyWhatChanges) {
    for (const Tune& t : {defaultTune(), heaviestTune(), randomTune(7)}) {
        auto rig = playing(writeTune(t));
        std::array<int, 256> held;
        held.fill(-1);
        for (const OplAccess& w : rig->oplAccesses()) held[w.reg] = w.value;
        const size_t started = rig->oplAccesses().size();
        rig->idleThroughInterrupts(200);
        const std::vector<OplAccess>& a = rig->oplAccesses();
        ASSERT_GT(a.size(), started);
        for (size_t i = started; i < a.size(); ++i) {
            const bool keyedOffJustBefore = a[i].reg >= 0xB0 && a[i].reg < 0xB0 + kChannels &&
                                            i > started && a[i - 1].reg == a[i].reg &&
                                            !(a[i - 1].value & 0x20) && (a[i].value & 0x20);
            if (!keyedOffJustBefore)
                ASSERT_NE(int(a[i].value), held[a[i].reg]) << "write " << i << " to " << std::hex << int(a[i].reg);
            held[a[i].reg] = a[i].value;
        }
    }
}

// On a machine too slow for the tune (ticks longer than their period) the
// ticks give way: the program under the handler runs at least a millisecond
// between two ticks played (an interrupt that drops its tick is over in
// microseconds), the ticks that fall due meanwhile are dropped, and the
// system's clock keeps its time.
TEST(MusicModule, ATickTooLongForItsPeriodGivesWay) {
    const Machine286 slow{2'000'000, 1, 4};
    auto rig = std::make_unique<MusicRig>(module(), true, slow);
    ASSERT_FALSE(rig->call(INIT));
    rig->loadTune(writeTune(heaviestTune()));
    rig->call(START);
    rig->idleThroughInterrupts(1);
    const unsigned system = rig->systemTicks();
    const uint64_t start = rig->nanoseconds();
    rig->idleThroughInterrupts(60);
    const double seconds = double(rig->nanoseconds() - start) / 1e9;
    const std::vector<uint64_t>& starts = rig->handlerStarts();
    const std::vector<uint64_t>& spans = rig->handlerClocks();
    const std::vector<size_t>& marks = rig->writeMarks();
    EXPECT_GT(*std::max_element(spans.begin(), spans.end()), slow.cpuHz / 50) << "ticks longer than 20 ms";
    uint64_t idle = 0, played = 0;
    for (size_t i = 1; i < starts.size(); ++i) {
        idle += starts[i] - (starts[i - 1] + spans[i - 1]);
        if (marks[i] == marks[i - 1]) {
            EXPECT_LT(spans[i], slow.cpuHz / 1000) << "interrupt " << i << " dropped its tick";
            continue;
        }
        ++played;
        ASSERT_GE(idle, slow.cpuHz / 1000) << "interrupt " << i;
        idle = 0;
    }
    EXPECT_GT(played, 20u);
    EXPECT_GT(rig->moduleWord(symbol("ticksDropped")), 30u);
    EXPECT_NEAR(double(rig->systemTicks() - system), seconds * 1193182.0 / 65536, 1.0);
}

}  // namespace
}  // namespace radtest
