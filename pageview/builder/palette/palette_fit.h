// SPDX-License-Identifier: GPL-2.0-or-later
// palette_fit.h -- chooses the 16 DAC colours that show a picture drawn in
// more colours best, weighted by how many cells show each colour, and maps
// every colour to its entry.  A picture of 16 or fewer colours comes out exact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pageview/builder/settings/fields.h"

namespace pv {

struct ColourCount {
    uint8_t red = 0, green = 0, blue = 0;  // 8 bits each
    uint64_t count = 0;                    // how many cells show it
};

struct PaletteFit {
    Palette palette{};             // 16 colours, 6-bit DAC values; unused entries black
    std::vector<uint8_t> mapping;  // for each colour given, in order, its entry 0-15
    int distinct = 0;              // distinct colours given, at the DAC's 6 bits
    int used = 0;                  // entries the mapping uses
    bool exact = false;            // every colour given is shown as it is, at 6 bits
    double meanError = 0;          // count-weighted mean distance to its entry, 8-bit units
    double maxError = 0;           // the largest distance of a colour to its entry
};

// Colours with a count of 0 are mapped but do not pull the palette.
// Deterministic: the same colours in the same order give the same fit.
PaletteFit fitPalette(const std::vector<ColourCount>& colours);

// "40 colours fitted to 16: mean error 3.1, largest 12.4" or
// "9 colours, shown exactly".
std::string describeFit(const PaletteFit& fit);

// 8 bits to the DAC's 6, rounded, and back.
inline uint8_t toDac(uint8_t value) {
    return uint8_t((value * 63 + 127) / 255);
}
inline uint8_t fromDac(uint8_t value) {
    return uint8_t((value * 255 + 31) / 63);
}

}  // namespace pv
