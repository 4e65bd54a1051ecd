// SPDX-License-Identifier: GPL-2.0-or-later
// markup_reader.cpp -- the attribute-markup text pages (.page) that the
// default page is written in: directives for the size and the rows'
// attribute, then numbered rows of text with attribute and character codes
// in braces.
#include "pageview/builder/readers/markup_reader.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/number.h"
#include "pageview/builder/image/image_limits.h"

namespace pv {

namespace {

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
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        std::istringstream in(std::string(file.bytes.begin(), file.bytes.end()));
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

std::unique_ptr<PageReader> makeMarkupReader() {
    return std::make_unique<MarkupReader>();
}

}  // namespace pv
