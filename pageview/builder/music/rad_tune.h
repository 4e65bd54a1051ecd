// rad_tune.h -- Reality AdLib Tracker 1.0 tunes (.rad) as the music module
// plays them: the tune model and the parser that checks a file before a build
// places it behind the module.
// Errors: parseTune throws TuneError (a BuildError) "where: why".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pageview/builder/build_error.h"

namespace pv::rad {

constexpr int CHANNELS = 9;
constexpr int MAX_INSTRUMENT = 31;  // instruments are numbered 1 to 31
constexpr int PATTERNS = 32;
constexpr int LINES = 64;
constexpr int MAX_ORDERS = 128;
constexpr int INSTRUMENT_BYTES = 11;
constexpr uint8_t FORMAT_VERSION = 0x10;  // BCD 1.0
// The module addresses the whole tune from one segment with 16-bit offsets.
constexpr size_t MAX_TUNE_BYTES = 65536;

// The file's layout: the header, the flag bits, and the marks that end
// lines, notes and instrument numbers within the packed patterns.
constexpr char SIGNATURE[] = "RAD by REALiTY!!";
constexpr size_t SIGNATURE_BYTES = 16;
constexpr size_t OFFSET_VERSION = 0x10, OFFSET_FLAGS = 0x11, HEADER_BYTES = 0x12;
constexpr uint8_t FLAG_DESCRIPTION = 0x80, FLAG_SLOW_TIMER = 0x40, SPEED_MASK = 0x1F;
constexpr uint8_t ORDER_JUMP = 0x80;
constexpr uint8_t LAST_LINE = 0x80, LINE_MASK = 0x7F;
constexpr uint8_t LAST_NOTE = 0x80, CHANNEL_MASK = 0x0F;
constexpr uint8_t INSTRUMENT_HIGH = 0x80, OCTAVE_SHIFT = 4, OCTAVE_MASK = 0x07, NOTE_MASK = 0x0F;
constexpr uint8_t INSTRUMENT_SHIFT = 4, EFFECT_MASK = 0x0F;

// Notes 1 to 12 are C# up to the C above; KEY_OFF releases the channel.
constexpr uint8_t NOTE_NONE = 0, NOTE_KEY_OFF = 15;

enum Effect : uint8_t {
    EFFECT_NONE = 0x0,
    EFFECT_SLIDE_UP = 0x1,       // frequency up by the parameter each tick
    EFFECT_SLIDE_DOWN = 0x2,     // frequency down by the parameter each tick
    EFFECT_TONE_SLIDE = 0x3,     // slide toward the line's note; 0 continues
    EFFECT_TONE_VOLUME = 0x5,    // continue the tone slide, volume slide as 0xA
    EFFECT_VOLUME_SLIDE = 0xA,   // 1-49 down, 51-99 up (decimal parameter)
    EFFECT_SET_VOLUME = 0xC,     // 0 to 64
    EFFECT_BREAK = 0xD,          // next order, at line parameter
    EFFECT_SET_SPEED = 0xF,      // ticks per line
};
bool isKnownEffect(uint8_t effect);

// The eleven register bytes of an instrument, in the file's order.
enum InstrumentByte {
    INS_CARRIER_CHAR, INS_MODULATOR_CHAR,      // 20h: AM, VIB, EG, KSR, MULT
    INS_CARRIER_LEVEL, INS_MODULATOR_LEVEL,    // 40h: KSL, total level
    INS_CARRIER_AD, INS_MODULATOR_AD,          // 60h: attack, decay
    INS_CARRIER_SR, INS_MODULATOR_SR,          // 80h: sustain, release
    INS_FEEDBACK,                              // C0h: feedback, connection
    INS_CARRIER_WAVE, INS_MODULATOR_WAVE,      // E0h: waveform
};

struct Instrument {
    uint8_t number = 1;  // 1 to 31
    std::array<uint8_t, INSTRUMENT_BYTES> bytes{};
};

// One channel's entry on a line.
struct Note {
    uint8_t channel = 0;     // 0 to 8
    uint8_t note = NOTE_NONE;
    uint8_t octave = 0;      // 0 to 7
    uint8_t instrument = 0;  // 0 = keep the channel's instrument
    uint8_t effect = EFFECT_NONE;
    uint8_t parameter = 0;   // stored only when effect is not 0
};

struct Line {
    uint8_t number = 0;  // 0 to 63, rising within a pattern
    std::vector<Note> notes;
};

struct Pattern {
    std::vector<Line> lines;  // none: a pattern that holds no note at all
};

struct Tune {
    bool slowTimer = false;  // ticks at the system clock's 18.2 Hz instead of 50 Hz
    uint8_t speed = 6;       // initial ticks per line, 1 to 31
    // Description bytes as stored (codes 01h-1Fh stand for line ends and
    // runs of spaces), without the terminating 0; absent: no description.
    std::optional<std::vector<uint8_t>> description;
    std::vector<Instrument> instruments;
    // Entries 00h-7Fh play that pattern; 80h + n jumps to order n.
    std::vector<uint8_t> orders;
    // Patterns absent here, or without lines, are stored with offset 0 (empty).
    std::array<std::optional<Pattern>, PATTERNS> patterns;
};

class TuneError : public BuildError {
  public:
    using BuildError::BuildError;
};

// What a build needs to know of a well-formed tune.
struct TuneInfo {
    Tune tune;
    size_t bytes = 0;           // the file's length
    double tickHz = 50.0;       // 50, or 18.2 for a slow-timer tune
    int usedPatterns = 0;       // patterns with a non-zero offset
};

// Parses and checks a whole .rad file against every rule the module relies
// on; throws TuneError "where: why" for the first rule broken.
TuneInfo parseTune(const std::vector<uint8_t>& bytes);

}  // namespace pv::rad
