// SPDX-License-Identifier: GPL-2.0-or-later
// icedraw_reader.cpp -- iCE Draw (.idf): a header with the page's corners,
// then run-length coded cells (a cell of character 01h and attribute 00h
// starts a run: a 16-bit count, then the cell repeated), then an 8 x 16 font
// and the 16 colours.  The editor draws with 16 background colours.
#include "pageview/builder/readers/icedraw_reader.h"

#include <string>

#include "common/byte_order.h"
#include "pageview/builder/image/image_limits.h"

namespace pv {

namespace {

// Turns an iCE Draw file into a Page by working from both ends: the width comes from the header at
// the front, the font and palette have fixed sizes at the back, and what lies between is cells.
// The height is derived from the number of cells, so they are walked twice, once to count and once
// to write. The two loops must step through the bytes alike, or the count would not match what is
// written.
constexpr int kFontHeight = 16;
constexpr size_t kFontBytes = 256 * kFontHeight;
constexpr size_t kPaletteBytes = 48;
constexpr uint8_t kRunCharacter = 0x01;
constexpr uint8_t kRunAttribute = 0x00;
constexpr size_t kRunBytes = 6;  // the marker cell, the count, the cell

[[noreturn]] void refuseIdf(const std::string& why) {
    refuse("iCE Draw", why);
}

class IceDrawReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        const size_t end = file.dataEnd;
        // The least size is 12 + 4096 + 48 = 4156 bytes. It is measured to dataEnd, so a SAUCE
        // record does not count towards it, and it keeps the header reads and the subtraction for
        // bodyEnd below within the file.
        if (end < kIceDrawHeaderBytes + kFontBytes + kPaletteBytes) {
            refuseIdf("file ends before its font and palette");
        }
        const int left = common::getLe16(bytes.data() + 4);
        const int right = common::getLe16(bytes.data() + 8);
        if (right < left) {
            refuseIdf("its right column " + std::to_string(right) + " is left of its first " +
                      std::to_string(left));
        }
        // Both columns belong to the page: 0 and 79 make 80.
        const int width = right - left + 1;
        if (options.width && *options.width != width) {
            refuseIdf("its width is " + std::to_string(width) + "; --width does not apply");
        }
        // The height is not known yet; checking with one row refuses a bad width before the cells
        // are walked.
        checkPageSize("iCE Draw", width, 1);
        const size_t bodyEnd = end - kFontBytes - kPaletteBytes;

        // Count the cells first, so that the page is checked before it exists
        // (and refused with the size it has).
        size_t cells = 0;
        bool truncated = false;
        // A single byte left over before the font cannot form a cell and is ignored.
        for (size_t at = kIceDrawHeaderBytes; at + 1 < bodyEnd;) {
            if (bytes[at] == kRunCharacter && bytes[at + 1] == kRunAttribute) {
                if (bodyEnd - at < kRunBytes) {
                    truncated = true;
                    break;
                }
                // The bytes 01 00 05 00 41 07 are one run of five cells 41h with attribute 07h; a
                // count of 0 adds none.
                cells += common::getLe16(bytes.data() + at + 2);
                at += kRunBytes;
            } else {
                ++cells;
                at += 2;
            }
        }
        // Rounds up: 170 cells at width 80 give 249 / 80 = 3 rows, the last with 10 cells.
        const long rows = long((cells + size_t(width) - 1) / size_t(width));
        checkPageSize("iCE Draw", width, rows);

        Page page = Page::blank(width, int(rows));
        size_t cell = 0;
        for (size_t at = kIceDrawHeaderBytes; at + 1 < bodyEnd && cell < cells;) {
            size_t count = 1;
            size_t pair = at;
            if (bytes[at] == kRunCharacter && bytes[at + 1] == kRunAttribute) {
                if (bodyEnd - at < kRunBytes) break;
                count = common::getLe16(bytes.data() + at + 2);
                pair = at + 4;
                at += kRunBytes;
            } else {
                at += 2;
            }
            // Cells are numbered straight through the page, so a run may go on into the next row.
            for (size_t k = 0; k < count && cell < cells; ++k, ++cell) {
                page.cells[2 * cell] = bytes[pair];
                page.cells[2 * cell + 1] = bytes[pair + 1];
            }
        }
        Font font;
        font.height = kFontHeight;
        font.glyphs.assign(bytes.begin() + long(bodyEnd),
                           bytes.begin() + long(bodyEnd + kFontBytes));
        page.font = font;
        Palette palette;
        for (size_t i = 0; i < palette.size(); ++i) {
            // Keeps the low six bits, so each value lies in 0 to 63.
            palette[i] = bytes[bodyEnd + kFontBytes + i] & 0x3F;
        }
        page.palette = palette;
        page.iceColours = true;
        if (truncated)
            page.warnings.push_back("iCE Draw: the cells end inside a run; it is left out");
        if (cells % size_t(width) != 0) {
            page.warnings.push_back("iCE Draw: the last row has " +
                                    std::to_string(cells % size_t(width)) + " of " +
                                    std::to_string(width) + " cells; the rest is left empty");
        }
        page.notes.push_back("iCE Draw: 16 background colours, as the editor draws them");
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makeIceDrawReader() {
    return std::make_unique<IceDrawReader>();
}

}  // namespace pv
