// SPDX-License-Identifier: GPL-2.0-or-later
// ansilove_compare.cpp -- drawing with ansilove and reading its picture back.
#include "pageview/builder/readers/ansilove_compare.h"

#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "pageview/builder/settings/settings.h"

namespace pv {

namespace {

// Dots lie row by row from the top, three bytes each without padding, so dot (x, y) starts at 3 *
// (y * width + x); both callers of draw index them this way.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Runs ansilove through the shell and decodes the PNG it wrote. The PNG has one fixed name in
// workDir, so each call overwrites the picture before it, and two calls at the same time need two
// directories.
Picture draw(const std::string& options, const std::string& file, const std::string& workDir) {
    const std::string png = workDir + "/ansilove.png";
    const std::string command =
        "/usr/bin/ansilove -q " + options + " -o '" + png + "' '" + file + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    Picture picture;
    int n = 0;
    uint8_t* rgb = stbi_load(png.c_str(), &picture.width, &picture.height, &n, 3);
    if (!rgb) throw std::runtime_error(png + ": not a picture");
    picture.rgb.assign(rgb, rgb + 3 * size_t(picture.width) * size_t(picture.height));
    stbi_image_free(rgb);
    return picture;
}

}  // namespace

Font ansiloveFont(const std::string& workDir) {
    // BinaryText, 16 cells a row: character c in white on black.
    std::vector<uint8_t> cells;
    for (int c = 0; c < 256; ++c) cells.insert(cells.end(), {uint8_t(c), 0x0F});
    const std::string file = workDir + "/font.bin";
    FILE* out = std::fopen(file.c_str(), "wb");
    // fclose has to come before draw, since buffered bytes may not reach the file until then, and
    // its result is tested because that last flush can fail too.
    if (!out || std::fwrite(cells.data(), 1, cells.size(), out) != cells.size() ||
        std::fclose(out) != 0) {
        throw std::runtime_error(file + ": cannot be written");
    }
    const Picture picture = draw("-c 16", file, workDir);
    // The glyph loop computes its offsets for exactly this grid; another size would give it the
    // wrong dots or reads past the end.
    if (picture.width != 16 * 8 || picture.height != 16 * 16) {
        throw std::runtime_error("ansilove drew the 256 characters " +
                                 std::to_string(picture.width) + " x " +
                                 std::to_string(picture.height) + " dots");
    }
    Font font;
    font.height = 16;
    font.glyphs.assign(4096, 0);
    for (int c = 0; c < 256; ++c) {
        for (int line = 0; line < 16; ++line) {
            for (int dot = 0; dot < 8; ++dot) {
                const size_t px = 3 * (size_t(c / 16 * 16 + line) * size_t(picture.width) +
                                       size_t(c % 16 * 8 + dot));
                // White and black have equal components, so red alone tells them apart. The
                // leftmost dot goes to the top bit of the glyph's byte.
                if (picture.rgb[px] > 128)
                    font.glyphs[size_t(c) * 16 + size_t(line)] |= 0x80 >> dot;
            }
        }
    }
    return font;
}

// Judges only the cells that page and picture share, so a picture of another size can still come
// out without mismatches; a caller has to ask sameSize as well.
AnsiloveComparison compareWithAnsilove(const std::string& file, const Page& page,
                                       const Font& standardFont, const std::string& workDir,
                                       double tolerance) {
    const Picture picture = draw(page.iceColours ? "-i" : "", file, workDir);
    const int w = picture.width, h = picture.height;
    const uint8_t* rgb = picture.rgb.data();
    AnsiloveComparison result;
    result.columns = w / 8;
    result.rows = h / 16;
    const Palette& palette = page.palette ? *page.palette : kDefaultPalette;
    const Font& font = page.font && page.font->height == 16 ? *page.font : standardFont;
    auto distance = [&](const uint8_t* px, int colour) {
        double d = 0;
        for (int k = 0; k < 3; ++k) {
            // Palette components run from 0 to 63, the picture's from 0 to 255: 42 becomes 170.
            const double v = palette[size_t(3 * colour + k)] * 255.0 / 63.0 - px[k];
            d += v * v;
        }
        return std::sqrt(d);
    };
    for (int y = 0; y < std::min(page.height, result.rows); ++y) {
        for (int x = 0; x < std::min(page.width, result.columns); ++x) {
            const size_t at = 2 * (size_t(y) * size_t(page.width) + size_t(x));
            const uint8_t c = page.cells[at], a = page.cells[at + 1];
            const int fg = a & 0x0F;
            // Attribute 9Eh has background 9 with iCE colours; without them bit 7 stands for
            // blinking and the background is 1.
            const int bg = page.iceColours ? a >> 4 : (a >> 4) & 7;
            ++result.cells;
            bool wrongColour = false, wrongShape = false;
            std::string why;
            for (int line = 0; line < 16; ++line) {
                for (int dot = 0; dot < 8; ++dot) {
                    const uint8_t* px =
                        rgb + 3 * (size_t(y * 16 + line) * size_t(w) + size_t(x * 8 + dot));
                    const double toFg = distance(px, fg), toBg = distance(px, bg);
                    // A dot near neither colour tells nothing about the shape, so it is left out
                    // of that test. The first such dot of the cell is the one named.
                    if (std::min(toFg, toBg) > tolerance) {
                        if (!wrongColour) {
                            why = "colour " + std::to_string(px[0]) + "," + std::to_string(px[1]) +
                                  "," + std::to_string(px[2]);
                        }
                        wrongColour = true;
                        continue;
                    }
                    const bool set = font.glyphs[size_t(c) * 16 + size_t(line)] & (0x80 >> dot);
                    const bool fgNear = toFg < toBg;
                    // At equal distances, as when both colours are the same, foreground and
                    // background cannot be told apart, so the dot is not held against the shape.
                    if (toFg != toBg && fgNear != set) wrongShape = true;
                }
            }
            // Adding the bool counts a cell once for each kind of mismatch, however many of its
            // dots are wrong.
            result.colourMismatches += wrongColour;
            result.shapeMismatches += wrongShape;
            if ((wrongColour || wrongShape) && result.firstDifference.empty()) {
                char where[160];
                std::snprintf(where, sizeof where,
                              "row %d column %d, character %02Xh attribute %02Xh: %s", y, x, c, a,
                              wrongColour ? why.c_str() : "dots differ");
                result.firstDifference = where;
            }
        }
    }
    return result;
}

}  // namespace pv
