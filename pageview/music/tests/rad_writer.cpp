// SPDX-License-Identifier: GPL-2.0-or-later
// rad_writer.cpp -- lays tunes out as .rad files; the inverse of the builder's
// parser, kept apart from it so that a fault in one is not copied into the other.

#include "pageview/music/tests/rad_writer.h"

#include <iterator>
#include <random>


namespace radtest {

using namespace pv::rad;

namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

}  // namespace

std::vector<uint8_t> writeTune(const Tune& tune) {
    std::vector<uint8_t> out(kSignature, kSignature + kSignatureBytes);
    out.push_back(kFormatVersion);
    out.push_back(uint8_t((tune.description ? kFlagDescription : 0) |
                          (tune.slowTimer ? kFlagSlowTimer : 0) | (tune.speed & kSpeedMask)));
    if (tune.description) {
        for (uint8_t c : *tune.description) out.push_back(c);
        out.push_back(0);
    }
    for (const Instrument& ins : tune.instruments) {
        out.push_back(ins.number);
        for (uint8_t b : ins.bytes) out.push_back(b);
    }
    out.push_back(0);
    out.push_back(uint8_t(tune.orders.size()));
    for (uint8_t o : tune.orders) out.push_back(o);
    const size_t table = out.size();
    out.resize(table + 2 * kPatterns, 0);
    for (int p = 0; p < kPatterns; ++p) {
        if (!tune.patterns[p] || tune.patterns[p]->lines.empty()) continue;
        put16(out, table + 2 * size_t(p), uint16_t(out.size()));
        const std::vector<Line>& lines = tune.patterns[p]->lines;
        for (size_t l = 0; l < lines.size(); ++l) {
            out.push_back(uint8_t(lines[l].number | (l + 1 == lines.size() ? kLastLine : 0)));
            const std::vector<Note>& notes = lines[l].notes;
            for (size_t i = 0; i < notes.size(); ++i) {
                const Note& n = notes[i];
                out.push_back(uint8_t(n.channel | (i + 1 == notes.size() ? kLastNote : 0)));
                out.push_back(uint8_t((n.instrument & 0x10 ? kInstrumentHigh : 0) |
                                      (n.octave & kOctaveMask) << kOctaveShift |
                                      (n.note & kNoteMask)));
                out.push_back(uint8_t((n.instrument & 0x0F) << kInstrumentShift |
                                      (n.effect & kEffectMask)));
                if (n.effect != kEffectNone) out.push_back(n.parameter);
            }
        }
    }
    return out;
}

Instrument organ(uint8_t number) {
    Instrument ins;
    ins.number = number;
    ins.bytes[kInsCarrierChar] = 0x21;     // sustained, multiple 1
    ins.bytes[kInsModulatorChar] = 0x21;
    ins.bytes[kInsCarrierLevel] = 0x00;    // loudest
    ins.bytes[kInsModulatorLevel] = 0x10;
    ins.bytes[kInsCarrierAd] = 0xF0;       // fastest attack, no decay
    ins.bytes[kInsModulatorAd] = 0xF0;
    ins.bytes[kInsCarrierSr] = 0x05;
    ins.bytes[kInsModulatorSr] = 0x05;
    ins.bytes[kInsFeedback] = 0x06;
    ins.bytes[kInsCarrierWave] = 0x01;
    ins.bytes[kInsModulatorWave] = 0x00;
    return ins;
}

Instrument additive(uint8_t number) {
    Instrument ins;
    ins.number = number;
    ins.bytes[kInsCarrierChar] = 0x32;     // vibrato, multiple 2
    ins.bytes[kInsModulatorChar] = 0x04;
    ins.bytes[kInsCarrierLevel] = 0x86;    // key scaling 2
    ins.bytes[kInsModulatorLevel] = 0x5A;  // key scaling 1
    ins.bytes[kInsCarrierAd] = 0xE3;
    ins.bytes[kInsModulatorAd] = 0xD2;
    ins.bytes[kInsCarrierSr] = 0x17;
    ins.bytes[kInsModulatorSr] = 0x26;
    ins.bytes[kInsFeedback] = 0x0B;         // feedback 5, both operators heard
    ins.bytes[kInsCarrierWave] = 0x02;
    ins.bytes[kInsModulatorWave] = 0x03;
    return ins;
}

Tune oneLine(const std::vector<Note>& notes, uint8_t speed) {
    Tune t;
    t.speed = speed;
    t.instruments = {organ(1)};
    t.orders = {0};
    Pattern p;
    p.lines.push_back(Line{0, notes});
    t.patterns[0] = p;
    return t;
}

Tune denseTune(int patterns, int lines) {
    Tune t;
    for (uint8_t i = 1; i <= kMaxInstrument; ++i) t.instruments.push_back(organ(i));
    for (int p = 0; p < patterns; ++p) {
        t.orders.push_back(uint8_t(p));
        Pattern pattern;
        for (int l = 0; l < lines; ++l) {
            Line line;
            line.number = uint8_t(l);
            for (uint8_t c = 0; c < kChannels; ++c)
                line.notes.push_back(Note{c, uint8_t(1 + (l + c) % 12), uint8_t(c % 8),
                                          uint8_t(1 + (p + c) % kMaxInstrument),
                                          kEffectVolumeSlide, 1});
            pattern.lines.push_back(line);
        }
        t.patterns[p] = pattern;
    }
    return t;
}

Tune heaviestTune() {
    Tune t;
    t.speed = 1;
    Instrument other = additive(2);
    for (size_t i = 0; i < other.bytes.size(); ++i) other.bytes[i] ^= 0x55;
    other.bytes[kInsFeedback] |= 0x01;
    t.instruments = {additive(1), other};
    t.orders = {0};
    Pattern pattern;
    for (uint8_t l = 0; l < kLines; ++l) {
        Line line{l, {}};
        for (uint8_t c = 0; c < kChannels; ++c)
            line.notes.push_back(Note{c, uint8_t(1 + (l + c) % 12), uint8_t((l / 12 + c) % 8),
                                      uint8_t(1 + (l + c) % 2), kEffectToneVolume, 5});
        pattern.lines.push_back(line);
    }
    t.patterns[0] = pattern;
    return t;
}

Tune breakingTune(uint8_t line, bool ownInstruments) {
    Tune t = heaviestTune();
    t.orders = {0, 1};
    t.patterns[1] = t.patterns[0];
    for (int p = 0; p < 2; ++p) {
        for (Line& l : t.patterns[size_t(p)]->lines) {
            if (ownInstruments) {
                for (Note& n : l.notes) n.instrument = uint8_t(1 + p);
            }
            l.notes.back().effect = kEffectBreak;
            l.notes.back().parameter = line;
        }
    }
    return t;
}

Tune randomTune(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto below = [&](unsigned n) { return uint8_t(rng() % n); };
    Tune t;
    t.speed = uint8_t(1 + below(4));
    for (uint8_t i = 1; i <= 8; ++i) {
        Instrument ins;
        ins.number = i;
        for (uint8_t& b : ins.bytes) b = uint8_t(rng());
        t.instruments.push_back(ins);
    }
    static const uint8_t kEffects[] = {kEffectNone, kEffectSlideUp, kEffectSlideDown, kEffectToneSlide,
                                       kEffectToneVolume, kEffectVolumeSlide, kEffectSetVolume,
                                       kEffectSetSpeed, kEffectNone};
    for (int p = 0; p < 3; ++p) {
        t.orders.push_back(uint8_t(p));
        Pattern pattern;
        for (uint8_t l = 0; l < kLines; ++l) {
            if (below(3) == 0) continue;
            Line line{l, {}};
            for (uint8_t c = 0; c < kChannels; ++c) {
                if (below(2)) continue;
                Note n;
                n.channel = c;
                n.note = below(13);
                n.octave = below(8);
                n.instrument = below(3) ? 0 : uint8_t(1 + below(8));
                n.effect = kEffects[below(std::size(kEffects))];
                n.parameter = n.effect == kEffectSetVolume ? below(65)
                              : n.effect == kEffectSetSpeed ? uint8_t(1 + below(4))
                                                             : below(100);
                line.notes.push_back(n);
            }
            if (!line.notes.empty()) pattern.lines.push_back(line);
        }
        t.patterns[size_t(p)] = pattern;
    }
    return t;
}

}  // namespace radtest
