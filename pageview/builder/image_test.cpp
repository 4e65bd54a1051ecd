// image_test.cpp -- the encoder and the C++ page decoder against each other
// and against a table of streams, the layout and header of built images, and
// the limits the builder refuses.
#include "image.h"

#include <gtest/gtest.h>

#include <random>

#include "decode_cases.h"
#include "viewer_code.h"
#include "viewer_layout.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

unsigned word(const Bytes& b, size_t offset) {
    return b[offset] | unsigned(b[offset + 1]) << 8;
}

// Fills a 64 KB destination with a pattern that no case writes by accident.
Bytes patterned() {
    Bytes d(kDestinationBytes);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 7 + 3);
    return d;
}

TEST(EncodeStream, FollowsTheRunRules) {
    struct Case {
        const char* name;
        Bytes in, out;
    };
    auto run = [](uint8_t v, uint8_t n) { return Bytes{0xFF, v, n}; };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"single", {'A'}, {'A'}},
        {"pair stays literal", {'A', 'A'}, {'A', 'A'}},
        {"three make a run", {'A', 'A', 'A'}, run('A', 3)},
        {"run between literals", {'A', 'B', 'B', 'B', 'C'}, joined({{'A'}, run('B', 3), {'C'}})},
        {"pairs around a single", {'A', 'A', 'B', 'A', 'A'}, {'A', 'A', 'B', 'A', 'A'}},
        {"255 is one run", repeated(0, 255), run(0, 255)},
        {"256 is 255 and a run of 1", repeated(0, 256), joined({run(0, 255), run(0, 1)})},
        {"257 is 255 and a run of 2", repeated(7, 257), joined({run(7, 255), run(7, 2)})},
        {"510 is two full runs", repeated(9, 510), joined({run(9, 255), run(9, 255)})},
        {"511", repeated(9, 511), joined({run(9, 255), run(9, 255), run(9, 1)})},
        {"single 0xFF", {0xFF}, run(0xFF, 1)},
        {"two 0xFF", {0xFF, 0xFF}, run(0xFF, 2)},
        {"0xFF between literals", {'a', 0xFF, 'b'}, joined({{'a'}, run(0xFF, 1), {'b'}})},
        {"0xFF run of 300", repeated(0xFF, 300), joined({run(0xFF, 255), run(0xFF, 45)})},
        {"separate 0xFF", {0xFF, 'x', 0xFF}, joined({run(0xFF, 1), {'x'}, run(0xFF, 1)})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeStream(c.in), c.out) << c.name;
    }
}

// Decodes one stream as the character pass and returns the bytes it wrote.
Bytes decodeOne(const Bytes& stream, size_t cells) {
    Bytes data = stream;
    data.push_back(0);  // a one-literal attribute stream behind it
    Bytes destination(kDestinationBytes, 0);
    DecodeStats stats =
        decodePage(data.data(), data.size(), true, uint16_t(stream.size()), 1, destination.data());
    EXPECT_EQ(stats.charBytesRead, stream.size());
    Bytes out(cells);
    for (size_t i = 0; i < cells; ++i) out[i] = destination[2 * i];
    EXPECT_EQ(stats.charsWritten, cells);
    return out;
}

TEST(EncodeStream, RoundTripsThroughTheDecoderAndStaysCanonical) {
    std::mt19937 random(4711);
    for (int trial = 0; trial < 300; ++trial) {
        // Mixtures of noise, long repeats and 0xFF bytes.
        Bytes input;
        const size_t length = 1 + random() % 3000;
        const int kind = trial % 3;
        while (input.size() < length) {
            const uint8_t value = kind == 0 ? uint8_t(random()) : uint8_t(0xFC + random() % 4);
            const size_t repeat = kind == 2 ? 1 + random() % 600 : 1 + random() % 4;
            input.insert(input.end(), std::min(repeat, length - input.size()), value);
        }
        const Bytes stream = encodeStream(input);
        ASSERT_LE(stream.size(), 65535u);
        ASSERT_EQ(decodeOne(stream, input.size()), input) << "trial " << trial;
        // No count 0, no run that two literals would have made, no literal 0xFF.
        for (size_t i = 0; i < stream.size();) {
            if (stream[i] == 0xFF) {
                ASSERT_LE(i + 3, stream.size());
                const uint8_t value = stream[i + 1], count = stream[i + 2];
                ASSERT_NE(count, 0);
                const bool afterFullRun = i >= 3 && stream[i - 3] == 0xFF &&
                                          stream[i - 2] == value && stream[i - 1] == 255;
                if (value != 0xFF && !afterFullRun) {
                    ASSERT_GE(count, 3) << "trial " << trial;
                }
                i += 3;
            } else {
                ++i;
            }
        }
    }
}

TEST(DecodePage, MatchesTheTableOfStreams) {
    for (const DecodeCase& c : decodeCases()) {
        Bytes destination = patterned();
        Bytes expected = destination;
        if (c.compressed) {
            for (size_t i = 0; i < c.chars.size(); ++i) expected[2 * i] = c.chars[i];
            for (size_t i = 0; i < c.attrs.size(); ++i) expected[2 * i + 1] = c.attrs[i];
        } else {
            std::copy(c.chars.begin(), c.chars.end(), expected.begin());
        }
        const DecodeStats stats =
            decodePage(c.data.data(), c.data.size(), c.compressed, c.charStreamLength,
                       c.attrStreamLength, destination.data());
        EXPECT_EQ(stats.charBytesRead, c.charBytesRead) << c.name;
        EXPECT_EQ(stats.stoppedAtBound, !c.withinLimits) << c.name;
        if (c.compressed && c.withinLimits) {
            EXPECT_EQ(stats.charBytesRead + stats.attrBytesRead, c.data.size()) << c.name;
        }
        for (size_t i = 0; i < destination.size(); ++i) {
            ASSERT_EQ(destination[i], expected[i]) << c.name << ": destination byte " << i;
        }
    }
}

TEST(DecodePage, StopsAtTheBounds) {
    // A stream length of 0 decodes nothing.
    {
        const Bytes data = {'a', 'b'};
        Bytes destination = patterned();
        const Bytes before = destination;
        const DecodeStats stats =
            decodePage(data.data(), data.size(), true, 0, 0, destination.data());
        EXPECT_TRUE(stats.stoppedAtBound);
        EXPECT_EQ(destination, before);
    }
    // More than 32768 characters: the destination's last even byte is the last written.
    {
        Bytes data;
        for (int i = 0; i < 129; ++i) data.insert(data.end(), {0xFF, 'r', 0});
        data.push_back(0x07);
        Bytes destination = patterned();
        const Bytes before = destination;
        const DecodeStats stats = decodePage(data.data(), data.size(), true,
                                             uint16_t(data.size() - 1), 1, destination.data());
        EXPECT_TRUE(stats.stoppedAtBound);
        EXPECT_EQ(stats.charsWritten, 32768u);
        for (size_t i = 0; i < kDestinationBytes; i += 2) ASSERT_EQ(destination[i], 'r');
        // The attribute pass starts behind the run that was cut.
        EXPECT_EQ(stats.attrsWritten, 1u);
        EXPECT_EQ(destination[1], 0x07);
        EXPECT_EQ(destination[3], before[3]);
    }
    // Streams longer than the data: nothing is read behind it.
    {
        const Bytes data = {'a', 'b', 0xFF, 'c'};
        Bytes destination = patterned();
        const DecodeStats stats =
            decodePage(data.data(), data.size(), true, 100, 100, destination.data());
        EXPECT_TRUE(stats.stoppedAtBound);
        EXPECT_EQ(stats.charBytesRead, 2u);
        EXPECT_EQ(destination[0], 'a');
        EXPECT_EQ(destination[2], 'b');
        EXPECT_EQ(destination[4], patterned()[4]);
    }
    // A raw page longer than its data is cut to the data.
    {
        const Bytes data = {1, 2, 3, 4, 5};
        Bytes destination = patterned();
        const DecodeStats stats =
            decodePage(data.data(), data.size(), false, 40, 0, destination.data());
        EXPECT_TRUE(stats.stoppedAtBound);
        EXPECT_EQ(stats.charsWritten, 2u);
        EXPECT_EQ(destination[3], 4);
        EXPECT_EQ(destination[4], patterned()[4]);
    }
}

Page randomPage(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Page page = Page::blank(width, height);
    for (size_t i = 0; i < page.cells.size(); ++i) {
        // Stretches of repeats between noise, 0xFF included.
        page.cells[i] = (random() % 4 == 0) ? uint8_t(random()) : uint8_t(i / 97 % 5 + 0xFB);
    }
    return page;
}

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
            EXPECT_EQ(view.maxRow, height - 25);
            const size_t bytes = input.page.cells.size();
            ASSERT_TRUE(std::equal(input.page.cells.begin(), input.page.cells.end(),
                                   view.destination.begin()))
                << "width " << width;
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
    for (auto& b : noise.cells) b = uint8_t(random() % 0xFF);
    const Image raw = buildImage(inputFor(noise));
    EXPECT_FALSE(raw.info.compressed);
    EXPECT_EQ(raw.info.charStreamLength, 4000);
    // More than a raw page can hold goes compressed.
    const Image big = buildImage(inputFor(Page::blank(256, 128)));
    EXPECT_TRUE(big.info.compressed);
}

TEST(BuildImage, PlacesModuleTuneFontAndPageOnParagraphs) {
    BuildInput input = inputFor(randomPage(160, 10, 3));
    input.musicModule = Bytes(37, 0xCB);
    input.tune = Bytes(100, 0x55);
    input.font = Font{8, Bytes(256 * 8, 0x3C)};
    input.settings.options = OPT_COMPRESSED | OPT_MUSIC | OPT_CUSTOM_FONT;
    const Image image = buildImage(input);
    const ImageInfo& info = image.info;
    const Bytes body(image.exe.begin() + long(info.headerLength), image.exe.end());
    const uint16_t first = layout::pageData / 16;
    // The module's entry is the paragraph the far calls name.
    EXPECT_EQ(Bytes(body.begin() + first * 16, body.begin() + first * 16 + 37), input.musicModule);
    EXPECT_EQ(info.musicSegment, first + 3);  // 37 bytes take 3 paragraphs
    EXPECT_EQ(info.fontSegment, info.musicSegment + 7);
    EXPECT_EQ(info.pageSegment, info.fontSegment + 128);
    EXPECT_EQ(word(body, layout::musicSegment), info.musicSegment);
    EXPECT_EQ(word(body, layout::fontSegment), info.fontSegment);
    EXPECT_EQ(word(body, layout::pageSegment), info.pageSegment);
    for (uint16_t call : layout::musicCallSegments) EXPECT_EQ(word(body, call), first);
    EXPECT_EQ(
        Bytes(body.begin() + info.fontSegment * 16, body.begin() + info.fontSegment * 16 + 2048),
        input.font->glyphs);
    EXPECT_EQ(body[layout::cellHeight], 8);
    // 8-line cells show 50 rows: the 10-row page is padded to 50, maxRow 0.
    EXPECT_EQ(info.rowsShown, 50);
    EXPECT_EQ(info.pageRows, 50);
    EXPECT_EQ(word(body, layout::maxRow), 0u);
    EXPECT_EQ(body[layout::options], OPT_COMPRESSED | OPT_MUSIC | OPT_CUSTOM_FONT);
    const ImageView view = readImage(image.exe);
    EXPECT_EQ(view.stats.charsWritten, 160u * 50);
    EXPECT_TRUE(
        std::equal(input.page.cells.begin(), input.page.cells.end(), view.destination.begin()));
    EXPECT_EQ(info.imageLength,
              size_t(info.pageSegment) * 16 + info.charStreamLength + info.attrStreamLength);
}

TEST(BuildImage, FontTallerThanStandardRowsGiveMaxRow) {
    BuildInput input = inputFor(Page::blank(80, 40));
    input.font = Font{32, Bytes(256 * 32, 1)};
    input.settings.options = OPT_CUSTOM_FONT;
    const Image image = buildImage(input);
    EXPECT_EQ(image.info.rowsShown, 12);
    EXPECT_EQ(image.info.maxRow, 28);
    // The font placed without its option: the standard 25 rows count.
    input.settings.options = 0;
    EXPECT_EQ(buildImage(input).info.maxRow, 15);
}

TEST(BuildImage, StoresEverySetting) {
    BuildInput input = inputFor(Page::blank(240, 60));
    Settings& s = input.settings;
    s.keyState = KEY_UP;
    s.runState = RUN_MUSIC;
    s.fadeCounter = 1;
    s.cellHeight = 9;
    for (size_t i = 0; i < s.palette.size(); ++i) s.palette[i] = uint8_t(63 - i);
    s.maxRow = 20;
    s.firstColumn = 159;
    s.firstRow = 19;
    s.options = OPT_MANUAL;
    s.speeds = {1, 2, 3, 128};
    s.maxSpeed = 128;
    s.speedShift = 7;
    s.panX = 7;
    s.panY = 15;
    const Image image = buildImage(input);
    const Bytes body(image.exe.begin() + long(image.info.headerLength), image.exe.end());
    EXPECT_EQ(body[layout::keyState], KEY_UP);
    EXPECT_EQ(body[layout::runState], RUN_MUSIC);
    EXPECT_EQ(body[layout::fadeCounter], 1);
    EXPECT_EQ(body[layout::cellHeight], 9);
    EXPECT_TRUE(std::equal(s.palette.begin(), s.palette.end(), body.begin() + layout::palette));
    EXPECT_EQ(word(body, layout::pageWidth), 240u);
    EXPECT_EQ(word(body, layout::maxRow), 20u);
    EXPECT_EQ(word(body, layout::firstColumn), 159u);
    EXPECT_EQ(word(body, layout::firstRow), 19u);
    EXPECT_EQ(body[layout::options], OPT_MANUAL | OPT_COMPRESSED);
    EXPECT_EQ(Bytes(body.begin() + layout::speeds, body.begin() + layout::speeds + 4),
              (Bytes{1, 2, 3, 128}));
    EXPECT_EQ(body[layout::maxSpeed], 128);
    EXPECT_EQ(body[layout::speedShift], 7);
    EXPECT_EQ(body[layout::panX], 7);
    EXPECT_EQ(body[layout::panY], 15);
    // Nothing but the settings block and the music calls' words differs from the code.
    for (size_t i = 0; i < layout::settingsBlock; ++i) {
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
    const size_t relocations = layout::musicCallSegments.size() + 3;
    EXPECT_EQ(h[0], 'M');
    EXPECT_EQ(h[1], 'Z');
    EXPECT_EQ(word(h, 0x02), h.size() % 512);
    EXPECT_EQ(word(h, 0x04), (h.size() + 511) / 512);
    EXPECT_EQ(word(h, 0x06), relocations);
    EXPECT_EQ(word(h, 0x08), (0x40 + 4 * relocations + 15) / 16);
    EXPECT_EQ(word(h, 0x08) * 16u, info.headerLength);
    EXPECT_EQ(word(h, 0x0A), 0x20u);
    EXPECT_EQ(word(h, 0x0C), 0xFFFFu);
    EXPECT_EQ(word(h, 0x0E), 0u);
    EXPECT_EQ(word(h, 0x10), info.imageLength + 0x200);
    EXPECT_EQ(word(h, 0x12), 0u);
    EXPECT_EQ(word(h, 0x14), 0u);
    EXPECT_EQ(word(h, 0x16), 0u);
    EXPECT_EQ(word(h, 0x18), 0x40u);
    EXPECT_EQ(word(h, 0x1A), 0u);
    for (size_t i = 0x1C; i < 0x40; ++i) EXPECT_EQ(h[i], 0) << "header byte " << i;
    std::vector<unsigned> offsets;
    for (size_t i = 0; i < relocations; ++i) {
        offsets.push_back(word(h, 0x40 + 4 * i));
        EXPECT_EQ(word(h, 0x42 + 4 * i), 0u);
    }
    for (size_t i = 0x40 + 4 * relocations; i < info.headerLength; ++i) EXPECT_EQ(h[i], 0);
    std::vector<unsigned> expected(layout::musicCallSegments.begin(),
                                   layout::musicCallSegments.end());
    expected.insert(expected.end(),
                    {layout::pageSegment, layout::musicSegment, layout::fontSegment});
    EXPECT_EQ(offsets, expected);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
}

// Each input breaks one limit; buildImage must name it.
TEST(BuildImage, RefusesEveryLimit) {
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
             in.page = Page::blank(256, 128);
             in.encoding = Encoding::Raw;
         }},
        {"charStreamLength 65536: must be from 1 to 65535",
         [](BuildInput& in) {
             in.page = Page::blank(256, 128);
             for (size_t i = 0; i < in.page.cells.size(); i += 4) in.page.cells[i] = 0xFF;
         }},
        {"streams of 65921 bytes: must lie within the 65536 bytes from the page paragraph",
         [](BuildInput& in) {
             // Characters 0xFF, 0 alternating but for the last pair: 65534 bytes;
             // blank attributes 129 runs.
             in.page = Page::blank(256, 128);
             for (size_t i = 0; i < in.page.cells.size(); i += 4) in.page.cells[i] = 0xFF;
             in.page.cells[2 * 32766] = 0;
         }},
        {"image of 66492 bytes: at most 65024, so that its 512-byte stack fits in its segment",
         [](BuildInput& in) {
             in.page = randomPage(254, 129, 5);
             in.encoding = Encoding::Raw;
         }},
        {"speeds[1] (right) 129: must be from 0 to 128",
         [](BuildInput& in) { in.settings.speeds[1] = 129; }},
        {"speeds[3] (down) -1: must be from 0 to 128",
         [](BuildInput& in) { in.settings.speeds[3] = -1; }},
        {"maxSpeed 129: must be from 0 to 128", [](BuildInput& in) { in.settings.maxSpeed = 129; }},
        {"speedShift 8: must be from 0 to 7", [](BuildInput& in) { in.settings.speedShift = 8; }},
        {"fadeCounter 65: must be from 0 to 64",
         [](BuildInput& in) { in.settings.fadeCounter = 65; }},
        {"keyState 16: must be from 0 to 15", [](BuildInput& in) { in.settings.keyState = 16; }},
        {"runState 4: must be from 0 to 3", [](BuildInput& in) { in.settings.runState = 4; }},
        {"options 32: must be from 0 to 31", [](BuildInput& in) { in.settings.options = 32; }},
        {"cellHeight 256: must be from 0 to 255",
         [](BuildInput& in) { in.settings.cellHeight = 256; }},
        {"palette[47] 64: must be from 0 to 63",
         [](BuildInput& in) { in.settings.palette[47] = 64; }},
        {"firstColumn 1: must be from 0 to 0", [](BuildInput& in) { in.settings.firstColumn = 1; }},
        {"firstColumn 81: must be from 0 to 80",
         [](BuildInput& in) {
             in.page = Page::blank(160, 25);
             in.settings.firstColumn = 81;
         }},
        {"firstRow 14: must be from 0 to 13",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             in.settings.firstRow = 14;
         }},
        {"maxRow 14: must be from 0 to 13",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             in.settings.maxRow = 14;
         }},
        {"firstRow 6: must be from 0 to 5",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             in.settings.maxRow = 5;
             in.settings.firstRow = 6;
         }},
        {"panX 8: must be from 0 to 7",
         [](BuildInput& in) {
             in.page = Page::blank(160, 25);
             in.settings.panX = 8;
         }},
        {"panY 16: must be from 0 to 15",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             in.settings.panY = 16;
         }},
        {"panY 8: must be from 0 to 7",
         [](BuildInput& in) {
             in.page = Page::blank(80, 60);
             in.font = Font{8, Bytes(2048, 0)};
             in.settings.options = OPT_CUSTOM_FONT;
             in.settings.panY = 8;
         }},
        {"panX 1: must be 0 at the last column (firstColumn 0 = maxColumn)",
         [](BuildInput& in) { in.settings.panX = 1; }},
        {"panY 2: must be 0 at the last row (firstRow 13 = maxRow)",
         [](BuildInput& in) {
             in.page = Page::blank(80, 38);
             in.settings.firstRow = 13;
             in.settings.panY = 2;
         }},
        {"OPT_MUSIC: set without a music module",
         [](BuildInput& in) { in.settings.options = OPT_MUSIC; }},
        {"tune: given without a music module",
         [](BuildInput& in) {
             in.tune = {1, 2, 3};
         }},
        {"OPT_CUSTOM_FONT: set without a font",
         [](BuildInput& in) { in.settings.options = OPT_CUSTOM_FONT; }},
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
             in.font = Font{16, Bytes(4000, 0)};
         }},
    };
    for (const Case& c : cases) {
        BuildInput input = inputFor(Page::blank(80, 25));
        c.change(input);
        try {
            buildImage(input);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const BuildError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(BuildImage, AcceptsTheLimitsThemselves) {
    BuildInput input = inputFor(Page::blank(510, 64));  // 32640 cells, maxRow 39
    input.settings.speeds = {128, 128, 128, 128};
    input.settings.maxSpeed = 128;
    input.settings.speedShift = 7;
    input.settings.fadeCounter = 64;
    input.settings.firstColumn = 430;
    input.settings.firstRow = 39;
    EXPECT_NO_THROW(buildImage(input));
    input.settings.fadeCounter = 0;
    input.settings.firstColumn = 429;
    input.settings.panX = 7;
    input.settings.firstRow = 38;
    input.settings.panY = 15;
    EXPECT_NO_THROW(buildImage(input));
    BuildInput tall = inputFor(Page::blank(80, 30));
    tall.font = Font{32, Bytes(256 * 32, 0)};
    tall.settings.options = OPT_CUSTOM_FONT;
    tall.settings.firstRow = 17;
    tall.settings.panY = 31;
    EXPECT_NO_THROW(buildImage(tall));
    // The largest raw page whose image and stack still fit one segment.
    BuildInput raw = inputFor(randomPage(80, (65024 - layout::pageData) / 160, 2));
    raw.encoding = Encoding::Raw;
    EXPECT_NO_THROW(buildImage(raw));
}

TEST(Settings, SetsFieldsByName) {
    Settings s;
    setSetting(s, "fadeCounter", "0x20");
    EXPECT_EQ(s.fadeCounter, 32);
    setSetting(s, "maxSpeed", "1Fh");
    EXPECT_EQ(s.maxSpeed, 31);
    setSetting(s, "speeds", "1, 2 3,4");
    EXPECT_EQ(s.speeds, (std::array<int, 4>{1, 2, 3, 4}));
    setSetting(s, "options", "OPT_NO_BLINK | OPT_MANUAL");
    EXPECT_EQ(s.options, OPT_NO_BLINK | OPT_MANUAL);
    setSetting(s, "options", "5");
    EXPECT_EQ(s.options, 5);
    setSetting(s, "maxRow", "7");
    EXPECT_EQ(s.maxRow, 7);
    setSetting(s, "maxRow", "auto");
    EXPECT_FALSE(s.maxRow);
    std::string palette;
    for (int i = 0; i < 48; ++i) palette += std::to_string(i) + " ";
    setSetting(s, "palette", palette);
    EXPECT_EQ(s.palette[47], 47);
    setSetting(s, "panY", "300");  // range-checked when the image is built
    EXPECT_EQ(s.panY, 300);

    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"speed", "1"}, "speed: no such setting"},
        {{"pageSegment", "1"}, "pageSegment: set by the builder from the page and the layout"},
        {{"fadeCounter", "12x"}, "fadeCounter '12x': not a number"},
        {{"fadeCounter", ""}, "fadeCounter '': not a number"},
        {{"speeds", "1 2 3"}, "speeds '1 2 3': needs 4 numbers, has 3"},
        {{"palette", "1 2"}, "palette '1 2': needs 48 numbers, has 2"},
        {{"options", "OPT_FAST"}, "options 'OPT_FAST': not a number"},
    };
    for (const auto& [args, message] : refused) {
        try {
            setSetting(s, args[0], args[1]);
            ADD_FAILURE() << "accepted " << args[0] << " = " << args[1];
        } catch (const BuildError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    Settings p;
    std::string high(palette);
    high.replace(0, 1, "64");
    EXPECT_THROW(setSetting(p, "palette", high), BuildError);
}

}  // namespace
}  // namespace pv
