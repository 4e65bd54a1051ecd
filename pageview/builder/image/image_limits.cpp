// image_limits.cpp -- the limit of every stored value and every other limit of an
// image, with the checks that name what breaks them.
#include "pageview/builder/image/image_limits.h"

#include <algorithm>

#include "pageview/builder/image/build_input.h"

namespace pv {

namespace {

// Fields with a limit of their own; the others hold what their bits or their
// width allow, or are bounded by the page (kPageBounded).
struct FieldLimit {
    Field field;
    Range range;
    bool checkedWhenRead;
};
constexpr FieldLimit kFieldLimits[] = {
    // The fade factor is 64 - fadeCounter and the fade-in ends when the counter
    // reaches 0: a stored 0 would leave the page black until Escape.
    {Field::fadeCounter, {1, 64}, false},
    // The viewer sets its run bits itself: a stored RUN_QUIT ends the frame loop
    // before the page shows, a stored RUN_MUSIC far-calls a module that is not there.
    {Field::runState, {0, 0}, false},
    // 6-bit DAC values; refused as they are read, so that a settings file
    // names the line of a bad colour.
    {Field::palette, {0, 63}, true},
    // The frame loop lowers a released key's speed only while it stays below 128.
    {Field::speeds, {0, 128}, false},
    {Field::maxSpeed, {0, 128}, false},
    {Field::speedShift, {0, 7}, false},  // a speed has 8 bits
    {Field::panX, {0, 7}, false},        // pixel offsets inside a column of 8 dots
};

// Positions and their limits, checked against the page by checkPositions.
constexpr Field kPageBounded[] = {Field::maxRow, Field::firstColumn, Field::firstRow, Field::panX,
                                  Field::panY};

const FieldLimit* limitOf(Field field) {
    for (const FieldLimit& limit : kFieldLimits) {
        if (limit.field == field) return &limit;
    }
    return nullptr;
}

bool pageBounded(Field field) {
    return std::find(std::begin(kPageBounded), std::end(kPageBounded), field) !=
           std::end(kPageBounded);
}

std::string named(const std::string& name, long value) {
    return name + " " + std::to_string(value);
}

}  // namespace

Range fixedRange(Field field) {
    if (const FieldLimit* limit = limitOf(field)) return limit->range;
    if (const uint8_t bits = bitsOf(field)) return {0, bits};
    return {0, (1L << fieldInfo(field).width) - 1};
}

bool checkedWhenRead(Field field) {
    const FieldLimit* limit = limitOf(field);
    return limit && limit->checkedWhenRead;
}

void checkRange(const std::string& name, long value, long low, long high) {
    if (value < low || value > high) {
        refuse(named(name, value),
               "must be from " + std::to_string(low) + " to " + std::to_string(high));
    }
}

void checkRange(const std::string& name, long value, const Range& range) {
    checkRange(name, value, range.low, range.high);
}

void checkPage(const Page& page) {
    if (page.width % 2 != 0) refuse(named("pageWidth", page.width), "must be even");
    checkRange("pageWidth", page.width, kMinPageWidth, kMaxPageWidth);
    if (page.height < 1) refuse(named("page height", page.height), "must be at least 1 row");
    if (page.cells.size() != 2 * size_t(page.width) * size_t(page.height)) {
        refuse("page cells", std::to_string(page.cells.size()) + " bytes for " +
                                 std::to_string(page.width) + " x " + std::to_string(page.height) +
                                 " cells");
    }
}

void checkFixedRanges(const Settings& settings) {
    for (Field field : allFields()) {
        const std::string name(fieldInfo(field).name);
        if (isLaidOut(field)) {
            if (settings.chosen(field)) {
                refuse(name, "set by the builder from the page and the layout");
            }
            continue;
        }
        if (pageBounded(field)) continue;
        const Range range = fixedRange(field);
        for (size_t i = 0; i < fieldInfo(field).count; ++i) {
            checkRange(valueName(field, i), settings.get(field, i), range);
        }
    }
}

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
        const size_t want = size_t(kGlyphs) * size_t(input.font->height);
        if (input.font->glyphs.size() != want) {
            refuse("font", std::to_string(input.font->glyphs.size()) + " bytes, must be 256 x " +
                               std::to_string(input.font->height) + " = " + std::to_string(want));
        }
    }
}

void checkCells(int width, int rows) {
    const long cells = long(width) * rows;
    if (cells > kMaxCells) {
        refuse("page " + std::to_string(width) + " x " + std::to_string(rows),
               std::to_string(cells) + " cells, at most " + std::to_string(kMaxCells));
    }
}

void checkPageSize(long width, long rows) {
    checkRange("page width", width, 1, kMaxPageWidth);
    const long shown = std::max(width + width % 2, long(kMinPageWidth));
    if (rows > kMaxCells / shown) {
        refuse("page " + std::to_string(shown) + " x " + std::to_string(rows),
               std::to_string(shown * rows) + " cells, at most " + std::to_string(kMaxCells));
    }
}

void checkPageSize(const std::string& format, long width, long rows) {
    if (width < 1 || rows < 1) {
        refuse(format, "a page of " + std::to_string(width) + " x " + std::to_string(rows));
    }
    try {
        checkPageSize(width, rows);
    } catch (const BuildError& e) {
        refuse(format, e.what());
    }
}

int checkPositions(const Settings& settings, int width, int lastRow, int cellHeight) {
    int maxRow = lastRow;
    if (settings.chosen(Field::maxRow)) {
        checkRange("maxRow", settings.get(Field::maxRow), 0, lastRow);
        maxRow = settings.get(Field::maxRow);
    }
    const int maxColumn = width - kScreenColumns;
    const int firstColumn = settings.get(Field::firstColumn);
    const int firstRow = settings.get(Field::firstRow);
    const int panX = settings.get(Field::panX);
    const int panY = settings.get(Field::panY);
    checkRange("firstColumn", firstColumn, 0, maxColumn);
    checkRange("firstRow", firstRow, 0, maxRow);
    checkRange("panX", panX, fixedRange(Field::panX));
    checkRange("panY", panY, 0, cellHeight - 1);
    if (firstColumn == maxColumn && panX != 0) {
        refuse(named("panX", panX), "must be 0 at the last column (firstColumn " +
                                        std::to_string(firstColumn) + " = maxColumn)");
    }
    if (firstRow == maxRow && panY != 0) {
        refuse(named("panY", panY),
               "must be 0 at the last row (firstRow " + std::to_string(firstRow) + " = maxRow)");
    }
    return maxRow;
}

void checkPageData(bool compressed, size_t cells, size_t charStreamLength,
                   size_t attrStreamLength) {
    if (!compressed) {
        if (cells > size_t(kMaxRawCells)) {
            refuse("raw page of " + std::to_string(cells) + " cells",
                   "at most " + std::to_string(kMaxRawCells));
        }
        return;
    }
    checkRange("charStreamLength", long(charStreamLength), 1, long(kMaxStreamLength));
    checkRange("attrStreamLength", long(attrStreamLength), 1, long(kMaxStreamLength));
    const size_t both = charStreamLength + attrStreamLength;
    if (both > kSegmentBytes) {
        refuse("streams of " + std::to_string(both) + " bytes",
               "must lie within the 65536 bytes from the page paragraph");
    }
}

void checkImageLength(size_t imageLength, size_t stackBytes) {
    if (imageLength + stackBytes > kSegmentBytes) {
        refuse("image of " + std::to_string(imageLength) + " bytes",
               "at most " + std::to_string(kSegmentBytes - stackBytes) + ", so that its " +
                   std::to_string(stackBytes) + "-byte stack fits in its segment");
    }
}

}  // namespace pv
