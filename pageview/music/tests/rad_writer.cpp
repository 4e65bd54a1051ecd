// rad_writer.cpp -- lays tunes out as .rad files; the inverse of the builder's
// parser, kept apart from it so that a fault in one is not copied into the other.

#include "rad_writer.h"


namespace radtest {

using namespace pv::rad;

namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

}  // namespace

std::vector<uint8_t> writeTune(const Tune& tune) {
    std::vector<uint8_t> out(SIGNATURE, SIGNATURE + SIGNATURE_BYTES);
    out.push_back(FORMAT_VERSION);
    out.push_back(uint8_t((tune.description ? FLAG_DESCRIPTION : 0) |
                          (tune.slowTimer ? FLAG_SLOW_TIMER : 0) | (tune.speed & SPEED_MASK)));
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
    out.resize(table + 2 * PATTERNS, 0);
    for (int p = 0; p < PATTERNS; ++p) {
        if (!tune.patterns[p] || tune.patterns[p]->lines.empty()) continue;
        put16(out, table + 2 * size_t(p), uint16_t(out.size()));
        const std::vector<Line>& lines = tune.patterns[p]->lines;
        for (size_t l = 0; l < lines.size(); ++l) {
            out.push_back(uint8_t(lines[l].number | (l + 1 == lines.size() ? LAST_LINE : 0)));
            const std::vector<Note>& notes = lines[l].notes;
            for (size_t i = 0; i < notes.size(); ++i) {
                const Note& n = notes[i];
                out.push_back(uint8_t(n.channel | (i + 1 == notes.size() ? LAST_NOTE : 0)));
                out.push_back(uint8_t((n.instrument & 0x10 ? INSTRUMENT_HIGH : 0) |
                                      (n.octave & OCTAVE_MASK) << OCTAVE_SHIFT |
                                      (n.note & NOTE_MASK)));
                out.push_back(uint8_t((n.instrument & 0x0F) << INSTRUMENT_SHIFT |
                                      (n.effect & EFFECT_MASK)));
                if (n.effect != EFFECT_NONE) out.push_back(n.parameter);
            }
        }
    }
    return out;
}

Instrument organ(uint8_t number) {
    Instrument ins;
    ins.number = number;
    ins.bytes[INS_CARRIER_CHAR] = 0x21;     // sustained, multiple 1
    ins.bytes[INS_MODULATOR_CHAR] = 0x21;
    ins.bytes[INS_CARRIER_LEVEL] = 0x00;    // loudest
    ins.bytes[INS_MODULATOR_LEVEL] = 0x10;
    ins.bytes[INS_CARRIER_AD] = 0xF0;       // fastest attack, no decay
    ins.bytes[INS_MODULATOR_AD] = 0xF0;
    ins.bytes[INS_CARRIER_SR] = 0x05;
    ins.bytes[INS_MODULATOR_SR] = 0x05;
    ins.bytes[INS_FEEDBACK] = 0x06;
    ins.bytes[INS_CARRIER_WAVE] = 0x01;
    ins.bytes[INS_MODULATOR_WAVE] = 0x00;
    return ins;
}

Instrument additive(uint8_t number) {
    Instrument ins;
    ins.number = number;
    ins.bytes[INS_CARRIER_CHAR] = 0x32;     // vibrato, multiple 2
    ins.bytes[INS_MODULATOR_CHAR] = 0x04;
    ins.bytes[INS_CARRIER_LEVEL] = 0x86;    // key scaling 2
    ins.bytes[INS_MODULATOR_LEVEL] = 0x5A;  // key scaling 1
    ins.bytes[INS_CARRIER_AD] = 0xE3;
    ins.bytes[INS_MODULATOR_AD] = 0xD2;
    ins.bytes[INS_CARRIER_SR] = 0x17;
    ins.bytes[INS_MODULATOR_SR] = 0x26;
    ins.bytes[INS_FEEDBACK] = 0x0B;         // feedback 5, both operators heard
    ins.bytes[INS_CARRIER_WAVE] = 0x02;
    ins.bytes[INS_MODULATOR_WAVE] = 0x03;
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
    for (uint8_t i = 1; i <= MAX_INSTRUMENT; ++i) t.instruments.push_back(organ(i));
    for (int p = 0; p < patterns; ++p) {
        t.orders.push_back(uint8_t(p));
        Pattern pattern;
        for (int l = 0; l < lines; ++l) {
            Line line;
            line.number = uint8_t(l);
            for (uint8_t c = 0; c < CHANNELS; ++c)
                line.notes.push_back(Note{c, uint8_t(1 + (l + c) % 12), uint8_t(c % 8),
                                          uint8_t(1 + (p + c) % MAX_INSTRUMENT),
                                          EFFECT_VOLUME_SLIDE, 1});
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
    other.bytes[INS_FEEDBACK] |= 0x01;
    t.instruments = {additive(1), other};
    t.orders = {0};
    Pattern pattern;
    for (uint8_t l = 0; l < LINES; ++l) {
        Line line{l, {}};
        for (uint8_t c = 0; c < CHANNELS; ++c)
            line.notes.push_back(Note{c, uint8_t(1 + (l + c) % 12), uint8_t((l / 12 + c) % 8),
                                      uint8_t(1 + (l + c) % 2), EFFECT_TONE_VOLUME, 5});
        pattern.lines.push_back(line);
    }
    t.patterns[0] = pattern;
    return t;
}

}  // namespace radtest
