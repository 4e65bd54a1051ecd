// SPDX-License-Identifier: GPL-2.0-or-later
// rad_tune_test.cpp -- the tune parser against the tests' writer: every
// corner of the format read back exactly, and every rule the music module
// relies on refused with its place and reason.
#include "pageview/builder/music/rad_tune.h"

#include <gtest/gtest.h>

#include <functional>

#include "pageview/music/tests/rad_writer.h"

namespace pv::rad {
namespace {

using Bytes = std::vector<uint8_t>;
using radtest::oneLine;
using radtest::writeTune;

// The instrument comes last here, unlike in Note, so that most cases can leave it at 1, the number
// kBase's instrument has.
Note note(uint8_t channel, uint8_t n, uint8_t octave, uint8_t effect = kEffectNone,
          uint8_t parameter = 0, uint8_t instrument = 1) {
    return Note{channel, n, octave, instrument, effect, parameter};
}

// A tune whose total length is exactly `bytes`: dense patterns, then a
// description that takes up the rest.
Tune tuneOfLength(size_t bytes) {
    // Starts from the fullest tune and takes lines off the end until the wanted length is within
    // reach of a description.
    Tune t = radtest::denseTune(kPatterns, kLines);
    // The 2 are the terminating 0 and at least one character, so the length computed below is
    // never 0 and cannot wrap round.
    while (writeTune(t).size() + 2 > bytes) {  // room for a description and its 0
        // Takes the pattern in use last to be the one numbered one less than the order count, so
        // orders and patterns must shrink together.
        Pattern& last = *t.patterns[t.orders.size() - 1];
        last.lines.pop_back();
        if (last.lines.empty()) {
            t.patterns[t.orders.size() - 1].reset();
            t.orders.pop_back();
        }
    }
    // The 1 taken off is the terminating 0: with 65000 bytes written and 65536 wanted, 535
    // characters and the 0 make up the 536 missing.
    t.description = Bytes(bytes - writeTune(t).size() - 1, 'x');
    return t;
}

// The tune is made by a function, so it is built when its test runs and not while the table is set
// up. The name becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct Accepted {
    const char* name;
    std::function<Tune()> make;
};

class AcceptedTune : public testing::TestWithParam<Accepted> {};

// Parsing a written tune and writing it again gives the same bytes: the
// parser read every field where the writer put it.
TEST_P(AcceptedTune, ReadsBackWhatWasWritten) {
    const Tune tune = GetParam().make();
    const Bytes bytes = writeTune(tune);
    const TuneInfo info = parseTune(bytes);
    // Bytes are compared, not tunes, since two different tunes can be written alike: a pattern
    // without lines comes back as an absent one.
    EXPECT_EQ(writeTune(info.tune), bytes);
    EXPECT_EQ(info.bytes, bytes.size());
    // Exact equality holds for these doubles because the parser makes the same division of the
    // same numbers.
    EXPECT_EQ(info.tickHz, tune.slowTimer ? 1193182.0 / 65536 : 50.0);
    int used = 0;
    // Counts only patterns with lines, as the others are stored with offset 0, which the parser
    // does not count.
    for (const auto& p : tune.patterns) used += p && !p->lines.empty();
    EXPECT_EQ(info.usedPatterns, used);
}

const Accepted kAccepted[] = {
    {"plain_notes", [] { return oneLine({note(0, 1, 4), note(8, 12, 7)}); }},
    {"slide_up", [] { return oneLine({note(0, 5, 3, kEffectSlideUp, 8)}); }},
    {"slide_down", [] { return oneLine({note(1, 5, 3, kEffectSlideDown, 8)}); }},
    {"tone_slide", [] { return oneLine({note(2, 9, 5, kEffectToneSlide, 20)}); }},
    {"tone_volume", [] { return oneLine({note(3, 0, 0, kEffectToneVolume, 53)}); }},
    {"volume_slide", [] { return oneLine({note(4, 3, 2, kEffectVolumeSlide, 99)}); }},
    {"set_volume", [] { return oneLine({note(5, 3, 2, kEffectSetVolume, 64)}); }},
    {"pattern_break", [] { return oneLine({note(6, 3, 2, kEffectBreak, 63)}); }},
    {"set_speed", [] { return oneLine({note(7, 3, 2, kEffectSetSpeed, 31)}); }},
    {"key_off_and_instrument_31",
     [] {
         // Instrument 31 needs all five bits, so it tests the high bit kept apart in the note
         // byte; the key-off's 0 names no instrument.
         Tune t = oneLine({note(0, kNoteKeyOff, 0, kEffectNone, 0, 0), note(1, 1, 1, 0, 0, 31)});
         t.instruments.push_back(radtest::organ(31));
         return t;
     }},
    {"order_jump",
     [] {
         Tune t = oneLine({note(0, 1, 4)});
         // The last order goes back to order 1, which plays a pattern; a jump may not land on
         // another jump.
         t.orders = {0, 0, kOrderJump | 1};
         return t;
     }},
    {"slow_timer",
     [] {
         Tune t = oneLine({note(0, 1, 4)});
         t.slowTimer = true;
         return t;
     }},
    {"empty_pattern_in_the_orders",
     [] {
         Tune t = oneLine({note(0, 1, 4)});
         t.orders = {0, 5, 0};
         // Present but without lines, and named by an order: the parser must accept an order whose
         // pattern has offset 0.
         t.patterns[5] = Pattern{};
         return t;
     }},
    {"sparse_lines_and_description",
     [] {
         Tune t = oneLine({note(0, 1, 4)});
         t.patterns[0]->lines.push_back(Line{63, {note(3, 2, 2)}});
         // Codes below 20h belong to the text; only a 0 would end it.
         t.description = Bytes{'h', 'i', 1, 5, 'x'};
         return t;
     }},
    {"largest_that_fits", [] { return tuneOfLength(kMaxTuneBytes); }},
};

INSTANTIATE_TEST_SUITE_P(Corners, AcceptedTune, testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the helper itself: if tuneOfLength fell short, the case largest_that_fits would still
// pass without touching the limit.
TEST(AcceptedTune, LargestTuneIsExactlyTheLimit) {
    EXPECT_EQ(writeTune(tuneOfLength(kMaxTuneBytes)).size(), kMaxTuneBytes);
}

// Makes bytes rather than a tune, because some faults, such as a bad signature or a cut, cannot be
// expressed in a Tune.
struct Refused {
    const char* name;
    std::function<Bytes()> make;
    const char* reason;  // a part of what()
};

class RefusedTune : public testing::TestWithParam<Refused> {};

// Only a TuneError counts as a refusal; another exception escapes the catch and fails the test.
TEST_P(RefusedTune, SaysWhereAndWhy) {
    const Bytes bytes = GetParam().make();
    try {
        parseTune(bytes);
        FAIL() << "accepted";
    } catch (const TuneError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
}

Bytes withNote(const Note& n) { return writeTune(oneLine({n})); }

// Takes the tune by value, so the edit works on a copy and the shared kBase stays as it is for the
// other cases.
Bytes edited(Tune t, const std::function<void(Tune&)>& edit) {
    edit(t);
    return writeTune(t);
}

const Tune kBase = oneLine({note(0, 1, 4)});
// Where kBase's 32 pattern offsets are: behind the header, its instrument
// (number and bytes), the list's end, the order count and its one order.
constexpr size_t kBaseOffsetTable = kHeaderBytes + 1 + kInstrumentBytes + 1 + 1 + 1;

// Each case breaks one rule of an otherwise good tune, so that no earlier check answers in its
// place. The reasons include the place where the message gives one.
const Refused kRefused[] = {
    {"no_signature", [] { Bytes b = writeTune(kBase); b[3] = 'x'; return b; }, "not a RAD tune"},
    {"shorter_than_a_header", [] { return Bytes(kSignature, kSignature + 10); }, "not a RAD tune"},
    {"version_2", [] { Bytes b = writeTune(kBase); b[kOffsetVersion] = 0x21; return b; },
     "version 21h (RAD 2), the built-in player plays only version 10h (RAD 1.0); give a player "
     "module of your own that plays it: --module FILE --tune TUNE"},
    {"speed_0", [] { return edited(kBase, [](Tune& t) { t.speed = 0; }); }, "initial speed 0"},
    {"description_never_ends",
     [] {
         Bytes b = writeTune(kBase);
         b[kOffsetFlags] |= kFlagDescription;
         b.resize(kHeaderBytes);  // the description runs to the end of the file
         for (uint8_t c : {'a', 'b'}) b.push_back(c);
         return b;
     },
     "no terminating 0"},
    {"instrument_32",
     [] { return edited(kBase, [](Tune& t) { t.instruments.push_back(radtest::organ(32)); }); },
     "number 32 is not from 1 to 31"},
    {"instrument_twice",
     [] { return edited(kBase, [](Tune& t) { t.instruments.push_back(radtest::organ(1)); }); },
     "instrument 1: defined twice"},
    {"no_orders", [] { return edited(kBase, [](Tune& t) { t.orders.clear(); }); },
     "length 0 is not from 1 to 128"},
    {"129_orders", [] { return edited(kBase, [](Tune& t) { t.orders.assign(129, 0); }); },
     "length 129"},
    {"order_jump_past_the_end",
     [] { return edited(kBase, [](Tune& t) { t.orders = {0, kOrderJump | 2}; }); },
     "order 1: jumps to order 2 of 2"},
    {"order_jump_onto_a_jump",
     [] {
         // Orders 1 and 2 jump to each other, which would go round without playing a line; the
         // check runs upwards, so order 1 is the one named.
         return edited(kBase, [](Tune& t) { t.orders = {0, kOrderJump | 2, kOrderJump | 1}; });
     },
     "order 1: jumps to order 2, itself a jump"},
    {"order_pattern_32", [] { return edited(kBase, [](Tune& t) { t.orders = {0, 32}; }); },
     "order 1: pattern 32 is not below 32"},
    {"pattern_offset_into_the_header",
     [] {
         Bytes b = writeTune(kBase);
         // An offset takes two bytes, so + 2 skips pattern 0's and hits the low byte of pattern
         // 1's. The table starts at byte 33 and patterns at 33 + 64 = 97, so 5 is too low.
         b[kBaseOffsetTable + 2] = 0x05;  // pattern 1's offset := 5
         return b;
     },
     "pattern 1: offset 5 lies outside"},
    {"lines_not_rising",
     [] {
         return edited(kBase, [](Tune& t) { t.patterns[0]->lines.push_back(Line{0, {note(1, 1, 1)}}); });
     },
     "pattern 0 line 0: lines must rise"},
    {"line_64",
     [] { return edited(kBase, [](Tune& t) { t.patterns[0]->lines[0].number = 64; }); },
     "line number 64 is not below 64"},
    {"channel_9", [] { return withNote(note(9, 1, 4)); }, "channel number 9 is not below 9"},
    {"channel_twice_on_a_line",
     [] { return writeTune(oneLine({note(3, 1, 4), note(5, 2, 4), note(3, 5, 4)})); },
     "pattern 0 line 0 channel 4: a second entry on the line"},
    {"note_13", [] { return withNote(note(0, 13, 4)); }, "channel 1: note 13"},
    {"effect_4", [] { return withNote(note(2, 1, 4, 4, 1)); }, "channel 3: effect 4 is not"},
    {"volume_65", [] { return withNote(note(0, 1, 4, kEffectSetVolume, 65)); }, "volume 65 is above 64"},
    {"volume_slide_100", [] { return withNote(note(0, 1, 4, kEffectVolumeSlide, 100)); },
     "volume slide 100 is above 99"},
    {"tone_volume_100", [] { return withNote(note(0, 1, 4, kEffectToneVolume, 100)); },
     "volume slide 100 is above 99"},
    {"break_to_line_64", [] { return withNote(note(0, 1, 4, kEffectBreak, 64)); },
     "break line 64 is above 63"},
    {"speed_effect_0", [] { return withNote(note(0, 1, 4, kEffectSetSpeed, 0)); },
     "speed 0 is not from 1 to 31"},
    {"speed_effect_32", [] { return withNote(note(0, 1, 4, kEffectSetSpeed, 32)); },
     "speed 32 is not from 1 to 31"},
    {"pattern_cut_short",
     [] {
         // The note has an effect so that its parameter is the file's last byte; taking that off
         // makes the read of the parameter fail, inside the entry.
         Bytes b = withNote(note(0, 1, 4, kEffectSetVolume, 10));
         b.pop_back();
         return b;
     },
     "pattern 0 line 0 channel 1: the file ends at byte"},
    {"one_byte_too_long",
     [] { return writeTune(tuneOfLength(kMaxTuneBytes + 1)); },
     "65537 bytes, more than the 65536"},
};

// A tune cut short anywhere is refused, whichever part the cut falls in.
TEST(RefusedTune, EveryCutIsRefused) {
    Tune t = radtest::denseTune(2, 3);
    t.description = Bytes{'a', 1, 'b'};
    const Bytes whole = writeTune(t);
    // Stops one short of the whole length, as the whole tune is valid. The description and several
    // lines put cuts in every kind of part, and the length is printed to show which cut got
    // through.
    for (size_t length = 0; length < whole.size(); ++length)
        EXPECT_THROW(parseTune(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(length))), TuneError)
            << length;
}

INSTANTIATE_TEST_SUITE_P(Rules, RefusedTune, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pv::rad
