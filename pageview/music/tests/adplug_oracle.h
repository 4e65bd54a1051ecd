// SPDX-License-Identifier: GPL-2.0-or-later
// adplug_oracle.h -- the reference the music module is measured against:
// Debian's libadplug plays a .rad tune with its own player into a recording
// OPL, and the register state after each tick is seen as an OPL2 would hold it.
// Its player leaves some of its state unset until a tune sets it (see
// zeroed_memory.cpp, which every program using the oracle links).
// Errors: throws std::runtime_error when adplug refuses the tune.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace radoracle {

using OplRegisters = std::array<uint8_t, 256>;

// libadplug 2.3.3 plays version-1 tunes through an OPL3 laid out for
// four-operator voices: RAD channel c sounds on OPL3 register array
// CHANNEL_MAP[c].array, channel CHANNEL_MAP[c].channel (0-8 within it), and
// keeps each one's four-operator partner (channel - 3) silent.
struct Opl3Channel {
    int array;
    int channel;
};
extern const std::array<Opl3Channel, 9> CHANNEL_MAP;

// The slot offsets of an OPL channel's modulator; its carrier is 3 above.
extern const std::array<uint8_t, 9> MODULATOR_SLOT;

// Keeps only what an OPL2 has and a tune sets, for comparing states: the
// per-channel registers (operators 20h-95h and E0h-F5h, A0h-C8h) and BDh,
// with the OPL3-only bits cleared (C0h-C8h bits 4-7, the output enables;
// E0h-F5h bit 2, the extra waveforms). Everything else reads 0: the test
// register 01h (the OPL2's waveform enable, which OPL3 mode lacks), the
// timers (02h-04h) and the keyboard split (08h) are no part of a tune.
OplRegisters comparable(const OplRegisters& opl2);

// The OPL2 view of the two OPL3 register arrays: each RAD channel's
// registers are moved from the OPL3 channel that plays it to OPL2 channel c,
// BDh comes from array 0, and the result is comparable().
OplRegisters opl2View(const OplRegisters& array0, const OplRegisters& array1);

struct Playback {
    std::string type;     // adplug's name of the format it recognised
    double tickHz = 0;    // the player's refresh rate
    // The OPL2 view after the player's set-up (index 0) and after each tick.
    std::vector<OplRegisters> states;
    // For each of those, the channels whose key went from on to off at some
    // moment of it (a note that starts again, or a release), which its state
    // alone cannot show.
    std::vector<std::array<bool, 9>> keyedOff;
};

// Plays `tune` (a .rad file's bytes) for `ticks` ticks with adplug's RAD
// player. Throws when adplug does not take it as a version-1 RAD tune.
Playback playWithAdplug(const std::vector<uint8_t>& tune, int ticks);

}  // namespace radoracle
