// SPDX-License-Identifier: GPL-2.0-or-later
// artworx_reader.cpp -- ArtWorx (.adf): a version byte, the 64 colours of an
// EGA palette of which the 16 attribute colours use fixed entries, an 8 x 16
// font, then BinaryText cells 80 columns wide.  The editor draws with 16
// background colours, never blinking.
#include "pageview/builder/readers/artworx_reader.h"

#include <string>

#include "pageview/builder/image/image_limits.h"

namespace pv {

namespace {

constexpr int kWidth = 80;
constexpr int kFontHeight = 16;
constexpr size_t kEgaColours = 64;
constexpr size_t kPaletteOffset = 1;
constexpr size_t kFontOffset = kPaletteOffset + 3 * kEgaColours;
constexpr size_t kImageOffset = kFontOffset + 256 * kFontHeight;
constexpr uint8_t kVersion = 1;
// The EGA palette entries of attribute colours 0-15, as the EGA's attribute
// controller selects them in 16-colour text modes.
constexpr uint8_t kEgaEntry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

class ArtWorxReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        const size_t end = file.dataEnd;
        if (end == 0 || bytes[0] != kVersion) refuse("ArtWorx", "no version 1 byte at its start");
        if (end < kImageOffset) refuse("ArtWorx", "file ends inside its palette and font");
        if (options.width && *options.width != kWidth) {
            refuse("ArtWorx", "its width is 80; --width does not apply");
        }
        const size_t cells = (end - kImageOffset) / 2;
        const long rows = long((cells + kWidth - 1) / kWidth);
        checkPageSize("ArtWorx", kWidth, rows);
        Page page = Page::blank(kWidth, int(rows));
        std::copy(bytes.begin() + long(kImageOffset),
                  bytes.begin() + long(kImageOffset + 2 * cells), page.cells.begin());
        Palette palette;
        for (size_t c = 0; c < 16; ++c) {
            for (size_t k = 0; k < 3; ++k) {
                palette[3 * c + k] = bytes[kPaletteOffset + 3 * kEgaEntry[c] + k] & 0x3F;
            }
        }
        page.palette = palette;
        Font font;
        font.height = kFontHeight;
        font.glyphs.assign(bytes.begin() + long(kFontOffset), bytes.begin() + long(kImageOffset));
        page.font = font;
        page.iceColours = true;
        if (cells % kWidth != 0) {
            page.warnings.push_back("ArtWorx: the last row has " + std::to_string(cells % kWidth) +
                                    " of 80 cells; the rest is left empty");
        }
        page.notes.push_back("ArtWorx: 16 background colours, as the editor draws them");
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makeArtWorxReader() {
    return std::make_unique<ArtWorxReader>();
}

}  // namespace pv
