// SPDX-License-Identifier: GPL-2.0-or-later
// rad_writer.cpp -- lays tunes out as .rad files; the inverse of the builder's
// parser, kept apart from it so that a fault in one is not copied into the other.

#include "pageview/music/tests/rad_writer.h"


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

}  // namespace radtest
