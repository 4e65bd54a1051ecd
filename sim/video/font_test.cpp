// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the PSF font reader on Debian's console fonts and on fonts built
// here (both PSF versions, gzip, broken files), and of the ROM font.
#include "sim/video/font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {
namespace {

std::vector<uint8_t> gzip(const std::vector<uint8_t>& in) {
    z_stream z{};
    EXPECT_EQ(
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, in.size()) + 64);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void put32(std::vector<uint8_t>& d, uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Glyph c, row r holds c + r, so a misplaced header shows as shifted bytes.
std::vector<uint8_t> glyphData(int count, int height) {
    std::vector<uint8_t> g;
    for (int c = 0; c < count; ++c)
        for (int r = 0; r < height; ++r) g.push_back(static_cast<uint8_t>(c + r));
    return g;
}

std::vector<uint8_t> psf1(int height, bool mode512) {
    std::vector<uint8_t> d = {0x36, 0x04, static_cast<uint8_t>(mode512 ? 0x01 : 0x00),
                              static_cast<uint8_t>(height)};
    const std::vector<uint8_t> g = glyphData(mode512 ? 512 : 256, height);
    d.insert(d.end(), g.begin(), g.end());
    return d;
}

std::vector<uint8_t> psf2(int count, int height, int width, uint32_t headerSize) {
    std::vector<uint8_t> d;
    put32(d, 0x864AB572);
    put32(d, 0);  // version
    put32(d, headerSize);
    put32(d, 0);  // flags: no Unicode table
    put32(d, static_cast<uint32_t>(count));
    put32(d, static_cast<uint32_t>(height * ((width + 7) / 8)));
    put32(d, static_cast<uint32_t>(height));
    put32(d, static_cast<uint32_t>(width));
    d.resize(headerSize, 0xEE);  // padding a reader must skip
    const std::vector<uint8_t> g = glyphData(count, height * ((width + 7) / 8));
    d.insert(d.end(), g.begin(), g.end());
    return d;
}

struct GoodFont {
    const char* name;
    std::vector<uint8_t> data;
    int height, count;
};

class ParseGood : public ::testing::TestWithParam<GoodFont> {};

TEST_P(ParseGood, GlyphsStartAfterTheHeader) {
    const GoodFont& c = GetParam();
    Font font;
    std::string error;
    ASSERT_TRUE(parsePsf(c.data, font, error)) << error;
    EXPECT_EQ(font.height, c.height);
    EXPECT_EQ(font.count, c.count);
    ASSERT_EQ(font.glyphs.size(), static_cast<size_t>(c.count * c.height));
    EXPECT_EQ(font.glyphs[0], 0);
    EXPECT_EQ(font.glyphs[3 * c.height + 1], 4);  // glyph 3, row 1
    EXPECT_EQ(font.glyphs.back(), static_cast<uint8_t>(c.count - 1 + c.height - 1));
}

INSTANTIATE_TEST_SUITE_P(Built, ParseGood,
                         ::testing::Values(GoodFont{"Psf1", psf1(14, false), 14, 256},
                                           GoodFont{"Psf1Gzip", gzip(psf1(8, false)), 8, 256},
                                           GoodFont{"Psf1With512", psf1(16, true), 16, 512},
                                           GoodFont{"Psf2", psf2(256, 16, 8, 32), 16, 256},
                                           GoodFont{"Psf2LongHeader", gzip(psf2(300, 10, 8, 48)),
                                                    10, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFont {
    const char* name;
    std::vector<uint8_t> data;
};

class ParseBad : public ::testing::TestWithParam<BadFont> {};

TEST_P(ParseBad, IsRefusedWithAReason) {
    Font font;
    std::string error;
    EXPECT_FALSE(parsePsf(GetParam().data, font, error));
    EXPECT_FALSE(error.empty());
}

std::vector<uint8_t> truncated(std::vector<uint8_t> d) {
    d.pop_back();
    return d;
}
std::vector<uint8_t> corrupted(std::vector<uint8_t> d) {
    d[d.size() / 2] ^= 0xFF;
    d[d.size() / 2 + 1] ^= 0xFF;
    return d;
}

std::vector<uint8_t> withByte(std::vector<uint8_t> d, size_t at, uint8_t v) {
    d[at] = v;
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Built, ParseBad,
    ::testing::Values(BadFont{"Empty", {}}, BadFont{"NotAFont", {'h', 'e', 'l', 'l', 'o', 0, 0, 0}},
                      BadFont{"Psf1Truncated", truncated(psf1(16, false))},
                      BadFont{"Psf1ZeroHeight", psf1(0, false)},
                      BadFont{"Psf2Truncated", truncated(psf2(256, 16, 8, 32))},
                      BadFont{"Psf2NineDotsWide", psf2(256, 16, 9, 32)},
                      BadFont{"Psf2TooTall", psf2(4, 40, 8, 32)},
                      // A header size below the fields it holds.
                      BadFont{"Psf2HeaderTooShort", withByte(psf2(256, 16, 8, 32), 8, 16)},
                      BadFont{"GzipTruncated", truncated(truncated(gzip(psf1(16, false))))},
                      BadFont{"GzipCorrupt", corrupted(gzip(psf1(16, false)))}),
    [](const auto& info) { return std::string(info.param.name); });

struct DebianFont {
    const char* file;
    int height;
};

class DebianFonts : public ::testing::TestWithParam<DebianFont> {};

TEST_P(DebianFonts, LoadThroughTheHeader) {
    Font font;
    std::string error;
    const std::string path = std::string("/usr/share/consolefonts/") + GetParam().file;
    ASSERT_TRUE(loadPsfFile(path, font, error)) << error;
    EXPECT_EQ(font.height, GetParam().height);
    EXPECT_EQ(font.count, 256);
    // DBh is the full block in code pages 437 and 850.
    for (int r = 0; r < font.height; ++r) EXPECT_EQ(font.glyphs[0xDB * font.height + r], 0xFF);
    // The space is empty.
    for (int r = 0; r < font.height; ++r) EXPECT_EQ(font.glyphs[0x20 * font.height + r], 0x00);
}

INSTANTIATE_TEST_SUITE_P(ConsoleData, DebianFonts,
                         ::testing::Values(DebianFont{"default8x16.psf.gz", 16},
                                           DebianFont{"cp850-8x14.psf.gz", 14},
                                           DebianFont{"cp850-8x8.psf.gz", 8}));

TEST(LoadPsfFile, MissingFileNamesThePath) {
    Font font;
    std::string error;
    EXPECT_FALSE(loadPsfFile("no/such/font.psf", font, error));
    EXPECT_NE(error.find("no/such/font.psf"), std::string::npos);
}

TEST(RomFont, IsTheVgaShapedCodePage437Font) {
    const Font& rom = romFont8x16();
    EXPECT_EQ(rom.height, 16);
    EXPECT_EQ(rom.count, 256);
    const std::vector<uint8_t> letterA = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                          0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(rom.glyphs.begin() + 0x41 * 16, rom.glyphs.begin() + 0x42 * 16),
              letterA);
    // C4h: one full horizontal line, nothing else.
    int full = 0, empty = 0;
    for (int r = 0; r < 16; ++r) {
        full += rom.glyphs[0xC4 * 16 + r] == 0xFF;
        empty += rom.glyphs[0xC4 * 16 + r] == 0x00;
    }
    EXPECT_EQ(full, 1);
    EXPECT_EQ(empty, 15);
}

// The font built in is the build machine's def2_8x16 of console-data, but
// for the five glyphs the ROM draws otherwise.
TEST(RomFont, IsTheBuildMachinesConsoleDataFontButForFiveGlyphs) {
    Font disk;
    std::string error;
    ASSERT_TRUE(loadPsfFile(std::string(SIM_CONSOLE_FONT_DIR) + "/def2_8x16.psf.gz", disk, error))
        << error;
    const Font& rom = romFont8x16();
    ASSERT_EQ(disk.height, 16);
    std::vector<int> differ;
    for (int c = 0; c < 256; ++c) {
        if (!std::equal(rom.glyphs.begin() + c * 16, rom.glyphs.begin() + (c + 1) * 16,
                        disk.glyphs.begin() + c * 16)) {
            differ.push_back(c);
        }
    }
    EXPECT_EQ(differ, (std::vector<int>{0x2D, 0x30, 0x40, 0x91, 0xF4}));
}

// Glyphs where VGA-like fonts part ways, as the IBM VGA ROM draws them: the
// narrow M, v and w, the dotted zero and the 8-dot minus.
TEST(RomFont, HasTheShapesOfTheIbmVgaRom) {
    const Font& rom = romFont8x16();
    const struct {
        char c;
        std::vector<uint8_t> rows;
    } glyphs[] = {
        {'M', {0x00, 0x00, 0xC6, 0xEE, 0xFE, 0xFE, 0xD6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0}},
        {'v', {0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x66, 0x66, 0x66, 0x66, 0x3C, 0x18, 0, 0, 0, 0}},
        {'w', {0x00, 0x00, 0x00, 0x00, 0x00, 0xC6, 0xC6, 0xD6, 0xD6, 0xD6, 0xFE, 0x6C, 0, 0, 0, 0}},
        {'0', {0x00, 0x00, 0x38, 0x6C, 0xC6, 0xC6, 0xD6, 0xD6, 0xC6, 0xC6, 0x6C, 0x38, 0, 0, 0, 0}},
        {'-', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0}},
    };
    for (const auto& g : glyphs) {
        const auto at = rom.glyphs.begin() + uint8_t(g.c) * 16;
        EXPECT_EQ(std::vector<uint8_t>(at, at + 16), g.rows) << g.c;
    }
}

}  // namespace
}  // namespace sim
