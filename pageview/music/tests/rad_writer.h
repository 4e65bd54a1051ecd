// SPDX-License-Identifier: GPL-2.0-or-later
// rad_writer.h -- writes .rad files for the tests: any Tune, well formed or
// not, byte for byte as the tracker lays it out, and the small tunes the
// tests start from.
// Errors: none; whatever it is given is written (malformed tunes included).
#pragma once

#include <cstdint>
#include <vector>

#include "pageview/builder/music/rad_tune.h"

namespace radtest {

using pv::rad::Tune;

// Header, description, instruments, orders, the 32 pattern offsets, then the
// patterns in number order; a pattern without lines is stored as offset 0.
std::vector<uint8_t> writeTune(const Tune& tune);

// An instrument that sounds at once and holds its level while keyed on.
pv::rad::Instrument organ(uint8_t number);
// One whose two operators are both heard (connection 1), key scaling above
// both levels, every byte unlike organ's.
pv::rad::Instrument additive(uint8_t number);

// One instrument (1), the order list {0}, and pattern 0 holding `notes` on
// line 0 (each Note's channel says where it goes) and nothing else.
Tune oneLine(const std::vector<pv::rad::Note>& notes, uint8_t speed = 6);

// Tune holding patterns numbered 0.. with `lines` full lines each (every
// channel sounds a note with an effect and its parameter), as many patterns
// as `patterns`; the order list plays each once.
Tune denseTune(int patterns, int lines);

// The most the module can be given to do in a tick of a tune the builder
// accepts: speed 1, and on every line of its one pattern all nine channels
// a new note with the other of two instruments that differ in every byte
// (both additive, so that a volume change reaches both operators) and
// effect 5, whose volume slide and tone slide both move every tick.
Tune heaviestTune();

// heaviestTune with a break on every line (channel 9's effect) into the other
// of two copies of its pattern, at `line`; with `ownInstruments` each copy
// plays an instrument of its own, so that every tick loads nine, and every
// tick passes over `line` lines to its break's.
Tune breakingTune(uint8_t line, bool ownInstruments);

// A tune the checker accepts, of three patterns of random lines: random
// notes, instruments (eight, random bytes), effects and parameters, the same
// for the same seed.
Tune randomTune(uint32_t seed);

}  // namespace radtest
