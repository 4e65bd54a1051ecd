// SPDX-License-Identifier: GPL-2.0-or-later
// Finds which part of a page of cells a screenshot of a scrolled text screen
// shows: the first column (and, where asked, the dot inside it) and the first
// scan line of the page on screen, and the RGB colour each attribute colour
// was shown in. Colours are matched by a
// consistent mapping rather than fixed values, so shots taken during a fade
// are located as well as shots of the final palette.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/dosbox/dosbox_harness.h"
#include "tests/dosbox/screen_text.h"

namespace dosbox {

// A page as video memory holds it, and how the display draws it.
struct PageModel {
    int width = 80;  // cells per row (the display's row length)
    int rows = 25;
    std::vector<uint8_t> cells;  // character, attribute, row after row
    Font font;                   // glyphs on screen; font.height is the cell height
    bool blink = true;           // attribute bit 7 blinks; otherwise 16 backgrounds

    // The attribute colour (0-15) of page pixel (x, y), or -1 where the
    // picture may show either colour (the foreground of a blinking cell).
    int colourAt(int x, int y) const;
};

struct ViewMatch {
    int column = 0;    // first page column on screen
    int panX = 0;      // dots of that column left of the screen's edge (0-7)
    int scanLine = 0;  // first page scan line on screen: cell height x row + row offset
    // The 0xRRGGBB each attribute colour was shown in; -1 when not on screen.
    std::array<int64_t, 16> colours{};

    int dot() const { return column * 8 + panX; }  // the page dot at the left edge
    int row(const PageModel& page) const { return scanLine / page.font.height; }
    int rowOffset(const PageModel& page) const { return scanLine % page.font.height; }
};

struct Located {
    std::optional<ViewMatch> match;  // the first position that fits
    bool unique = false;             // no other position in the range fits
};

// Tries every column 0..maxColumn and scan line 0..maxScanLine. A position
// fits when every pixel of the 640-dot-wide screenshot that shows page
// memory agrees with the page under one mapping of attribute colours to RGB
// (pixels below the page's last row are not compared).
Located locateView(const Image& image, const PageModel& page, int maxColumn, int maxScanLine);

// The positions one search tries: columns and scan lines, both ends included;
// with everyDot also each of the eight dots inside a column (a display that
// pans by single pixels), the page's columns past its right edge then not
// compared.
struct ViewRange {
    int firstColumn = 0;
    int lastColumn = 0;
    int firstScanLine = 0;
    int lastScanLine = 0;
    bool everyDot = false;
};

// The same search over `range` only, e.g. a single position to ask whether
// the screenshot could show the page from there.
Located locateView(const Image& image, const PageModel& page, const ViewRange& range);

// Whether a shown colour is that of a 6-bit DAC entry. DOSBox widens a
// component by shifting it left by two and then draws into a surface whose
// depth it picks (16 bits a pixel under Xvfb: 5 bits of red and blue), so a
// shown component may lie up to 8 below the exact value v x 255 / 63.
// DOSBox-X repeats the top bits in the low ones (v x 4 + v / 16), which lies
// up to 1 above it.
bool showsDac(uint32_t rgb, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace dosbox
