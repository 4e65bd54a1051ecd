// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the text-mode renderer on a known screen: glyph pixels and
// colours, start address, row width, pel panning, preset row scan, blink,
// the display end and blanking, and the PNG and contact-sheet files.
#include "sim/video/render.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/video/font.h"

namespace sim {
namespace {

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kBlack{0, 0, 0}, kBlue{0, 0, 0xAA}, kGreen{0, 0xAA, 0}, kRed{0xAA, 0, 0},
    kGrey{0xAA, 0xAA, 0xAA}, kBrightRed{0xFF, 0x55, 0x55}, kYellow{0xFF, 0xFF, 0x55},
    kWhite{0xFF, 0xFF, 0xFF};

Rgb pixel(const std::vector<uint8_t>& img, int x, int y, int width = kScreenWidth) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {img[at], img[at + 1], img[at + 2]};
}

// The known screen: mode 03h switched to 8-dot cells, and
//   row 0: DBh yellow on blue, 'A' white on red, space with attribute C7h,
//          C4h green on black;
//   row 1: DBh grey on black at its first cell (cell 80);
//   cell 82: 'A' yellow on blue (the first cell of row 1 when rows are 82 wide).
class KnownScreen : public ::testing::Test {
  protected:
    Vga vga;
    void SetUp() override {
        vga.out(PORT_SEQ_INDEX, 0x01, 0);
        vga.out(PORT_SEQ_DATA, 0x01, 0);
        put(0, 0xDB, 0x1E);
        put(1, 'A', 0x4F);
        put(2, ' ', 0xC7);
        put(3, 0xC4, 0x02);
        put(80, 0xDB, 0x07);
        put(82, 'A', 0x1E);
    }
    void put(int cell, uint8_t ch, uint8_t attr) {
        vga.cellMemory()[cell * 2] = ch;
        vga.cellMemory()[cell * 2 + 1] = attr;
    }
    void crtc(uint8_t index, uint8_t value) {
        vga.out(PORT_CRTC_INDEX, index, 0);
        vga.out(PORT_CRTC_DATA, value, 0);
    }
    void attr(uint8_t index, uint8_t value) {
        vga.in(PORT_INPUT_STATUS_1, 0);
        vga.out(PORT_ATTR_WRITE, index, 0);
        vga.out(PORT_ATTR_WRITE, value, 0);
        vga.out(PORT_ATTR_WRITE, ATTR_INDEX_PAS, 0);
    }
    std::vector<uint8_t> render() const { return renderRgb(vga.snapshotNow()); }
};

TEST_F(KnownScreen, GlyphPixelsAndColours) {
    const std::vector<uint8_t> img = render();
    ASSERT_EQ(img.size(), static_cast<size_t>(kScreenWidth * kScreenHeight * 3));
    // The full block fills its whole 8x16 cell with the foreground.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(pixel(img, x, y), kYellow) << x << "," << y;
    // 'A' rows 0-1 are empty, row 2 is 10h (dot 3), row 7 is FEh (dots 0-6).
    EXPECT_EQ(pixel(img, 8 + 3, 0), kRed);
    EXPECT_EQ(pixel(img, 8 + 3, 2), kWhite);
    EXPECT_EQ(pixel(img, 8 + 2, 2), kRed);
    EXPECT_EQ(pixel(img, 8 + 4, 2), kRed);
    EXPECT_EQ(pixel(img, 8 + 0, 7), kWhite);
    EXPECT_EQ(pixel(img, 8 + 6, 7), kWhite);
    EXPECT_EQ(pixel(img, 8 + 7, 7), kRed);
    EXPECT_EQ(pixel(img, 8 + 3, 15), kRed);
    // Blink on: attribute C7h shows background 4, not 12.
    EXPECT_EQ(pixel(img, 16, 0), kRed);
    // Row 1 starts 16 scan lines down with cell 80.
    EXPECT_EQ(pixel(img, 0, 16), kGrey);
    EXPECT_EQ(pixel(img, 8, 16), kBlack);
    // The rest of the screen is blank, grey on black.
    EXPECT_EQ(pixel(img, 639, 399), kBlack);
}

TEST_F(KnownScreen, BrightBackgroundsWhenBlinkIsOff) {
    attr(0x10, 0x04);
    EXPECT_EQ(pixel(render(), 16, 0), kBrightRed);
}

TEST_F(KnownScreen, StartAddressMovesTheTextLeftByCells) {
    const std::vector<uint8_t> plain = render();
    crtc(0x0D, 1);
    const std::vector<uint8_t> moved = render();
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth - 8; ++x)
            ASSERT_EQ(pixel(moved, x, y), pixel(plain, x + 8, y)) << x << "," << y;
}

TEST_F(KnownScreen, RowOffsetSetsTheRowWidth) {
    crtc(0x13, 41);  // 82 cells a row
    const std::vector<uint8_t> img = render();
    EXPECT_EQ(pixel(img, 0, 16 + 7), kYellow);  // 'A' row 7 of cell 82
    EXPECT_EQ(pixel(img, 7, 16 + 7), kBlue);
}

struct Pan {
    bool nineDot;
    uint8_t panning;
    int shift;  // pixels the picture moves left
};

class Panning : public KnownScreen, public ::testing::WithParamInterface<Pan> {};

TEST_P(Panning, MovesThePictureLeftByPixels) {
    const std::vector<uint8_t> plain = render();
    if (GetParam().nineDot) {
        vga.out(PORT_SEQ_INDEX, 0x01, 0);
        vga.out(PORT_SEQ_DATA, 0x00, 0);
    }
    attr(0x13, GetParam().panning);
    const std::vector<uint8_t> panned = render();
    const int s = GetParam().shift;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x + s < kScreenWidth; ++x)
            ASSERT_EQ(pixel(panned, x, y), pixel(plain, x + s, y)) << x << "," << y;
    // Dots of the 81st cell come in at the right: cell 80 holds the grey block.
    if (s > 0) {
        EXPECT_EQ(pixel(panned, kScreenWidth - 1, 0), kGrey);
    }
}

INSTANTIATE_TEST_SUITE_P(Dots, Panning,
                         ::testing::Values(Pan{false, 0, 0}, Pan{false, 3, 3}, Pan{false, 7, 7},
                                           Pan{true, 8, 0}, Pan{true, 0, 1}, Pan{true, 6, 7}));

TEST_F(KnownScreen, PresetRowScanMovesThePictureUp) {
    const std::vector<uint8_t> plain = render();
    crtc(0x08, 5);
    const std::vector<uint8_t> moved = render();
    for (int y = 0; y + 5 < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            ASSERT_EQ(pixel(moved, x, y), pixel(plain, x, y + 5)) << x << "," << y;
    // 'A' row 7 (FEh) now on scan line 2.
    EXPECT_EQ(pixel(moved, 8, 2), kWhite);
}

TEST_F(KnownScreen, PanningAndPresetRowScanTogether) {
    crtc(0x08, 9);
    attr(0x13, 2);
    const std::vector<uint8_t> img = render();
    // 'A' dot 3 of row 2 (cell 1) lies at page pixel (11, 2); row 2 is above
    // the screen now, so look at its row 11 (C6h: dots 0, 1, 5, 6) at y = 2.
    EXPECT_EQ(pixel(img, 8 + 0 - 2, 2), kWhite);
    EXPECT_EQ(pixel(img, 8 + 2 - 2, 2), kRed);
    EXPECT_EQ(pixel(img, 8 + 5 - 2, 2), kWhite);
    // Row 1's grey block starts at y = 16 - 9, its first cell 2 dots cut off.
    EXPECT_EQ(pixel(img, 5, 7), kGrey);
    EXPECT_EQ(pixel(img, 6, 7), kBlack);
    EXPECT_EQ(pixel(img, 5, 6), kYellow);
}

TEST_F(KnownScreen, CellHeightFollowsMaxScanLine) {
    std::vector<uint8_t> glyph(8, 0x00);
    glyph[7] = 0x80;
    vga.loadFont(glyph.data(), 8, 1, 'Z');
    put(80, 'Z', 0x0F);
    const std::vector<uint8_t> img = render();
    EXPECT_EQ(vga.crtc(0x09), 0x47);
    EXPECT_EQ(pixel(img, 0, 8 + 7), kWhite);  // row 1 begins at scan line 8
    EXPECT_EQ(pixel(img, 1, 8 + 7), kBlack);
    EXPECT_EQ(pixel(img, 0, 8 + 6), kBlack);
}

TEST_F(KnownScreen, A14LineFontGivesRowsOf14ScanLines) {
    Font font;
    std::string error;
    ASSERT_TRUE(loadPsfFile("/usr/share/consolefonts/cp850-8x14.psf.gz", font, error)) << error;
    vga.loadFont(font.glyphs.data(), font.height, 256, 0);
    const std::vector<uint8_t> img = render();
    // The full block of cell 0 covers scan lines 0-13; row 1 (cell 80, grey
    // block) begins at scan line 14.
    EXPECT_EQ(pixel(img, 0, 13), kYellow);
    EXPECT_EQ(pixel(img, 0, 14), kGrey);
    EXPECT_EQ(pixel(img, 0, 27), kGrey);
    EXPECT_EQ(pixel(img, 0, 28), kBlack);
    // 'A' of cell 1 in the 14-line shape.
    for (int r = 0; r < 14; ++r) {
        for (int d = 0; d < 8; ++d) {
            const bool on = font.glyphs['A' * 14 + r] & (0x80 >> d);
            ASSERT_EQ(pixel(img, 8 + d, r), on ? kWhite : kRed) << d << "," << r;
        }
    }
}

TEST_F(KnownScreen, PaletteAndDacDecideTheColours) {
    attr(0x01, 0x3C);                        // colour 1 shows DAC entry 3Ch
    vga.out(PORT_DAC_WRITE_INDEX, 0x3E, 0);  // colour 14 shows DAC entry 3Eh
    vga.out(PORT_DAC_DATA, 21, 0);
    vga.out(PORT_DAC_DATA, 42, 0);
    vga.out(PORT_DAC_DATA, 63, 0);
    const std::vector<uint8_t> img = render();
    EXPECT_EQ(pixel(img, 0, 0), (Rgb{0x55, 0xAA, 0xFF}));            // 6-bit scaled to 8
    EXPECT_EQ(pixel(img, 16, 16), kBrightRed);                       // cell 82's blue background
    EXPECT_EQ(pixel(img, 16 + 3, 16 + 2), (Rgb{0x55, 0xAA, 0xFF}));  // its 'A' in colour 14
    EXPECT_EQ(pixel(img, 8 + 3, 2), kWhite);                         // colours 4 and 15 untouched
    EXPECT_EQ(pixel(img, 8 + 3, 0), kRed);
}

TEST_F(KnownScreen, LinesPastTheDisplayEndAndABlankedDisplayShowTheOverscanColour) {
    attr(0x11, 0x01);  // overscan: DAC entry 1, blue
    crtc(0x12, 199);
    vga.setCrtc(0x07, 0x1D);  // display end bit 8 clear: last line 199
    std::vector<uint8_t> img = render();
    EXPECT_EQ(pixel(img, 0, 0), kYellow);
    EXPECT_EQ(pixel(img, 100, 199), kBlack);
    EXPECT_EQ(pixel(img, 100, 200), kBlue);
    EXPECT_EQ(pixel(img, 0, 399), kBlue);
    vga.in(PORT_INPUT_STATUS_1, 0);
    vga.out(PORT_ATTR_WRITE, 0x00, 0);  // bit 5 clear: display off
    img = render();
    EXPECT_EQ(pixel(img, 0, 0), kBlue);
    EXPECT_EQ(pixel(img, 8 + 3, 2), kBlue);
}

// Colour 14 (palette 3Eh) reaches the DAC through colour select, the P5-P4
// select bit of the mode control register and the DAC mask.
struct Routing {
    const char* name;
    uint8_t mode, colorSelect, mask;
    int dacEntry;
};

class ColourRouting : public KnownScreen, public ::testing::WithParamInterface<Routing> {};

TEST_P(ColourRouting, ReachesTheDacEntry) {
    // Every DAC entry gets its own colour: red = entry / 4, green = entry % 64.
    vga.out(PORT_DAC_WRITE_INDEX, 0, 0);
    for (int e = 0; e < 256; ++e) {
        vga.out(PORT_DAC_DATA, static_cast<uint8_t>(e / 4), 0);
        vga.out(PORT_DAC_DATA, static_cast<uint8_t>(e % 64), 0);
        vga.out(PORT_DAC_DATA, 0, 0);
    }
    attr(0x10, GetParam().mode);
    attr(0x14, GetParam().colorSelect);
    vga.out(PORT_DAC_MASK, GetParam().mask, 0);
    const int e = GetParam().dacEntry;
    const auto scale = [](int v) { return static_cast<uint8_t>((v * 255 + 31) / 63); };
    EXPECT_EQ(pixel(render(), 0, 0), (Rgb{scale(e / 4), scale(e % 64), 0}));
}

INSTANTIATE_TEST_SUITE_P(Registers, ColourRouting,
                         ::testing::Values(Routing{"Plain", 0x0C, 0x00, 0xFF, 0x3E},
                                           Routing{"ColourSelectBits23", 0x0C, 0x0C, 0xFF, 0xFE},
                                           Routing{"ColourSelectBits01Ignored", 0x0C, 0x03, 0xFF,
                                                   0x3E},
                                           Routing{"P54Select", 0x8C, 0x07, 0xFF, 0x7E},
                                           Routing{"DacMask", 0x0C, 0x00, 0x0F, 0x0E}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KnownScreen, CellAddressesWrapAt32768Cells) {
    crtc(0x0C, 0x7F);
    crtc(0x0D, 0xFF);  // start at the last cell: the next one is cell 0
    put(0x7FFF, 0xDB, 0x0A);
    const std::vector<uint8_t> img = render();
    EXPECT_EQ(pixel(img, 0, 0), (Rgb{0x55, 0xFF, 0x55}));
    EXPECT_EQ(pixel(img, 8, 0), kYellow);
}

std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("simvideo_") + std::to_string(::getpid()) + "_" + name))
        .string();
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Image readPng(const std::string& path) {
    Image im;
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &im.width, &im.height, &channels, 3);
    if (data) {
        im.rgb.assign(data, data + static_cast<size_t>(im.width) * im.height * 3);
        stbi_image_free(data);
    }
    return im;
}

TEST_F(KnownScreen, PngHoldsTheRenderedPicture) {
    const std::string path = tempPath("screen.png");
    ASSERT_TRUE(writePng(vga.snapshotNow(), path));
    const Image im = readPng(path);
    std::remove(path.c_str());
    EXPECT_EQ(im.width, kScreenWidth);
    EXPECT_EQ(im.height, kScreenHeight);
    EXPECT_EQ(im.rgb, render());
}

// Bigger pictures by the nearest pixel, on a picture whose every line and
// column can be told apart: each new pixel is a pixel of the picture, the
// columns each `scale` wide, the lines in order, none left out, each drawn
// as often as the next within one row (at 4:3 and scale 1 the middle line
// of every five twice; at scale 5 every line 6 rows); the PNG of the shape
// holds that picture.
struct ShapeCase {
    int scale;
    bool monitorAspect;
    int width, height;
};
class Shapes : public KnownScreen, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shapes, EveryPixelComesFromTheNearestOne) {
    const ShapeCase c = GetParam();
    const PictureShape shape{c.scale, c.monitorAspect};
    ASSERT_EQ(shape.width(), c.width);
    ASSERT_EQ(shape.height(), c.height);
    // Red and green: the line; blue: the column.
    std::vector<uint8_t> lines(kScreenWidth * kScreenHeight * 3);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            uint8_t* p = &lines[(y * kScreenWidth + x) * 3];
            p[0] = uint8_t(y);
            p[1] = uint8_t(y >> 8);
            p[2] = uint8_t(x);
        }
    const std::vector<uint8_t> big = shapePicture(lines, shape);
    ASSERT_EQ(big.size(), size_t(c.width) * c.height * 3);
    std::vector<int> drawn(kScreenHeight, 0);
    int last = 0;
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* row = &big[size_t(y) * c.width * 3];
        const int line = row[0] | row[1] << 8;
        ASSERT_TRUE(line == last || line == last + 1 || (y == 0 && line == 0)) << "row " << y;
        last = line;
        ++drawn[line];
        for (int x = 0; x < c.width; ++x) {
            ASSERT_EQ(row[x * 3] | row[x * 3 + 1] << 8, line) << x << "," << y;
            ASSERT_EQ(row[x * 3 + 2], uint8_t(x / c.scale)) << x << "," << y;
        }
    }
    const int fewest = c.height / kScreenHeight;
    for (int line = 0; line < kScreenHeight; ++line) {
        EXPECT_GE(drawn[line], fewest) << "line " << line;
        EXPECT_LE(drawn[line], fewest + (c.height % kScreenHeight ? 1 : 0)) << "line " << line;
    }
    if (c.monitorAspect && c.scale == 1)
        for (int line = 0; line < kScreenHeight; ++line)
            EXPECT_EQ(drawn[line], line % 5 == 2 ? 2 : 1) << "line " << line;

    const std::string path = tempPath("shaped.png");
    ASSERT_TRUE(writePng(vga.snapshotNow(), path, nullptr, shape));
    const Image im = readPng(path);
    std::remove(path.c_str());
    EXPECT_EQ(im.width, c.width);
    EXPECT_EQ(im.height, c.height);
    EXPECT_TRUE(im.rgb == shapePicture(render(), shape));
}

INSTANTIATE_TEST_SUITE_P(ScaleAndAspect, Shapes,
                         ::testing::Values(ShapeCase{1, false, 640, 400},
                                           ShapeCase{3, false, 1920, 1200},
                                           ShapeCase{1, true, 640, 480},
                                           ShapeCase{2, true, 1280, 960},
                                           ShapeCase{5, true, 3200, 2400}));

TEST_F(KnownScreen, PngToAnUnwritablePlaceFails) {
    EXPECT_FALSE(writePng(vga.snapshotNow(), "no/such/folder/screen.png"));
}

// A screen of full blocks in one attribute.
Snapshot filled(uint8_t attribute) {
    Vga vga;
    for (size_t c = 0; c < CELL_MEMORY_BYTES; c += 2) {
        vga.cellMemory()[c] = 0xDB;
        vga.cellMemory()[c + 1] = attribute;
    }
    return vga.snapshotNow();
}

TEST(ContactSheet, ThumbnailsInAGridWithLabels) {
    const Snapshot shots[] = {filled(0x01), filled(0x02), filled(0x04)};
    SheetFrames frames;
    for (int i = 0; i < 3; ++i)
        frames.emplace_back(i == 1 ? "" : "frame " + std::to_string(i), &shots[i]);
    const std::string path = tempPath("sheet.png");
    ASSERT_TRUE(writeContactSheet(frames, 2, path));
    const Image im = readPng(path);
    std::remove(path.c_str());
    // Tiles of 320x200 plus a 16-line label, 4 pixels apart and around.
    ASSERT_EQ(im.width, 2 * 324 + 4);
    ASSERT_EQ(im.height, 2 * 220 + 4);
    // 9-dot cells drawn 8 wide fill the thumbnail completely.
    EXPECT_EQ(pixel(im.rgb, 4, 4, im.width), kBlue);
    EXPECT_EQ(pixel(im.rgb, 4 + 319, 4 + 199, im.width), kBlue);
    EXPECT_EQ(pixel(im.rgb, 4 + 324, 4, im.width), kGreen);
    EXPECT_EQ(pixel(im.rgb, 4, 4 + 220, im.width), kRed);
    const Rgb gap = pixel(im.rgb, 2, 2, im.width);
    EXPECT_EQ(pixel(im.rgb, 4 + 320, 100, im.width), gap);
    // Labels are drawn in white below their thumbnail; the empty one is not.
    const auto whiteInLabel = [&](int x0, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + 16; ++y)
            for (int x = x0; x < x0 + 320; ++x) n += pixel(im.rgb, x, y, im.width) == kWhite;
        return n;
    };
    EXPECT_GT(whiteInLabel(4, 204), 0);
    EXPECT_EQ(whiteInLabel(4 + 324, 204), 0);
    EXPECT_GT(whiteInLabel(4, 204 + 220), 0);
}

// The sheet in a shape: at 4:3 the thumbnails are 320 x 240; at scale 2
// the sheet of scale 1 is drawn with every pixel a 2 x 2 block.
TEST(ContactSheet, InTheShapeOfThePictures) {
    Vga vga;
    for (size_t c = 0; c < CELL_MEMORY_BYTES; c += 2) {
        vga.cellMemory()[c] = 0xDB;
        vga.cellMemory()[c + 1] = 0x01;
    }
    const Snapshot shot = vga.snapshotNow();
    const SheetFrames frames = {{"frame 1", &shot}, {"frame 2", &shot}};
    const std::string tall = tempPath("tall.png"), big = tempPath("big.png");
    ASSERT_TRUE(writeContactSheet(frames, 2, tall, nullptr, {1, true}));
    ASSERT_TRUE(writeContactSheet(frames, 2, big, nullptr, {2, true}));
    const Image t = readPng(tall), b = readPng(big);
    std::remove(tall.c_str());
    std::remove(big.c_str());
    ASSERT_EQ(t.width, 2 * 324 + 4);
    ASSERT_EQ(t.height, 240 + 16 + 4 + 4);
    EXPECT_EQ(pixel(t.rgb, 4 + 319, 4 + 239, t.width), kBlue);
    EXPECT_NE(pixel(t.rgb, 4 + 319, 4 + 240, t.width), kBlue);
    ASSERT_EQ(b.width, 2 * t.width);
    ASSERT_EQ(b.height, 2 * t.height);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            ASSERT_EQ(pixel(b.rgb, x, y, b.width), pixel(t.rgb, x / 2, y / 2, t.width)) << x << "," << y;
}

TEST(ContactSheet, NothingToShowFails) {
    EXPECT_FALSE(writeContactSheet({}, 2, tempPath("empty.png")));
}

// One snapshot in many places, the last row part full: each place shows it,
// the places past the last one the background, and the sheet is drawn a row
// of thumbnails at a time, so the rows below the first are the same pixels.
TEST(ContactSheet, OneSnapshotInManyPlaces) {
    const Snapshot blue = filled(0x01), green = filled(0x02);
    SheetFrames frames(9, {"", &blue});
    frames[4].second = &green;
    const std::vector<uint8_t> png = encodeContactSheet(frames, 4);
    int width = 0, height = 0, channels = 0;
    stbi_uc* rgb =
        stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 3);
    ASSERT_NE(rgb, nullptr);
    const std::vector<uint8_t> im(rgb, rgb + size_t(width) * height * 3);
    stbi_image_free(rgb);
    const SheetSize size = contactSheetSize(frames.size(), 4);
    EXPECT_EQ(size.width, 4 * 324 + 4);
    EXPECT_EQ(size.height, 3 * 220 + 4);
    ASSERT_EQ(width, size.width);
    ASSERT_EQ(height, size.height);
    for (size_t n = 0; n < 12; ++n) {
        const int x = 4 + int(n % 4) * 324 + 160, y = 4 + int(n / 4) * 220 + 100;
        const Rgb expected = n == 4 ? kGreen : n < 9 ? kBlue : pixel(im, 2, 2, width);
        EXPECT_EQ(pixel(im, x, y, width), expected) << "place " << n;
    }
}

TEST(ContactSheet, ASheetTooWideIsRefused) {
    const Snapshot blue = filled(0x01);
    const SheetFrames frames(200, {"", &blue});
    const int columns = int(kMaxSheetWidth / 324) + 1;
    EXPECT_GT(contactSheetSize(frames.size(), columns).width, kMaxSheetWidth);
    EXPECT_LE(contactSheetSize(frames.size(), columns - 1).width, kMaxSheetWidth);
    EXPECT_TRUE(encodeContactSheet(frames, columns).empty());
    std::string why;
    EXPECT_FALSE(writeContactSheet(frames, columns, tempPath("wide.png"), &why));
    EXPECT_EQ(why, "the contact sheet would be " +
                       std::to_string(contactSheetSize(frames.size(), columns).width) +
                       " pixels wide, more than 32767");
    EXPECT_FALSE(std::filesystem::exists(tempPath("wide.png")));
}

}  // namespace
}  // namespace sim
