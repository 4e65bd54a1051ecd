// SPDX-License-Identifier: GPL-2.0-or-later
// Bitmap fonts for the VGA model: PSF1 and PSF2 console fonts (optionally
// gzip-compressed) and the ROM's 8x16 font: the IBM VGA ROM's shapes in code
// page 437 order, from Debian console-data's def2_8x16 (built into the
// simulator from the build machine, rom_font.h) and five glyphs of the ROM's
// own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A font 8 dots wide: glyph c, row r is glyphs[c * height + r], bit 7 leftmost.
struct Font {
    int height = 0;  // bytes (scan lines) per glyph
    int count = 0;   // number of glyphs
    std::vector<uint8_t> glyphs;
};

// Errors: these return false and leave a one-line reason in `error`.
// Parses a PSF1 or PSF2 font from its (uncompressed or gzip-compressed) bytes.
// Fonts wider than 8 dots are refused; the Unicode table is ignored.
bool parsePsf(const std::vector<uint8_t>& data, Font& font, std::string& error);
bool loadPsfFile(const std::string& path, Font& font, std::string& error);

// The ROM 8x16 font, 256 glyphs, made once. Throws std::runtime_error when
// the font built in is no 256-glyph 8x16 font (a build from another file).
const Font& romFont8x16();

}  // namespace sim
