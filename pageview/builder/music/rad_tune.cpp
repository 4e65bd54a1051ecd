// SPDX-License-Identifier: GPL-2.0-or-later
// rad_tune.cpp -- parses Reality AdLib Tracker 1.0 tunes, checking every rule
// the music module takes for granted while it plays.

#include "pageview/builder/music/rad_tune.h"

#include <cstring>

namespace pv::rad {
namespace {

constexpr uint8_t kLastNoteKnown = 12;
constexpr uint8_t kMaxVolume = 64, kMaxSlide = 99;
// The system timer's input clock and its largest divisor: 1193182 / 65536 is about 18.2 interrupts
// a second, the rate of a slow-timer tune.
constexpr double kPitHz = 1193182.0, kSlowTimerDivisor = 65536.0;

// Shows the low eight bits as two digits, so 21h gives "21h". The braces around the two characters
// matter: in parentheses std::string would take them as a count and a fill character.
std::string hex2(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(v >> 4) & 15], digits[v & 15]} + "h";
}

// Reads the file front to back; every read past the end is a TuneError that
// names the part being read.
class Reader {
  public:
    // Keeps a reference, not a copy, so the bytes must outlive the reader.
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t at() const { return at_; }
    // Takes any position unchecked; one past the end shows only as the TuneError of the next
    // byte().
    void seek(size_t at) { at_ = at; }
    uint8_t byte(const std::string& what) {
        if (at_ >= bytes_.size())
            throw TuneError(what + ": the file ends at byte " + std::to_string(bytes_.size()));
        return bytes_[at_++];
    }
    // Low byte first: 34h 12h gives 1234h. The low byte is read in a statement of its own because
    // two calls of byte() within one expression could run in either order.
    uint16_t word(const std::string& what) {
        const uint8_t low = byte(what);
        return uint16_t(low | byte(what) << 8);
    }

  private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// Expects the parameter to be read already. The slides 1, 2 and 3 take any parameter; the other
// effects have a range that is checked here.
void checkEffect(const Note& n, const std::string& where) {
    if (!isKnownEffect(n.effect))
        throw TuneError(where + ": effect " + "0123456789ABCDEF"[n.effect & kEffectMask] +
                        " is not one of RAD 1.0's (1, 2, 3, 5, A, C, D, F)");
    const auto over = [&](unsigned limit, const char* what) {
        if (n.parameter > limit)
            throw TuneError(where + ": " + what + " " + std::to_string(n.parameter) +
                            " is above " + std::to_string(limit));
    };
    switch (n.effect) {
    case kEffectSetVolume: over(kMaxVolume, "volume"); break;
    case kEffectVolumeSlide:
    case kEffectToneVolume: over(kMaxSlide, "volume slide"); break;
    case kEffectBreak: over(kLines - 1, "break line"); break;
    case kEffectSetSpeed:
        // A speed is ticks per line, so 0 is refused just as parseTune refuses it in the header;
        // kSpeedMask doubles as the upper limit, 31.
        if (n.parameter == 0 || n.parameter > kSpeedMask)
            throw TuneError(where + ": speed " + std::to_string(n.parameter) +
                            " is not from 1 to 31");
        break;
    default: break;
    }
}

// Reads from where the reader stands, so the caller seeks first; the number serves only the
// messages. The marks in the data end both loops, so a pattern read here has at least one line and
// each line at least one entry.
Pattern readPattern(Reader& in, int number) {
    Pattern p;
    const std::string name = "pattern " + std::to_string(number);
    int previous = -1;
    for (;;) {
        const uint8_t lineByte = in.byte(name);
        Line line;
        line.number = lineByte & kLineMask;
        const std::string lineName = name + " line " + std::to_string(line.number);
        if (line.number >= kLines)
            throw TuneError(name + ": line number " + std::to_string(line.number) +
                            " is not below 64");
        // An equal number is refused as well as a lower one. With numbers below 64 this also ends
        // the loop after 64 lines at most, whatever the data holds.
        if (int(line.number) <= previous)
            throw TuneError(lineName + ": lines must rise (after line " +
                            std::to_string(previous) + ")");
        previous = line.number;
        // One bit a channel, cleared for each line: after channels 0 and 3 it is 1001 in binary,
        // and another entry for channel 3 finds its bit set.
        unsigned channelsSeen = 0;
        for (;;) {
            const uint8_t channelByte = in.byte(lineName);
            Note n;
            n.channel = channelByte & kChannelMask;
            const std::string where = lineName + " channel " + std::to_string(n.channel + 1);
            if (n.channel >= kChannels)
                throw TuneError(lineName + ": channel number " + std::to_string(n.channel) +
                                " is not below 9");
            // The tracker's line has one cell a channel; more would make one
            // tick of the tune as long as the file allows.
            if (channelsSeen >> n.channel & 1)
                throw TuneError(where + ": a second entry on the line (a line holds one a channel)");
            channelsSeen |= 1u << n.channel;
            const uint8_t noteByte = in.byte(where);
            const uint8_t effectByte = in.byte(where);
            // The two bytes pack four fields. For 94h FCh the note is 4, the octave 1, the
            // instrument 10h + Fh = 31 and the effect Ch; bit 7 of the first byte is the
            // instrument's fifth bit.
            n.note = noteByte & kNoteMask;
            n.octave = (noteByte >> kOctaveShift) & kOctaveMask;
            n.instrument = uint8_t((noteByte & kInstrumentHigh ? 0x10 : 0) | effectByte >> kInstrumentShift);
            n.effect = effectByte & kEffectMask;
            if (n.note > kLastNoteKnown && n.note != kNoteKeyOff)
                throw TuneError(where + ": note " + std::to_string(n.note) +
                                " is neither 1 to 12 nor 15 (key off)");
            // The parameter byte is in the file only when there is an effect. Reading one
            // regardless would swallow the next entry's channel byte and put the rest of the
            // pattern out of step.
            if (n.effect != kEffectNone) n.parameter = in.byte(where);
            checkEffect(n, where);
            line.notes.push_back(n);
            if (channelByte & kLastNote) break;
        }
        p.lines.push_back(std::move(line));
        if (lineByte & kLastLine) break;
    }
    if (in.at() > kMaxTuneBytes)
        throw TuneError(name + ": ends at byte " + std::to_string(in.at()) +
                        ", beyond the 65536 bytes the module addresses");
    return p;
}

}  // namespace

bool isKnownEffect(uint8_t effect) {
    switch (effect) {
    case kEffectNone: case kEffectSlideUp: case kEffectSlideDown: case kEffectToneSlide:
    case kEffectToneVolume: case kEffectVolumeSlide: case kEffectSetVolume:
    case kEffectBreak: case kEffectSetSpeed:
        return true;
    default:
        return false;
    }
}

// Walks the file in its stored order: header, description, instruments, orders, pattern offsets,
// then the patterns wherever their offsets point. The first rule broken throws, so a caller never
// gets a partly filled TuneInfo.
TuneInfo parseTune(const std::vector<uint8_t>& bytes) {
    TuneInfo info;
    Tune& t = info.tune;
    info.bytes = bytes.size();
    if (bytes.size() > kMaxTuneBytes)
        throw TuneError("tune: " + std::to_string(bytes.size()) +
                        " bytes, more than the 65536 the module addresses");
    // The length is tested first: it keeps the comparison, and the reads of the version and flag
    // bytes below, inside the file.
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kSignature, kSignatureBytes) != 0)
        throw TuneError("header: no \"RAD by REALiTY!!\" signature: not a RAD tune");
    if (bytes[kOffsetVersion] != kFormatVersion)
        throw TuneError("header: version " + hex2(bytes[kOffsetVersion]) +
                        (bytes[kOffsetVersion] == kFormatVersion2 ? " (RAD 2)" : "") +
                        ", the built-in player plays only version 10h (RAD 1.0); give a "
                        "player module of your own that plays it: --module FILE --tune TUNE");
    // One byte holds two flags and the speed: C6h means a description, the slow timer and 6 ticks
    // a line.
    const uint8_t flags = bytes[kOffsetFlags];
    t.slowTimer = flags & kFlagSlowTimer;
    t.speed = flags & kSpeedMask;
    if (t.speed == 0) throw TuneError("header: initial speed 0 (ticks per line must be 1 to 31)");
    info.tickHz = t.slowTimer ? kPitHz / kSlowTimerDivisor : 50.0;
    Reader in(bytes);
    in.seek(kHeaderBytes);
    if (flags & kFlagDescription) {
        std::vector<uint8_t> text;
        // A 0 straight away leaves a description that is present but empty, which differs from
        // none at all.
        for (uint8_t c; (c = in.byte("description: no terminating 0;")) != 0;) text.push_back(c);
        t.description = std::move(text);
    }
    bool defined[kMaxInstrument + 1] = {};
    // Number 0 ends the list, so a tune may have no instruments, and entry 0 of the defined table
    // stays unused.
    for (uint8_t number; (number = in.byte("instruments")) != 0;) {
        if (number > kMaxInstrument)
            throw TuneError("instruments: number " + std::to_string(number) +
                            " is not from 1 to 31");
        if (defined[number])
            throw TuneError("instrument " + std::to_string(number) + ": defined twice");
        defined[number] = true;
        Instrument ins;
        ins.number = number;
        for (uint8_t& b : ins.bytes) b = in.byte("instrument " + std::to_string(number));
        t.instruments.push_back(ins);
    }
    const uint8_t orderCount = in.byte("order list");
    if (orderCount == 0 || orderCount > kMaxOrders)
        throw TuneError("order list: length " + std::to_string(orderCount) +
                        " is not from 1 to 128");
    // All orders are read before any is checked, because a jump may name an order further on.
    for (int i = 0; i < orderCount; ++i) t.orders.push_back(in.byte("order list"));
    uint16_t offsets[kPatterns];
    for (uint16_t& o : offsets) o = in.word("pattern offsets");
    // The offset table has all 32 entries whether used or not, so what follows its 64 bytes is the
    // lowest place a pattern can start.
    const size_t patternsStart = in.at();
    for (int i = 0; i < orderCount; ++i) {
        const uint8_t o = t.orders[i];
        const std::string where = "order " + std::to_string(i);
        if (o & kOrderJump) {
            const int target = o & ~kOrderJump;
            if (target >= orderCount)
                throw TuneError(where + ": jumps to order " + std::to_string(target) +
                                " of " + std::to_string(orderCount));
            // A jump onto a jump could go round for ever without a line played.
            if (t.orders[target] & kOrderJump)
                throw TuneError(where + ": jumps to order " + std::to_string(target) +
                                ", itself a jump");
        } else if (o >= kPatterns) {
            throw TuneError(where + ": pattern " + std::to_string(o) + " is not below 32");
        }
    }
    for (int p = 0; p < kPatterns; ++p) {
        // Offset 0 means an empty pattern; it stays absent here, and an order may still name it.
        if (offsets[p] == 0) continue;
        if (offsets[p] < patternsStart || offsets[p] >= bytes.size())
            throw TuneError("pattern " + std::to_string(p) + ": offset " +
                            std::to_string(offsets[p]) + " lies outside the pattern data (" +
                            std::to_string(patternsStart) + " to " +
                            std::to_string(bytes.size()) + ")");
        // Offsets need not rise and two may be equal; the seek makes each pattern's reading
        // independent of the one before.
        in.seek(offsets[p]);
        t.patterns[p] = readPattern(in, p);
        ++info.usedPatterns;
    }
    return info;
}

}  // namespace pv::rad
