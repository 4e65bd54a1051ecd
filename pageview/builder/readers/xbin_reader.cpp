// SPDX-License-Identifier: GPL-2.0-or-later
// xbin_reader.cpp -- XBin (.xb): a header with the page size, then the
// optional palette and font, then the cells, raw or run-length compressed.
#include "pageview/builder/readers/xbin_reader.h"

#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "pageview/builder/image/image_limits.h"

namespace pv {

namespace {

// Reads a page whose parts follow one another without offsets, so each part can be found only by
// stepping over those before it. read() takes sizes and flags from the header, then moves `at`
// past the palette and the font when their flags are set, and ends with the cells. The need()
// check comes before the bytes of each part are used. Cells are copied as they are or unpacked run
// by run into a page already filled with zeros.
constexpr uint8_t kXbPalette = 0x01;
constexpr uint8_t kXbFont = 0x02;
constexpr uint8_t kXbCompressed = 0x04;
constexpr uint8_t kXbNonBlink = 0x08;
constexpr uint8_t kXb512Characters = 0x10;
constexpr int kDefaultFontHeight = 16;

// The run types of a compressed image: bits 7-6 of a run's first byte.
constexpr uint8_t kRunNone = 0;       // count literal cells
constexpr uint8_t kRunCharacter = 1;  // one character, count attributes
constexpr uint8_t kRunAttribute = 2;  // one attribute, count characters
constexpr uint8_t kRunBoth = 3;       // one cell, count times

[[noreturn]] void refuse(const std::string& why) {
    throw BuildError("XBin: " + why);
}

class XBinReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        const int width = common::getLe16(bytes.data() + 5);
        const int height = common::getLe16(bytes.data() + 7);
        // A stored 0 stands for 16, so the check below only has to set an upper bound.
        int fontHeight = bytes[9] == 0 ? kDefaultFontHeight : bytes[9];
        const uint8_t flags = bytes[10];
        if (width == 0 || height == 0) {
            refuse("a page of " + std::to_string(width) + " x " + std::to_string(height));
        }
        checkPageSize(width, height);
        if (fontHeight > 32) refuse("font height " + std::to_string(fontHeight) + ", at most 32");
        Page page;
        size_t at = kXBinHeaderBytes;
        auto need = [&](size_t n, const char* what) {
            // The subtraction relies on `at` never passing the end of the bytes. The header must
            // therefore be present in full, and every later step forward has to follow a check.
            if (bytes.size() - at < n) refuse(std::string("file ends inside its ") + what);
        };
        if (flags & kXbPalette) {
            need(48, "palette");
            Palette palette;
            // Keeps the low six bits, the range of a DAC value: a stored 0xFF becomes 63.
            for (size_t i = 0; i < palette.size(); ++i) palette[i] = bytes[at + i] & 0x3F;
            page.palette = palette;
            at += 48;
        }
        if (flags & kXbFont) {
            // The 512-character flag is looked at only when a font is present; without one it
            // changes nothing.
            const size_t glyphs = (flags & kXb512Characters) ? 512 : 256;
            need(glyphs * size_t(fontHeight), "font");
            Font font;
            font.height = fontHeight;
            // Keeps 256 glyphs, but `at` then moves past all that are stored. With 512 glyphs of
            // height 16, 4096 bytes are kept and 8192 skipped; otherwise the image would be read
            // from the middle of the font.
            font.glyphs.assign(bytes.begin() + long(at),
                               bytes.begin() + long(at + 256 * size_t(fontHeight)));
            page.font = font;
            at += glyphs * size_t(fontHeight);
            if (glyphs == 512) {
                page.warnings.push_back(
                    "XBin: a 512-character font; the viewer shows the first 256");
            }
        } else if (fontHeight != kDefaultFontHeight) {
            page.warnings.push_back("XBin: font height " + std::to_string(fontHeight) +
                                    " without a font; the standard font is used");
        }
        page.iceColours = (flags & kXbNonBlink) != 0;
        page.width = width;
        page.height = height;
        const size_t cells = size_t(width) * size_t(height);
        // The zeros are what remains of the page if a compressed image stops early.
        page.cells.assign(2 * cells, 0);
        if (!(flags & kXbCompressed)) {
            need(2 * cells, "image");
            // Raw cells already have the page's layout, character then attribute, so one copy is
            // enough.
            std::memcpy(page.cells.data(), bytes.data() + at, 2 * cells);
        } else {
            // One stream over the whole image: runs may cross row ends.
            size_t cell = 0;
            while (cell < cells) {
                // Data that ends between two runs gives a partial page and a warning; data that
                // ends inside a run is refused by need() below.
                if (at >= bytes.size()) {
                    page.warnings.push_back("XBin: the compressed image ends after " +
                                            std::to_string(cell) + " of " + std::to_string(cells) +
                                            " cells; the rest is left empty");
                    break;
                }
                const uint8_t head = bytes[at++];
                const uint8_t type = head >> 6;
                // The low six bits hold the count less one, so a run covers 1 to 64 cells. It is
                // cut to the cells left: with 1990 of 2000 done, a run of 64 writes 10, which
                // keeps `out` inside the page.
                const size_t count = std::min<size_t>((head & 0x3F) + 1, cells - cell);
                // `fixed` bytes are stored once per run and `perCell` bytes for each cell. A head
                // of 0x45 is type 1 with count 6: one character and six attributes, 7 bytes in
                // all.
                const size_t fixed = type == kRunNone ? 0 : type == kRunBoth ? 2 : 1;
                const size_t perCell = type == kRunNone ? 2 : type == kRunBoth ? 0 : 1;
                need(fixed + perCell * count, "compressed image");
                uint8_t* out = page.cells.data() + 2 * cell;
                for (size_t k = 0; k < count; ++k) {
                    switch (type) {
                        case kRunNone:
                            out[2 * k] = bytes[at + 2 * k];
                            out[2 * k + 1] = bytes[at + 2 * k + 1];
                            break;
                        case kRunCharacter:
                            out[2 * k] = bytes[at];
                            out[2 * k + 1] = bytes[at + 1 + k];
                            break;
                        case kRunAttribute:
                            out[2 * k] = bytes[at + 1 + k];
                            out[2 * k + 1] = bytes[at];
                            break;
                        default:
                            out[2 * k] = bytes[at];
                            out[2 * k + 1] = bytes[at + 1];
                            break;
                    }
                }
                at += fixed + perCell * count;
                cell += count;
            }
        }
        // The width belongs to the file, so the option is accepted only when it agrees.
        if (options.width && *options.width != width) {
            refuse("its width is " + std::to_string(width) + "; --width does not apply");
        }
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makeXBinReader() {
    return std::make_unique<XBinReader>();
}

}  // namespace pv
