// SPDX-License-Identifier: GPL-2.0-or-later
// page.h -- a page of text cells as the readers deliver it, with what its file
// says about palette, font and blinking, and a custom font's glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pageview/builder/settings/fields.h"

namespace pv {

struct Font {
    int height = 0;               // bytes per glyph, one per scan line
    std::vector<uint8_t> glyphs;  // 256 * height bytes, characters 0 to 255 in order
};

// A page of cells, row after row: cells[2 * (row * width + column)] is the
// character, the byte after it the attribute.  Readers also report what the
// file says about palette, font and blinking; buildImage uses only the cells,
// composeBuild (build_request.h) decides what of the rest a build takes over.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;  // 2 * width * height bytes
    std::optional<Palette> palette;
    std::optional<Font> font;
    bool iceColours = false;            // attribute bit 7 is a bright background
    std::string fontName;               // the font the file asks for by name ("IBM VGA50"), if any
    std::vector<std::string> warnings;  // what the reader had to drop or could not show
    std::vector<std::string> notes;     // what the reader assumed where the file does not say
    std::vector<std::string> details;   // what was read ("SAUCE: width 160"), for -v

    uint8_t& character(int column, int row) { return cells[2 * (size_t(row) * width + column)]; }
    uint8_t& attribute(int column, int row) {
        return cells[2 * (size_t(row) * width + column) + 1];
    }
    // A page of width x height cells, character 0 with attribute 00h.
    static Page blank(int width, int height);
    // This page with empty cells added at the right up to `width` columns
    // (never narrower than it is).
    Page widened(int width) const;
};

}  // namespace pv
