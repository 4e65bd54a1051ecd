// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a text screen off a screenshot: each character cell's pixels are
// matched against the glyphs of the font on screen, giving the character and
// its two colours. Used to check prompts and messages DOSBox shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/dosbox/dosbox_harness.h"

namespace dosbox {

// 256 glyphs of `height` bytes each, one byte a scan line, bit 7 leftmost.
struct Font {
    int height = 16;
    std::vector<uint8_t> glyphs;

    uint8_t row(int ch, int line) const { return glyphs[static_cast<size_t>(ch) * height + line]; }
};

// DOSBox's own ROM 8x16 font, as INT 10h 1130h hands it to programs; read
// once per process by running FONTDUMP.COM headless.
const Font& dosboxRomFont();

// The folder holding the harness's own small DOS programs (FONTDUMP.COM,
// KEYEXIT.COM, OPENRW.COM, ...), from the build.
std::string harnessProgramDir();

struct Cell {
    int ch = -1;      // the character code, -1 when no glyph matches
    uint32_t fg = 0;  // 0xRRGGBB; equal to bg for a blank cell
    uint32_t bg = 0;
    bool cursor = false;  // read past the text cursor's scan lines
};

// The grid of cells of a screenshot whose top-left cell starts at pixel
// (x0, y0), cells `cellWidth` (8 or 9; a ninth column is ignored) by
// font.height pixels. Cells that do not fit in the picture are left out.
std::vector<std::vector<Cell>> readCells(const Image& image, const Font& font, int cellWidth,
                                         int x0 = 0, int y0 = 0);

// The cells as text lines: unmatched cells as '?', trailing blanks kept so
// that columns line up; a cell with one colour reads as a space.
std::vector<std::string> readText(const Image& image, const Font& font);

// Cell width of a standard text screen from the picture's width (720: 9, 640: 8).
int cellWidthOf(const Image& image);

// A text line without its trailing blanks.
std::string trimmed(const std::string& line);

// Whether one of `lines`, trailing blanks aside, is exactly `text`.
bool hasLine(const std::vector<std::string>& lines, const std::string& text);

// The lines one after another, each ending in a newline: for failure reports.
std::string joined(const std::vector<std::string>& lines);

// Reads the session's screen as text until `accept` holds for it or `seconds`
// pass; true when it held. Only screenshots of DOSBox's own text mode (720
// dots wide) are read, so a program's graphics or 8-dot screen in between
// never passes for text. `last` gets the last text read, empty when no text
// screen was seen.
bool waitForText(const Session& session, double seconds,
                 const std::function<bool(const std::vector<std::string>&)>& accept,
                 std::vector<std::string>* last);

}  // namespace dosbox
