// image.cpp -- the image builder: encodes the page, checks every limit the
// viewer relies on, lays out code, module, tune, font and page on paragraph
// boundaries and writes the MZ header with its relocation table.
#include "image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "viewer_code.h"
#include "viewer_layout.h"

namespace pv {

const Palette kDefaultPalette = {
    0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63,
};

namespace {

constexpr size_t kParagraph = 16;
constexpr size_t kPage512 = 512;
constexpr size_t kRelocationTableOffset = 0x40;
constexpr uint16_t kMinExtraParagraphs = 0x20;
constexpr size_t kStackBytes = kMinExtraParagraphs * kParagraph;
constexpr size_t kSegmentBytes = 65536;
constexpr uint8_t kRunMarker = 0xFF;
constexpr int kMaxRunCount = 255;
constexpr int kPanXLimit = 8;  // pixel offsets 0-7 inside a column of 8 dots

[[noreturn]] void refuse(const std::string& what, const std::string& why) {
    throw BuildError(what + ": " + why);
}

std::string named(const std::string& name, long value) {
    return name + " " + std::to_string(value);
}

void checkRange(const std::string& name, long value, long low, long high) {
    if (value < low || value > high) {
        refuse(named(name, value),
               "must be from " + std::to_string(low) + " to " + std::to_string(high));
    }
}

size_t paragraphsFor(size_t bytes) {
    return (bytes + kParagraph - 1) / kParagraph;
}

void putWord(std::vector<uint8_t>& bytes, size_t offset, unsigned value) {
    bytes[offset] = uint8_t(value & 0xFF);
    bytes[offset + 1] = uint8_t((value >> 8) & 0xFF);
}

unsigned getWord(const std::vector<uint8_t>& bytes, size_t offset) {
    return bytes[offset] | (unsigned(bytes[offset + 1]) << 8);
}

long parseNumber(const std::string& name, const std::string& text) {
    std::string t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    size_t start = 0;
    while (start < t.size() && std::isspace(static_cast<unsigned char>(t[start]))) ++start;
    t = t.substr(start);
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t = t.substr(2);
    } else if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) {
        base = 16;
        t.pop_back();
    }
    if (t.empty() || t.size() > 9) refuse(name + " '" + text + "'", "not a number");
    long value = 0;
    for (char c : t) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        } else {
            refuse(name + " '" + text + "'", "not a number");
        }
        value = value * base + digit;
    }
    return value;
}

std::vector<long> parseList(const std::string& name, const std::string& text, size_t count) {
    std::vector<long> values;
    std::string item;
    auto flush = [&] {
        if (!item.empty()) values.push_back(parseNumber(name, item));
        item.clear();
    };
    for (char c : text) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            flush();
        } else {
            item += c;
        }
    }
    flush();
    if (values.size() != count) {
        refuse(name + " '" + text + "'",
               "needs " + std::to_string(count) + " numbers, has " + std::to_string(values.size()));
    }
    return values;
}

struct BitName {
    const char* name;
    uint8_t bit;
};
constexpr BitName kOptionNames[] = {
    {"OPT_COMPRESSED", OPT_COMPRESSED},   {"OPT_MUSIC", OPT_MUSIC},
    {"OPT_NO_BLINK", OPT_NO_BLINK},       {"OPT_MANUAL", OPT_MANUAL},
    {"OPT_CUSTOM_FONT", OPT_CUSTOM_FONT},
};

// options as a number or as bit names joined by '|' or '+'.
long parseOptions(const std::string& text) {
    if (text.find("OPT_") == std::string::npos) return parseNumber("options", text);
    long value = 0;
    std::string item;
    auto flush = [&] {
        if (item.empty()) return;
        bool known = false;
        for (const auto& option : kOptionNames) {
            if (item == option.name) {
                value |= option.bit;
                known = true;
            }
        }
        if (!known) value |= parseNumber("options", item);
        item.clear();
    };
    for (char c : text) {
        if (c == '|' || c == '+' || std::isspace(static_cast<unsigned char>(c))) {
            flush();
        } else {
            item += c;
        }
    }
    flush();
    return value;
}

}  // namespace

Page Page::blank(int width, int height) {
    Page page;
    page.width = width;
    page.height = height;
    page.cells.assign(2 * size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
    return page;
}

Page Page::widened(int newWidth) const {
    if (newWidth <= width) return *this;
    Page wide = *this;
    wide.width = newWidth;
    wide.cells.assign(2 * size_t(newWidth) * size_t(std::max(height, 0)), 0);
    for (int row = 0; row < height; ++row) {
        std::copy(cells.begin() + long(2 * size_t(row) * size_t(width)),
                  cells.begin() + long(2 * size_t(row + 1) * size_t(width)),
                  wide.cells.begin() + long(2 * size_t(row) * size_t(newWidth)));
    }
    return wide;
}

const std::vector<std::string>& settingNames() {
    static const std::vector<std::string> names = {
        "keyState", "runState", "fadeCounter", "cellHeight", "palette",    "maxRow", "firstColumn",
        "firstRow", "options",  "speeds",      "maxSpeed",   "speedShift", "panX",   "panY",
    };
    return names;
}

void setSetting(Settings& s, const std::string& name, const std::string& value) {
    if (name == "keyState") {
        s.keyState = int(parseNumber(name, value));
    } else if (name == "runState") {
        s.runState = int(parseNumber(name, value));
    } else if (name == "fadeCounter") {
        s.fadeCounter = int(parseNumber(name, value));
    } else if (name == "cellHeight") {
        s.cellHeight = int(parseNumber(name, value));
    } else if (name == "palette") {
        auto values = parseList(name, value, s.palette.size());
        for (size_t i = 0; i < values.size(); ++i) {
            checkRange("palette[" + std::to_string(i) + "]", values[i], 0, 63);
            s.palette[i] = uint8_t(values[i]);
        }
    } else if (name == "maxRow") {
        if (value == "auto") {
            s.maxRow.reset();
        } else {
            s.maxRow = int(parseNumber(name, value));
        }
    } else if (name == "firstColumn") {
        s.firstColumn = int(parseNumber(name, value));
    } else if (name == "firstRow") {
        s.firstRow = int(parseNumber(name, value));
    } else if (name == "options") {
        s.options = int(parseOptions(value));
    } else if (name == "speeds") {
        auto values = parseList(name, value, s.speeds.size());
        for (size_t i = 0; i < values.size(); ++i) s.speeds[i] = int(values[i]);
    } else if (name == "maxSpeed") {
        s.maxSpeed = int(parseNumber(name, value));
    } else if (name == "speedShift") {
        s.speedShift = int(parseNumber(name, value));
    } else if (name == "panX") {
        s.panX = int(parseNumber(name, value));
    } else if (name == "panY") {
        s.panY = int(parseNumber(name, value));
    } else if (name == "pageSegment" || name == "pageWidth" || name == "charStreamLength" ||
               name == "attrStreamLength" || name == "musicSegment" || name == "fontSegment") {
        refuse(name, "set by the builder from the page and the layout");
    } else {
        refuse(name, "no such setting");
    }
}

std::vector<uint8_t> encodeStream(const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> out;
    out.reserve(count);
    size_t i = 0;
    while (i < count) {
        const uint8_t value = bytes[i];
        size_t repeat = 1;
        while (i + repeat < count && bytes[i + repeat] == value) ++repeat;
        i += repeat;
        if (repeat < 3 && value != kRunMarker) {
            out.insert(out.end(), repeat, value);
            continue;
        }
        while (repeat > 0) {
            const size_t n = std::min<size_t>(repeat, kMaxRunCount);
            out.push_back(kRunMarker);
            out.push_back(value);
            out.push_back(uint8_t(n));
            repeat -= n;
        }
    }
    return out;
}

DecodeStats decodePage(const uint8_t* pageData, size_t size, bool compressed,
                       uint16_t charStreamLength, uint16_t attrStreamLength, uint8_t* destination) {
    DecodeStats stats;
    const size_t available = std::min(size, kSegmentBytes);
    if (!compressed) {
        size_t cells = charStreamLength / 2;
        if (2 * cells > available) {
            cells = available / 2;
            stats.stoppedAtBound = true;
        }
        std::memcpy(destination, pageData, 2 * cells);
        stats.charBytesRead = 2 * cells;
        stats.charsWritten = cells;
        return stats;
    }
    size_t source = 0;
    auto pass = [&](uint16_t length, size_t position, size_t& bytesRead, size_t& written) {
        const size_t begin = source;
        if (length == 0) {
            stats.stoppedAtBound = true;
            return;
        }
        size_t left = length;
        while (true) {
            if (source >= available) {
                stats.stoppedAtBound = true;
                break;
            }
            const uint8_t b = pageData[source];
            if (b != kRunMarker) {
                ++source;
                if (position >= kDestinationBytes) {
                    stats.stoppedAtBound = true;
                    break;
                }
                destination[position] = b;
                position += 2;
                ++written;
            } else {
                if (left < 2) {
                    // The run would reach past its stream: the marker is
                    // read, the rest is not.
                    ++source;
                    stats.stoppedAtBound = true;
                    break;
                }
                if (source + 3 > available) {
                    stats.stoppedAtBound = true;
                    break;
                }
                const uint8_t value = pageData[source + 1];
                const size_t n = pageData[source + 2] == 0 ? 256 : pageData[source + 2];
                source += 3;
                left -= 2;
                bool cut = false;
                for (size_t k = 0; k < n; ++k) {
                    if (position >= kDestinationBytes) {
                        cut = true;
                        break;
                    }
                    destination[position] = value;
                    position += 2;
                    ++written;
                }
                if (cut) {
                    stats.stoppedAtBound = true;
                    break;
                }
                if (left == 0) break;
            }
            --left;
            if (left == 0) break;
        }
        bytesRead = source - begin;
    };
    pass(charStreamLength, 0, stats.charBytesRead, stats.charsWritten);
    pass(attrStreamLength, 1, stats.attrBytesRead, stats.attrsWritten);
    return stats;
}

Image buildImage(const BuildInput& input) {
    namespace L = layout;
    const Page& page = input.page;
    const Settings& s = input.settings;
    ImageInfo info;

    if (kViewerCodeSize != L::pageData || L::pageData % kParagraph != 0) {
        refuse("viewer code", "its length " + std::to_string(kViewerCodeSize) +
                                  " does not end at the page data paragraph");
    }

    // The page.
    if (page.width % 2 != 0) refuse(named("pageWidth", page.width), "must be even");
    checkRange("pageWidth", page.width, kMinPageWidth, kMaxPageWidth);
    if (page.height < 1) refuse(named("page height", page.height), "must be at least 1 row");
    if (page.cells.size() != 2 * size_t(page.width) * size_t(page.height)) {
        refuse("page cells", std::to_string(page.cells.size()) + " bytes for " +
                                 std::to_string(page.width) + " x " + std::to_string(page.height) +
                                 " cells");
    }

    // Byte-sized fields and their bits.
    checkRange("keyState", s.keyState, 0, 0x0F);
    checkRange("runState", s.runState, 0, RUN_QUIT | RUN_MUSIC);
    checkRange("options", s.options, 0, 0x1F);
    checkRange("fadeCounter", s.fadeCounter, 0, kMaxFadeCounter);
    checkRange("cellHeight", s.cellHeight, 0, 255);
    for (size_t i = 0; i < s.palette.size(); ++i) {
        checkRange("palette[" + std::to_string(i) + "]", s.palette[i], 0, 63);
    }
    static const char* const kSpeedNames[] = {"speeds[0] (left)", "speeds[1] (right)",
                                              "speeds[2] (up)", "speeds[3] (down)"};
    for (size_t i = 0; i < s.speeds.size(); ++i) {
        checkRange(kSpeedNames[i], s.speeds[i], 0, kMaxSpeed);
    }
    checkRange("maxSpeed", s.maxSpeed, 0, kMaxSpeed);
    checkRange("speedShift", s.speedShift, 0, kMaxSpeedShift);

    // Music and font.
    const bool music = (s.options & OPT_MUSIC) != 0;
    const bool customFont = (s.options & OPT_CUSTOM_FONT) != 0;
    if (music && input.musicModule.empty()) refuse("OPT_MUSIC", "set without a music module");
    if (!input.tune.empty() && input.musicModule.empty()) {
        refuse("tune", "given without a music module");
    }
    if (customFont && !input.font) refuse("OPT_CUSTOM_FONT", "set without a font");
    int cellHeight = s.cellHeight;
    if (input.font) {
        checkRange("font glyph height", input.font->height, 1, kMaxGlyphHeight);
        const size_t want = size_t(kGlyphs) * size_t(input.font->height);
        if (input.font->glyphs.size() != want) {
            refuse("font", std::to_string(input.font->glyphs.size()) + " bytes, must be 256 x " +
                               std::to_string(input.font->height) + " = " + std::to_string(want));
        }
        cellHeight = input.font->height;
    }
    const int shownHeight = customFont ? input.font->height : kStandardCellHeight;
    info.rowsShown = kScreenScanLines / shownHeight;

    // Rows: pad a short page to the screen; maxRow from the rows shown.
    info.pageRows = std::max(page.height, info.rowsShown);
    const long cells = long(page.width) * info.pageRows;
    if (cells > kMaxCells) {
        refuse("page " + std::to_string(page.width) + " x " + std::to_string(info.pageRows),
               std::to_string(cells) + " cells, at most " + std::to_string(kMaxCells));
    }
    const int computedMaxRow = info.pageRows - info.rowsShown;
    info.maxRow = computedMaxRow;
    if (s.maxRow) {
        checkRange("maxRow", *s.maxRow, 0, computedMaxRow);
        info.maxRow = *s.maxRow;
    }
    const int maxColumn = page.width - kScreenColumns;
    checkRange("firstColumn", s.firstColumn, 0, maxColumn);
    checkRange("firstRow", s.firstRow, 0, info.maxRow);
    checkRange("panX", s.panX, 0, kPanXLimit - 1);
    checkRange("panY", s.panY, 0, shownHeight - 1);
    if (s.firstColumn == maxColumn && s.panX != 0) {
        refuse(named("panX", s.panX), "must be 0 at the last column (firstColumn " +
                                          std::to_string(s.firstColumn) + " = maxColumn)");
    }
    if (s.firstRow == info.maxRow && s.panY != 0) {
        refuse(named("panY", s.panY),
               "must be 0 at the last row (firstRow " + std::to_string(s.firstRow) + " = maxRow)");
    }

    // Cells of the padded page, then its two forms.
    std::vector<uint8_t> padded = page.cells;
    padded.resize(2 * size_t(cells), 0);
    std::vector<uint8_t> chars(static_cast<size_t>(cells)), attrs(static_cast<size_t>(cells));
    for (size_t i = 0; i < size_t(cells); ++i) {
        chars[i] = padded[2 * i];
        attrs[i] = padded[2 * i + 1];
    }
    const std::vector<uint8_t> charStream = encodeStream(chars);
    const std::vector<uint8_t> attrStream = encodeStream(attrs);
    const size_t compressedBytes = charStream.size() + attrStream.size();
    const bool rawFits = cells <= kMaxRawCells;
    const bool streamsFit = charStream.size() <= 0xFFFF && attrStream.size() <= 0xFFFF &&
                            compressedBytes <= kSegmentBytes;
    switch (input.encoding) {
        case Encoding::Raw:
            if (!rawFits) {
                refuse("raw page of " + std::to_string(cells) + " cells",
                       "at most " + std::to_string(kMaxRawCells));
            }
            info.compressed = false;
            break;
        case Encoding::Compressed:
            info.compressed = true;
            break;
        case Encoding::Smaller:
            info.compressed = !rawFits || (streamsFit && compressedBytes < padded.size());
            break;
    }
    if (info.compressed) {
        checkRange("charStreamLength", long(charStream.size()), 1, 0xFFFF);
        checkRange("attrStreamLength", long(attrStream.size()), 1, 0xFFFF);
        if (compressedBytes > kSegmentBytes) {
            refuse("streams of " + std::to_string(compressedBytes) + " bytes",
                   "must lie within the 65536 bytes from the page paragraph");
        }
        info.charStreamLength = uint16_t(charStream.size());
        info.attrStreamLength = uint16_t(attrStream.size());
    } else {
        info.charStreamLength = uint16_t(padded.size());
        info.attrStreamLength = 0;
    }

    // Layout: each item at offset 0 of its own paragraph; the module first,
    // at the paragraph its calls are fixed to.
    const uint16_t firstParagraph = uint16_t(L::pageData / kParagraph);
    size_t next = firstParagraph;
    std::vector<uint8_t> image(kViewerCode, kViewerCode + kViewerCodeSize);
    auto place = [&](const std::vector<uint8_t>& bytes) {
        const uint16_t paragraph = uint16_t(next);
        image.resize(next * kParagraph, 0);
        image.insert(image.end(), bytes.begin(), bytes.end());
        next += paragraphsFor(bytes.size());
        return paragraph;
    };
    info.musicSegment = firstParagraph;
    info.fontSegment = firstParagraph;
    info.tuneSegment = firstParagraph;
    if (!input.musicModule.empty()) place(input.musicModule);
    if (!input.tune.empty()) info.tuneSegment = info.musicSegment = place(input.tune);
    if (input.font) info.fontSegment = place(input.font->glyphs);
    std::vector<uint8_t> pageData;
    if (info.compressed) {
        pageData = charStream;
        pageData.insert(pageData.end(), attrStream.begin(), attrStream.end());
    } else {
        pageData = padded;
    }
    info.pageSegment = place(pageData);
    info.imageLength = image.size();
    if (info.imageLength + kStackBytes > kSegmentBytes) {
        refuse("image of " + std::to_string(info.imageLength) + " bytes",
               "at most " + std::to_string(kSegmentBytes - kStackBytes) +
                   ", so that its 512-byte stack fits in its segment");
    }

    // The SettingsBlock.
    image[L::keyState] = uint8_t(s.keyState);
    image[L::runState] = uint8_t(s.runState);
    image[L::fadeCounter] = uint8_t(s.fadeCounter);
    image[L::cellHeight] = uint8_t(cellHeight);
    std::copy(s.palette.begin(), s.palette.end(), image.begin() + L::palette);
    putWord(image, L::pageSegment, info.pageSegment);
    putWord(image, L::pageWidth, unsigned(page.width));
    putWord(image, L::maxRow, unsigned(info.maxRow));
    putWord(image, L::charStreamLength, info.charStreamLength);
    putWord(image, L::attrStreamLength, info.attrStreamLength);
    putWord(image, L::firstColumn, unsigned(s.firstColumn));
    putWord(image, L::firstRow, unsigned(s.firstRow));
    putWord(image, L::musicSegment, info.musicSegment);
    putWord(image, L::fontSegment, info.fontSegment);
    uint8_t options = uint8_t(s.options & ~OPT_COMPRESSED);
    if (info.compressed) options |= OPT_COMPRESSED;
    image[L::options] = options;
    for (size_t i = 0; i < s.speeds.size(); ++i) image[L::speeds + i] = uint8_t(s.speeds[i]);
    image[L::maxSpeed] = uint8_t(s.maxSpeed);
    image[L::speedShift] = uint8_t(s.speedShift);
    image[L::panX] = uint8_t(s.panX);
    image[L::panY] = uint8_t(s.panY);
    for (uint16_t call : L::musicCallSegments) putWord(image, call, firstParagraph);

    // The relocated words, ascending, and the header that holds their table.
    info.relocations.assign(L::musicCallSegments.begin(), L::musicCallSegments.end());
    info.relocations.push_back(L::pageSegment);
    info.relocations.push_back(L::musicSegment);
    info.relocations.push_back(L::fontSegment);
    std::sort(info.relocations.begin(), info.relocations.end());
    const size_t tableEnd = kRelocationTableOffset + 4 * info.relocations.size();
    info.headerLength = paragraphsFor(tableEnd) * kParagraph;
    const size_t fileSize = info.headerLength + info.imageLength;

    Image result;
    result.exe.assign(info.headerLength, 0);
    std::vector<uint8_t>& h = result.exe;
    h[0] = 'M';
    h[1] = 'Z';
    putWord(h, 0x02, unsigned(fileSize % kPage512));
    putWord(h, 0x04, unsigned((fileSize + kPage512 - 1) / kPage512));
    putWord(h, 0x06, unsigned(info.relocations.size()));
    putWord(h, 0x08, unsigned(info.headerLength / kParagraph));
    putWord(h, 0x0A, kMinExtraParagraphs);
    putWord(h, 0x0C, 0xFFFF);
    putWord(h, 0x0E, 0);  // SS: the image's own segment
    putWord(h, 0x10, unsigned(info.imageLength + kStackBytes));
    putWord(h, 0x12, 0);  // checksum
    putWord(h, 0x14, 0);  // IP
    putWord(h, 0x16, 0);  // CS
    putWord(h, 0x18, unsigned(kRelocationTableOffset));
    putWord(h, 0x1A, 0);  // overlay
    for (size_t i = 0; i < info.relocations.size(); ++i) {
        putWord(h, kRelocationTableOffset + 4 * i, info.relocations[i]);
        putWord(h, kRelocationTableOffset + 4 * i + 2, 0);
    }
    h.insert(h.end(), image.begin(), image.end());
    result.info = info;
    return result;
}

ImageView readImage(const std::vector<uint8_t>& exe) {
    namespace L = layout;
    if (exe.size() < 0x1C || exe[0] != 'M' || exe[1] != 'Z') refuse("image", "no MZ header");
    const size_t header = getWord(exe, 0x08) * kParagraph;
    if (exe.size() < header + L::pageData) refuse("image", "shorter than the viewer code");
    const std::vector<uint8_t> image(exe.begin() + long(header), exe.end());
    ImageView view;
    view.options = image[L::options];
    view.pageSegment = uint16_t(getWord(image, L::pageSegment));
    view.pageWidth = uint16_t(getWord(image, L::pageWidth));
    view.maxRow = uint16_t(getWord(image, L::maxRow));
    view.charStreamLength = uint16_t(getWord(image, L::charStreamLength));
    view.attrStreamLength = uint16_t(getWord(image, L::attrStreamLength));
    const size_t start = size_t(view.pageSegment) * kParagraph;
    if (start > image.size()) refuse("image", "pageSegment lies behind its end");
    view.destination.assign(kDestinationBytes, 0);
    view.stats =
        decodePage(image.data() + start, image.size() - start, (view.options & OPT_COMPRESSED) != 0,
                   view.charStreamLength, view.attrStreamLength, view.destination.data());
    return view;
}

}  // namespace pv
