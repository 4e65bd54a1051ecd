// SPDX-License-Identifier: GPL-2.0-or-later
// text_reader.cpp -- plain text (.txt, .asc, .nfo, .diz) in code page 437 or
// UTF-8: every character in light grey on black except CR, LF and TAB; 1Ah
// ends the text.  Lines are as wide as the longest, its trailing blanks not
// counted, unless SAUCE or --width says otherwise, and a line of exactly
// the page width is followed by no empty row (the wrap waits for the next
// character, as on the terminals such files are written for).
#include "pageview/builder/readers/text_reader.h"

#include <algorithm>
#include <string>
#include <utility>

#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/readers/sauce.h"
#include "pageview/builder/readers/text_encoding.h"
#include "pageview/builder/readers/text_screen.h"

namespace pv {

namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kTextAttribute = 0x07;
constexpr int kFallbackWidth = 80;

bool isBlank(uint8_t character) {
    return character == ' ' || character == 0 || character == 0xFF;
}

// The columns the longest line takes, tabs expanded: with its trailing
// blanks, and up to its last character that shows.
std::pair<long, long> longestLines(const std::vector<uint8_t>& bytes, size_t end, bool utf8,
                                   int tabWidth) {
    long withBlanks = 0, withoutBlanks = 0, column = 0;
    for (size_t i = 0; i < end;) {
        const TextCharacter c = textCharacterAt(bytes, i, end, utf8);
        i += c.length;
        if (c.is('\r') || c.is('\n')) {
            column = 0;
            continue;
        }
        if (c.is('\t')) {
            column = (column / tabWidth + 1) * tabWidth;
        } else {
            ++column;
            if (!isBlank(c.code)) withoutBlanks = std::max(withoutBlanks, column);
        }
        withBlanks = std::max(withBlanks, column);
    }
    return {withBlanks, withoutBlanks};
}

// Where the line that starts at bytes[from] ends (at its CR or LF, or the
// end), and where what follows its last character that shows begins.
std::pair<size_t, size_t> lineAndTrailer(const std::vector<uint8_t>& bytes, size_t from, size_t end,
                                         bool utf8) {
    size_t trailer = from;
    for (size_t i = from; i < end;) {
        const TextCharacter c = textCharacterAt(bytes, i, end, utf8);
        if (c.is('\r') || c.is('\n')) return {i, trailer};
        i += c.length;
        if (!c.is('\t') && !isBlank(c.code)) trailer = i;
    }
    return {end, trailer};
}

class TextReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        size_t end = file.dataEnd;
        end =
            size_t(std::find(bytes.begin(), bytes.begin() + long(end), kEndOfFile) - bytes.begin());
        const int tabWidth = std::max(1, options.tabWidth);
        const bool utf8 = options.encoding == TextEncoding::Utf8 ||
                          (options.encoding == TextEncoding::Detect && looksLikeUtf8(bytes, end));
        std::vector<std::string> assumptions;
        std::vector<std::string> warnings;
        int width;
        bool softBlanks = false;
        if (options.width) {
            width = *options.width;
        } else if (file.sauce && file.sauce->characterWidth() > 0) {
            width = file.sauce->characterWidth();
        } else {
            const auto [withBlanks, longest] = longestLines(bytes, end, utf8, tabWidth);
            if (longest > kMaxPageWidth) {
                width = kFallbackWidth;
                warnings.push_back("text: lines of up to " + std::to_string(longest) +
                                   " characters, wider than a page can be; wrapped at " +
                                   std::to_string(width));
            } else {
                width = int(std::max(1L, longest));
                assumptions.push_back("text: " + std::to_string(width) +
                                      " columns, its longest line (no SAUCE width)");
            }
            softBlanks = withBlanks > width;
            if (softBlanks && longest <= kMaxPageWidth) {
                assumptions.push_back(
                    "text: blanks at the ends of its lines, which would make it " +
                    std::to_string(withBlanks) +
                    " columns wide, are not counted and not drawn "
                    "past " +
                    std::to_string(width));
            }
        }
        TextScreen screen("text", width, WrapRule::Deferred);
        TextReport report;
        bool escapes = false;
        size_t lineEnd = 0, trailer = 0;
        bool lineKnown = false;
        size_t i = 0;
        if (utf8 && end >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
        while (i < end) {
            if (softBlanks && (!lineKnown || i > lineEnd)) {
                std::tie(lineEnd, trailer) = lineAndTrailer(bytes, i, end, utf8);
                lineKnown = true;
            }
            const TextCharacter c = textCharacterAt(bytes, i, end, utf8);
            const bool trailing = softBlanks && i >= trailer;
            report.count(c);
            if (c.is('\r')) {
                screen.carriageReturn();
            } else if (c.is('\n')) {
                screen.lineFeed();
            } else if (c.is('\t')) {
                screen.tab(tabWidth);
            } else {
                escapes = escapes || (c.is(kEscape) && i + 1 < end && bytes[i + 1] == '[');
                if (c.kind == TextCharacter::kUnmapped) {
                    const auto [column, row] = screen.nextCell();
                    report.unmappedOnPage(c.codePoint, column, row);
                }
                screen.put(c.code, kTextAttribute, trailing);
            }
            i += c.length;
        }
        if (escapes) {
            warnings.push_back(
                "text: holds ANSI escape sequences, shown as characters; --format ans reads "
                "them");
        }
        Page page = screen.take();
        if (utf8) {
            std::vector<std::string> encodingNotes, encodingWarnings;
            reportText(report, options.encoding == TextEncoding::Detect, "text: ", encodingNotes,
                       encodingWarnings);
            assumptions.insert(assumptions.begin(), encodingNotes.begin(), encodingNotes.end());
            warnings.insert(warnings.begin(), encodingWarnings.begin(), encodingWarnings.end());
        }
        page.notes = assumptions;
        page.warnings = warnings;
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makeTextReader() {
    return std::make_unique<TextReader>();
}

}  // namespace pv
