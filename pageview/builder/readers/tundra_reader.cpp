// SPDX-License-Identifier: GPL-2.0-or-later
// tundra_reader.cpp -- TundraDraw (.tnd): a stream of characters on an
// 80-column page in which commands set the cursor and 24-bit foreground and
// background colours.  The colours the page uses are fitted to the 16 of the
// DAC, weighted by how many cells show each; the standard colours keep their
// places, and the empty cells' black is colour 0.
#include "pageview/builder/readers/tundra_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/palette/palette_fit.h"
#include "pageview/builder/readers/sauce.h"
#include "pageview/builder/settings/settings.h"

namespace pv {

namespace {

// Decodes a stream of characters, cursor moves and 24-bit colours into a page with a 16-entry
// palette. The stream is first drawn into TundraCell records that keep the full colours, since the
// palette can only be fitted once the colours and their cell counts are known. The counts go to
// fitPalette(), arrangePalette() gives the fitted entries their slots, and a last pass over the
// cells writes characters and attributes in terms of those slots. Rows past the page limits are
// counted without being stored, and the size is checked again when the stream has ended.
constexpr int kWidth = 80;
// The commands; any other byte is a character.
constexpr uint8_t kTndPosition = 1;    // row, column: 32 bits each, high byte first
constexpr uint8_t kTndForeground = 2;  // character, foreground
constexpr uint8_t kTndBackground = 4;  // character, background
constexpr uint8_t kTndBoth = 6;        // character, foreground, background
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kDefaultForeground = 0xAAAAAA;

uint32_t getBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The `written` flag is needed because a NUL drawn in black on black holds the same values as a
// cell the stream never touched.
struct TundraCell {
    uint8_t character = 0;
    uint32_t foreground = kBlack, background = kBlack;
    bool written = false;
};

class TundraReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        const size_t end = file.dataEnd;
        std::vector<std::string> assumptions;
        int width = kWidth;
        if (options.width) {
            width = *options.width;
        } else if (file.sauce && file.sauce->characterWidth() > 0) {
            width = file.sauce->characterWidth();
        }
        // Checks the width with a single row before it is used in any arithmetic; the height is
        // known only after the stream.
        checkPageSize("TundraDraw", width, 1);

        std::vector<TundraCell> cells;
        long x = 0, y = 0, rows = 0;
        bool fits = true;  // past the limits rows are counted, not stored
        uint32_t foreground = kDefaultForeground, background = kBlack;
        bool truncated = false, defaultColours = false, clamped = false;
        auto draw = [&](uint8_t character) {
            // The wrap waits for the next character: on 80 columns the 80th leaves x at 80, and
            // the 81st goes to column 0 of the next row. A page that ends in its last column thus
            // gains no extra row, and a position command in between cancels the wrap.
            if (x >= width) {
                x = 0;
                ++y;
            }
            if (y >= rows) {
                rows = y + 1;
                fits = fits && pageSizeFits(width, rows);
                // Cells lie row by row and the width is fixed, so growing adds whole rows at the
                // end and leaves earlier indices valid. Rows skipped by a position command stay
                // unwritten.
                if (fits) cells.resize(size_t(rows) * size_t(width));
            }
            if (fits) {
                TundraCell& cell = cells[size_t(y) * size_t(width) + size_t(x)];
                cell = {character, foreground, background, true};
            }
            ++x;
        };
        size_t at = kTundraHeaderBytes;
        bool coloured = false;
        while (at < end) {
            const uint8_t code = bytes[at];
            const size_t arguments = code == kTndPosition     ? 8
                                     : code == kTndForeground ? 5
                                     : code == kTndBackground ? 5
                                     : code == kTndBoth       ? 9
                                                              : 0;
            // A command needs its own byte besides the arguments: with 5 bytes left, a foreground
            // command (1 + 5) is cut short. A plain character has no arguments and always passes.
            if (end - at <= arguments) {
                truncated = true;
                break;
            }
            const uint8_t* p = bytes.data() + at + 1;
            if (code == kTndPosition) {
                const uint32_t row = getBe32(p), column = getBe32(p + 4);
                // Rows are checked where something is drawn.
                y = long(std::min<uint32_t>(row, uint32_t(kMaxCells)));
                x = long(std::min<uint32_t>(column, uint32_t(width - 1)));
                clamped = clamped || column >= uint32_t(width);
            } else if (arguments > 0) {
                // The colours are set before draw(), which takes the current ones, and they stay
                // in force for the plain characters that follow. With kTndBoth the foreground
                // comes from p + 1 and the background from p + 5; the mask drops the high byte of
                // each.
                if (code != kTndBackground) foreground = getBe32(p + 1) & 0xFFFFFF;
                if (code == kTndBackground) background = getBe32(p + 1) & 0xFFFFFF;
                if (code == kTndBoth) background = getBe32(p + 5) & 0xFFFFFF;
                coloured = true;
                draw(p[0]);
            } else {
                defaultColours = defaultColours || !coloured;
                draw(code);
            }
            at += 1 + arguments;
        }
        if (!fits) checkPageSize("TundraDraw", width, rows);

        // The colours in use, counted by cell; empty cells are black.
        std::map<uint32_t, long> uses;
        long empty = 0;
        for (const TundraCell& cell : cells) {
            if (!cell.written) {
                ++empty;
                continue;
            }
            // Each written cell counts twice, once per colour, whatever its character: a space
            // adds to its foreground's count too. The mean error below divides by 2 * written for
            // this reason.
            ++uses[cell.foreground];
            ++uses[cell.background];
        }
        if (rows == 0) refuse("TundraDraw", "the file draws nothing");
        // Empty cells show colour 0: black, unless black would cost one of
        // the art's own 16 colours its exactness.
        const size_t artColours = uses.size();
        // With 16 art colours and no black among them, adding black would make 17 and force two
        // colours to share an entry. With 15 there is room for it.
        const bool blackFits = uses.count(kBlack) > 0 || artColours < 16;
        const long written = long(cells.size()) - empty;
        if (empty > 0 && blackFits) uses[kBlack] += empty;
        std::vector<ColourCount> colours;
        std::vector<uint32_t> order;
        // `colours`, `order` and fit.mapping share one index: entry i of each is about the same
        // colour, in rising RGB order.
        for (const auto& [rgb, count] : uses) {
            colours.push_back({uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), uint64_t(count)});
            order.push_back(rgb);
        }
        const PaletteFit fit = fitPalette(colours);
        // Colour 0 is black, else the darkest colour.
        size_t zero = 0;
        for (size_t i = 1; i < order.size(); ++i) {
            // Black, if present, is first in the order with brightness 0, so the strict comparison
            // never replaces it.
            if (brightness(order[i]) < brightness(order[zero])) zero = i;
        }
        const std::vector<uint8_t> place = arrangePalette(fit, fit.mapping[zero]);
        std::map<uint32_t, uint8_t> entry;
        for (size_t i = 0; i < order.size(); ++i) entry[order[i]] = place[fit.mapping[i]];
        // The error over the colours the written cells show.
        double largest = 0, sum = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            // Takes the empty cells back out of black's count, so that they don't pull the mean
            // error down. If only empty cells show black, nothing is left and the colour is
            // skipped.
            const long count = long(colours[i].count) - (order[i] == kBlack && blackFits ? empty : 0);
            if (count <= 0) continue;
            const double error = distance(order[i], fit.palette.data() + 3 * fit.mapping[i]);
            largest = std::max(largest, error);
            sum += error * double(count);
        }
        // Cannot divide by zero: a page with at least one row has at least one written cell.
        const double mean = sum / double(2 * written);
        Page page = Page::blank(width, int(rows));
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!cells[i].written) continue;
            page.cells[2 * i] = cells[i].character;
            // The background slot fills the high four bits and the foreground slot the low four:
            // background 1 with foreground 7 gives 0x17. Backgrounds 8 to 15 set bit 7, which is
            // why iceColours must be on for this page.
            page.cells[2 * i + 1] =
                uint8_t(entry[cells[i].background] << 4 | entry[cells[i].foreground]);
        }
        Palette palette = kDefaultPalette;
        for (size_t e = 0; e < 16; ++e) {
            // Slots that no fitted entry was given keep their standard colour.
            if (place[e] == kUnused) continue;
            for (size_t k = 0; k < 3; ++k) palette[3 * place[e] + k] = fit.palette[3 * e + k];
        }
        page.palette = palette;
        page.iceColours = true;

        char figures[160];
        std::snprintf(
            figures, sizeof figures,
            "%zu colours shown with 16: largest error %.1f, mean %.2f (8-bit RGB distance)",
            artColours, largest, mean);
        if (artColours > 16) {
            page.warnings.push_back(std::string("TundraDraw: ") + figures);
        } else {
            assumptions.push_back(std::string("TundraDraw: ") + figures);
        }
        assumptions.push_back("TundraDraw: 16 background colours, for the 24-bit ones");
        if (defaultColours) {
            assumptions.push_back(
                "TundraDraw: characters before the first colour are light grey on black");
        }
        if (empty > 0 && !blackFits) {
            page.warnings.push_back(
                "TundraDraw: 16 colours and no black; the empty cells show the darkest of them");
        }
        if (clamped)
            page.warnings.push_back(
                "TundraDraw: positions right of the page moved to its last column");
        if (truncated)
            page.warnings.push_back("TundraDraw: the file ends inside a command; it is left out");
        page.notes = assumptions;
        return page;
    }

  private:
    static constexpr uint8_t kUnused = 0xFF;

    static int brightness(uint32_t rgb) {
        // Whole-number weights that put green above red and red above blue: pure green gives 1020,
        // red 765 and blue 510. The result is used only to compare colours.
        return 3 * int(rgb >> 16 & 0xFF) + 4 * int(rgb >> 8 & 0xFF) + 2 * int(rgb & 0xFF);
    }
    static double distance(uint32_t rgb, const uint8_t* dac) {
        double d = 0;
        for (int k = 0; k < 3; ++k) {
            // Scales the 6-bit DAC value to 8 bits before comparing: 42 becomes 42 * 255 / 63 =
            // 170, which matches 0xAA exactly.
            const double v = double(rgb >> (16 - 8 * k) & 0xFF) - dac[k] * 255.0 / 63.0;
            d += v * v;
        }
        return std::sqrt(d);
    }
    // Where each fitted entry goes: `zero` to 0, a standard colour to its
    // standard place, the others to the places left; kUnused for entries
    // that show no colour.
    static std::vector<uint8_t> arrangePalette(const PaletteFit& fit, uint8_t zero) {
        std::vector<bool> used(16, false);
        for (uint8_t m : fit.mapping) used[m] = true;
        std::vector<uint8_t> place(16, kUnused);
        std::vector<bool> taken(16, false);
        // Slot 0 is given away first, so that no standard colour can claim it in the next pass.
        place[zero] = 0;
        taken[0] = true;
        for (size_t e = 0; e < 16; ++e) {
            if (!used[e] || place[e] != kUnused) continue;
            for (size_t s = 0; s < 16; ++s) {
                // Needs all three components equal. If two entries hold the same standard colour,
                // the first gets its slot and the second is left for the last pass.
                if (!taken[s] && std::equal(fit.palette.begin() + long(3 * e),
                                            fit.palette.begin() + long(3 * e + 3),
                                            kDefaultPalette.begin() + long(3 * s))) {
                    place[e] = uint8_t(s);
                    taken[s] = true;
                    break;
                }
            }
        }
        // The search for a free slot must end: at most 16 entries are in use, each takes one slot,
        // and the one being placed has none yet.
        size_t next = 0;
        for (size_t e = 0; e < 16; ++e) {
            if (!used[e] || place[e] != kUnused) continue;
            while (taken[next]) ++next;
            place[e] = uint8_t(next);
            taken[next] = true;
        }
        return place;
    }
};

}  // namespace

std::unique_ptr<PageReader> makeTundraReader() {
    return std::make_unique<TundraReader>();
}

}  // namespace pv
