// SPDX-License-Identifier: GPL-2.0-or-later
// image_limits.h -- the limits an image must respect for the viewer to show
// it, in one place with the ranges of the settings' values
// (settings/field_limits.h), and the checks that refuse whatever breaks one.
// The viewer tests none of them; buildImage makes every check before it
// writes.
// Errors: throw BuildError naming the value and the limit it breaks
// ("fadeCounter 65: must be from 1 to 64").
#pragma once

#include <cstddef>
#include <string>

#include "pageview/builder/build_error.h"
#include "pageview/builder/page.h"
#include "pageview/builder/settings/field_limits.h"
#include "pageview/builder/settings/settings.h"

namespace pv {

struct BuildInput;

constexpr int kScreenColumns = 80;     // the viewer subtracts them from pageWidth
constexpr int kScreenScanLines = 400;  // rows shown = 400 / cell height
constexpr int kStandardCellHeight = 16;
constexpr int kMinPageWidth = 80;
constexpr int kMaxPageWidth = 510;   // pageWidth / 2 goes to an 8-bit register
constexpr int kMaxCells = 32768;     // 64 KB of video memory, two bytes a cell
constexpr int kMaxRawCells = 32767;  // a raw page's byte length is a 16-bit count
constexpr int kDosBoxCells = 16384;  // what DOSBox 0.74 shows of a page
constexpr size_t kMaxStreamLength = 0xFFFF;
constexpr size_t kSegmentBytes = 65536;  // the page data, and the image with its stack
constexpr int kMaxGlyphHeight = 32;
constexpr int kGlyphs = 256;

// The checks of buildImage, in its order.
void checkPage(const Page& page);
// Every value of a field whose limit does not depend on the page; refuses a
// field the layout fills that the settings chose.
void checkFixedRanges(const Settings& settings);
// OPT_MUSIC, OPT_CUSTOM_FONT, the tune and the font against what was given.
void checkParts(const BuildInput& input);
void checkCells(int width, int rows);
// A page size a reader has been told or has reached, checked before it
// allocates the cells: at most kMaxPageWidth columns, and at most kMaxCells
// cells at the width it is shown at (even, at least kMinPageWidth).
void checkPageSize(long width, long rows);
// Whether checkPageSize(width, rows) accepts the size: a reader that meets
// a page too large goes on counting its rows without storing them, so that
// its refusal can give the size the page really has.
bool pageSizeFits(long width, long rows);
// The same for a reader that names its format in the refusal ("iCE Draw:
// page 80 x 820: ..."); a page of no cells is refused too.
void checkPageSize(const std::string& format, long width, long rows);
// The positions against a page of `width` cells whose last first visible row
// is `lastRow`, shown in cells `cellHeight` scan lines high.  Returns the
// maxRow to store: the chosen one, else lastRow.
int checkPositions(const Settings& settings, int width, int lastRow, int cellHeight);
// The page data's form and lengths; `cells` of the page, after padding.
void checkPageData(bool compressed, size_t cells, size_t charStreamLength, size_t attrStreamLength);
void checkImageLength(size_t imageLength, size_t stackBytes);

}  // namespace pv
