// SPDX-License-Identifier: GPL-2.0-or-later
// image_test.cpp -- the layout and header of built images, the settings they
// store, and the limits the builder refuses.
#include "pageview/builder/image/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "pageview/builder/settings/viewer_code.h"
#include "pageview/builder/settings/viewer_layout.h"
#include "pageview/builder/testing/image_reader.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;
namespace mz = common::mz;

// Reads a little-endian word, low byte first; both bytes at `offset` must lie within `b`. The
// result is unsigned, to compare with literals such as 0u.
unsigned word(const Bytes& b, size_t offset) {
    return common::getLe16(b.data() + offset);
}

// The seed fixes the page, so a failing run can be repeated. About a quarter of the bytes are
// random; the others change only every 97 bytes, going through 0xFB to 0xFF: byte 388 gets 388 /
// 97 % 5 = 4, which is 0xFF. The index counts bytes, so characters and attributes both get
// repeats.
Page randomPage(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Page page = Page::blank(width, height);
    for (size_t i = 0; i < page.cells.size(); ++i) {
        // Stretches of repeats between noise, 0xFF included.
        page.cells[i] = (random() % 4 == 0) ? uint8_t(random()) : uint8_t(i / 97 % 5 + 0xFB);
    }
    return page;
}

// Leaves all else at its default, so that a test states only what it changes.
BuildInput inputFor(Page page) {
    BuildInput input;
    input.page = std::move(page);
    return input;
}

TEST(BuildImage, RoundTripsPagesRawAndCompressed) {
    for (int width : {80, 160, 510}) {
        for (Encoding encoding : {Encoding::Raw, Encoding::Compressed}) {
            const int height = width == 510 ? 40 : 60;
            BuildInput input = inputFor(randomPage(width, height, uint32_t(width)));
            input.encoding = encoding;
            const Image image = buildImage(input);
            EXPECT_EQ(image.info.compressed, encoding == Encoding::Compressed);
            const ImageView view = readImage(image.exe);
            EXPECT_FALSE(view.stats.stoppedAtBound);
            EXPECT_EQ(view.pageWidth, width);
            // A standard cell is 16 scan lines high, so 400 / 16 = 25 rows show at once and a
            // 60-row page scrolls down to row 35 at most.
            EXPECT_EQ(view.maxRow, height - 25);
            // Both heights are above the 25 rows shown, so no padding follows the page and its own
            // bytes are all there is to find.
            const size_t bytes = input.page.cells.size();
            ASSERT_TRUE(std::equal(input.page.cells.begin(), input.page.cells.end(),
                                   view.destination.begin()))
                << "width " << width;
            // What lies behind the page must still be zero; a decoder that wrote too many cells
            // would show up here.
            EXPECT_TRUE(std::all_of(view.destination.begin() + long(bytes), view.destination.end(),
                                    [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST(BuildImage, ChoosesTheSmallerForm) {
    const Image blank = buildImage(inputFor(Page::blank(80, 25)));
    EXPECT_TRUE(blank.info.compressed);
    Page noise = Page::blank(80, 25);
    std::mt19937 random(1);
    // The remainder runs from 0 to 254, so no cell holds 0xFF, the value that lengthens the
    // character stream in the charStreamLength case of RefusesEveryLimit.
    for (auto& b : noise.cells) b = uint8_t(random() % 0xFF);
    const Image raw = buildImage(inputFor(noise));
    EXPECT_FALSE(raw.info.compressed);
    // For a raw page this is the length of all its cells, characters and attributes together: 80 x
    // 25 x 2 = 4000 bytes.
    EXPECT_EQ(raw.info.charStreamLength, 4000);
    // More than a raw page can hold goes compressed.
    const Image big = buildImage(inputFor(Page::blank(256, 128)));
    // 256 x 128 = 32768 cells are one more than kMaxRawCells and exactly kMaxCells.
    EXPECT_TRUE(big.info.compressed);
}

TEST(BuildImage, PlacesModuleTuneFontAndPageOnParagraphs) {
    BuildInput input = inputFor(randomPage(160, 10, 3));
    // The lengths 37 and 100 are no multiples of 16, so each part ends inside a paragraph and the
    // next one must be moved up to a new one.
    input.musicModule = Bytes(37, 0xCB);
    input.tune = Bytes(100, 0x55);
    input.font = Font{8, Bytes(256 * 8, 0x3C)};
    input.settings.set(Field::options, OPT_COMPRESSED | OPT_MUSIC | OPT_CUSTOM_FONT);
    const Image image = buildImage(input);
    const ImageInfo& info = image.info;
    // Without the header, the offsets of the layout and the segment numbers times 16 index the
    // body directly.
    const Bytes body(image.exe.begin() + long(info.headerLength), image.exe.end());
    // With no parts the page would start here; given parts push it back, in the order module,
    // tune, font, page.
    const uint16_t first = layout::pageData / 16;
    // The module's entry is the paragraph the far calls name.
    EXPECT_EQ(Bytes(body.begin() + first * 16, body.begin() + first * 16 + 37), input.musicModule);
    // musicSegment names the paragraph of the tune, behind the module; the module itself is
    // reached through the segment words of the far calls, tested below.
    EXPECT_EQ(info.musicSegment, first + 3);  // 37 bytes take 3 paragraphs
    // The tune's 100 bytes take 7 paragraphs, since 6 hold only 96.
    EXPECT_EQ(info.fontSegment, info.musicSegment + 7);
    // 256 glyphs of 8 bytes are 2048 bytes, exactly 128 paragraphs.
    EXPECT_EQ(info.pageSegment, info.fontSegment + 128);
    // The words are stored relative to the image; the loader adds the load segment through the
    // relocation table.
    EXPECT_EQ(word(body, layout::musicSegment), info.musicSegment);
    EXPECT_EQ(word(body, layout::fontSegment), info.fontSegment);
    EXPECT_EQ(word(body, layout::pageSegment), info.pageSegment);
    for (uint16_t call : layout::musicCallSegments) EXPECT_EQ(word(body, call), first);
    EXPECT_EQ(
        Bytes(body.begin() + info.fontSegment * 16, body.begin() + info.fontSegment * 16 + 2048),
        input.font->glyphs);
    // The test never sets cellHeight: the builder takes it from the font.
    EXPECT_EQ(body[layout::cellHeight], 8);
    // 8-line cells show 50 rows: the 10-row page is padded to 50, maxRow 0.
    EXPECT_EQ(info.rowsShown, 50);
    EXPECT_EQ(info.pageRows, 50);
    EXPECT_EQ(word(body, layout::maxRow), 0u);
    EXPECT_EQ(body[layout::options], OPT_COMPRESSED | OPT_MUSIC | OPT_CUSTOM_FONT);
    const ImageView view = readImage(image.exe);
    // The padding rows are unpacked as well: 160 x 50 = 8000 characters, though the input has only
    // 1600 cells.
    EXPECT_EQ(view.stats.charsWritten, 160u * 50);
    EXPECT_TRUE(
        std::equal(input.page.cells.begin(), input.page.cells.end(), view.destination.begin()));
    // The image ends with the last byte of the attribute stream, with no filling up to a
    // paragraph.
    EXPECT_EQ(info.imageLength,
              size_t(info.pageSegment) * 16 + info.charStreamLength + info.attrStreamLength);
}

TEST(BuildImage, FontTallerThanStandardRowsGiveMaxRow) {
    BuildInput input = inputFor(Page::blank(80, 40));
    input.font = Font{32, Bytes(256 * 32, 1)};
    input.settings.set(Field::options, OPT_CUSTOM_FONT);
    const Image image = buildImage(input);
    // 400 / 32 = 12.5, and only whole rows count: 12 are shown, which leaves maxRow 40 - 12 = 28.
    EXPECT_EQ(image.info.rowsShown, 12);
    EXPECT_EQ(image.info.maxRow, 28);
    // The font placed without its option: the standard 25 rows count.
    input.settings.set(Field::options, 0);
    // 40 - 25 = 15. The same input is built again with only the option changed, so the option
    // alone decides which height counts.
    EXPECT_EQ(buildImage(input).info.maxRow, 15);
}

TEST(BuildImage, StoresEverySetting) {
    BuildInput input = inputFor(Page::blank(240, 60));
    Settings& s = input.settings;
    s.set(Field::keyState, KEY_UP);
    s.set(Field::fadeCounter, 1);
    // Without OPT_CUSTOM_FONT this value is stored but does not set the row height for the checks:
    // panY 15 below is accepted, which a height of 9 would refuse.
    s.set(Field::cellHeight, 9);
    // The values fall from 63 to 16, all different, so an entry stored in the wrong place is
    // noticed.
    for (size_t i = 0; i < 48; ++i) s.set(Field::palette, i, int(63 - i));
    // Below the 60 - 25 = 35 the page allows, so the stored word shows that the chosen value wins.
    s.set(Field::maxRow, 20);
    // One short of the last column, 240 - 80 = 160, because panX 7 is refused there.
    s.set(Field::firstColumn, 159);
    // One short of the chosen maxRow 20, because panY must be 0 at that row.
    s.set(Field::firstRow, 19);
    s.set(Field::options, OPT_MANUAL);
    s.set(Field::speeds, {1, 2, 3, 128});
    s.set(Field::maxSpeed, 128);
    s.set(Field::speedShift, 7);
    s.set(Field::panX, 7);
    s.set(Field::panY, 15);
    const Image image = buildImage(input);
    const Bytes body(image.exe.begin() + long(image.info.headerLength), image.exe.end());
    EXPECT_EQ(body[layout::keyState], KEY_UP);
    EXPECT_EQ(body[layout::runState], 0);
    EXPECT_EQ(body[layout::fadeCounter], 1);
    EXPECT_EQ(body[layout::cellHeight], 9);
    const Palette palette = s.palette();
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), body.begin() + layout::palette));
    EXPECT_EQ(word(body, layout::pageWidth), 240u);
    EXPECT_EQ(word(body, layout::maxRow), 20u);
    EXPECT_EQ(word(body, layout::firstColumn), 159u);
    EXPECT_EQ(word(body, layout::firstRow), 19u);
    // The settings gave only OPT_MANUAL; the builder adds OPT_COMPRESSED itself, from the form it
    // chose for the blank page.
    EXPECT_EQ(body[layout::options], OPT_MANUAL | OPT_COMPRESSED);
    EXPECT_EQ(Bytes(body.begin() + layout::speeds, body.begin() + layout::speeds + 4),
              (Bytes{1, 2, 3, 128}));
    EXPECT_EQ(body[layout::maxSpeed], 128);
    EXPECT_EQ(body[layout::speedShift], 7);
    EXPECT_EQ(body[layout::panX], 7);
    EXPECT_EQ(body[layout::panY], 15);
    // Nothing but the settings block and the music calls' words differs from the code.
    for (size_t i = 0; i < layout::settingsBlock; ++i) {
        // Each far call's segment is a word, so both of its bytes, at `call` and `call` + 1, are
        // left out of the comparison.
        bool callWord = false;
        for (uint16_t call : layout::musicCallSegments) callWord |= i == call || i == call + 1u;
        if (!callWord) {
            ASSERT_EQ(body[i], kViewerCode[i]) << "image offset " << i;
        }
    }
}

TEST(BuildImage, WritesTheHeaderItsRelocationsNeed) {
    const Image image = buildImage(inputFor(randomPage(80, 30, 9)));
    const Bytes& h = image.exe;
    const ImageInfo& info = image.info;
    // One relocation for each far call into the module, and three for the page, music and font
    // segment words.
    const size_t relocations = layout::musicCallSegments.size() + 3;
    EXPECT_EQ(h[0], 'M');
    EXPECT_EQ(h[1], 'Z');
    // The remainder is 0 when the file fills its last 512-byte page, while the count below rounds
    // up: a file of 1000 bytes would give 488 and 2.
    EXPECT_EQ(word(h, mz::LAST_PAGE_BYTES), h.size() % 512);
    EXPECT_EQ(word(h, mz::PAGE_COUNT), (h.size() + 511) / 512);
    EXPECT_EQ(word(h, mz::RELOCATION_COUNT), relocations);
    // Adding 15 before the division rounds the end of the table up to a whole paragraph.
    EXPECT_EQ(word(h, mz::HEADER_PARAGRAPHS), (0x40 + 4 * relocations + 15) / 16);
    EXPECT_EQ(word(h, mz::HEADER_PARAGRAPHS) * 16u, info.headerLength);
    EXPECT_EQ(word(h, mz::MIN_EXTRA_PARAGRAPHS), 0x20u);
    EXPECT_EQ(word(h, mz::MAX_EXTRA_PARAGRAPHS), 0xFFFFu);
    EXPECT_EQ(word(h, mz::INITIAL_SS), 0u);
    // The stack's top lies 512 bytes behind the image. With SS 0 the stack shares the image's
    // segment, which is why image and stack together are limited to 64 KB.
    EXPECT_EQ(word(h, mz::INITIAL_SP), info.imageLength + 0x200);
    EXPECT_EQ(word(h, mz::CHECKSUM), 0u);
    EXPECT_EQ(word(h, mz::INITIAL_IP), 0u);
    EXPECT_EQ(word(h, mz::INITIAL_CS), 0u);
    EXPECT_EQ(word(h, mz::RELOCATION_TABLE_OFFSET), 0x40u);
    EXPECT_EQ(word(h, mz::OVERLAY_NUMBER), 0u);
    // The gap between the fixed fields and the relocation table must be zero.
    for (size_t i = mz::FIXED_FIELDS_BYTES; i < 0x40; ++i) {
        EXPECT_EQ(h[i], 0) << "header byte " << i;
    }
    std::vector<unsigned> offsets;
    // An entry is four bytes, the offset first and then the segment; the segment is 0 because each
    // offset counts from the start of the image.
    for (size_t i = 0; i < relocations; ++i) {
        offsets.push_back(word(h, 0x40 + 4 * i));
        EXPECT_EQ(word(h, 0x42 + 4 * i), 0u);
    }
    for (size_t i = 0x40 + 4 * relocations; i < info.headerLength; ++i) EXPECT_EQ(h[i], 0);
    std::vector<unsigned> expected(layout::musicCallSegments.begin(),
                                   layout::musicCallSegments.end());
    // The builder's order is part of the test: the far calls first, then the three segment words
    // as they follow each other in the settings block.
    expected.insert(expected.end(),
                    {layout::pageSegment, layout::musicSegment, layout::fontSegment});
    EXPECT_EQ(offsets, expected);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
}

// Each input breaks one limit; buildImage must name it.
TEST(BuildImage, RefusesEveryLimit) {
    // A case pairs the complete text of the refusal with the one change that turns a valid input
    // into a refused one.
    struct Case {
        const char* message;
        std::function<void(BuildInput&)> change;
    };
    const std::vector<Case> cases = {
        {"pageWidth 81: must be even", [](BuildInput& in) { in.page = Page::blank(81, 25); }},
        {"pageWidth 78: must be from 80 to 510",
         [](BuildInput& in) { in.page = Page::blank(78, 25); }},
        {"pageWidth 512: must be from 80 to 510",
         [](BuildInput& in) { in.page = Page::blank(512, 25); }},
        {"page height 0: must be at least 1 row",
         [](BuildInput& in) { in.page = Page::blank(80, 0); }},
        {"page cells: 10 bytes for 80 x 25 cells",
         [](BuildInput& in) { in.page.cells.resize(10); }},
        {"page 510 x 65: 33150 cells, at most 32768",
         [](BuildInput& in) { in.page = Page::blank(510, 65); }},
        {"raw page of 32768 cells: at most 32767",
         [](BuildInput& in) {
             // 32768 cells still pass checkCells, so the refusal comes from the raw form's own
             // limit, one cell lower.
             in.page = Page::blank(256, 128);
             in.encoding = Encoding::Raw;
         }},
        {"charStreamLength 65536: must be from 1 to 65535",
         [](BuildInput& in) {
             in.page = Page::blank(256, 128);
             // Four bytes are two cells, so every second character becomes 0xFF. Such a pair takes
             // 4 bytes of stream, and 16384 pairs make 65536, one more than a 16-bit length can
             // hold.
             for (size_t i = 0; i < in.page.cells.size(); i += 4) in.page.cells[i] = 0xFF;
         }},
        {"streams of 65921 bytes: must lie within the 65536 bytes from the page paragraph",
         [](BuildInput& in) {
             // Characters 0xFF, 0 alternating but for the last pair: 65534 bytes;
             // blank attributes 129 runs.
             in.page = Page::blank(256, 128);
             for (size_t i = 0; i < in.page.cells.size(); i += 4) in.page.cells[i] = 0xFF;
             // Clearing the last 0xFF brings the character stream under its own limit, so that the
             // check of the sum is reached. The 129 runs take 3 bytes each: 65534 + 387 = 65921.
             in.page.cells[2 * 32766] = 0;
         }},
        {"image of 66492 bytes: at most 65024, so that its 512-byte stack fits in its segment",
         [](BuildInput& in) {
             // 254 x 129 = 32766 cells pass the raw limit, but their 65532 bytes and the 960 in
             // front of them make an image of 66492.
             in.page = randomPage(254, 129, 5);
             in.encoding = Encoding::Raw;
         }},
        {"speeds[1] (right) 129: must be from 0 to 128",
         [](BuildInput& in) { in.settings.set(Field::speeds, 1, 129); }},
        {"speeds[3] (down) -1: must be from 0 to 128",
         [](BuildInput& in) { in.settings.set(Field::speeds, 3, -1); }},
        {"maxSpeed 129: must be from 0 to 128",
         [](BuildInput& in) { in.settings.set(Field::maxSpeed, 129); }},
        {"speedShift 8: must be from 0 to 7",
         [](BuildInput& in) { in.settings.set(Field::speedShift, 8); }},
        {"fadeCounter 65: must be from 1 to 64",
         [](BuildInput& in) { in.settings.set(Field::fadeCounter, 65); }},
        {"fadeCounter 0: must be from 1 to 64",
         [](BuildInput& in) { in.settings.set(Field::fadeCounter, 0); }},
        {"keyState 16: must be from 0 to 15",
         [](BuildInput& in) { in.settings.set(Field::keyState, 16); }},
        {"runState 1: must be from 0 to 0",
         [](BuildInput& in) { in.settings.set(Field::runState, RUN_QUIT); }},
        {"runState 2: must be from 0 to 0",
         [](BuildInput& in) { in.settings.set(Field::runState, RUN_MUSIC); }},
        {"options 32: must be from 0 to 31",
         [](BuildInput& in) { in.settings.set(Field::options, 32); }},
        {"cellHeight 256: must be from 0 to 255",
         [](BuildInput& in) { in.settings.set(Field::cellHeight, 256); }},
        {"palette[47] 64: must be from 0 to 63",
         [](BuildInput& in) { in.settings.set(Field::palette, 47, 64); }},
        {"firstColumn 1: must be from 0 to 0",
         [](BuildInput& in) { in.settings.set(Field::firstColumn, 1); }},
        {"firstColumn 81: must be from 0 to 80",
         [](BuildInput& in) {
             in.page = Page::blank(160, 25);
             // A page of 160 columns scrolls to column 160 - 80 = 80 at most.
             in.settings.set(Field::firstColumn, 81);
         }},
        {"firstRow 14: must be from 0 to 13",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             // A page of 38 rows has 38 - 25 = 13 as its last first row.
             in.settings.set(Field::firstRow, 14);
         }},
        {"maxRow 14: must be from 0 to 13",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             in.settings.set(Field::maxRow, 14);
         }},
        {"firstRow 6: must be from 0 to 5",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             // The chosen 5 lies within the page's 13 and becomes the limit for firstRow.
             in.settings.set(Field::maxRow, 5);
             in.settings.set(Field::firstRow, 6);
         }},
        {"panX 8: must be from 0 to 7",
         [](BuildInput& in) {
             in.page = Page::blank(160, 25);
             in.settings.set(Field::panX, 8);
         }},
        {"panY 16: must be from 0 to 15",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             in.settings.set(Field::panY, 16);
         }},
        {"panY 8: must be from 0 to 7",
         [](BuildInput& in) {
             in.page = Page::blank(80, 60);
             // Glyphs of 8 lines lower the limit of panY from 15 to 7. Sixty rows are more than
             // the 50 such cells show, so the page can still scroll.
             in.font = Font{8, Bytes(2048, 0)};
             in.settings.set(Field::options, OPT_CUSTOM_FONT);
             in.settings.set(Field::panY, 8);
         }},
        {"panX 1: must be 0 at the last column (firstColumn 0 = maxColumn)",
         [](BuildInput& in) { in.settings.set(Field::panX, 1); }},
        {"panY 2: must be 0 at the last row (firstRow 13 = maxRow)",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             // Row 13 is valid in itself; only together with a panY other than 0 is it refused.
             in.settings.set(Field::firstRow, 13);
             in.settings.set(Field::panY, 2);
         }},
        // The layout's fields are the builder's alone.
        {"pageWidth: set by the builder from the page and the layout",
         [](BuildInput& in) { in.settings.set(Field::pageWidth, 80); }},
        {"fontSegment: set by the builder from the page and the layout",
         [](BuildInput& in) { in.settings.set(Field::fontSegment, 0x100); }},
        {"OPT_MUSIC: set without a music module",
         [](BuildInput& in) { in.settings.set(Field::options, OPT_MUSIC); }},
        {"tune: given without a music module",
         [](BuildInput& in) {
             in.tune = {1, 2, 3};
         }},
        {"OPT_CUSTOM_FONT: set without a font",
         [](BuildInput& in) { in.settings.set(Field::options, OPT_CUSTOM_FONT); }},
        {"font glyph height 0: must be from 1 to 32",
         [](BuildInput& in) {
             in.font = Font{0, {}};
         }},
        {"font glyph height 33: must be from 1 to 32",
         [](BuildInput& in) {
             in.font = Font{33, Bytes(256 * 33, 0)};
         }},
        {"font: 4000 bytes, must be 256 x 16 = 4096",
         [](BuildInput& in) {
             // 4000 bytes are 96 short of 256 glyphs of 16 lines.
             in.font = Font{16, Bytes(4000, 0)};
         }},
    };
    // Each case starts from a fresh page that builds without complaint, so a change cannot carry
    // over into the next case.
    for (const Case& c : cases) {
        BuildInput input = inputFor(Page::blank(80, 25));
        c.change(input);
        try {
            buildImage(input);
            // Reached only when buildImage does not throw. ADD_FAILURE records the failure and
            // goes on, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const BuildError& e) {
            // The whole text is compared, so a refusal by another check, or one giving another
            // limit, fails the case.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(BuildImage, AcceptsTheLimitsThemselves) {
    BuildInput input = inputFor(Page::blank(510, 64));  // 32640 cells, maxRow 39
    input.settings.set(Field::speeds, {128, 128, 128, 128});
    input.settings.set(Field::maxSpeed, 128);
    input.settings.set(Field::speedShift, 7);
    input.settings.set(Field::fadeCounter, 64);
    // The last column, 510 - 80 = 430, allowed because panX is still 0; firstRow 39 is likewise
    // the last row, with panY 0.
    input.settings.set(Field::firstColumn, 430);
    input.settings.set(Field::firstRow, 39);
    EXPECT_NO_THROW(buildImage(input));
    input.settings.set(Field::fadeCounter, 1);
    // One column and one row back from the ends, where the largest panX and panY are allowed.
    input.settings.set(Field::firstColumn, 429);
    input.settings.set(Field::panX, 7);
    input.settings.set(Field::firstRow, 38);
    input.settings.set(Field::panY, 15);
    EXPECT_NO_THROW(buildImage(input));
    BuildInput tall = inputFor(Page::blank(80, 30));
    tall.font = Font{32, Bytes(256 * 32, 0)};
    tall.settings.set(Field::options, OPT_CUSTOM_FONT);
    // Glyphs of 32 lines show 12 rows, so maxRow is 30 - 12 = 18, and row 17 still allows the
    // largest panY, 32 - 1 = 31.
    tall.settings.set(Field::firstRow, 17);
    tall.settings.set(Field::panY, 31);
    EXPECT_NO_THROW(buildImage(tall));
    // The largest raw page whose image and stack still fit one segment.
    BuildInput raw = inputFor(randomPage(80, (65024 - layout::pageData) / 160, 2));
    // A row of 80 cells takes 160 bytes, and the division above drops any part of a row that would
    // pass 65024, the segment less its 512-byte stack.
    raw.encoding = Encoding::Raw;
    EXPECT_NO_THROW(buildImage(raw));
}

}  // namespace
}  // namespace pv
