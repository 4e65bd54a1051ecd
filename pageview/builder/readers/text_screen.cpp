// SPDX-License-Identifier: GPL-2.0-or-later
// text_screen.cpp -- the cursor and growing page of the stream formats.
#include "pageview/builder/readers/text_screen.h"

#include <algorithm>

#include "pageview/builder/build_error.h"
#include "pageview/builder/image/image_limits.h"

namespace pv {

// Chooses a page width, finds the end of an escape sequence, and draws characters through a cursor
// onto a page kept as character and attribute pairs. Writes pass through reach(), which grows the
// page and has freshen() empty a row left over from before a clear. Past the size limits rows are
// still counted, but their cells are no longer stored. take() ends the drawing: it checks the
// page, hands its cells over and resets the screen for another one.
int streamWidth(const std::string& format, const ReadOptions& options,
                const std::optional<Sauce>& sauce, std::vector<std::string>& assumptions) {
    if (options.width) return *options.width;
    if (sauce && sauce->characterWidth() > 0) return sauce->characterWidth();
    assumptions.push_back(format + ": " + std::to_string(kScreenColumns) +
                          " columns (no SAUCE width)");
    return kScreenColumns;
}

size_t controlSequenceEnd(const std::vector<uint8_t>& bytes, size_t at, size_t end) {
    constexpr uint8_t kEscape = 0x1B, kCancel = 0x18;
    size_t j = at + 2;
    while (j < end && (bytes[j] < 0x40 || bytes[j] > 0x7E)) {
        if (bytes[j] == kCancel) return j;
        // Stops one byte early, so that a caller resuming after the returned index lands on the
        // new escape.
        if (bytes[j] == kEscape) return j - 1;
        ++j;
    }
    return j;
}

TextScreen::TextScreen(std::string format, int width, WrapRule wrap)
    : format_(std::move(format)), width_(width), wrap_(wrap) {
    checkPageSize(format_, width, 1);
}

void TextScreen::reach(int row) {
    if (row >= rows_) {
        rows_ = row + 1;
        fits_ = fits_ && pageSizeFits(width_, rows_);
        // Rows allocated before a clear are used again, so only missing ones are added, zeroed and
        // stamped with the current count. Both vectors must grow together, as only the size of
        // clearsOf_ is tested.
        if (fits_ && clearsOf_.size() < size_t(rows_)) {
            cells_.resize(2 * size_t(width_) * size_t(rows_), 0);
            clearsOf_.resize(size_t(rows_), clears_);
        }
    }
    if (fits_) freshen(row);
}

void TextScreen::freshen(int row) {
    // After 25 rows and a clear, writing on row 3 empties that row alone; rows 0 to 2 wait for
    // take().
    if (clearsOf_[size_t(row)] == clears_) return;
    const auto first = cells_.begin() + long(2 * size_t(width_) * size_t(row));
    std::fill(first, first + 2 * width_, 0);
    clearsOf_[size_t(row)] = clears_;
}

void TextScreen::put(uint8_t character, uint8_t attribute, bool trailing) {
    const bool blank = character == ' ' || character == 0 || character == 0xFF;
    if (trailing && blank && pending_) return;
    if (pending_) {
        pending_ = false;
        x_ = 0;
        ++y_;
    }
    reach(y_);
    if (fits_) {
        const size_t at = 2 * (size_t(y_) * size_t(width_) + size_t(x_));
        cells_[at] = character;
        cells_[at + 1] = attribute;
    }
    if (x_ + 1 < width_) {
        ++x_;
    } else if (wrap_ != WrapRule::Deferred && !(trailing && blank)) {
        x_ = 0;
        ++y_;
    } else {
        // Under WrapRule::Ansi a trailing blank in the last column also ends here, so that a line
        // feed after it goes down one row, not two.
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
    ++clears_;
    rows_ = 0;
    // A page that outgrew the limits before the clear no longer counts against the new one.
    fits_ = true;
    x_ = y_ = 0;
    pending_ = false;
}

void TextScreen::clearToLineEnd(uint8_t attribute) {
    if (pending_) return;
    reach(y_);
    if (!fits_) return;
    for (int x = x_; x < width_; ++x) {
        const size_t at = 2 * (size_t(y_) * size_t(width_) + size_t(x));
        cells_[at] = ' ';
        cells_[at + 1] = attribute;
    }
}

Page TextScreen::take() {
    if (rows_ == 0) refuse(format_, "the file draws nothing");
    if (!fits_) checkPageSize(format_, width_, rows_);
    for (int row = 0; row < rows_; ++row) freshen(row);
    // Cuts off rows allocated before a clear and not reached since.
    cells_.resize(2 * size_t(width_) * size_t(rows_));
    Page page;
    page.width = width_;
    page.height = rows_;
    page.cells = std::move(cells_);
    cells_.clear();
    clearsOf_.clear();
    clear();
    return page;
}

}  // namespace pv
