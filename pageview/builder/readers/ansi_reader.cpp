// SPDX-License-Identifier: GPL-2.0-or-later
// ansi_reader.cpp -- ANSI art (.ans): the byte stream an ANSI.SYS console or
// a terminal would draw, played onto a page of the art's width: text in CP437
// or UTF-8, SGR colours (16, 256 and 24-bit, the latter with a palette fitted
// to the art), cursor moves, erases, the wrap at the last column at once or
// deferred, iCE and wrap modes, and the SAUCE record.  Where the file does
// not say its width, encoding or wrap rule, the reader finds them from what
// the art does and says so in a note.
#include "pageview/builder/readers/ansi_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "common/number.h"
#include "pageview/builder/fonts/code_page.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/palette/palette_fit.h"
#include "pageview/builder/readers/sauce.h"
#include "pageview/builder/settings/settings.h"

namespace pv {

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr int kMaxRows = 4000;  // far more than any page the viewer can hold
constexpr int kMaxWidth = 4096;
constexpr uint8_t kDefaultAttribute = 0x07;
constexpr int kMaxParameter = 100000;  // of an escape sequence; any larger one counts as this
// A token of the decoded stream: below kGlyph a byte of the file, control
// codes acting as such; kGlyph + c draws character c whatever its code.
constexpr int kGlyph = 256;
constexpr uint8_t kUnmapped = '?';
constexpr size_t kMaxReported = 20;  // characters without a CP437 form named one by one
// ANSI colour numbers 0-7 (black red green yellow blue magenta cyan white)
// in the order of the PC's attribute colours.
constexpr std::array<uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kDefaultWidth = 80;
constexpr int kStandardWidths[] = {80, 132, 160};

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

// ---- Text encoding ----

struct Decoded {
    std::vector<int> tokens;
    bool utf8 = false;
    size_t mapped = 0;                  // characters beyond ASCII given their CP437 form
    std::vector<std::string> unmapped;  // where characters without one stood
    size_t unmappedCount = 0;
    size_t invalid = 0;  // bytes that are no UTF-8, read as CP437
};

// The code point at bytes[i], and its length; 0 when no valid UTF-8 starts there.
size_t utf8At(const std::vector<uint8_t>& bytes, size_t i, size_t end, char32_t& codePoint) {
    const uint8_t b = bytes[i];
    size_t length;
    char32_t min;
    if (b < 0x80) {
        codePoint = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2, min = 0x80, codePoint = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, min = 0x800, codePoint = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, codePoint = b & 0x07;
    } else {
        return 0;
    }
    if (i + length > end) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Valid UTF-8 with at least one character beyond ASCII.
bool looksLikeUtf8(const std::vector<uint8_t>& bytes, size_t end) {
    bool beyondAscii = false;
    for (size_t i = 0; i < end;) {
        char32_t c;
        const size_t length = utf8At(bytes, i, end, c);
        if (length == 0) return false;
        beyondAscii = beyondAscii || length > 1;
        i += length;
    }
    return beyondAscii;
}

std::string codePointName(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
    return text;
}

Decoded decode(const std::vector<uint8_t>& bytes, size_t end, TextEncoding encoding) {
    Decoded d;
    d.utf8 = encoding == TextEncoding::Utf8 ||
             (encoding == TextEncoding::Detect && looksLikeUtf8(bytes, end));
    if (!d.utf8) {
        d.tokens.assign(bytes.begin(), bytes.begin() + long(end));
        return d;
    }
    size_t i = 0, line = 1, column = 1;
    if (end >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;  // a BOM
    while (i < end) {
        char32_t c;
        size_t length = utf8At(bytes, i, end, c);
        if (length == 0) {
            ++d.invalid;
            d.tokens.push_back(kGlyph + bytes[i]);
            length = 1;
        } else if (length == 1) {
            d.tokens.push_back(int(c));
        } else if (const std::optional<uint8_t> cp = cp437FromUnicode(c)) {
            d.tokens.push_back(kGlyph + *cp);
            ++d.mapped;
        } else {
            if (d.unmapped.size() < kMaxReported) {
                d.unmapped.push_back(codePointName(c) + " at line " + std::to_string(line) +
                                     ", column " + std::to_string(column));
            }
            ++d.unmappedCount;
            d.tokens.push_back(kGlyph + kUnmapped);
        }
        if (length == 1 && bytes[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        i += length;
    }
    return d;
}

// ---- The screen ----

// A colour as the art gives it: 0-15 the PC's attribute colours, from 16 on
// an entry of the screen's table of RGB colours.
using ColourId = uint16_t;
constexpr ColourId kFirstRgb = 16;

struct Cell {
    uint8_t character = 0;
    bool blink = false;
    ColourId foreground = 0, background = 0;
};

// What a pass at unbounded width found out about the art's lines.
struct Shape {
    std::vector<int> lineEnds;  // the column reached by each line that ends in a line break
    int positioned = 0;         // the farthest column written after cursor positioning
};

// ANSI's own screen, beside the TextScreen the other stream formats draw on
// (text_screen.h), because ANSI art asks more of it: its cells hold colours,
// not attributes, since 256-colour and 24-bit art gets its palette only once
// every colour is known; a measuring pass at unbounded width finds the
// width and wrap rule of art that does not name them, and must not stop at
// the page's limits (rows past kMaxRows are dropped, not refused); and it
// follows ANSI.SYS where the BBS formats have no say: wrapping switched off
// and on (ESC [?7l, ESC [?7h), the saved cursor, erases in the current
// colours, a tab at the last column.  The wrap rule is the one WrapRule of
// both screens.
class Screen {
  public:
    // A `measuring` screen stores no cells: it only records the Shape.
    Screen(int width, int tabWidth, WrapRule rule, bool measuring)
        : width_(width), tabWidth_(tabWidth), rule_(rule), measuring_(measuring) {}

    void put(uint8_t character) {
        if (pending_) {
            pending_ = false;
            x_ = 0;
            ++y_;
        }
        if (y_ >= kMaxRows) return;
        lineReach_ = std::max(lineReach_, x_ + 1);
        if (positionedLine_) shape_.positioned = std::max(shape_.positioned, x_ + 1);
        if (!measuring_) {
            grow(y_ + 1);
            Cell& cell = cells_[index(x_, y_)];
            cell = current();
            cell.character = character;
            rows_ = std::max(rows_, y_ + 1);
        }
        if (x_ + 1 < width_) {
            ++x_;
        } else if (wrap_ && rule_ == WrapRule::Deferred) {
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
        shape_.lineEnds.push_back(lineReach_);
        lineReach_ = 0;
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
        // Parameters between ';', their digits only.
        std::vector<int> p;
        std::vector<bool> given;
        {
            std::string digits;
            auto endParameter = [&] {
                const common::ParsedNumber n = common::parseNumber(digits, kMaxParameter);
                p.push_back(n ? int(n.value) : digits.empty() ? 0 : kMaxParameter);
                given.push_back(!digits.empty());
                digits.clear();
            };
            for (char c : params) {
                if (c >= '0' && c <= '9') {
                    digits += c;
                } else if (c == ';') {
                    endParameter();
                }
            }
            endParameter();
        }
        auto arg = [&](size_t i, int fallback) {
            return i < p.size() && given[i] ? p[i] : fallback;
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
                graphicRendition(p, given);
                break;
            case 't':
                trueColour(p);
                break;
            default:
                break;  // not understood: ignored
        }
    }

    bool ice() const { return ice_; }
    bool trueColourUsed() const { return trueColourUsed_; }
    int rows() const { return rows_; }
    const Shape& shape() const { return shape_; }
    const std::vector<Rgb>& rgb() const { return rgb_; }
    std::vector<Cell> take() {
        cells_.resize(size_t(width_) * size_t(rows_));
        return std::move(cells_);
    }

  private:
    size_t index(int x, int y) const { return size_t(y) * size_t(width_) + size_t(x); }
    void grow(int rows) {
        const size_t need = size_t(width_) * size_t(rows);
        if (cells_.size() >= need) return;
        checkPageSize(width_, rows);
        cells_.resize(need, fill_);
    }
    // Inverse swaps the two colours; brightness stays where bold and the
    // colour put it, as in the PC's ANSI driver.
    Cell current() const {
        Cell cell;
        int fg = foreground_, bg = background_;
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
        cell.foreground = ColourId(fg);
        cell.background = ColourId(bg);
        cell.blink = blink_;
        return cell;
    }
    // Erases the cells from `from` up to (not including) `to`, both counted
    // in cells from the page's start, as far as the page reaches (erasing
    // adds no rows), in the current colours as on the PC's console: an erase
    // costs the cells it touches, never the whole page.
    void eraseRange(size_t from, size_t to) {
        if (measuring_) return;
        const size_t end = std::min({to, size_t(width_) * size_t(rows_), cells_.size()});
        if (from < end) std::fill(cells_.begin() + long(from), cells_.begin() + long(end), current());
    }
    void clearScreen(int mode) {
        if (mode == 2) {
            // The whole screen in the current colours, the cursor home.
            fill_ = current();
            cells_.clear();
            rows_ = 0;
            x_ = y_ = 0;
            pending_ = false;
            return;
        }
        const size_t cursor = index(x_, y_);
        if (mode == 0) eraseRange(cursor, SIZE_MAX);
        if (mode == 1) eraseRange(0, cursor + 1);
    }
    void clearLine(int mode) {
        // A line not drawn yet comes into being only when the erase shows:
        // in a background other than black.
        if (!measuring_ && y_ >= rows_ && y_ < kMaxRows && current().background != 0) {
            grow(y_ + 1);
            rows_ = y_ + 1;
        }
        const size_t row = size_t(y_) * size_t(width_);
        if (mode == 0) eraseRange(row + size_t(x_), row + size_t(width_));
        if (mode == 1) eraseRange(row, row + size_t(x_) + 1);
        if (mode == 2) eraseRange(row, row + size_t(width_));
    }
    ColourId rgbColour(const Rgb& rgb) {
        const uint32_t key =
            uint32_t(rgb.red) << 16 | uint32_t(rgb.green) << 8 | uint32_t(rgb.blue);
        const auto [it, added] = rgbIds_.emplace(key, ColourId(kFirstRgb + rgb_.size()));
        if (added) rgb_.push_back(rgb);
        return it->second;
    }
    void graphicRendition(const std::vector<int>& p, const std::vector<bool>& given) {
        if (p.size() == 1 && !given[0]) {
            reset();
            return;
        }
        for (size_t i = 0; i < p.size(); ++i) {
            const int n = p[i];
            if (n == 0) {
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
            } else if ((n == 38 || n == 48) && i + 1 < p.size()) {
                int& target = n == 38 ? foreground_ : background_;
                if (p[i + 1] == 5 && i + 2 < p.size()) {
                    const int index = std::clamp(p[i + 2], 0, 255);
                    // The 16 system colours in xterm's order are the PC's
                    // colours exactly; the rest are RGB colours.
                    target = index < 16 ? kAnsiToPc[size_t(index & 7)] | (index & 8)
                                        : rgbColour(xtermColour(index));
                    i += 2;
                } else if (p[i + 1] == 2 && i + 4 < p.size()) {
                    target = rgbColour({std::clamp(p[i + 2], 0, 255), std::clamp(p[i + 3], 0, 255),
                                        std::clamp(p[i + 4], 0, 255)});
                    trueColourUsed_ = true;
                    i += 4;
                }
            }
        }
    }
    // PabloDraw's 24-bit colour: ESC [ 0;R;G;B t (background), 1;R;G;B t (foreground).
    void trueColour(const std::vector<int>& p) {
        if (p.size() != 4 || (p[0] != 0 && p[0] != 1)) return;
        const ColourId colour = rgbColour(
            {std::clamp(p[1], 0, 255), std::clamp(p[2], 0, 255), std::clamp(p[3], 0, 255)});
        (p[0] == 1 ? foreground_ : background_) = colour;
        trueColourUsed_ = true;
    }
    void reset() {
        foreground_ = kDefaultAttribute & 0x0F;
        background_ = 0;
        bold_ = blink_ = inverse_ = hidden_ = false;
    }

    int width_, tabWidth_;
    WrapRule rule_;  // Ansi or Deferred
    bool measuring_;
    int x_ = 0, y_ = 0, savedX_ = 0, savedY_ = 0, rows_ = 0;
    bool pending_ = false;  // a deferred wrap is due before the next character
    int foreground_ = kDefaultAttribute & 0x0F, background_ = 0;
    bool bold_ = false, blink_ = false, inverse_ = false, hidden_ = false;
    bool ice_ = false, trueColourUsed_ = false;
    bool wrap_ = true;  // ESC [?7h: the cursor wraps at the last column at all
    Cell fill_;  // what cells not yet drawn hold
    std::vector<Cell> cells_;
    std::map<uint32_t, ColourId> rgbIds_;
    std::vector<Rgb> rgb_;
    int lineReach_ = 0;
    bool positionedLine_ = false;
    Shape shape_;
};

void play(const std::vector<int>& tokens, Screen& screen) {
    const size_t end = tokens.size();
    for (size_t i = 0; i < end; ++i) {
        const int c = tokens[i];
        if (c == kEndOfFile) break;
        if (c == kEscape && i + 1 < end && tokens[i + 1] == '[') {
            size_t j = i + 2;
            bool privateMode = false;
            if (j < end && tokens[j] == '?') {
                privateMode = true;
                ++j;
            }
            std::string params;
            while (j < end && (tokens[j] < 0x40 || tokens[j] > 0x7E)) {
                params += char(tokens[j]);
                ++j;
            }
            if (j >= end) break;
            screen.sequence(params, uint8_t(tokens[j]), privateMode);
            i = j;
        } else if (c == kEscape) {
            continue;  // an escape that starts no sequence draws nothing
        } else if (c == '\r') {
            screen.carriageReturn();
        } else if (c == '\n') {
            screen.lineFeed();
        } else if (c == '\t') {
            screen.tab();
        } else if (c == '\b') {
            screen.backspace();
        } else {
            screen.put(uint8_t(c >= kGlyph ? c - kGlyph : c));
        }
    }
}

// ---- Width and wrap rule of art that does not name them ----

// The width the art was drawn for: the narrowest width at least as far as
// cursor positioning writes that three in four lines ending in a line break
// fit in, where every line that does not fit is half as long again (a line
// that long relies on wrapping at the width; some files hold nothing else).
// The widths tried are the standard ones and the lengths of the lines; a
// width just short of a standard one is taken as that.  Returns 0 when
// nothing points beyond 80 columns or no width up to `maxWidth` fits.
int drawnWidth(const Shape& shape, int maxWidth) {
    std::vector<int> lines;
    for (int length : shape.lineEnds) {
        if (length > 0) lines.push_back(length);
    }
    std::vector<int> widths(std::begin(kStandardWidths), std::end(kStandardWidths));
    widths.insert(widths.end(), lines.begin(), lines.end());
    widths.push_back(shape.positioned);
    std::sort(widths.begin(), widths.end());
    for (int width : widths) {
        if (width < shape.positioned || width < kDefaultWidth || width > maxWidth) continue;
        const auto fit =
            std::count_if(lines.begin(), lines.end(), [&](int l) { return l <= width; });
        const bool wrapped = std::all_of(lines.begin(), lines.end(),
                                         [&](int l) { return l <= width || 2 * l >= 3 * width; });
        if (4 * size_t(fit) < 3 * lines.size() || !wrapped) continue;
        if (width == kDefaultWidth) return 0;
        for (int standard : kStandardWidths) {
            if (width <= standard && width * 10 >= standard * 9) return standard;
        }
        return width;
    }
    return 0;
}

// Lines of exactly the width that a line break follows: terminal-made art,
// which expects no empty row after them.
int fullWidthLines(const Shape& shape, int width) {
    return int(std::count_if(shape.lineEnds.begin(), shape.lineEnds.end(),
                             [&](int length) { return length > 0 && length % width == 0; }));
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

// Without 24-bit colour: the 256-colour ones to the nearest of the 16.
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

// With 24-bit colour: a palette fitted to every colour the cells show, the
// background colours first so that eight or fewer leave blinking as it is.
Colours withFittedPalette(std::vector<Cell> cells, const std::vector<Rgb>& rgb, bool fileIce) {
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
    out.notes.push_back("24-bit colour: the palette is fitted to the art (" + report + ")");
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

        const Decoded text = decode(bytes, end, options.encoding);
        if (text.utf8) {
            std::string note = "read as UTF-8";
            if (options.encoding == TextEncoding::Detect) note += " (valid UTF-8 beyond ASCII)";
            note += ": " + std::to_string(text.mapped) + " characters given their CP437 form";
            page.notes.push_back(note);
            for (const std::string& where : text.unmapped) {
                page.warnings.push_back(where + " has no CP437 form: shown as '?'");
            }
            if (text.unmappedCount > text.unmapped.size()) {
                page.warnings.push_back(std::to_string(text.unmappedCount - text.unmapped.size()) +
                                        " more characters without a CP437 form shown as '?'");
            }
            if (text.invalid > 0) {
                page.warnings.push_back(std::to_string(text.invalid) +
                                        " bytes that are no UTF-8 read as CP437");
            }
        }
        page.details.push_back(std::string("encoding: ") + (text.utf8 ? "UTF-8" : "CP437"));

        const int tabWidth = std::max(1, options.tabWidth);
        Screen measure(kMaxWidth, tabWidth, WrapRule::Ansi, true);
        play(text.tokens, measure);
        const Shape& shape = measure.shape();

        int width = kDefaultWidth;
        const int sauceWidth = sauce ? sauce->characterWidth() : 0;
        if (options.width) {
            width = *options.width;
        } else if (sauceWidth > 0) {
            width = sauceWidth;
        } else if (const int drawn = drawnWidth(shape, kMaxPageWidth)) {
            width = drawn;
            page.notes.push_back("no width given: taken as " + std::to_string(width) +
                                 " columns, the width its lines and cursor positioning reach");
        }
        checkPageSize(width, 0);  // before any cell is made
        page.details.push_back("width: " + std::to_string(width) +
                               (options.width      ? " (given)"
                                : sauceWidth > 0 ? " (SAUCE)"
                                                 : ""));

        WrapRule wrap = options.wrap == WrapRule::Deferred ? WrapRule::Deferred : WrapRule::Ansi;
        if (options.wrap == WrapRule::Detect && !sauce) {
            const int full = fullWidthLines(shape, width);
            const int lines = int(std::count_if(shape.lineEnds.begin(), shape.lineEnds.end(),
                                                [](int length) { return length > 0; }));
            if (full >= 2 && 4 * full >= lines) {
                wrap = WrapRule::Deferred;
                page.notes.push_back(std::to_string(full) + " of its " + std::to_string(lines) +
                                     " lines fill all " + std::to_string(width) +
                                     " columns before a line break: wrapped as a terminal "
                                     "does, when the next character comes");
            }
        }
        page.details.push_back(std::string("wrap: ") + (wrap == WrapRule::Deferred
                                                             ? "deferred to the next character"
                                                             : "at once (ANSI.SYS)"));

        Screen screen(width, tabWidth, wrap, false);
        play(text.tokens, screen);
        if (screen.rows() == 0) throw BuildError("page: the file draws nothing");
        const bool fileIce = screen.ice() || (sauce && sauce->iceColours());
        // 24-bit colours that are all among the standard 16 (as editors
        // write them beside their 16-colour fallback) keep the standard palette.
        const bool standard =
            std::all_of(screen.rgb().begin(), screen.rgb().end(), [](const Rgb& c) {
                const Rgb p = paletteColour(kDefaultPalette, nearestColour(c, kDefaultPalette));
                return toDac(uint8_t(c.red)) == toDac(uint8_t(p.red)) &&
                       toDac(uint8_t(c.green)) == toDac(uint8_t(p.green)) &&
                       toDac(uint8_t(c.blue)) == toDac(uint8_t(p.blue));
            });
        Colours colours = screen.trueColourUsed() && !standard
                              ? withFittedPalette(screen.take(), screen.rgb(), fileIce)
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
