// SPDX-License-Identifier: GPL-2.0-or-later
// ansi_reader.cpp -- ANSI art (.ans): the byte stream an ANSI.SYS console or
// a terminal would draw, played onto a page of the art's width: text in CP437
// or UTF-8, SGR colours (16, and 256 and 24-bit with a palette fitted to the
// art), cursor moves, erases, the wrap at the last column at once or
// deferred, iCE and wrap modes, and the SAUCE record.  Where the file does
// not say its width, encoding or wrap rule, the reader finds them from what
// the art does and says so in a note.  Control sequences end as ECMA-48 has
// it (an escape or CAN inside one abandons it), and their parameters take
// ITU T.416's sub-parameters after ':'.
#include "pageview/builder/readers/ansi_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "common/number.h"
#include "pageview/builder/fonts/code_page.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/palette/palette_fit.h"
#include "pageview/builder/readers/sauce.h"
#include "pageview/builder/readers/text_encoding.h"
#include "pageview/builder/settings/settings.h"

namespace pv {

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kCancel = 0x18;     // CAN: ends a control sequence unfinished
constexpr uint8_t kEndOfFile = 0x1A;  // SUB, which also cancels one: the art ends there
constexpr int kMaxRows = 4000;        // where cursor moves stop; no page has so many
constexpr int kMaxWidth = 4096;       // the measuring pass's lines
constexpr uint8_t kDefaultAttribute = 0x07;
constexpr int kMaxParameter = 100000;  // of an escape sequence; any larger one counts as this
// The parameter bytes of a sequence that are kept: far more than any
// sequence art writes, so that one of millions costs no more.
constexpr size_t kMaxParameterBytes = 4096;
// ANSI colour numbers 0-7 (black red green yellow blue magenta cyan white)
// in the order of the PC's attribute colours.
constexpr std::array<uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kDefaultWidth = 80;
constexpr int kStandardWidths[] = {80, 132, 160};
constexpr int kScreenRows = 25;  // the PC's console, which ESC [2J fills
// The most rows a page can have: at the narrowest width it is shown at.
constexpr int kMaxPageRows = kMaxCells / kMinPageWidth;
// Distinct colours named before those no cell holds any more are forgotten,
// so that naming millions costs no more than a page's worth.
constexpr size_t kColoursKept = 4 * size_t(kMaxCells);

struct Rgb {
    int red, green, blue;
};

Rgb paletteColour(const Palette& palette, int c) {
    return {fromDac(palette[size_t(3 * c)]), fromDac(palette[size_t(3 * c + 1)]),
            fromDac(palette[size_t(3 * c + 2)])};
}

int nearestColour(const Rgb& rgb, const Palette& palette) {
    int best = 0;
    long bestDistance = -1;
    for (int c = 0; c < 16; ++c) {
        const Rgb p = paletteColour(palette, c);
        const long dr = rgb.red - p.red, dg = rgb.green - p.green, db = rgb.blue - p.blue;
        // Weighted as the eye sees brightness.
        const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

// Whether a colour is one of the standard 16 at the DAC's precision.
bool isStandard(const Rgb& c) {
    const Rgb p = paletteColour(kDefaultPalette, nearestColour(c, kDefaultPalette));
    return toDac(uint8_t(c.red)) == toDac(uint8_t(p.red)) &&
           toDac(uint8_t(c.green)) == toDac(uint8_t(p.green)) &&
           toDac(uint8_t(c.blue)) == toDac(uint8_t(p.blue));
}

// xterm's colours 16-255: a 6x6x6 cube, then 24 greys.
Rgb xtermColour(int index) {
    if (index < 232) {
        const int i = index - 16;
        auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
        return {level(i / 36), level(i / 6 % 6), level(i % 6)};
    }
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
}

// ---- The screen ----

// A colour as the art gives it: 0-15 the PC's attribute colours, from 16 on
// an entry of the screen's table of RGB colours.
using ColourId = uint32_t;
constexpr ColourId kFirstRgb = 16;

struct Cell {
    uint8_t character = 0;
    bool blink = false;
    ColourId foreground = 0, background = 0;
    bool operator==(const Cell& o) const {
        return character == o.character && blink == o.blink && foreground == o.foreground &&
               background == o.background;
    }
};

// A cell that shows nothing but black: a space, NUL or FFh on the black
// background, not blinking (with iCE colours that would be a grey one).
bool isBlank(const Cell& cell) {
    return (cell.character == ' ' || cell.character == 0 || cell.character == 0xFF) &&
           cell.background == 0 && !cell.blink;
}

// How far the lines that end in a line break reach: lengths[n] lines end at
// column n (counted from 1; 0 for an empty line); and the farthest column
// written after cursor positioning.
struct LineReach {
    std::vector<uint32_t> lengths = std::vector<uint32_t>(kMaxWidth + 1, 0);
    int positioned = 0;
    uint32_t lines() const {
        uint32_t n = 0;
        for (size_t l = 1; l < lengths.size(); ++l) n += lengths[l];
        return n;
    }
};

// What a pass at unbounded width found out about the art's lines, counting
// every cell written, and only the cells that show something: trailing
// blanks add nothing to a line's width.
struct Shape {
    LineReach written, visible;
};

// Erases of whole rows, kept as marks rather than written out: a row holds
// its latest erase's fill until something is written on it or the page is
// taken, so that an erase costs the rows it names, not their cells.  The
// marks sit on the nodes of a segment tree over the rows, each node keeping
// the newest; a row's latest erase is the newest mark on its way to the root.
class RowErases {
  public:
    // Rows [from, to) erased now with `fill`.
    void erase(int from, int to, const Cell& fill) {
        ++time_;
        size_t l = size_t(std::max(from, 0)) + kLeaves;
        size_t r = size_t(std::min(to, int(kLeaves))) + kLeaves;
        for (; l < r; l >>= 1, r >>= 1) {
            if (l & 1) marks_[l++] = {time_, fill};
            if (r & 1) marks_[--r] = {time_, fill};
        }
    }
    // The fill of `row`'s latest erase later than `since`, if any.
    const Cell* since(int row, uint64_t since) const {
        const Mark* latest = nullptr;
        for (size_t n = size_t(row) + kLeaves; n >= 1; n >>= 1) {
            if (marks_[n].time > since && (!latest || marks_[n].time > latest->time)) {
                latest = &marks_[n];
            }
        }
        return latest ? &latest->fill : nullptr;
    }
    uint64_t now() const { return time_; }
    // Every fill a mark holds, to be renamed.
    template <typename Rename>
    void renameFills(Rename rename) {
        for (Mark& mark : marks_) rename(mark.fill);
    }

    static constexpr size_t kLeaves = 512;
    static_assert(kLeaves >= size_t(kMaxPageRows), "a leaf for every row a page can have");

  private:
    struct Mark {
        uint64_t time = 0;
        Cell fill;
    };
    std::vector<Mark> marks_ = std::vector<Mark>(2 * kLeaves);
    uint64_t time_ = 0;
};

// A parameter of a control sequence: its value (0 when not given) and, after
// ':', its sub-parameters (ITU T.416), empty ones as 0.
struct Parameter {
    int value = 0;
    bool given = false;
    std::vector<int> sub;
};

std::vector<Parameter> parameters(const std::string& params) {
    std::vector<Parameter> out(1);
    std::string digits;
    int* target = &out.back().value;
    bool* given = &out.back().given;
    auto endNumber = [&] {
        const common::ParsedNumber n = common::parseNumber(digits, kMaxParameter);
        *target = n ? int(n.value) : digits.empty() ? 0 : kMaxParameter;
        if (given) *given = !digits.empty();
        digits.clear();
    };
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == ';') {
            endNumber();
            out.emplace_back();
            target = &out.back().value;
            given = &out.back().given;
        } else if (c == ':') {
            endNumber();
            out.back().sub.push_back(0);
            target = &out.back().sub.back();
            given = nullptr;
        }
    }
    endNumber();
    return out;
}

// ANSI's own screen, beside the TextScreen the other stream formats draw on
// (text_screen.h), because ANSI art asks more of it: its cells hold colours,
// not attributes, since 256-colour and 24-bit art gets its palette only once
// every colour is known; a measuring pass at unbounded width finds the
// width and wrap rule of art that does not name them, and must not stop at
// the page's limits; and it follows ANSI.SYS where the BBS formats have no
// say: wrapping switched off and on (ESC [?7l, ESC [?7h), the saved cursor,
// erases in the current colours (ESC [2J the whole 80 x 25 screen), a tab at
// the last column.  The wrap rule is the one WrapRule of both screens.
// Every operation costs the cells it writes: erases of whole rows are marks
// (RowErases), and the cells stay allocated across clears.
class Screen {
  public:
    // A `measuring` screen stores no cells: it only records the Shape.  With
    // `softBlanks`, blanks after a line's last character that shows never
    // wrap: those past the last column are left out (for a width that does
    // not count them).  `report` learns where characters without a CP437
    // form land.
    Screen(int width, int tabWidth, WrapRule rule, bool measuring, bool softBlanks,
           TextReport* report)
        : width_(width),
          tabWidth_(tabWidth),
          rule_(rule),
          measuring_(measuring),
          soft_(softBlanks),
          report_(report) {}

    // Draws `character` where the cursor is; `unmapped`, if not 0, is the
    // character it stands for, which has no CP437 form.  `trailing`: no
    // character that shows follows it on its line.
    void put(uint8_t character, char32_t unmapped = 0, bool trailing = false) {
        Cell cell = current();
        cell.character = character;
        // Past the last column, a trailing blank is left out.
        const bool trailingBlank = soft_ && trailing && isBlank(cell);
        if (trailingBlank && pending_) return;
        if (pending_) {
            pending_ = false;
            x_ = 0;
            ++y_;
        }
        writtenReach_ = std::max(writtenReach_, x_ + 1);
        if (positionedLine_) {
            shape_.written.positioned = std::max(shape_.written.positioned, x_ + 1);
        }
        if (!isBlank(cell)) {
            visibleReach_ = std::max(visibleReach_, x_ + 1);
            if (positionedLine_) {
                shape_.visible.positioned = std::max(shape_.visible.positioned, x_ + 1);
            }
        }
        if (!measuring_) {
            grow(y_ + 1);
            if (!tooLarge_) row(y_)[x_] = cell;
            rows_ = std::max(rows_, y_ + 1);
            if (unmapped && report_) report_->unmappedOnPage(unmapped, x_, y_);
        }
        if (x_ + 1 < width_) {
            ++x_;
        } else if (wrap_ && (rule_ == WrapRule::Deferred || trailingBlank)) {
            pending_ = true;  // the wrap waits for the next character
        } else if (wrap_) {
            // The cursor wraps as soon as the last column is written.
            x_ = 0;
            ++y_;
        }
    }
    void carriageReturn() {
        x_ = 0;
        pending_ = false;
    }
    void lineFeed() {
        ++shape_.written.lengths[size_t(writtenReach_)];
        ++shape_.visible.lengths[size_t(visibleReach_)];
        writtenReach_ = visibleReach_ = 0;
        positionedLine_ = false;
        x_ = 0;
        pending_ = false;
        ++y_;
    }
    void tab() {
        x_ = std::min(width_ - 1, (x_ / tabWidth_ + 1) * tabWidth_);
        pending_ = false;
    }
    void backspace() {
        x_ = std::max(0, x_ - 1);
        pending_ = false;
    }
    void sequence(const std::string& params, uint8_t final, bool privateMode) {
        const std::vector<Parameter> p = parameters(params);
        auto arg = [&](size_t i, int fallback) {
            return i < p.size() && p[i].given ? p[i].value : fallback;
        };
        if (privateMode) {
            const int mode = arg(0, 0);
            if (mode == 33 && (final == 'h' || final == 'l')) ice_ = final == 'h';
            if (mode == 7 && (final == 'h' || final == 'l')) wrap_ = final == 'h';
            return;
        }
        const bool moves = std::string("ABCDHfu").find(char(final)) != std::string::npos;
        if (moves) pending_ = false;
        switch (final) {
            case 'A':
                y_ = std::max(0, y_ - std::max(1, arg(0, 1)));
                break;
            case 'B':
                y_ = std::min(kMaxRows - 1, y_ + std::max(1, arg(0, 1)));
                break;
            case 'C':
                x_ = std::min(width_ - 1, x_ + std::max(1, arg(0, 1)));
                break;
            case 'D':
                x_ = std::max(0, x_ - std::max(1, arg(0, 1)));
                break;
            case 'H':
            case 'f':
                y_ = std::clamp(arg(0, 1) - 1, 0, kMaxRows - 1);
                x_ = std::clamp(arg(1, 1) - 1, 0, width_ - 1);
                positionedLine_ = true;
                break;
            case 's':
                savedX_ = x_;
                savedY_ = y_;
                break;
            case 'u':
                x_ = savedX_;
                y_ = savedY_;
                positionedLine_ = true;
                break;
            case 'J':
                clearScreen(arg(0, 0));
                break;
            case 'K':
                clearLine(arg(0, 0));
                break;
            case 'm':
                graphicRendition(p);
                break;
            case 't':
                trueColour(p);
                break;
            default:
                break;  // not understood: ignored
        }
    }

    bool ice() const { return ice_; }
    // Whether 24-bit colours, or 256-colour ones beyond the first 16, were
    // named, and whether one of those is not among the standard 16.
    bool trueColourUsed() const { return trueColour_; }
    bool indexedColourUsed() const { return indexedColour_; }
    bool nonStandardColourUsed() const { return nonStandard_; }
    int rows() const { return rows_; }
    // Rows beyond the viewer's limits were drawn: they are counted in rows(),
    // not stored.
    bool tooLarge() const { return tooLarge_; }
    const Shape& shape() const { return shape_; }
    const std::vector<Rgb>& rgb() const { return rgb_; }
    std::vector<Cell> take() {
        for (int y = 0; y < rows_; ++y) row(y);
        cells_.resize(size_t(width_) * size_t(rows_));
        return std::move(cells_);
    }

  private:
    size_t index(int x, int y) const { return size_t(y) * size_t(width_) + size_t(x); }
    // The page holds `rows` rows: cells once allocated stay so across clears.
    void grow(int rows) {
        const size_t need = size_t(width_) * size_t(rows);
        if (tooLarge_ || cells_.size() >= need) return;
        tooLarge_ = !pageSizeFits(width_, rows);
        if (tooLarge_) return;
        cells_.resize(need);
        written_.resize(size_t(rows), 0);
    }
    // Row `y`, brought up to date with the erases since it was last.
    Cell* row(int y) {
        Cell* cells = &cells_[index(0, y)];
        uint64_t& upTo = written_[size_t(y)];
        if (upTo < erases_.now()) {
            if (const Cell* fill = erases_.since(y, upTo)) std::fill(cells, cells + width_, *fill);
            upTo = erases_.now();
        }
        return cells;
    }
    // Inverse swaps the two colours; brightness stays where bold and the
    // colour put it, as in the PC's ANSI driver.
    Cell current() const {
        Cell cell;
        ColourId fg = foreground_, bg = background_;
        if (inverse_) {
            if (fg < kFirstRgb && bg < kFirstRgb) {
                fg = (background_ & 7) | (foreground_ & 8);
                bg = (foreground_ & 7) | (background_ & 8);
            } else {
                std::swap(fg, bg);
            }
        }
        if (bold_ && fg < kFirstRgb) fg |= 8;
        if (hidden_) fg = bg;
        cell.foreground = fg;
        cell.background = bg;
        cell.blink = blink_;
        return cell;
    }
    // Cells [from, to) of row y in the current colours, as on the PC's
    // console; a row the page does not reach is left alone (erasing adds no
    // rows).
    void eraseInRow(int y, int from, int to) {
        if (measuring_ || tooLarge_ || y >= rows_ || from >= to) return;
        Cell* cells = row(y);
        std::fill(cells + from, cells + to, current());
    }
    void eraseRows(int from, int to) {
        to = std::min(to, rows_);
        if (!measuring_ && !tooLarge_ && from < to) erases_.erase(from, to, current());
    }
    void clearScreen(int mode) {
        if (mode == 2) {
            // The whole screen in the current colours, the cursor home: rows
            // drawn later show the fill, and a fill that shows makes the
            // screen's 25 rows part of the page.
            if (!measuring_) {
                const Cell fill = current();
                erases_.erase(0, int(RowErases::kLeaves), fill);
                rows_ = 0;
                tooLarge_ = false;
                if (fill.background != 0) {
                    grow(kScreenRows);
                    rows_ = kScreenRows;
                }
            }
            x_ = y_ = 0;
            pending_ = false;
            return;
        }
        if (mode == 0) {
            eraseInRow(y_, x_, width_);
            eraseRows(y_ + 1, rows_);
        }
        if (mode == 1) {
            eraseRows(0, y_);
            eraseInRow(y_, 0, x_ + 1);
        }
    }
    void clearLine(int mode) {
        // A line not drawn yet comes into being only when the erase shows:
        // in a background other than black.
        if (!measuring_ && y_ >= rows_ && current().background != 0) {
            grow(y_ + 1);
            rows_ = y_ + 1;
        }
        if (mode == 0) eraseInRow(y_, x_, width_);
        if (mode == 1) eraseInRow(y_, 0, x_ + 1);
        if (mode == 2) eraseInRow(y_, 0, width_);
    }
    ColourId rgbColour(const Rgb& rgb) {
        if (measuring_) return kFirstRgb;  // the measure needs to know only that it is one
        nonStandard_ = nonStandard_ || !isStandard(rgb);
        const uint32_t key =
            uint32_t(rgb.red) << 16 | uint32_t(rgb.green) << 8 | uint32_t(rgb.blue);
        if (rgb_.size() >= kColoursKept && rgbIds_.count(key) == 0) forgetUnusedColours();
        const auto [it, added] = rgbIds_.emplace(key, ColourId(kFirstRgb + rgb_.size()));
        if (added) rgb_.push_back(rgb);
        return it->second;
    }
    // The RGB colours that no cell, erase or current colour holds are
    // forgotten; the others keep their order, in which the palette is fitted.
    void forgetUnusedColours() {
        std::vector<bool> live(kFirstRgb + rgb_.size(), false);
        auto mark = [&](const Cell& c) { live[c.foreground] = live[c.background] = true; };
        for (const Cell& c : cells_) mark(c);
        erases_.renameFills([&](Cell& c) { mark(c); });
        live[foreground_] = live[background_] = true;
        std::vector<ColourId> renamed(live.size());
        std::vector<Rgb> kept;
        for (ColourId id = 0; id < live.size(); ++id) {
            if (id < kFirstRgb) {
                renamed[id] = id;
            } else if (live[id]) {
                renamed[id] = ColourId(kFirstRgb + kept.size());
                kept.push_back(rgb_[id - kFirstRgb]);
            }
        }
        auto rename = [&](Cell& c) {
            c.foreground = renamed[c.foreground];
            c.background = renamed[c.background];
        };
        for (Cell& c : cells_) rename(c);
        erases_.renameFills(rename);
        foreground_ = renamed[foreground_];
        background_ = renamed[background_];
        rgb_ = std::move(kept);
        rgbIds_.clear();
        for (size_t i = 0; i < rgb_.size(); ++i) {
            const Rgb& c = rgb_[i];
            rgbIds_.emplace(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue),
                            ColourId(kFirstRgb + i));
        }
    }
    // The colour 38 or 48 gives from `values`: 5, index; or 2, red, green,
    // blue.  Returns how many values it took, 0 when they name no colour.
    size_t extendedColour(const std::vector<int>& values, size_t first, ColourId& target) {
        if (first >= values.size()) return 0;
        if (values[first] == 5 && first + 1 < values.size()) {
            const int index = std::clamp(values[first + 1], 0, 255);
            // The 16 system colours in xterm's order are the PC's colours
            // exactly; the rest are the RGB colours they name.
            if (index < 16) {
                target = kAnsiToPc[size_t(index & 7)] | ColourId(index & 8);
            } else {
                target = rgbColour(xtermColour(index));
                indexedColour_ = true;
            }
            return 2;
        }
        if (values[first] == 2 && first + 3 < values.size()) {
            target = rgbColour({std::clamp(values[first + 1], 0, 255),
                                std::clamp(values[first + 2], 0, 255),
                                std::clamp(values[first + 3], 0, 255)});
            trueColour_ = true;
            return 4;
        }
        return 0;
    }
    void graphicRendition(const std::vector<Parameter>& p) {
        if (p.size() == 1 && !p[0].given && p[0].sub.empty()) {
            reset();
            return;
        }
        std::vector<int> values;  // the parameters, for 38 and 48 to read on
        for (const Parameter& parameter : p) values.push_back(parameter.value);
        for (size_t i = 0; i < p.size(); ++i) {
            const int n = p[i].value;
            if ((n == 38 || n == 48) && !p[i].sub.empty()) {
                // ITU T.416: 38:5:N, and 38:2:S:R:G:B with a colour space S
                // (often empty) or, as many terminals write it, 38:2:R:G:B.
                std::vector<int> sub = p[i].sub;
                if (sub.size() >= 5 && sub[0] == 2) sub.erase(sub.begin() + 1);
                extendedColour(sub, 0, n == 38 ? foreground_ : background_);
            } else if (n == 38 || n == 48) {
                i += extendedColour(values, i + 1, n == 38 ? foreground_ : background_);
            } else if (n == 0) {
                reset();
            } else if (n == 1) {
                bold_ = true;
            } else if (n == 5 || n == 6) {
                blink_ = true;
            } else if (n == 7) {
                inverse_ = true;
            } else if (n == 8) {
                hidden_ = true;
            } else if (n == 21 || n == 22) {
                bold_ = false;
            } else if (n == 25) {
                blink_ = false;
            } else if (n == 27) {
                inverse_ = false;
            } else if (n == 28) {
                hidden_ = false;
            } else if (n >= 30 && n <= 37) {
                foreground_ = kAnsiToPc[size_t(n - 30)];
            } else if (n == 39) {
                foreground_ = 7;
            } else if (n >= 40 && n <= 47) {
                background_ = kAnsiToPc[size_t(n - 40)];
            } else if (n == 49) {
                background_ = 0;
            } else if (n >= 90 && n <= 97) {
                foreground_ = kAnsiToPc[size_t(n - 90)] | 8;
            } else if (n >= 100 && n <= 107) {
                background_ = kAnsiToPc[size_t(n - 100)] | 8;
            }
        }
    }
    // PabloDraw's 24-bit colour: ESC [ 0;R;G;B t (background), 1;R;G;B t (foreground).
    void trueColour(const std::vector<Parameter>& p) {
        if (p.size() != 4 || (p[0].value != 0 && p[0].value != 1)) return;
        const ColourId colour =
            rgbColour({std::clamp(p[1].value, 0, 255), std::clamp(p[2].value, 0, 255),
                       std::clamp(p[3].value, 0, 255)});
        (p[0].value == 1 ? foreground_ : background_) = colour;
        trueColour_ = true;
    }
    void reset() {
        foreground_ = kDefaultAttribute & 0x0F;
        background_ = 0;
        bold_ = blink_ = inverse_ = hidden_ = false;
    }

    int width_, tabWidth_;
    WrapRule rule_;  // Ansi or Deferred
    bool measuring_;
    bool soft_;
    TextReport* report_;
    int x_ = 0, y_ = 0, savedX_ = 0, savedY_ = 0, rows_ = 0;
    bool pending_ = false;  // a deferred wrap is due before the next character
    ColourId foreground_ = kDefaultAttribute & 0x0F, background_ = 0;
    bool bold_ = false, blink_ = false, inverse_ = false, hidden_ = false;
    bool ice_ = false, trueColour_ = false, indexedColour_ = false, nonStandard_ = false;
    bool wrap_ = true;  // ESC [?7h: the cursor wraps at the last column at all
    std::vector<Cell> cells_;
    std::vector<uint64_t> written_;  // per row: the erase it is up to date with
    bool tooLarge_ = false;          // rows past the viewer's limits: counted, not stored
    RowErases erases_;
    std::unordered_map<uint32_t, ColourId> rgbIds_;
    std::vector<Rgb> rgb_;
    int writtenReach_ = 0, visibleReach_ = 0;
    bool positionedLine_ = false;
    Shape shape_;
};

// A control sequence whose parameters begin at bytes[j], after ESC [: the
// index of its final byte (then `final` is set), of an escape that abandons
// it, after a CAN that cancels it, or the end of the art.
size_t sequenceEnd(const std::vector<uint8_t>& bytes, size_t j, size_t end, bool utf8,
                   std::string* params, uint8_t* final) {
    while (j < end) {
        const TextCharacter t = textCharacterAt(bytes, j, end, utf8);
        if (t.is(kEscape)) return j;
        if (t.is(kCancel)) return j + 1;
        if (t.kind == TextCharacter::kByte && t.code >= 0x40 && t.code <= 0x7E) {
            *final = t.code;
            return j;
        }
        if (t.kind == TextCharacter::kByte && params && params->size() < kMaxParameterBytes) {
            *params += char(t.code);
        }
        j += t.length;
    }
    return end;
}

// Plays the control sequence whose parameters begin at bytes[j]; returns
// where the stream goes on.
size_t controlSequence(const std::vector<uint8_t>& bytes, size_t j, size_t end, bool utf8,
                       Screen& screen) {
    bool privateMode = false;
    if (j < end && bytes[j] == '?') {
        privateMode = true;
        ++j;
    }
    std::string params;
    uint8_t final = 0;
    const size_t at = sequenceEnd(bytes, j, end, utf8, &params, &final);
    if (!final) return at;
    screen.sequence(params, final, privateMode);
    return at + 1;
}

// Where the line that starts at bytes[from] ends (at its CR or LF, or the
// end of the art), and where what follows its last character that shows
// begins.
std::pair<size_t, size_t> lineAndTrailer(const std::vector<uint8_t>& bytes, size_t from, size_t end,
                                         bool utf8) {
    size_t trailer = from;
    for (size_t i = from; i < end;) {
        const TextCharacter c = textCharacterAt(bytes, i, end, utf8);
        if (c.is('\r') || c.is('\n')) return {i, trailer};
        if (c.is(kEscape)) {
            uint8_t final = 0;
            i = i + 1 < end && bytes[i + 1] == '['
                    ? sequenceEnd(bytes, i + 2, end, utf8, nullptr, &final) + (final ? 1 : 0)
                    : i + 1;
            continue;
        }
        i += c.length;
        const bool acts = c.is('\t') || c.is('\b');
        if (!acts && c.code != ' ' && c.code != 0 && c.code != 0xFF) trailer = i;
    }
    return {end, trailer};
}

// Plays bytes [0, end) onto the screen, read as UTF-8 or CP437 a character
// at a time; `report`, when given, counts the characters read.  With
// `softBlanks`, the screen learns which characters come after the last one
// that shows on their line.
void play(const std::vector<uint8_t>& bytes, size_t end, bool utf8, bool softBlanks, Screen& screen,
          TextReport* report) {
    size_t i = 0;
    if (utf8 && end >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    size_t lineEnd = 0, trailer = 0;
    bool lineKnown = false;
    while (i < end) {
        if (softBlanks && (!lineKnown || i > lineEnd)) {
            std::tie(lineEnd, trailer) = lineAndTrailer(bytes, i, end, utf8);
            lineKnown = true;
        }
        const TextCharacter c = textCharacterAt(bytes, i, end, utf8);
        if (c.is(kEscape)) {
            if (i + 1 < end && bytes[i + 1] == '[') {
                i = controlSequence(bytes, i + 2, end, utf8, screen);
            } else {
                ++i;  // an escape that starts no sequence draws nothing
            }
            continue;
        }
        if (report) report->count(c);
        const bool trailing = softBlanks && i >= trailer;
        i += c.length;
        if (c.kind != TextCharacter::kByte) {
            screen.put(c.code, c.kind == TextCharacter::kUnmapped ? c.codePoint : 0, trailing);
        } else if (c.code == '\r') {
            screen.carriageReturn();
        } else if (c.code == '\n') {
            screen.lineFeed();
        } else if (c.code == '\t') {
            screen.tab();
        } else if (c.code == '\b') {
            screen.backspace();
        } else {
            screen.put(c.code, 0, trailing);
        }
    }
}

// ---- Width and wrap rule of art that does not name them ----

// The width the art was drawn for: the narrowest width at least as far as
// cursor positioning writes that three in four lines ending in a line break
// fit in, where every line that does not fit is half as long again (a line
// that long relies on wrapping at the width; some files hold nothing else).
// The widths tried are the standard ones and the lengths of the lines; a
// width just short of a standard one is taken as that, unless every line
// reaches it exactly.  Returns 0 when nothing points beyond 80 columns or
// no width up to `maxWidth` fits.
int drawnWidth(const LineReach& reach, int maxWidth) {
    std::vector<uint32_t> upTo(reach.lengths.size(), 0);  // lines of length 1 to l
    std::vector<int> widths(std::begin(kStandardWidths), std::end(kStandardWidths));
    int lengths = 0, only = 0;
    for (size_t l = 1; l < reach.lengths.size(); ++l) {
        upTo[l] = upTo[l - 1] + reach.lengths[l];
        if (reach.lengths[l] > 0) {
            widths.push_back(int(l));
            ++lengths;
            only = int(l);
        }
    }
    const uint32_t lines = upTo.back();
    const int last = int(upTo.size()) - 1;
    widths.push_back(reach.positioned);
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    for (int width : widths) {
        if (width < reach.positioned || width < kDefaultWidth || width > maxWidth) continue;
        const uint32_t fit = upTo[size_t(std::min(width, last))];
        // Lines longer than the width but not half as long again.
        const int firstWrapped = (3 * width + 1) / 2;
        const uint32_t between = upTo[size_t(std::min(firstWrapped - 1, last))] - fit;
        if (4 * uint64_t(fit) < 3 * uint64_t(lines) || between > 0) continue;
        if (width == kDefaultWidth) return 0;
        if (lengths == 1 && width == only) return width;
        for (int standard : kStandardWidths) {
            if (width <= standard && width * 10 >= standard * 9) return standard;
        }
        return width;
    }
    return 0;
}

// Lines of exactly the width, or a multiple of it, that a line break
// follows: under the immediate wrap each leaves an empty row after it.
int fullWidthLines(const LineReach& reach, int width) {
    uint32_t full = 0;
    for (size_t l = size_t(width); l < reach.lengths.size(); l += size_t(width)) {
        full += reach.lengths[l];
    }
    return int(full);
}

// ---- From cells of colours to cells of attributes ----

struct Colours {
    std::vector<uint8_t> cells;  // character and attribute
    std::optional<Palette> palette;
    bool ice = false;
    std::vector<std::string> notes, warnings, details;
};

bool showsForeground(uint8_t character) {
    return character != 0 && character != ' ' && character != 0xFF;
}
bool showsBackground(uint8_t character) {
    return character != 0xDB;
}

// Without colours beyond the 16, or with only such as are among them: each
// to the nearest of the 16.
Colours withStandardPalette(const std::vector<Cell>& cells, const std::vector<Rgb>& rgb,
                            bool fileIce) {
    Colours out;
    std::vector<uint8_t> nearest;
    for (const Rgb& c : rgb) nearest.push_back(uint8_t(nearestColour(c, kDefaultPalette)));
    auto index = [&](ColourId id) {
        return id < kFirstRgb ? uint8_t(id) : nearest[size_t(id - kFirstRgb)];
    };
    bool bright = false, blink = false;
    out.cells.reserve(2 * cells.size());
    for (const Cell& cell : cells) {
        const uint8_t bg = index(cell.background);
        bright = bright || (bg & 8);
        blink = blink || cell.blink;
        out.cells.push_back(cell.character);
        out.cells.push_back(uint8_t((bg | (cell.blink ? 8 : 0)) << 4 | index(cell.foreground)));
    }
    out.ice = fileIce;
    if (bright && !fileIce) {
        out.ice = true;
        out.notes.push_back("bright backgrounds need iCE colours: turned on, nothing blinks");
        if (blink) out.warnings.push_back("blinking cells show a bright background instead");
    }
    return out;
}

// With colours beyond the 16 (`what`: "24-bit colour"): a palette fitted to
// every colour the cells show, the background colours first so that eight
// or fewer leave blinking as it is.
Colours withFittedPalette(std::vector<Cell> cells, const std::vector<Rgb>& rgb, bool fileIce,
                          const std::string& what) {
    Colours out;
    const size_t ids = kFirstRgb + rgb.size();
    if (fileIce) {
        // Blink is the bright background of the PC's colours.
        for (Cell& cell : cells) {
            if (cell.blink && cell.background < kFirstRgb) cell.background |= 8;
            cell.blink = false;
        }
    }
    std::vector<uint64_t> fgCount(ids, 0), bgCount(ids, 0);
    std::vector<bool> used(ids, false), usedAsBackground(ids, false);
    for (const Cell& cell : cells) {
        used[cell.foreground] = used[cell.background] = true;
        usedAsBackground[cell.background] = true;
        fgCount[cell.foreground] += showsForeground(cell.character);
        bgCount[cell.background] += showsBackground(cell.character);
    }
    std::vector<ColourCount> colours;
    std::vector<size_t> listIndex(ids, 0);
    for (size_t id = 0; id < ids; ++id) {
        if (!used[id]) continue;
        const Rgb c =
            id < kFirstRgb ? paletteColour(kDefaultPalette, int(id)) : rgb[id - kFirstRgb];
        listIndex[id] = colours.size();
        colours.push_back(
            {uint8_t(c.red), uint8_t(c.green), uint8_t(c.blue), fgCount[id] + bgCount[id]});
    }
    const PaletteFit fit = fitPalette(colours);
    // Entries that backgrounds use, most used first, then the others.
    std::array<uint64_t, 16> asBackground{};
    std::array<bool, 16> isBackground{};
    for (size_t id = 0; id < ids; ++id) {
        if (!used[id]) continue;
        const uint8_t e = fit.mapping[listIndex[id]];
        asBackground[e] += bgCount[id];
        isBackground[e] = isBackground[e] || usedAsBackground[id];
    }
    std::array<int, 16> order;
    for (int e = 0; e < 16; ++e) order[size_t(e)] = e;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (isBackground[size_t(a)] != isBackground[size_t(b)])
            return bool(isBackground[size_t(a)]);
        return isBackground[size_t(a)] && asBackground[size_t(a)] > asBackground[size_t(b)];
    });
    std::array<uint8_t, 16> newEntry{};
    Palette palette{};
    for (int k = 0; k < 16; ++k) {
        const size_t e = size_t(order[size_t(k)]);
        newEntry[e] = uint8_t(k);
        for (size_t c = 0; c < 3; ++c) palette[3 * size_t(k) + c] = fit.palette[3 * e + c];
    }
    const int backgrounds = int(std::count(isBackground.begin(), isBackground.end(), true));
    const bool needIce = backgrounds > 8;
    out.ice = fileIce || needIce;
    bool blink = false;
    out.cells.reserve(2 * cells.size());
    for (const Cell& cell : cells) {
        const uint8_t fg = newEntry[fit.mapping[listIndex[cell.foreground]]];
        const uint8_t bg = newEntry[fit.mapping[listIndex[cell.background]]];
        blink = blink || cell.blink;
        out.cells.push_back(cell.character);
        out.cells.push_back(uint8_t((bg | (cell.blink && !out.ice ? 8 : 0)) << 4 | fg));
    }
    out.palette = palette;
    const std::string report = describeFit(fit);
    out.notes.push_back(what + ": the palette is fitted to the art (" + report + ")");
    out.details.push_back("palette fit: " + report + ", " + std::to_string(backgrounds) +
                          " used as background");
    if (needIce && !fileIce) {
        out.notes.push_back(std::to_string(backgrounds) +
                            " background colours need iCE colours: turned on, nothing blinks");
        if (blink) out.warnings.push_back("blinking cells do not blink");
    }
    return out;
}

std::string sauceDetails(const Sauce& sauce) {
    std::string text = "SAUCE: data type " + std::to_string(sauce.dataType) + ", file type " +
                       std::to_string(sauce.fileType) + ", width " + std::to_string(sauce.tInfo1) +
                       ", lines " + std::to_string(sauce.tInfo2) + ", flags " +
                       std::to_string(sauce.tFlags) + (sauce.iceColours() ? " (iCE colours)" : "");
    if (!sauce.fontName.empty()) text += ", font '" + sauce.fontName + "'";
    if (!sauce.title.empty()) text += ", title '" + sauce.title + "'";
    if (!sauce.author.empty()) text += ", by '" + sauce.author + "'";
    return text;
}

class AnsiReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        Page page;
        const std::optional<Sauce>& sauce = file.sauce;
        size_t end = file.dataEnd;
        end =
            size_t(std::find(bytes.begin(), bytes.begin() + long(end), kEndOfFile) - bytes.begin());
        page.details.push_back("ANSI, " + std::to_string(end) + " bytes of art");
        if (sauce) page.details.push_back(sauceDetails(*sauce));

        const bool utf8 = options.encoding == TextEncoding::Utf8 ||
                          (options.encoding == TextEncoding::Detect && looksLikeUtf8(bytes, end));
        page.details.push_back(std::string("encoding: ") + (utf8 ? "UTF-8" : "CP437"));

        const int tabWidth = std::max(1, options.tabWidth);
        Screen measure(kMaxWidth, tabWidth, WrapRule::Ansi, true, false, nullptr);
        play(bytes, end, utf8, false, measure, nullptr);
        const Shape& shape = measure.shape();

        // The width: given, else SAUCE's, else the lines'.  Trailing blanks
        // count only where leaving them out would not make the page
        // narrower; where it does, they are left out of the page too.
        int width = kDefaultWidth;
        bool inferred = false, softBlanks = false;
        const LineReach* reach = &shape.written;
        const int sauceWidth = sauce ? sauce->characterWidth() : 0;
        std::vector<std::string> widthNotes;
        if (options.width) {
            width = *options.width;
        } else if (sauceWidth > 0) {
            width = sauceWidth;
        } else {
            const int written = drawnWidth(shape.written, kMaxPageWidth);
            const int visible = drawnWidth(shape.visible, kMaxPageWidth);
            const int withBlanks = written ? written : kDefaultWidth;
            const int withoutBlanks = visible ? visible : kDefaultWidth;
            softBlanks = withoutBlanks < withBlanks;
            if (softBlanks) reach = &shape.visible;
            width = softBlanks ? withoutBlanks : withBlanks;
            inferred = (softBlanks ? visible : written) != 0;
            if (inferred) {
                widthNotes.push_back("no width given: taken as " + std::to_string(width) +
                                     " columns, the width its lines and cursor positioning reach");
            }
            if (softBlanks) {
                widthNotes.push_back("blanks at the ends of its lines, which would make it " +
                                     std::to_string(withBlanks) +
                                     " columns wide, are not counted and not drawn past " +
                                     std::to_string(width));
            }
        }
        checkPageSize(width, 0);  // before any cell is made
        page.details.push_back("width: " + std::to_string(width) +
                               (options.width      ? " (given)"
                                : sauceWidth > 0 ? " (SAUCE)"
                                                 : ""));

        // The wrap: given; else as a terminal does for UTF-8, which ANSI.SYS
        // never saw; else as ANSI.SYS does, unless the art without SAUCE
        // shows it was made on a terminal: lines that fill a width taken
        // from the lines, or many that fill 80 columns, before a line break.
        WrapRule wrap = options.wrap == WrapRule::Deferred ? WrapRule::Deferred : WrapRule::Ansi;
        if (options.wrap == WrapRule::Detect && utf8) {
            wrap = WrapRule::Deferred;
            widthNotes.push_back(
                "UTF-8 text is terminal art: wrapped as a terminal does, when the next character "
                "comes");
        } else if (options.wrap == WrapRule::Detect && !sauce) {
            const int full = fullWidthLines(*reach, width);
            const int lines = int(reach->lines());
            if ((inferred && full >= 1) || (full >= 2 && 4 * full >= lines)) {
                wrap = WrapRule::Deferred;
                widthNotes.push_back(std::to_string(full) + " of its " + std::to_string(lines) +
                                     " lines fill all " + std::to_string(width) +
                                     " columns before a line break: wrapped as a terminal "
                                     "does, when the next character comes");
            }
        }
        page.details.push_back(std::string("wrap: ") + (wrap == WrapRule::Deferred
                                                             ? "deferred to the next character"
                                                             : "at once (ANSI.SYS)"));

        TextReport report;
        Screen screen(width, tabWidth, wrap, false, softBlanks, utf8 ? &report : nullptr);
        play(bytes, end, utf8, softBlanks, screen, utf8 ? &report : nullptr);
        if (screen.rows() == 0) throw BuildError("page: the file draws nothing");
        if (screen.tooLarge()) checkPageSize(width, screen.rows());
        if (utf8) {
            reportText(report, options.encoding == TextEncoding::Detect, "", page.notes,
                       page.warnings);
        }
        page.notes.insert(page.notes.end(), widthNotes.begin(), widthNotes.end());

        const bool fileIce = screen.ice() || (sauce && sauce->iceColours());
        // Colours beyond the 16 that are all among them after all (as
        // editors write 24-bit colour beside their 16-colour fallback) keep
        // the standard palette.
        const bool fitted = (screen.trueColourUsed() || screen.indexedColourUsed()) &&
                            screen.nonStandardColourUsed();
        Colours colours =
            fitted ? withFittedPalette(screen.take(), screen.rgb(), fileIce,
                                       screen.trueColourUsed() ? "24-bit colour" : "256 colours")
                   : withStandardPalette(screen.take(), screen.rgb(), fileIce);
        page.width = width;
        page.height = screen.rows();
        page.cells = std::move(colours.cells);
        page.palette = colours.palette;
        page.iceColours = colours.ice;
        auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        append(page.notes, colours.notes);
        append(page.warnings, colours.warnings);
        append(page.details, colours.details);
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makeAnsiReader() {
    return std::make_unique<AnsiReader>();
}

}  // namespace pv
