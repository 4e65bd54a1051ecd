// SPDX-License-Identifier: GPL-2.0-or-later
// art_reader_test.cpp -- the ANSI and XBin readers on small fixtures written
// here, and on the sample art Debian ships with ansilove, compared cell by
// cell with the picture ansilove draws of the same file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "pageview/builder/file_io.h"
#include "pageview/builder/fonts/code_page.h"
#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/readers/reader_test_support.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/readers/sauce.h"
#include "testsupport/temp_dir.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(AnsiReader, WrapsAtTheLastColumnAndTreatsLineFeedAsNewLine) {
    // 80 characters then CR LF: the cursor wrapped already, so row 1 stays empty.
    const Page page = ansi(std::string(80, 'a') + "\r\nb\nc\rd");
    EXPECT_EQ(page.width, 80);
    EXPECT_EQ(page.height, 4);
    EXPECT_EQ(ch(page, 79, 0), 'a');
    EXPECT_EQ(ch(page, 0, 1), 0);
    EXPECT_EQ(at(page, 0, 1), 0);
    EXPECT_EQ(ch(page, 0, 2), 'b');
    EXPECT_EQ(ch(page, 0, 3), 'd');  // CR went back over 'c'
    EXPECT_EQ(at(page, 0, 3), 0x07);
    // With wrapping off the last column is written over.
    const Page nowrap = ansi("\x1b[?7l" + std::string(81, 'a') + "z");
    EXPECT_EQ(nowrap.height, 1);
    EXPECT_EQ(ch(nowrap, 79, 0), 'z');
}

TEST(AnsiReader, SetsColoursAsAnsiSysDoes) {
    struct Case {
        const char* name;
        std::string input;
        uint8_t attribute;
    };
    const std::vector<Case> cases = {
        {"default", "x", 0x07},
        {"red on blue", "\x1b[31;44mx", 0x14},
        {"bold yellow", "\x1b[1;33mx", 0x0E},
        {"blink sets bit 7", "\x1b[5;37;40mx", 0x87},
        {"inverse", "\x1b[32;7mx", 0x20},
        {"inverse bold", "\x1b[1;7;34mx", 0x18},
        {"reset by 0", "\x1b[1;31m\x1b[0mx", 0x07},
        {"reset by empty m", "\x1b[1;31m\x1b[mx", 0x07},
        {"bold off", "\x1b[1;36m\x1b[22mx", 0x03},
        {"blink off", "\x1b[5m\x1b[25mx", 0x07},
        {"bright foreground", "\x1b[95mx", 0x0D},
        {"bright background", "\x1b[103mx", 0xE7},
        {"default colours", "\x1b[31;42m\x1b[39;49mx", 0x07},
        {"hidden", "\x1b[8;33;41mx", 0x44},
        {"256 colours: system blue background", "\x1b[48;5;4mx", 0x17},
        // The 16 system colours of the 256 are the PC's 16 exactly.
        {"256 colours: system 3 is brown", "\x1b[38;5;3mx", 0x06},
        {"256 colours: system 7 is light grey", "\x1b[31m\x1b[38;5;7mx", 0x07},
        {"256 colours: system 9 is light red", "\x1b[38;5;9mx", 0x0C},
        {"256 colours: system 10 is light green", "\x1b[38;5;10mx", 0x0A},
        {"256 colours: system 8 stays bright after bold off", "\x1b[38;5;8m\x1b[22mx", 0x08},
        // Beyond the 16, the cube's and the ramp's colours that are among the
        // 16 as well (the others are fitted: ansi_rules_test.cpp).
        {"256 colours: the cube's black", "\x1b[47;38;5;16mx", 0x70},
        {"256 colours: the cube's white", "\x1b[38;5;231mx", 0x0F},
    };
    for (const Case& c : cases) {
        const Page page = ansi(c.input);
        EXPECT_EQ(ch(page, 0, 0), 'x') << c.name;
        EXPECT_EQ(at(page, 0, 0), c.attribute) << c.name;
    }
}

TEST(AnsiReader, MovesTheCursor) {
    const Page page = ansi(
        "\x1b[3;5Ha"               // row 3, column 5 (1-based)
        "\x1b[2Ab"                 // up 2
        "\x1b[Bc"                  // down 1 (default)
        "\x1b[10Cd"                // right 10
        "\x1b[3De"                 // left 3
        "\x1b[s\x1b[1;1Hf\x1b[ug"  // save, home, restore
        "\x1b[1;200Hh"             // column clamped to the last
        "\x1b[99Di"                // and to the first
        "\tj"
        "\x1b[99999999999999999999Ck");  // a count past any integer: to the last column
    EXPECT_EQ(ch(page, 4, 2), 'a');
    EXPECT_EQ(ch(page, 5, 0), 'b');
    EXPECT_EQ(ch(page, 6, 1), 'c');
    EXPECT_EQ(ch(page, 17, 1), 'd');
    EXPECT_EQ(ch(page, 15, 1), 'e');
    EXPECT_EQ(ch(page, 0, 0), 'f');
    EXPECT_EQ(ch(page, 16, 1), 'g');
    EXPECT_EQ(ch(page, 79, 0), 'h');
    EXPECT_EQ(ch(page, 0, 1), 'i');  // 'h' at the last column wrapped to row 1
    EXPECT_EQ(ch(page, 8, 1), 'j');
    EXPECT_EQ(ch(page, 79, 1), 'k');
    ReadOptions four;
    four.tabWidth = 4;
    EXPECT_EQ(ch(ansi("a\tb", four), 4, 0), 'b');
}

TEST(AnsiReader, ClearsAndIgnoresWhatItDoesNotKnow) {
    const Page page = ansi(
        "abcdef\x1b[1;3H\x1b[K"
        "\r\nxyz\x1b[1;2H\x1b[1K"
        "\x1b[5n\x1b[?25lq");
    EXPECT_EQ(ch(page, 0, 0), 0);  // 1K cleared up to and including the cursor
    EXPECT_EQ(ch(page, 1, 0), 'q');
    EXPECT_EQ(ch(page, 2, 0), 0);  // K cleared from the cursor on
    EXPECT_EQ(ch(page, 0, 1), 'x');
    const Page cleared = ansi("old\r\nrows\x1b[2Jnew");
    EXPECT_EQ(cleared.height, 1);
    EXPECT_EQ(ch(cleared, 0, 0), 'n');
    // A lone escape draws nothing; 1Ah ends the art.
    const Page end = ansi(
        "a\x1b"
        "b\x1a"
        "c");
    EXPECT_EQ(ch(end, 1, 0), 'b');
    EXPECT_EQ(ch(end, 2, 0), 0);
}

Bytes withSauce(const std::string& art, uint16_t width, uint8_t flags, const char* font) {
    Bytes file = text(art);
    Bytes record(128, 0);
    std::memcpy(record.data(), "SAUCE00", 7);
    record[94] = 1;  // character
    record[95] = 1;  // ANSi
    record[96] = uint8_t(width);
    record[97] = uint8_t(width >> 8);
    record[105] = flags;
    std::memcpy(record.data() + 106, font, std::strlen(font));
    file.push_back(0x1A);
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

TEST(AnsiReader, FollowsSauceAndIce) {
    const Page wide = readPage(withSauce(std::string(100, 'w'), 132, 1, "IBM VGA50"), "ans");
    EXPECT_EQ(wide.width, 132);
    EXPECT_EQ(wide.height, 1);
    EXPECT_TRUE(wide.iceColours);
    EXPECT_EQ(wide.fontName, "IBM VGA50");
    EXPECT_EQ(ch(wide, 99, 0), 'w');
    ReadOptions width160;
    width160.width = 160;
    EXPECT_EQ(readPage(withSauce("x", 132, 0, ""), "ans", width160).width, 160);
    const Page zero = readPage(withSauce("x", 0, 0, ""), "ans");
    EXPECT_EQ(zero.width, 80);
    EXPECT_FALSE(zero.iceColours);
    EXPECT_TRUE(ansi("\x1b[?33hx").iceColours);
    EXPECT_FALSE(ansi("\x1b[?33h\x1b[?33lx").iceColours);
    EXPECT_THROW(ansi("\x1b[2J"), BuildError);
}

// An XBin file from its parts.
Bytes xbin(int width, int height, uint8_t fontSize, uint8_t flags, const Bytes& rest) {
    Bytes file = text("XBIN");
    file.push_back(0x1A);
    file.insert(file.end(), {uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                             uint8_t(height >> 8), fontSize, flags});
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

Page readXb(const Bytes& bytes) {
    return readPage(bytes, "xb");
}

TEST(XBinReader, ReadsRawImagePaletteAndFont) {
    Bytes rest;
    for (int i = 0; i < 48; ++i) rest.push_back(uint8_t(i | 0x40));  // top bits dropped
    Bytes font(256 * 8);
    for (size_t i = 0; i < font.size(); ++i) font[i] = uint8_t(i);
    rest.insert(rest.end(), font.begin(), font.end());
    const Bytes cells = {'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5, 'f', 6};
    rest.insert(rest.end(), cells.begin(), cells.end());
    const Page page = readXb(xbin(3, 2, 8, 0x01 | 0x02 | 0x08, rest));
    EXPECT_EQ(page.width, 3);
    EXPECT_EQ(page.height, 2);
    EXPECT_EQ(page.cells, cells);
    ASSERT_TRUE(page.palette);
    EXPECT_EQ((*page.palette)[47], 47);
    ASSERT_TRUE(page.font);
    EXPECT_EQ(page.font->height, 8);
    EXPECT_EQ(page.font->glyphs, font);
    EXPECT_TRUE(page.iceColours);
    EXPECT_TRUE(page.warnings.empty());
}

TEST(XBinReader, DecompressesEveryRunTypeAcrossRows) {
    const Bytes rest = {
        0x01, 'a',  0x11, 'b',  0x12,  // 2 literal cells
        0x42, 'c',  0x21, 0x22, 0x23,  // character run, 3 attributes
        0x81, 0x4F, 'd',  'e',         // attribute run (attribute first), 2 characters
        0xC2, 'f',  0x70,              // 3 equal cells, across the row end
    };
    const Page page = readXb(xbin(5, 2, 16, 0x04, rest));
    const Bytes expected = {'a', 0x11, 'b', 0x12, 'c', 0x21, 'c', 0x22, 'c', 0x23,
                            'd', 0x4F, 'e', 0x4F, 'f', 0x70, 'f', 0x70, 'f', 0x70};
    EXPECT_EQ(page.cells, expected);
    EXPECT_FALSE(page.iceColours);
    EXPECT_FALSE(page.font);
}

TEST(XBinReader, WarnsOrRefusesWhatItCannotShow) {
    // A 512-character font keeps its first 256 glyphs.
    Bytes font(512 * 16, 0x11);
    std::fill(font.begin() + 256 * 16, font.end(), 0x22);
    Bytes rest = font;
    rest.insert(rest.end(), {'x', 7});
    Page page = readXb(xbin(1, 1, 0, 0x02 | 0x10, rest));  // font size 0 means 16
    ASSERT_TRUE(page.font);
    EXPECT_EQ(page.font->height, 16);
    EXPECT_EQ(page.font->glyphs, Bytes(4096, 0x11));
    EXPECT_EQ(page.cells, (Bytes{'x', 7}));
    ASSERT_EQ(page.warnings.size(), 1u);
    // A compressed image that ends early leaves the rest empty.
    page = readXb(xbin(4, 1, 16, 0x04, {0xC1, 'z', 9}));
    EXPECT_EQ(page.cells, (Bytes{'z', 9, 'z', 9, 0, 0, 0, 0}));
    EXPECT_EQ(page.warnings.size(), 1u);
    auto refusal = [](const Bytes& bytes) {
        try {
            readXb(bytes);
        } catch (const BuildError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal(text("XBIN")), "XBin: no XBIN header");
    EXPECT_EQ(refusal(xbin(2, 2, 16, 0, {'a', 1})), "XBin: file ends inside its image");
    EXPECT_EQ(refusal(xbin(2, 2, 16, 0x01, Bytes(20))), "XBin: file ends inside its palette");
    EXPECT_EQ(refusal(xbin(0, 2, 16, 0, {})), "XBin: a page of 0 x 2");
    EXPECT_EQ(refusal(xbin(2, 2, 16, 0x04, {0x03, 'a', 1})),
              "XBin: file ends inside its compressed image");
}

// The 16 colours as ansilove draws them, 8 bits a component.
int colourIndex(const uint8_t* rgb) {
    static const int kColours[16][3] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    int best = -1;
    int bestDistance = 1 << 30;
    for (int c = 0; c < 16; ++c) {
        const int dr = rgb[0] - kColours[c][0], dg = rgb[1] - kColours[c][1],
                  db = rgb[2] - kColours[c][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return bestDistance < 30 * 30 ? best : -1;
}

std::vector<std::string> sampleArt() {
    const std::string root = "/usr/share/doc/ansilove/examples";
    std::vector<std::string> files;
    DIR* top = opendir(root.c_str());
    if (!top) return files;
    while (const dirent* group = readdir(top)) {
        if (group->d_name[0] == '.') continue;
        const std::string dir = root + "/" + group->d_name;
        DIR* inner = opendir(dir.c_str());
        if (!inner) continue;
        while (const dirent* e = readdir(inner)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".ans")
                files.push_back(dir + "/" + name);
        }
        closedir(inner);
    }
    closedir(top);
    std::sort(files.begin(), files.end());
    return files;
}

// Each cell of ansilove's picture shows only our cell's two colours, the
// glyph's dots in the foreground: compared with the VGA font's shapes.
TEST(AnsiReader, AgreesWithAnsiloveOnTheSampleArt) {
    ASSERT_EQ(access("/usr/bin/ansilove", X_OK), 0)
        << "/usr/bin/ansilove missing: run scripts/setup (package ansilove)";
    const std::vector<std::string> files = sampleArt();
    ASSERT_FALSE(files.empty()) << "no .ans files under /usr/share/doc/ansilove/examples: run "
                                   "scripts/setup (package ansilove, with its documentation)";
    const std::string vgaFont = "/usr/share/consolefonts/default8x16.psf.gz";
    const Font vga = readFont(testsupport::readBytes(vgaFont), vgaFont);
    const testsupport::TempDir dir("pvbuilder_test");
    for (const std::string& file : files) {
        const Page page = readPage(testsupport::readBytes(file), "ans");
        const std::string png = dir / "art.png";
        const std::string command = std::string("/usr/bin/ansilove -q") +
                                    (page.iceColours ? " -i" : "") + " -o '" + png + "' '" + file +
                                    "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        int w = 0, h = 0, n = 0;
        uint8_t* rgb = stbi_load(png.c_str(), &w, &h, &n, 3);
        ASSERT_NE(rgb, nullptr) << png;
        EXPECT_EQ(w, page.width * 8) << file;
        EXPECT_EQ(h, page.height * 16) << file;
        long cells = 0, shapeMismatches = 0;
        for (int y = 0; y < std::min(page.height, h / 16); ++y) {
            for (int x = 0; x < std::min(page.width, w / 8); ++x) {
                const uint8_t c = ch(page, x, y), a = at(page, x, y);
                const int fg = a & 0x0F;
                const int bg = page.iceColours ? a >> 4 : (a >> 4) & 7;
                ++cells;
                int wrongDots = 0;
                for (int row = 0; row < 16; ++row) {
                    for (int col = 0; col < 8; ++col) {
                        const uint8_t* px =
                            rgb + 3 * (size_t(y * 16 + row) * size_t(w) + size_t(x * 8 + col));
                        const int colour = colourIndex(px);
                        ASSERT_TRUE(colour == fg || colour == bg)
                            << file << " row " << y << " column " << x << ": colour " << colour
                            << ", cell attribute " << int(a);
                        const bool dot = vga.glyphs[size_t(c) * 16 + size_t(row)] & (0x80 >> col);
                        if (fg != bg && (colour == fg) != dot) ++wrongDots;
                    }
                }
                const bool shapeDiffers = wrongDots > 0;
                shapeMismatches += shapeDiffers;
            }
        }
        stbi_image_free(rgb);
        // Debian's console font draws a few glyphs (0xFE, '0', 'w') otherwise
        // than ansilove's; text read off by a cell would differ nearly everywhere.
        EXPECT_LT(shapeMismatches * 20, cells)
            << file << ": " << shapeMismatches << " of " << cells << " cells differ in shape";
    }
}

// The scene art without its SAUCE record: the width found from the art is
// the width SAUCE names, the wrap rule stays ANSI.SYS's, and the cells are
// those read with the record.  (One of them wraps lines two and three
// times as long as its width.)
TEST(AnsiReader, FindsTheWidthOfTheSampleArtWithoutItsSauce) {
    const std::vector<std::string> files = sampleArt();
    ASSERT_FALSE(files.empty()) << "run scripts/setup (package ansilove)";
    for (const std::string& file : files) {
        const Bytes bytes = testsupport::readBytes(file);
        size_t end = bytes.size();
        const std::optional<Sauce> sauce = readSauce(bytes, &end);
        const Page withRecord = readPage(bytes, "ans");
        const Page without = readPage(Bytes(bytes.begin(), bytes.begin() + long(end)), "ans");
        EXPECT_EQ(without.width, sauce && sauce->tInfo1 ? sauce->tInfo1 : 80) << file;
        EXPECT_EQ(without.width, withRecord.width) << file;
        EXPECT_EQ(without.height, withRecord.height) << file;
        EXPECT_TRUE(without.cells == withRecord.cells) << file;
        for (const std::string& note : without.notes) ADD_FAILURE() << file << ": " << note;
    }
}

// ansilove's own glyphs, read off its picture of all 256 characters as
// BinaryText (two full rows of 160 cells: ansilove drops a partial one),
// bright white on black.
Font ansiloveGlyphs(const testsupport::TempDir& dir) {
    Bytes cells;
    for (int c = 0; c < 320; ++c) cells.insert(cells.end(), {uint8_t(c), 0x0F});
    const std::string bin = dir / "glyphs.bin", png = dir / "glyphs.png";
    testsupport::writeBytes(bin, cells);
    const std::string command =
        "/usr/bin/ansilove -q -o '" + png + "' '" + bin + "' > /dev/null 2>&1";
    Font font;
    if (std::system(command.c_str()) != 0) return font;
    int w = 0, h = 0, n = 0;
    uint8_t* rgb = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!rgb || w != 160 * 8 || h < 32) {
        if (rgb) stbi_image_free(rgb);
        return font;
    }
    font.height = 16;
    font.glyphs.assign(256 * 16, 0);
    for (int c = 0; c < 256; ++c) {
        for (int row = 0; row < 16; ++row) {
            for (int col = 0; col < 8; ++col) {
                const uint8_t* px = rgb + 3 * (size_t((c / 160) * 16 + row) * size_t(w) +
                                               size_t((c % 160) * 8 + col));
                if (px[0] | px[1] | px[2])
                    font.glyphs[size_t(c * 16 + row)] |= uint8_t(0x80 >> col);
            }
        }
    }
    stbi_image_free(rgb);
    return font;
}

// Whether ansilove's picture of `drawn` shows every cell of `page` exactly:
// its glyph in ansilove's shapes, in the cell's two colours.  `why` says
// where the first difference is.
bool drawnAlike(const Page& page, const std::string& drawn, const Font& glyphs,
                const testsupport::TempDir& dir, std::string& why) {
    const std::string png = dir / "art.png";
    const std::string command = std::string("/usr/bin/ansilove -q") +
                                (page.iceColours ? " -i" : "") + " -o '" + png + "' '" + drawn +
                                "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        why = "ansilove failed";
        return false;
    }
    int w = 0, h = 0, n = 0;
    uint8_t* rgb = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!rgb) {
        why = "no picture";
        return false;
    }
    bool alike = w == page.width * 8 && h == page.height * 16;
    if (!alike) {
        why = std::to_string(w / 8) + " x " + std::to_string(h / 16) + " cells drawn, " +
              std::to_string(page.width) + " x " + std::to_string(page.height) + " read";
    }
    for (int y = 0; alike && y < page.height; ++y) {
        for (int x = 0; alike && x < page.width; ++x) {
            const uint8_t c = ch(page, x, y), a = at(page, x, y);
            const int fg = a & 0x0F;
            const int bg = page.iceColours ? a >> 4 : (a >> 4) & 7;
            for (int row = 0; alike && row < 16; ++row) {
                for (int col = 0; alike && col < 8; ++col) {
                    const uint8_t* px =
                        rgb + 3 * (size_t(y * 16 + row) * size_t(w) + size_t(x * 8 + col));
                    const bool dot = glyphs.glyphs[size_t(c) * 16 + size_t(row)] & (0x80 >> col);
                    if (colourIndex(px) != (dot ? fg : bg)) {
                        alike = false;
                        why = "row " + std::to_string(y) + " column " + std::to_string(x) +
                              ": character " + std::to_string(c) + " attribute " +
                              std::to_string(a);
                    }
                }
            }
        }
    }
    stbi_image_free(rgb);
    return alike;
}

// ANSI art with the line break after each line of exactly `width` columns
// taken out: what the deferred wrap of a terminal shows, as the immediate
// wrap of ANSI.SYS (and ansilove) shows it.
Bytes withoutBreaksAfterFullLines(const Bytes& art, int width) {
    Bytes out;
    int column = 0;
    for (size_t i = 0; i < art.size(); ++i) {
        const uint8_t c = art[i];
        if (c == 0x1B && i + 1 < art.size() && art[i + 1] == '[') {
            size_t j = i + 2;
            while (j < art.size() && (art[j] < 0x40 || art[j] > 0x7E)) ++j;
            out.insert(out.end(), art.begin() + long(i),
                       art.begin() + long(std::min(j + 1, art.size())));
            i = j;
            continue;
        }
        if (c == '\r' || c == '\n') {
            const bool full = column == width;
            if (c == '\n') column = 0;
            if (full) continue;
        } else {
            ++column;
        }
        out.push_back(c);
    }
    return out;
}

// The characters of text art outside its control sequences and line breaks,
// as UTF-8 code points or CP437 bytes.
std::vector<char32_t> artCharacters(const Bytes& art, bool utf8) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < art.size(); ++i) {
        if (art[i] == 0x1B && i + 1 < art.size() && art[i + 1] == '[') {
            while (i < art.size() && (art[i] < 0x40 || art[i] > 0x7E || art[i] == '[')) ++i;
            continue;
        }
        char32_t c = art[i];
        if (c == '\r' || c == '\n') continue;
        if (utf8 && c >= 0xC0) {
            const int follow = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3F >> follow;
            for (int k = 0; k < follow && i + 1 < art.size(); ++k) c = c << 6 | (art[++i] & 0x3F);
        }
        out.push_back(c);
    }
    return out;
}

// toilet's CP437 art with the nearest CP437 form, where it has one, of each
// character that toilet wrote as '?' for want of an exact one: the CP437
// picture of what the builder draws of the same art in UTF-8.
Bytes withNearestForms(Bytes cp437, const Bytes& utf8) {
    const std::vector<char32_t> drawn = artCharacters(utf8, true);
    const std::vector<char32_t> written = artCharacters(cp437, false);
    if (drawn.size() != written.size()) return cp437;  // then the comparison tells
    size_t k = 0;
    for (size_t i = 0; i < cp437.size(); ++i) {
        if (cp437[i] == 0x1B && i + 1 < cp437.size() && cp437[i + 1] == '[') {
            while (i < cp437.size() && (cp437[i] < 0x40 || cp437[i] > 0x7E || cp437[i] == '[')) {
                ++i;
            }
            continue;
        }
        if (cp437[i] == '\r' || cp437[i] == '\n') continue;
        if (cp437[i] == '?' && drawn[k] != '?') {
            if (const std::optional<uint8_t> nearest = cp437Nearest(drawn[k])) cp437[i] = *nearest;
        }
        ++k;
    }
    return cp437;
}

// Art that toilet (a Debian package) makes for terminals, in UTF-8 and, the
// same picture, as CP437 ANSI: several fonts and colour filters, and a text
// long enough that toilet fills every line to the width of 80 columns.
struct TwoEncodings {
    std::string name, utf8, cp437;  // paths
};
std::vector<TwoEncodings> toiletArt(const testsupport::TempDir& dir) {
    std::vector<TwoEncodings> art;
    const char* fonts[] = {"pagga",  "mono9",  "mono12", "smblock",
                           "future", "emboss", "circle", "smbraille"};
    const char* filters[] = {"gay", "metal", "crop"};
    const char* texts[] = {"Page Vi3w!", "Deferred wrapping of terminal art, at the last column"};
    for (const char* font : fonts) {
        for (const char* filter : filters) {
            for (const char* text : texts) {
                const std::string name =
                    std::string(font) + "-" + filter + (text == texts[0] ? "" : "-full");
                TwoEncodings a{name, dir / (name + ".utf8"), dir / (name + ".ans")};
                const std::string base = std::string("/usr/bin/toilet -w 80 -f ") + font + " -F " +
                                         filter + " '" + text + "'";
                if (std::system((base + " -E utf8 > '" + a.utf8 + "' 2>/dev/null").c_str()) != 0 ||
                    std::system((base + " -E ansi > '" + a.cp437 + "' 2>/dev/null").c_str()) != 0) {
                    continue;
                }
                testsupport::writeBytes(
                    a.cp437, withNearestForms(
                                 withoutBreaksAfterFullLines(testsupport::readBytes(a.cp437), 80),
                                 testsupport::readBytes(a.utf8)));
                art.push_back(a);
            }
        }
    }
    return art;
}

// Cell for cell against ansilove's own glyphs: the scene art as it is, and
// terminal art read from UTF-8 against ansilove's picture of the same art
// in CP437 (its full lines joined, as the deferred wrap shows them).
TEST(AnsiReader, DrawsEveryCellAsAnsiloveDoes) {
    ASSERT_EQ(access("/usr/bin/ansilove", X_OK), 0)
        << "/usr/bin/ansilove missing: run scripts/setup (package ansilove)";
    ASSERT_EQ(access("/usr/bin/toilet", X_OK), 0)
        << "/usr/bin/toilet missing: run scripts/setup (package toilet)";
    const testsupport::TempDir dir("pvbuilder_test");
    const Font glyphs = ansiloveGlyphs(dir);
    ASSERT_EQ(glyphs.height, 16) << "ansilove drew no picture of its glyphs";
    // Its glyph of the full block is solid, of the space empty.
    EXPECT_EQ(glyphs.glyphs[0xDB * 16 + 7], 0xFF);
    EXPECT_EQ(glyphs.glyphs[0x20 * 16 + 7], 0x00);

    const std::vector<std::string> scene = sampleArt();
    ASSERT_FALSE(scene.empty());
    for (const std::string& file : scene) {
        const Page page = readPage(testsupport::readBytes(file), "ans");
        std::string why;
        EXPECT_TRUE(drawnAlike(page, file, glyphs, dir, why)) << file << ": " << why;
    }
    const std::vector<TwoEncodings> terminal = toiletArt(dir);
    ASSERT_GE(terminal.size(), 40u) << "toilet made too little art";
    for (const TwoEncodings& art : terminal) {
        const Page page = readPage(testsupport::readBytes(art.utf8), "ans");
        std::string why;
        EXPECT_TRUE(drawnAlike(page, art.cp437, glyphs, dir, why)) << art.name << ": " << why;
    }
}

}  // namespace
}  // namespace pv
