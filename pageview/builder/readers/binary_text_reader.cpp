// SPDX-License-Identifier: GPL-2.0-or-later
// binary_text_reader.cpp -- BinaryText (.bin): raw cells, character then
// attribute, row after row, as wide as its SAUCE record says; without one,
// the width is guessed from the file's length.
#include "pageview/builder/readers/binary_text_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pageview/builder/image/image_limits.h"

namespace pv {

namespace {

class BinaryTextReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        const size_t end = file.dataEnd;
        const int sauceWidth = file.sauce ? file.sauce->binaryTextWidth() : 0;
        int width;
        if (options.width) {
            width = *options.width;
        } else if (sauceWidth > 0) {
            width = sauceWidth;
        } else if ((end % 160 == 0 && end % 320 != 0) || end == 4000) {
            // 80 x 25 screen dumps are frequent; wider art is usually 160.
            width = 80;
        } else {
            width = 160;
        }
        std::vector<std::string> notes;
        if (!options.width && sauceWidth == 0) {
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
        page.notes = notes;
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makeBinaryTextReader() {
    return std::make_unique<BinaryTextReader>();
}

}  // namespace pv
