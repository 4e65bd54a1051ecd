// SPDX-License-Identifier: GPL-2.0-or-later
// text_reader.cpp -- plain text in code page 437 (.txt, .asc, .nfo, .diz):
// every byte is a character in light grey on black except CR, LF and TAB;
// 1Ah ends the text.  Lines are as wide as the longest unless SAUCE or
// --width says otherwise, and a line of exactly the page width is followed
// by no empty row (the wrap waits for the next character, as on the
// terminals such files are written for).
#include "pageview/builder/readers/text_reader.h"

#include <algorithm>
#include <string>

#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/readers/sauce.h"
#include "pageview/builder/readers/text_screen.h"

namespace pv {

namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kTextAttribute = 0x07;
constexpr int kFallbackWidth = 80;

// The columns the longest line takes, tabs expanded.
long longestLine(const std::vector<uint8_t>& bytes, size_t end, int tabWidth) {
    long longest = 0, column = 0;
    for (size_t i = 0; i < end; ++i) {
        const uint8_t c = bytes[i];
        if (c == '\r' || c == '\n') {
            column = 0;
        } else if (c == '\t') {
            column = (column / tabWidth + 1) * tabWidth;
        } else {
            ++column;
        }
        longest = std::max(longest, column);
    }
    return longest;
}

// Whether the bytes hold UTF-8 sequences for characters beyond ASCII, and
// nothing that is not UTF-8.
bool looksLikeUtf8(const std::vector<uint8_t>& bytes, size_t end) {
    bool multiByte = false;
    for (size_t i = 0; i < end; ++i) {
        const uint8_t c = bytes[i];
        if (c < 0x80) continue;
        const size_t follow = (c & 0xE0) == 0xC0   ? 1
                              : (c & 0xF0) == 0xE0 ? 2
                              : (c & 0xF8) == 0xF0 ? 3
                                                   : 0;
        if (follow == 0 || c == 0xC0 || c == 0xC1 || i + follow >= end) return false;
        for (size_t k = 1; k <= follow; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += follow;
        multiByte = true;
    }
    return multiByte;
}

class TextReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        size_t end = file.dataEnd;
        end =
            size_t(std::find(bytes.begin(), bytes.begin() + long(end), kEndOfFile) - bytes.begin());
        const int tabWidth = std::max(1, options.tabWidth);
        std::vector<std::string> assumptions;
        std::vector<std::string> warnings;
        int width;
        if (options.width) {
            width = *options.width;
        } else if (file.sauce && file.sauce->characterWidth() > 0) {
            width = file.sauce->characterWidth();
        } else {
            const long longest = longestLine(bytes, end, tabWidth);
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
        }
        if (looksLikeUtf8(bytes, end)) {
            warnings.push_back(
                "text: looks like UTF-8; read as code page 437, so characters beyond ASCII "
                "show as two or three others");
        }
        TextScreen screen("text", width, WrapRule::Deferred);
        bool escapes = false;
        for (size_t i = 0; i < end; ++i) {
            const uint8_t c = bytes[i];
            if (c == '\r') {
                screen.carriageReturn();
            } else if (c == '\n') {
                screen.lineFeed();
            } else if (c == '\t') {
                screen.tab(tabWidth);
            } else {
                escapes = escapes || (c == kEscape && i + 1 < end && bytes[i + 1] == '[');
                screen.put(c, kTextAttribute);
            }
        }
        if (escapes) {
            warnings.push_back(
                "text: holds ANSI escape sequences, shown as characters; --format ans reads "
                "them");
        }
        Page page = screen.take();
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
