// SPDX-License-Identifier: GPL-2.0-or-later
// Glyph matching of screenshot cells: a two-coloured cell is a glyph (or its
// inverse) of the font; which colour is the foreground follows from which of
// the two matches.
#include "tests/dosbox/screen_text.h"

#include <map>
#include <mutex>
#include <set>

namespace dosbox {

#ifndef DOSBOX_HARNESS_PROGRAM_DIR
#error "DOSBOX_HARNESS_PROGRAM_DIR must name the folder of FONTDUMP.COM"
#endif

std::string harnessProgramDir() {
    return DOSBOX_HARNESS_PROGRAM_DIR;
}

const Font& dosboxRomFont() {
    static Font font;
    static std::once_flag once;
    std::call_once(once, [] {
        Folder c;
        c.copyIn(harnessProgramDir() + "/FONTDUMP.COM", "FONTDUMP.COM");
        RunResult r = runHeadless(c, {"FONTDUMP.COM"});
        auto bytes = c.read("FONT.BIN");
        if (!r.exited || !bytes || bytes->size() != 256 * 16) {
            throw HarnessError("cannot read DOSBox's ROM font with FONTDUMP.COM:\n" + r.log);
        }
        font.height = 16;
        font.glyphs.assign(bytes->begin(), bytes->end());
    });
    return font;
}

int cellWidthOf(const Image& image) {
    return image.width == 80 * 9 ? 9 : 8;
}

std::string trimmed(const std::string& line) {
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines) {
        if (trimmed(l) == text) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

bool waitForText(const Session& session, double seconds,
                 const std::function<bool(const std::vector<std::string>&)>& accept,
                 std::vector<std::string>* last) {
    last->clear();
    double end = nowMs() + seconds * 1000;
    do {
        Image shot = session.screenshot();
        if (shot.width == 80 * 9) {
            *last = readText(shot, dosboxRomFont());
            if (accept(*last)) return true;
        }
        sleepMs(100);
    } while (nowMs() < end);
    return false;
}

namespace {

using Pattern = std::vector<uint8_t>;

// Glyph patterns to characters; the printable ASCII characters win over the
// control-code and graphics glyphs that share their pattern.
struct GlyphIndex {
    std::map<Pattern, int> byPattern;

    explicit GlyphIndex(const Font& font) {
        auto add = [&](int ch) {
            Pattern p(font.glyphs.begin() + ch * font.height,
                      font.glyphs.begin() + (ch + 1) * font.height);
            byPattern.emplace(p, ch);
        };
        for (int ch = 0x20; ch < 0x7F; ++ch) add(ch);
        for (int ch = 0; ch < 256; ++ch) add(ch);
    }
};

// The text cursor paints whole scan lines in the foreground colour over a
// glyph; a cell that matches no glyph is tried again without those lines
// (the first matching character wins).
Cell underCursor(const Font& font, const Pattern& mask, uint32_t a, uint32_t b) {
    for (uint32_t fg : {a, b}) {
        // `mask` has a 1 where the pixel is colour a; flip it when fg is b.
        uint8_t fgBits = fg == a ? 0x00 : 0xFF;
        std::vector<bool> cursorLine(font.height);
        bool any = false;
        for (int dy = 0; dy < font.height; ++dy) {
            uint8_t bits = static_cast<uint8_t>(mask[dy] ^ fgBits);  // 1 where fg
            cursorLine[dy] = bits == 0xFF;
            any |= cursorLine[dy];
        }
        if (!any) continue;
        for (int n = 0; n < 256 + 0x5F; ++n) {
            int ch = n < 0x5F ? 0x20 + n : n - 0x5F;  // printable characters first
            bool same = true;
            for (int dy = 0; dy < font.height && same; ++dy) {
                uint8_t bits = static_cast<uint8_t>(mask[dy] ^ fgBits);
                same = cursorLine[dy] || bits == font.row(ch, dy);
            }
            if (same) return {ch, fg, fg == a ? b : a, true};
        }
    }
    return {};
}

}  // namespace

std::vector<std::vector<Cell>> readCells(const Image& image, const Font& font, int cellWidth,
                                         int x0, int y0) {
    GlyphIndex index(font);
    std::vector<std::vector<Cell>> rows;
    for (int y = y0; y + font.height <= image.height; y += font.height) {
        std::vector<Cell> row;
        for (int x = x0; x + cellWidth <= image.width; x += cellWidth) {
            Cell cell;
            std::set<uint32_t> colours;
            for (int dy = 0; dy < font.height; ++dy) {
                for (int dx = 0; dx < 8; ++dx) colours.insert(image.pixel(x + dx, y + dy));
            }
            if (colours.size() == 1) {
                cell.ch = ' ';
                cell.fg = cell.bg = *colours.begin();
            } else if (colours.size() == 2) {
                uint32_t a = *colours.begin(), b = *colours.rbegin();
                Pattern mask(font.height), inverse(font.height);
                for (int dy = 0; dy < font.height; ++dy) {
                    uint8_t bits = 0;
                    for (int dx = 0; dx < 8; ++dx) {
                        if (image.pixel(x + dx, y + dy) == a) bits |= 0x80 >> dx;
                    }
                    mask[dy] = bits;
                    inverse[dy] = static_cast<uint8_t>(~bits);
                }
                auto m = index.byPattern.find(mask);
                auto i = index.byPattern.find(inverse);
                if (m != index.byPattern.end()) {
                    cell = {m->second, a, b};
                } else if (i != index.byPattern.end()) {
                    cell = {i->second, b, a};
                } else {
                    cell = underCursor(font, mask, a, b);
                }
            }
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> readText(const Image& image, const Font& font) {
    std::vector<std::string> lines;
    for (auto& row : readCells(image, font, cellWidthOf(image))) {
        std::string line;
        for (auto& cell : row) line += cell.ch < 0 ? '?' : static_cast<char>(cell.ch);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace dosbox
