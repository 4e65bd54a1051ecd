// SPDX-License-Identifier: GPL-2.0-or-later
// image_limits.cpp -- every limit of an image beyond the ranges of single
// fields (settings/field_limits.cpp), with the checks that name what breaks
// them.
#include "pageview/builder/image/image_limits.h"

#include <algorithm>

#include "pageview/builder/image/build_input.h"

namespace pv {

namespace {

// Positions and their limits, checked against the page by checkPositions.
constexpr Field kPageBounded[] = {Field::maxRow, Field::firstColumn, Field::firstRow, Field::panX,
                                  Field::panY};

// A field listed here is passed over by checkFixedRanges, so one added to the list goes unchecked
// unless checkPositions tests it.
bool pageBounded(Field field) {
    return std::find(std::begin(kPageBounded), std::end(kPageBounded), field) !=
           std::end(kPageBounded);
}

// Builds the subject of a refusal, the part before the colon: "panX" and 8 give "panX 8".
std::string named(const std::string& name, long value) {
    return name + " " + std::to_string(value);
}

}  // namespace

// Evenness is tested before the range, so width 511 is refused as odd, not as too wide. The height
// has to be known positive before the product below, where a negative one would turn into a huge
// size_t.
void checkPage(const Page& page) {
    if (page.width % 2 != 0) refuse(named("pageWidth", page.width), "must be even");
    checkRange("pageWidth", page.width, kMinPageWidth, kMaxPageWidth);
    if (page.height < 1) refuse(named("page height", page.height), "must be at least 1 row");
    // Two bytes a cell: 80 x 25 cells need 4000 bytes.
    if (page.cells.size() != 2 * size_t(page.width) * size_t(page.height)) {
        refuse("page cells", std::to_string(page.cells.size()) + " bytes for " +
                                 std::to_string(page.width) + " x " + std::to_string(page.height) +
                                 " cells");
    }
}

void checkFixedRanges(const Settings& settings) {
    for (Field field : allFields()) {
        const std::string name(fieldInfo(field).name);
        // A field the layout fills is judged only by whether the settings chose it; its value gets
        // no range check here.
        if (isLaidOut(field)) {
            if (settings.chosen(field)) {
                refuse(name, "set by the builder from the page and the layout");
            }
            continue;
        }
        if (pageBounded(field)) continue;
        const Range range = fixedRange(field);
        // A field of several values is checked value by value, so that the refusal can name the
        // one at issue, as "palette[47] 64".
        for (size_t i = 0; i < fieldInfo(field).count; ++i) {
            checkRange(valueName(field, i), settings.get(field, i), range);
        }
    }
}

// An option or a tune needs its part, but not the reverse: a module without OPT_MUSIC or a font
// without OPT_CUSTOM_FONT passes. The font's height and length are checked even when its option is
// clear.
void checkParts(const BuildInput& input) {
    const int options = input.settings.get(Field::options);
    if ((options & OPT_MUSIC) && input.musicModule.empty()) {
        refuse("OPT_MUSIC", "set without a music module");
    }
    if (!input.tune.empty() && input.musicModule.empty()) {
        refuse("tune", "given without a music module");
    }
    if ((options & OPT_CUSTOM_FONT) && !input.font) refuse("OPT_CUSTOM_FONT", "set without a font");
    if (input.font) {
        checkRange("font glyph height", input.font->height, 1, kMaxGlyphHeight);
        // One byte for each scan line of a glyph: at height 16 the font takes 256 x 16 = 4096
        // bytes.
        const size_t want = size_t(kGlyphs) * size_t(input.font->height);
        if (input.font->glyphs.size() != want) {
            refuse("font", std::to_string(input.font->glyphs.size()) + " bytes, must be 256 x " +
                               std::to_string(input.font->height) + " = " + std::to_string(want));
        }
    }
}

// The limit itself passes: 510 x 64 = 32640 cells are accepted, 510 x 65 = 33150 refused.
void checkCells(int width, int rows) {
    const long cells = long(width) * rows;
    if (cells > kMaxCells) {
        refuse("page " + std::to_string(width) + " x " + std::to_string(rows),
               std::to_string(cells) + " cells, at most " + std::to_string(kMaxCells));
    }
}

void checkPageSize(long width, long rows) {
    checkRange("page width", width, 1, kMaxPageWidth);
    // An odd width gains a column and a narrow page is widened: 81 counts as 82, 40 as 80.
    const long shown = std::max(width + width % 2, long(kMinPageWidth));
    // Dividing keeps a huge row count out of the comparison's arithmetic. At 80 columns 32768 / 80
    // gives 409, so 409 rows pass and 410 (32800 cells) do not.
    if (rows > kMaxCells / shown) {
        refuse("page " + std::to_string(shown) + " x " + std::to_string(rows),
               std::to_string(shown * rows) + " cells, at most " + std::to_string(kMaxCells));
    }
}

bool pageSizeFits(long width, long rows) {
    // The maximum keeps the divisor at 80 or more even for a width of 0 or less, so the quotient
    // can be used whatever the width.
    const long shown = std::max(width + width % 2, long(kMinPageWidth));
    return width >= 1 && width <= kMaxPageWidth && rows <= kMaxCells / shown;
}

void checkPageSize(const std::string& format, long width, long rows) {
    if (width < 1 || rows < 1) {
        refuse(format, "a page of " + std::to_string(width) + " x " + std::to_string(rows));
    }
    // The two-argument check words its own refusal; caught here, that text goes behind the
    // format's name.
    try {
        checkPageSize(width, rows);
    } catch (const BuildError& e) {
        refuse(format, e.what());
    }
}

int checkPositions(const Settings& settings, int width, int lastRow, int cellHeight) {
    int maxRow = lastRow;
    // A chosen maxRow replaces the page's own for the checks below. With lastRow 13 and maxRow 5
    // chosen, firstRow 6 is refused.
    if (settings.chosen(Field::maxRow)) {
        checkRange("maxRow", settings.get(Field::maxRow), 0, lastRow);
        maxRow = settings.get(Field::maxRow);
    }
    // Needs a page of at least 80 columns, which checkPage ensures; a 160-column page gives 80.
    const int maxColumn = width - kScreenColumns;
    const int firstColumn = settings.get(Field::firstColumn);
    const int firstRow = settings.get(Field::firstRow);
    const int panX = settings.get(Field::panX);
    const int panY = settings.get(Field::panY);
    checkRange("firstColumn", firstColumn, 0, maxColumn);
    checkRange("firstRow", firstRow, 0, maxRow);
    checkRange("panX", panX, fixedRange(Field::panX));
    checkRange("panY", panY, 0, cellHeight - 1);
    // At the last column the screen already ends at the page's right edge, so there is no further
    // column to pan into. An 80-column page has maxColumn 0 and therefore takes no panX but 0.
    if (firstColumn == maxColumn && panX != 0) {
        refuse(named("panX", panX), "must be 0 at the last column (firstColumn " +
                                        std::to_string(firstColumn) + " = maxColumn)");
    }
    // Compared with the maxRow in force, so a chosen maxRow forbids panY at its row even when the
    // page goes on below.
    if (firstRow == maxRow && panY != 0) {
        refuse(named("panY", panY),
               "must be 0 at the last row (firstRow " + std::to_string(firstRow) + " = maxRow)");
    }
    return maxRow;
}

void checkPageData(bool compressed, size_t cells, size_t charStreamLength,
                   size_t attrStreamLength) {
    // The stream lengths do not matter for a raw page. Its 32767 cells make 65534 bytes; one cell
    // more would make 65536, which no 16-bit count holds.
    if (!compressed) {
        if (cells > size_t(kMaxRawCells)) {
            refuse("raw page of " + std::to_string(cells) + " cells",
                   "at most " + std::to_string(kMaxRawCells));
        }
        return;
    }
    checkRange("charStreamLength", long(charStreamLength), 1, long(kMaxStreamLength));
    checkRange("attrStreamLength", long(attrStreamLength), 1, long(kMaxStreamLength));
    // Each stream may pass alone while the two together do not: 65534 + 387 = 65921 bytes is
    // refused, exactly 65536 accepted.
    const size_t both = charStreamLength + attrStreamLength;
    if (both > kSegmentBytes) {
        refuse("streams of " + std::to_string(both) + " bytes",
               "must lie within the 65536 bytes from the page paragraph");
    }
}

void checkImageLength(size_t imageLength, size_t stackBytes) {
    // With a 512-byte stack the longest image is 65536 - 512 = 65024 bytes.
    if (imageLength + stackBytes > kSegmentBytes) {
        refuse("image of " + std::to_string(imageLength) + " bytes",
               "at most " + std::to_string(kSegmentBytes - stackBytes) + ", so that its " +
                   std::to_string(stackBytes) + "-byte stack fits in its segment");
    }
}

}  // namespace pv
