// SPDX-License-Identifier: GPL-2.0-or-later
// default_tune.cpp -- the default page's tune, note by note: two patterns of
// four bars (Am, F, C, G), played twice, then round again from the start.

#include "pageview/music/tests/default_tune.h"

#include <cstdio>

namespace radtest {

using namespace pv::rad;

namespace {

enum : uint8_t { BASS_CHANNEL = 0, PAD_CHANNEL = 1, LEAD_CHANNEL = 4 };
enum : uint8_t { PAD = 1, BASS = 2, LEAD = 3 };
constexpr int BAR_LINES = 16;
constexpr uint8_t PAD_VOLUME = 36, LEAD_VOLUME = 58;

// Notes by name within an octave, as the tracker counts them (C# first).
enum : uint8_t { Cs = 1, D, Ds, E, F, Fs, G, Gs, A, As, B, C };

struct Pitch {
    uint8_t note, octave;
};

Instrument instrument(uint8_t number, std::array<uint8_t, kInstrumentBytes> bytes) {
    Instrument ins;
    ins.number = number;
    ins.bytes = bytes;
    return ins;
}

Note play(uint8_t channel, Pitch p, uint8_t ins, uint8_t effect = kEffectNone,
          uint8_t parameter = 0) {
    return Note{channel, p.note, p.octave, ins, effect, parameter};
}

// One pattern: each bar's chord as bass and three pads, and the lead's notes
// (line within the pattern, pitch, effect, parameter).
struct LeadNote {
    int line;
    Pitch pitch;
    uint8_t effect, parameter;
};

Pattern pattern(const std::vector<std::array<Pitch, 4>>& bars, const std::vector<LeadNote>& lead,
                int breakAt) {
    std::vector<Line> lines(kLines);
    for (int l = 0; l < kLines; ++l) lines[size_t(l)].number = uint8_t(l);
    for (size_t bar = 0; bar < bars.size(); ++bar) {
        const int first = int(bar) * BAR_LINES;
        const std::array<Pitch, 4>& chord = bars[bar];
        for (int beat = 0; beat < BAR_LINES; beat += 4) {
            // The bass on every beat, an octave jump on the off-beats.
            Pitch bass = chord[0];
            if (beat % 8) bass.octave++;
            lines[size_t(first + beat)].notes.push_back(play(BASS_CHANNEL, bass, BASS));
        }
        for (uint8_t v = 0; v < 3; ++v) {
            lines[size_t(first)].notes.push_back(
                play(uint8_t(PAD_CHANNEL + v), chord[v + 1], PAD, kEffectSetVolume, PAD_VOLUME));
        }
        // The pads fade through the bar's second half.
        lines[size_t(first + BAR_LINES / 2)].notes.push_back(
            Note{PAD_CHANNEL, kNoteNone, 0, 0, kEffectVolumeSlide, 2});
    }
    for (const LeadNote& n : lead) {
        // An effect alone goes on with the note and instrument the lead has.
        const uint8_t ins = n.pitch.note == kNoteNone ? 0 : LEAD;
        lines[size_t(n.line)].notes.push_back(play(LEAD_CHANNEL, n.pitch, ins, n.effect, n.parameter));
    }
    if (breakAt >= 0) lines[size_t(breakAt)].notes.push_back(Note{8, kNoteNone, 0, 0, kEffectBreak, 0});
    Pattern p;
    for (Line& line : lines) {
        if (!line.notes.empty()) p.lines.push_back(line);
    }
    return p;
}

}  // namespace

Tune defaultTune() {
    Tune t;
    t.speed = 6;
    const std::string text = "PAGEVIEW default tune";
    t.description = std::vector<uint8_t>(text.begin(), text.end());
    t.instruments = {
        // A soft organ for the pads.
        instrument(PAD, {0x21, 0x21, 0x00, 0x18, 0xA2, 0xF2, 0x24, 0x25, 0x06, 0x00, 0x00}),
        // A plucked bass: fast attack, decaying.
        instrument(BASS, {0x01, 0x01, 0x00, 0x14, 0xF5, 0xF4, 0x36, 0x35, 0x0A, 0x00, 0x00}),
        // A flute-like lead, sustained while keyed.
        instrument(LEAD, {0x21, 0x22, 0x00, 0x23, 0x92, 0xA4, 0x14, 0x15, 0x04, 0x00, 0x01}),
    };
    const std::array<Pitch, 4> am{{{A, 2}, {A, 4}, {C, 4}, {E, 5}}};
    const std::array<Pitch, 4> f{{{F, 2}, {F, 4}, {A, 4}, {C, 5}}};
    const std::array<Pitch, 4> c{{{C, 2}, {G, 4}, {C, 5}, {E, 5}}};
    const std::array<Pitch, 4> g{{{G, 2}, {G, 4}, {B, 4}, {D, 5}}};
    t.patterns[0] = pattern({am, f, c, g},
                            {{0, {E, 5}, kEffectSetVolume, LEAD_VOLUME},
                             {6, {A, 5}, kEffectNone, 0},
                             {12, {G, 5}, kEffectNone, 0},
                             {16, {F, 5}, kEffectNone, 0},
                             {24, {A, 5}, kEffectToneSlide, 8},
                             {32, {G, 5}, kEffectNone, 0},
                             {40, {E, 5}, kEffectSlideDown, 1},
                             {48, {D, 5}, kEffectNone, 0},
                             {56, {B, 4}, kEffectSlideUp, 1},
                             {62, {kNoteKeyOff, 0}, kEffectNone, 0}},
                            -1);
    // The second time round the lead climbs, and the last bar is cut short.
    t.patterns[1] = pattern({am, f, c, g},
                            {{0, {C, 5}, kEffectNone, 0},
                             {8, {E, 5}, kEffectToneSlide, 6},
                             {12, {kNoteNone, 0}, kEffectToneVolume, 3},
                             {16, {A, 5}, kEffectNone, 0},
                             {24, {C, 6}, kEffectToneSlide, 12},
                             {32, {B, 5}, kEffectNone, 0},
                             {40, {G, 5}, kEffectVolumeSlide, 53},
                             {48, {D, 5}, kEffectSetSpeed, 5},
                             {56, {kNoteKeyOff, 0}, kEffectSetSpeed, 6}},
                            60);
    t.orders = {0, 1, 0, 1, kOrderJump | 0};
    return t;
}

}  // namespace radtest
