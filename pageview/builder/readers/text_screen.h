// SPDX-License-Identifier: GPL-2.0-or-later
// text_screen.h -- what the stream formats other than ANSI (PCBoard, Avatar,
// plain text) draw on: a cursor over a page of fixed width that grows
// downwards within the viewer's limits, and the width such a page takes.
// Every operation costs the cells it writes: a clear leaves the rows to be
// emptied when they are drawn on again.  ANSI draws on a screen of its own
// (ansi_reader.cpp says why).
// Errors: throw BuildError "format: why".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pageview/builder/page.h"
#include "pageview/builder/readers/page_reader.h"
#include "pageview/builder/readers/sauce.h"

namespace pv {

// The width of a stream format's page: --width, else the SAUCE record's
// character width, else 80 (said in `notes`).
int streamWidth(const std::string& format, const ReadOptions& options,
                const std::optional<Sauce>& sauce, std::vector<std::string>& assumptions);

// Where the ANSI control sequence that starts at bytes[at] (ESC [) ends, as
// ECMA-48 has it: the index of its final byte, of the CAN that cancels it,
// or of the byte before an escape that abandons it (and starts anew); `end`
// when the data ends first.
size_t controlSequenceEnd(const std::vector<uint8_t>& bytes, size_t at, size_t end);

class TextScreen {
  public:
    // WrapRule::Ansi moves the cursor to the next row as soon as the last
    // column is written (ANSI.SYS, BBS terminals); Deferred only when another
    // character follows there (terminals, plain text files).
    TextScreen(std::string format, int width, WrapRule wrap);

    // `trailing`: nothing that shows follows on the line, so that a blank
    // (space, NUL, FFh) that finds the cursor past the last column is left
    // out rather than wrapped.
    void put(uint8_t character, uint8_t attribute, bool trailing = false);
    void carriageReturn() { pending_ = false, x_ = 0; }
    void lineFeed();  // to the start of the next row, as art files mean it
    void tab(int tabWidth);
    // Column and row from 0; the column is clamped to the page.
    void moveTo(int column, int row);
    void up(int count) { moveTo(x_, y_ - count); }
    void down(int count) { moveTo(x_, y_ + count); }
    void left(int count) { moveTo(x_ - count, y_); }
    void right(int count) { moveTo(x_ + count, y_); }
    // The whole page empties and the cursor goes home.
    void clear();
    // From the cursor to the end of its row, in `attribute`.
    void clearToLineEnd(uint8_t attribute);

    int column() const { return x_; }
    int row() const { return y_; }
    // Where the next character lands: column, row.
    std::pair<int, int> nextCell() const {
        return pending_ ? std::pair(0, y_ + 1) : std::pair(x_, y_);
    }
    int width() const { return width_; }
    // The page drawn, as high as its lowest written row; refuses an empty
    // one, and one beyond the viewer's limits with the size it has.
    Page take();

  private:
    // The page holds `row` and it is up to date; past the limits its rows are
    // counted, not stored.
    void reach(int row);
    void freshen(int row);  // the row emptied if a clear came after it was drawn on

    std::string format_;
    int width_;
    WrapRule wrap_;
    int x_ = 0, y_ = 0, rows_ = 0;
    bool pending_ = false;  // deferred wrap: the last column was just written
    bool fits_ = true;                // rows_ within the limits, and all of them in cells_
    std::vector<uint8_t> cells_;      // character and attribute; allocated rows stay across clears
    std::vector<uint64_t> clearsOf_;  // per allocated row: the clears it is up to date with
    uint64_t clears_ = 0;
};

}  // namespace pv
