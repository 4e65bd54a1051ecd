// SPDX-License-Identifier: GPL-2.0-or-later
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

constexpr int kChannels = 9;
constexpr int kMaxInstrument = 31;  // instruments are numbered 1 to 31
constexpr int kPatterns = 32;
constexpr int kLines = 64;
constexpr int kMaxOrders = 128;
constexpr int kInstrumentBytes = 11;
constexpr uint8_t kFormatVersion = 0x10;  // BCD 1.0
constexpr uint8_t kFormatVersion2 = 0x21;  // RAD 2.1's, which the module does not play
// The module addresses the whole tune from one segment with 16-bit offsets.
constexpr size_t kMaxTuneBytes = 65536;

// The file's layout: the header, the flag bits, and the marks that end
// lines, notes and instrument numbers within the packed patterns.
constexpr char kSignature[] = "RAD by REALiTY!!";
constexpr size_t kSignatureBytes = 16;
constexpr size_t kOffsetVersion = 0x10, kOffsetFlags = 0x11, kHeaderBytes = 0x12;
constexpr uint8_t kFlagDescription = 0x80, kFlagSlowTimer = 0x40, kSpeedMask = 0x1F;
constexpr uint8_t kOrderJump = 0x80;
constexpr uint8_t kLastLine = 0x80, kLineMask = 0x7F;
constexpr uint8_t kLastNote = 0x80, kChannelMask = 0x0F;
constexpr uint8_t kInstrumentHigh = 0x80, kOctaveShift = 4, kOctaveMask = 0x07, kNoteMask = 0x0F;
constexpr uint8_t kInstrumentShift = 4, kEffectMask = 0x0F;

// Notes 1 to 12 are C# up to the C above; kNoteKeyOff releases the channel.
constexpr uint8_t kNoteNone = 0, kNoteKeyOff = 15;

enum Effect : uint8_t {
    kEffectNone = 0x0,
    kEffectSlideUp = 0x1,      // frequency up by the parameter each tick
    kEffectSlideDown = 0x2,    // frequency down by the parameter each tick
    kEffectToneSlide = 0x3,    // slide toward the line's note; 0 continues
    kEffectToneVolume = 0x5,   // continue the tone slide, volume slide as 0xA
    kEffectVolumeSlide = 0xA,  // 1-49 down, 51-99 up (decimal parameter)
    kEffectSetVolume = 0xC,    // 0 to 64
    kEffectBreak = 0xD,        // next order, at line parameter
    kEffectSetSpeed = 0xF,     // ticks per line
};
bool isKnownEffect(uint8_t effect);

// The eleven register bytes of an instrument, in the file's order.
enum InstrumentByte {
    kInsCarrierChar, kInsModulatorChar,    // 20h: AM, VIB, EG, KSR, MULT
    kInsCarrierLevel, kInsModulatorLevel,  // 40h: KSL, total level
    kInsCarrierAd, kInsModulatorAd,        // 60h: attack, decay
    kInsCarrierSr, kInsModulatorSr,        // 80h: sustain, release
    kInsFeedback,                          // C0h: feedback, connection
    kInsCarrierWave, kInsModulatorWave,    // E0h: waveform
};

struct Instrument {
    uint8_t number = 1;  // 1 to 31
    std::array<uint8_t, kInstrumentBytes> bytes{};
};

// One channel's entry on a line.
struct Note {
    uint8_t channel = 0;     // 0 to 8
    uint8_t note = kNoteNone;
    uint8_t octave = 0;      // 0 to 7
    uint8_t instrument = 0;  // 0 = keep the channel's instrument
    uint8_t effect = kEffectNone;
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
    std::array<std::optional<Pattern>, kPatterns> patterns;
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
