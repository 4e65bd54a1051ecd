// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the INT 10h model: display combination with and without a VGA,
// the ROM font pointer, font loads and the cell height and rows they set,
// mode 03h and the blink switch.
#include "sim/video/video_bios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/video/font.h"

namespace sim {
namespace {

constexpr uint32_t kRowsByte = BDA_BASE + BDA_ROWS_MINUS_1,
                   kHeightWord = BDA_BASE + BDA_CHAR_HEIGHT, kModeByte = BDA_BASE + BDA_VIDEO_MODE;

class VideoBios : public ::testing::Test {
  protected:
    std::vector<uint8_t> memory = std::vector<uint8_t>(GUEST_MEMORY_BYTES, 0);
    Vga vga;
    void SetUp() override { installVideoRom(memory.data()); }

    BiosRegs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0,
                  uint16_t bp = 0, bool vgaPresent = true, bool expectHandled = true) {
        BiosRegs r{ax, bx, cx, dx, bp, es, false};
        EXPECT_EQ(videoBios(r, vga, memory.data(), vgaPresent), expectHandled)
            << "AX=" << std::hex << ax;
        return r;
    }
    uint16_t word(uint32_t at) const {
        return static_cast<uint16_t>(memory[at] | memory[at + 1] << 8);
    }
};

bool sameRegs(const BiosRegs& a, const BiosRegs& b) {
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.bp == b.bp &&
           a.es == b.es && a.carry == b.carry;
}

TEST_F(VideoBios, DisplayCombinationReportsAVga) {
    const BiosRegs r = call(0x1A00, 0xFFFF);
    EXPECT_EQ(r.ax & 0xFF, 0x1A);
    EXPECT_EQ(r.bx, 0x0008);
}

TEST_F(VideoBios, WithoutAVgaDisplayCombinationLeavesTheRegisters) {
    const BiosRegs before{0x1A00, 0x1234, 1, 2, 3, 4, false};
    const BiosRegs r = call(0x1A00, 0x1234, 1, 2, 4, 3, /*vgaPresent=*/false);
    EXPECT_TRUE(sameRegs(r, before));
}

TEST_F(VideoBios, RomFontPointerAfterMode3) {
    call(0x0003);
    const BiosRegs r = call(0x1130, 0x0600, 0, 0xAB00);
    EXPECT_EQ(r.es, kRomFontSegment);
    EXPECT_EQ(r.bp, kRomFontOffset);
    EXPECT_EQ(r.cx, 16);
    EXPECT_EQ(r.dx, 0xAB18);  // DL = 24 rows - 1, DH kept
    const Font& rom = romFont8x16();
    const uint32_t at = (uint32_t{kRomFontSegment} << 4) + kRomFontOffset;
    EXPECT_TRUE(std::equal(rom.glyphs.begin(), rom.glyphs.end(), memory.begin() + at));
    EXPECT_EQ(memory[0xC0000], 0x55);
    EXPECT_EQ(memory[0xC0001], 0xAA);
}

struct Unmodelled {
    uint16_t ax, bx;
};

class VideoBiosUnmodelled : public VideoBios, public ::testing::WithParamInterface<Unmodelled> {};

TEST_P(VideoBiosUnmodelled, ReturnsFalseAndLeavesRegisters) {
    const BiosRegs r = call(GetParam().ax, GetParam().bx, 7, 8, 9, 10, true, false);
    EXPECT_TRUE(sameRegs(r, BiosRegs{GetParam().ax, GetParam().bx, 7, 8, 10, 9, false}));
}

INSTANTIATE_TEST_SUITE_P(Functions, VideoBiosUnmodelled,
                         ::testing::Values(Unmodelled{0x0013, 0},       // graphics mode
                                           Unmodelled{0x1130, 0x0200},  // 8x14 ROM font
                                           Unmodelled{0x1110, 0x1001},  // block 1
                                           Unmodelled{0x1110, 0x0000},  // zero bytes per char
                                           Unmodelled{0x1003, 0x0002}, Unmodelled{0x1A01, 0},
                                           Unmodelled{0x4F00, 0}));

struct FontLoad {
    int height;
    uint8_t maxScanLine;  // CRTC 09h after the load
    int rows;
    uint16_t displayEnd;  // last scan line shown
};

class VideoBiosFontLoad : public VideoBios, public ::testing::WithParamInterface<FontLoad> {};

TEST_P(VideoBiosFontLoad, SetsCellHeightRowsAndDisplayEnd) {
    const FontLoad& c = GetParam();
    call(0x0003);
    // Glyph g, row r = g ^ r, placed at 2345:0010.
    const uint16_t seg = 0x2345, off = 0x0010;
    for (int g = 0; g < 256; ++g)
        for (int r = 0; r < c.height; ++r)
            memory[((uint32_t{seg} << 4) + off) + g * c.height + r] = static_cast<uint8_t>(g ^ r);
    call(0x1110, static_cast<uint16_t>(c.height << 8), 256, 0, seg, off);
    EXPECT_EQ(vga.crtc(0x09), c.maxScanLine);
    EXPECT_EQ(vga.stateNow().verticalDisplayEnd, c.displayEnd);
    EXPECT_EQ(memory[kRowsByte], c.rows - 1);
    EXPECT_EQ(word(kHeightWord), c.height);
    for (int g : {0, 0x41, 0xFF}) {
        for (int r = 0; r < c.height; ++r) {
            ASSERT_EQ(vga.font()[g * 32 + r], static_cast<uint8_t>(g ^ r)) << g << "," << r;
        }
    }
    const BiosRegs q = call(0x1130, 0x0600);
    EXPECT_EQ(q.cx, c.height);
    EXPECT_EQ(q.dx & 0xFF, c.rows - 1);
}

INSTANTIATE_TEST_SUITE_P(Heights, VideoBiosFontLoad,
                         ::testing::Values(FontLoad{16, 0x4F, 25, 399}, FontLoad{14, 0x4D, 28, 391},
                                           FontLoad{8, 0x47, 50, 399}, FontLoad{32, 0x5F, 12, 383},
                                           FontLoad{2, 0x41, 200, 399},
                                           FontLoad{9, 0x48, 44, 395}));

TEST_F(VideoBios, PartialFontLoadTouchesOnlyItsGlyphs) {
    call(0x0003);
    const std::vector<uint8_t> before = vga.font();
    for (int r = 0; r < 16; ++r) memory[0x30000 + r] = static_cast<uint8_t>(0xF0 | r);
    call(0x1110, 0x1000, 1, 0x41, 0x3000, 0);
    for (int g = 0; g < 256; ++g) {
        for (int r = 0; r < 16; ++r) {
            const uint8_t want = g == 0x41 ? static_cast<uint8_t>(0xF0 | r) : before[g * 32 + r];
            ASSERT_EQ(vga.font()[g * 32 + r], want) << g << "," << r;
        }
    }
}

TEST_F(VideoBios, FontAtTheTopOfMemoryWrapsAt1MiB) {
    call(0x0003);
    memory[0xFFFFF] = 0x81;  // row 0 of glyph 0
    memory[0x00000] = 0x42;  // row 1 of glyph 0, past the wrap
    call(0x1110, 0x1000, 1, 0, 0xFFFF, 0x000F);
    EXPECT_EQ(vga.font()[0], 0x81);
    EXPECT_EQ(vga.font()[1], 0x42);
}

TEST_F(VideoBios, Mode3RestoresRegistersAndClearsTheScreen) {
    call(0x1110, 0x0800, 256, 0, 0xC000, 0x1700);  // 8 rows of the 16-row font
    vga.setCrtc(0x13, 100);
    vga.cellMemory()[0] = 'X';
    call(0x0003);
    EXPECT_EQ(vga.crtc(0x09), 0x4F);
    EXPECT_EQ(vga.crtc(0x13), 0x28);
    EXPECT_EQ(vga.cellMemory()[0], 0x20);
    EXPECT_EQ(memory[kRowsByte], 24);
    EXPECT_EQ(memory[kModeByte], 0x03);
    EXPECT_EQ(vga.font(), [] {
        Vga fresh;
        return fresh.font();
    }());
    // Bit 7 of AL keeps the cells.
    vga.cellMemory()[0] = 'Y';
    call(0x0083);
    EXPECT_EQ(vga.cellMemory()[0], 'Y');
    const BiosRegs r = call(0x0F00);
    EXPECT_EQ(r.ax, 0x5003);
    EXPECT_EQ(r.bx >> 8, 0);
}

TEST_F(VideoBios, BlinkSwitch) {
    call(0x0003);
    call(0x1003, 0x0000);
    EXPECT_EQ(vga.attr(0x10), 0x04);
    EXPECT_FALSE(vga.stateNow().blink);
    call(0x1003, 0x0001);
    EXPECT_EQ(vga.attr(0x10), 0x0C);
    EXPECT_TRUE(vga.stateNow().blink);
}

}  // namespace
}  // namespace sim
