// SPDX-License-Identifier: GPL-2.0-or-later
// text_screen.cpp -- the cursor and growing page of the stream formats.
#include "pageview/builder/readers/text_screen.h"

#include <algorithm>

#include "pageview/builder/build_error.h"
#include "pageview/builder/image/image_limits.h"

namespace pv {

int streamWidth(const std::string& format, const ReadOptions& options,
                const std::optional<Sauce>& sauce, std::vector<std::string>& assumptions) {
    if (options.width) return *options.width;
    if (sauce && sauce->characterWidth() > 0) return sauce->characterWidth();
    assumptions.push_back(format + ": " + std::to_string(kScreenColumns) +
                          " columns (no SAUCE width)");
    return kScreenColumns;
}

size_t controlSequenceEnd(const std::vector<uint8_t>& bytes, size_t at, size_t end) {
    size_t j = at + 2;
    while (j < end && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
    return j;
}

TextScreen::TextScreen(std::string format, int width, WrapRule wrap)
    : format_(std::move(format)), width_(width), wrap_(wrap) {
    checkPageSize(format_, width, 1);
}

void TextScreen::reach(int row) {
    if (row < rows_) return;
    checkPageSize(format_, width_, long(row) + 1);
    rows_ = row + 1;
    cells_.resize(2 * size_t(width_) * size_t(rows_), 0);
}

void TextScreen::put(uint8_t character, uint8_t attribute) {
    if (pending_) {
        pending_ = false;
        x_ = 0;
        ++y_;
    }
    reach(y_);
    const size_t at = 2 * (size_t(y_) * size_t(width_) + size_t(x_));
    cells_[at] = character;
    cells_[at + 1] = attribute;
    if (x_ + 1 < width_) {
        ++x_;
    } else if (wrap_ != WrapRule::Deferred) {
        x_ = 0;
        ++y_;
    } else {
        pending_ = true;
    }
}

void TextScreen::lineFeed() {
    pending_ = false;
    x_ = 0;
    ++y_;
}

void TextScreen::tab(int tabWidth) {
    if (pending_) return;  // a tab after the last column goes nowhere
    x_ = std::min(width_ - 1, (x_ / std::max(1, tabWidth) + 1) * std::max(1, tabWidth));
}

void TextScreen::moveTo(int column, int row) {
    pending_ = false;
    x_ = std::clamp(column, 0, width_ - 1);
    // Rows are checked when something is written there.
    y_ = std::clamp(row, 0, kMaxCells);
}

void TextScreen::clear() {
    cells_.clear();
    rows_ = 0;
    x_ = y_ = 0;
    pending_ = false;
}

void TextScreen::clearToLineEnd(uint8_t attribute) {
    if (pending_) return;
    reach(y_);
    for (int x = x_; x < width_; ++x) {
        const size_t at = 2 * (size_t(y_) * size_t(width_) + size_t(x));
        cells_[at] = ' ';
        cells_[at + 1] = attribute;
    }
}

Page TextScreen::take() {
    if (rows_ == 0) refuse(format_, "the file draws nothing");
    Page page;
    page.width = width_;
    page.height = rows_;
    page.cells = std::move(cells_);
    clear();
    return page;
}

}  // namespace pv
