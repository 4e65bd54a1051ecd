// page_reader.cpp -- the reader registry, and the two simplest formats:
// BinaryText cells ("bin") and the attribute-markup text pages ("page") that
// the default page is written in.
#include "pageview/builder/readers/page_reader.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "common/number.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/readers/readers.h"
#include "pageview/builder/readers/sauce.h"

namespace pv {

namespace {

// Reports what a SAUCE record says about colours and font.
void applySauce(const Sauce& sauce, Page& page) {
    page.iceColours = sauce.iceColours();
    page.fontName = sauce.fontName;
}

// BinaryText: raw cells, character then attribute, row after row.
class BinaryTextReader : public PageReader {
  public:
    std::string name() const override { return "bin"; }
    Page read(const std::vector<uint8_t>& bytes, const ReadOptions& options) const override {
        size_t end = bytes.size();
        const std::optional<Sauce> sauce = readSauce(bytes, &end);
        int width;
        if (options.width) {
            width = *options.width;
        } else if (sauce && sauce->dataType == 5 && sauce->fileType > 1) {
            width = sauce->fileType * 2;
        } else if ((end % 160 == 0 && end % 320 != 0) || end == 4000) {
            // 80 x 25 screen dumps are frequent; wider art is usually 160.
            width = 80;
        } else {
            width = 160;
        }
        std::vector<std::string> notes;
        if (!options.width && !(sauce && sauce->dataType == 5 && sauce->fileType > 1)) {
            notes.push_back(
                "no width given: taken as " + std::to_string(width) + " columns, " +
                (width == 80 ? "a screen dump's by its length" : "BinaryText's usual width"));
        }
        if (width < 1) refuse("width " + std::to_string(width), "must be at least 1");
        if (end < 2) refuse("page", "no cells");
        const size_t cells = end / 2;
        const size_t rows = (cells + size_t(width) - 1) / size_t(width);
        checkPageSize(width, long(rows));
        Page page = Page::blank(width, int(rows));
        std::copy(bytes.begin(), bytes.begin() + long(2 * cells), page.cells.begin());
        if (sauce) applySauce(*sauce, page);
        page.notes = notes;
        return page;
    }
};

// Markup numbers: hex of up to four digits, decimal of up to five.  `what`
// names the value in the refusal of one too large ("width 123456 above 99999").
constexpr uint64_t kMaxMarkupHex = 0xFFFF;
constexpr uint64_t kMaxMarkupDecimal = 99999;

long parseHex(const std::string& text, const std::string& where, const std::string& what) {
    const common::ParsedNumber n =
        common::parseNumber(text, kMaxMarkupHex, common::NUMBER_HEX_BARE);
    if (n.status == common::ParsedNumber::TooLarge) {
        refuse(where, what + " " + text + " above FFFF");
    }
    if (!n) refuse(where, "'" + text + "' is not a hex number");
    return long(n.value);
}

long parseDecimal(const std::string& text, const std::string& where, const std::string& what) {
    const common::ParsedNumber n = common::parseNumber(text, kMaxMarkupDecimal);
    if (n.status == common::ParsedNumber::TooLarge) {
        refuse(where, what + " " + text + " above " + std::to_string(kMaxMarkupDecimal));
    }
    if (!n) refuse(where, "'" + text + "' is not a number");
    return long(n.value);
}

// The markup page: "@width N", "@height N", "@attr XX" (the attribute rows
// start with), and rows "N|text".  In text, "{XX}" switches the attribute,
// "{c:HH}" or "{c:HH*N}" puts character HH (N times), "{{" a brace.  Plain
// spaces before the first and after the last character of a row are empty
// cells (character 0, attribute 00h); all others take the attribute.
class MarkupReader : public PageReader {
    // The rows of the narrowest page that holds the most cells.
    static constexpr int kMaxRows = kMaxCells / kMinPageWidth;

  public:
    std::string name() const override { return "page"; }
    bool hasColourMode() const override { return false; }
    Page read(const std::vector<uint8_t>& bytes, const ReadOptions& options) const override {
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string line;
        int width = 0, height = 0, lineNumber = 0;
        uint8_t rowAttribute = 0x07;
        struct Row {
            int index;
            std::vector<std::pair<uint8_t, uint8_t>> cells;  // character, attribute
            std::vector<bool> plainSpace;
            std::string where;
        };
        std::vector<Row> rows;
        std::vector<bool> given(kMaxRows, false);
        while (std::getline(in, line)) {
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string where = "line " + std::to_string(lineNumber);
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '@') {
                std::istringstream directive(line.substr(1));
                std::string key, value, rest;
                directive >> key >> value >> rest;
                if (value.empty() || !rest.empty()) refuse(where, "expected '@name value'");
                if (key == "width") {
                    width = int(parseDecimal(value, where, "width"));
                    if (width > kMaxPageWidth) {
                        refuse(where, "width " + value + " above " + std::to_string(kMaxPageWidth));
                    }
                } else if (key == "height") {
                    height = int(parseDecimal(value, where, "height"));
                    if (height > kMaxRows) {
                        refuse(where, "height " + value + " above " + std::to_string(kMaxRows));
                    }
                } else if (key == "attr") {
                    const long attribute = parseHex(value, where, "attribute");
                    if (attribute > 0xFF) refuse(where, "attribute " + value + " above FF");
                    rowAttribute = uint8_t(attribute);
                } else {
                    refuse(where, "unknown directive @" + key);
                }
                continue;
            }
            const size_t bar = line.find('|');
            if (bar == std::string::npos) refuse(where, "expected 'row|text'");
            Row row;
            row.index = int(parseDecimal(line.substr(0, bar), where, "row"));
            // Rows are refused as they come, so that the rows kept never
            // exceed the page limit however long the file.
            if (row.index >= kMaxRows) {
                refuse(where, "row " + std::to_string(row.index) + ", a page has at most " +
                                  std::to_string(kMaxRows) + " rows");
            }
            if (given[size_t(row.index)]) {
                refuse(where, "row " + std::to_string(row.index) + " given twice");
            }
            given[size_t(row.index)] = true;
            row.where = where;
            uint8_t attribute = rowAttribute;
            // No row is wider than the widest page: cells past it are refused
            // before they are kept.
            auto place = [&](uint8_t character, bool plainSpace, size_t count) {
                if (row.cells.size() + count > size_t(kMaxPageWidth)) {
                    refuse(where, "more than " + std::to_string(kMaxPageWidth) +
                                      " cells, wider than any page");
                }
                row.cells.insert(row.cells.end(), count, {character, attribute});
                row.plainSpace.insert(row.plainSpace.end(), count, plainSpace);
            };
            const std::string text = line.substr(bar + 1);
            for (size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
                    place('{', false, 1);
                    ++i;
                } else if (c == '{') {
                    const size_t close = text.find('}', i);
                    if (close == std::string::npos) refuse(where, "'{' without '}'");
                    const std::string inside = text.substr(i + 1, close - i - 1);
                    i = close;
                    if (inside.rfind("c:", 0) == 0) {
                        const std::string repeat = inside.substr(2);
                        const size_t star = repeat.find('*');
                        const long code = parseHex(repeat.substr(0, star), where, "character");
                        const long count =
                            star == std::string::npos
                                ? 1
                                : parseDecimal(repeat.substr(star + 1), where, "count");
                        if (code > 0xFF) refuse(where, "character " + repeat + " above FF");
                        place(uint8_t(code), false, size_t(count));
                    } else {
                        const long value = parseHex(inside, where, "attribute");
                        if (value > 0xFF) refuse(where, "attribute " + inside + " above FF");
                        attribute = uint8_t(value);
                    }
                } else {
                    place(uint8_t(c), c == ' ', 1);
                }
            }
            // Plain spaces at either end stay empty cells.
            size_t first = 0, last = row.cells.size();
            while (first < last && row.plainSpace[first]) ++first;
            while (last > first && row.plainSpace[last - 1]) --last;
            for (size_t k = 0; k < row.cells.size(); ++k) {
                if (k < first || k >= last) row.cells[k] = {0, 0};
            }
            rows.push_back(std::move(row));
        }
        if (options.width) width = *options.width;
        if (width < 1) refuse("page", "no @width");
        int needed = 0;
        for (const Row& row : rows) needed = std::max(needed, row.index + 1);
        if (height == 0) height = needed;
        if (height < 1) refuse("page", "no rows");
        checkPageSize(width, height);
        Page page = Page::blank(width, height);
        for (const Row& row : rows) {
            if (row.index >= height) {
                refuse(row.where, "row " + std::to_string(row.index) + " outside the " +
                                      std::to_string(height) + " rows of the page");
            }
            if (row.cells.size() > size_t(width)) {
                refuse(row.where, std::to_string(row.cells.size()) + " cells, wider than the " +
                                      std::to_string(width) + " of the page");
            }
            for (size_t k = 0; k < row.cells.size(); ++k) {
                page.character(int(k), row.index) = row.cells[k].first;
                page.attribute(int(k), row.index) = row.cells[k].second;
            }
        }
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makePageReader(const std::string& format) {
    if (format == "bin") return std::make_unique<BinaryTextReader>();
    if (format == "page") return std::make_unique<MarkupReader>();
    if (format == "ans") return makeAnsiReader();
    if (format == "xb") return makeXBinReader();
    if (format == "adf") return makeArtWorxReader();
    if (format == "idf") return makeIceDrawReader();
    if (format == "tnd") return makeTundraReader();
    if (format == "pcb") return makePcBoardReader();
    if (format == "avt") return makeAvatarReader();
    if (format == "txt") return makeTextReader();
    return nullptr;
}

std::vector<std::string> pageFormats() {
    return {"adf", "ans", "avt", "bin", "idf", "page", "pcb", "tnd", "txt", "xb"};
}

std::string formatForFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "asc" || ext == "diz" || ext == "nfo" || ext == "txt") return "txt";
    if (ext == "xbin") return "xb";
    for (const std::string& format : pageFormats()) {
        if (ext == format && format != "txt") return format;
    }
    return "";
}

namespace {

// The format a SAUCE record names, "" when none that is read here.
std::string formatOfSauce(const Sauce& sauce, std::string* name) {
    struct Type {
        uint8_t dataType, fileType;
        const char* format;
        const char* name;
    };
    static const Type kTypes[] = {
        {1, 0, "txt", "ASCII"},   {1, 1, "ans", "ANSi"},   {1, 2, "ans", "ANSiMation"},
        {1, 4, "pcb", "PCBoard"}, {1, 5, "avt", "Avatar"}, {1, 8, "tnd", "TundraDraw"},
    };
    for (const Type& t : kTypes) {
        if (sauce.dataType == t.dataType && sauce.fileType == t.fileType) {
            *name = t.name;
            return t.format;
        }
    }
    if (sauce.dataType == 5) *name = "BinaryText";
    if (sauce.dataType == 6) *name = "XBin";
    return sauce.dataType == 5 ? "bin" : sauce.dataType == 6 ? "xb" : "";
}

// The format the first bytes announce, "" when they announce none.
std::string formatOfSignature(const std::vector<uint8_t>& bytes, std::string* name) {
    auto startsWith = [&](const char* signature, size_t length) {
        return bytes.size() >= length &&
               std::equal(signature, signature + length, bytes.begin(),
                          [](char a, uint8_t b) { return uint8_t(a) == b; });
    };
    if (startsWith("XBIN\x1A", 5)) {
        *name = "XBIN";
        return "xb";
    }
    if (startsWith("\x18TUNDRA24", 9)) {
        *name = "TUNDRA24";
        return "tnd";
    }
    if (startsWith("\x04"
                   "1.4",
                   4) ||
        startsWith("\x04"
                   "1.3",
                   4)) {
        *name = "iCE Draw";
        return "idf";
    }
    return "";
}

}  // namespace

FormatChoice chooseFormat(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string byName = formatForFileName(path);
    std::string name;
    if (!byName.empty() && byName != "txt") return {byName, "by its extension"};
    std::string format = formatOfSignature(bytes, &name);
    if (!format.empty()) return {format, "by its " + name + " header"};
    size_t end = bytes.size();
    const std::optional<Sauce> sauce = readSauce(bytes, &end);
    if (sauce) {
        format = formatOfSauce(*sauce, &name);
        if (!format.empty()) return {format, "by its SAUCE record (" + name + ")"};
    }
    if (byName.empty()) return {"", ""};
    // Text files often carry ANSI colour codes.
    for (size_t i = 0; i + 1 < end; ++i) {
        if (bytes[i] == 0x1A) break;
        if (bytes[i] == 0x1B && bytes[i + 1] == '[') {
            return {"ans", "by its extension, and the ANSI escape sequences it holds"};
        }
    }
    return {byName, "by its extension"};
}

}  // namespace pv
