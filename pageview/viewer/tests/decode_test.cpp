// SPDX-License-Identifier: GPL-2.0-or-later
// decode_test.cpp -- the viewer's decodePage, assembled into DECODE.COM and run
// in the simulator on a 64 KB buffer: on the table of streams shared with the
// builder's decoder and on full-size pages, on pages the builder encodes, and
// at the bounds of bad data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "pageview/builder/testing/decode_cases.h"
#include "pageview/viewer/tests/viewer_run.h"

namespace pvtest {
namespace {

constexpr uint16_t kFill = 0xC35A;  // what the buffer holds before decoding

struct Streams {
    bool compressed = true;
    std::vector<uint8_t> data;  // the page data; may run on past the stream lengths
    uint16_t charLength = 0;
    uint16_t attrLength = 0;
};

std::vector<uint8_t> decodeInSimulator(const Streams& s) {
    return decodeWithViewer(s.compressed, s.data, s.charLength, s.attrLength, kFill);
}

std::vector<uint8_t> filledBuffer() {
    std::vector<uint8_t> buffer(65536);
    for (size_t i = 0; i < buffer.size(); i += 2) {
        buffer[i] = uint8_t(kFill);
        buffer[i + 1] = uint8_t(kFill >> 8);
    }
    return buffer;
}

std::vector<uint8_t> decodeInCpp(const Streams& s) {
    std::vector<uint8_t> buffer = filledBuffer();
    pv::decodePage(s.data.data(), s.data.size(), s.compressed, s.charLength, s.attrLength,
                   buffer.data());
    return buffer;
}

// Index of the first byte where a and b differ, or -1.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) return long(i);
    }
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

Streams compressed(std::vector<uint8_t> chars, std::vector<uint8_t> attrs) {
    Streams s;
    s.charLength = uint16_t(chars.size());
    s.attrLength = uint16_t(attrs.size());
    s.data = chars;
    s.data.insert(s.data.end(), attrs.begin(), attrs.end());
    return s;
}

// `times` runs of `count` (0: 256) cells of `value`, one after the other.
std::vector<uint8_t> runs(uint8_t value, uint8_t count, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), {0xFF, value, count});
    return out;
}

// The buffer a decoder leaves from the shared case `c`: the fill, with the
// case's characters and attributes written over it.
std::vector<uint8_t> expectedBuffer(const pv::DecodeCase& c) {
    std::vector<uint8_t> buffer = filledBuffer();
    if (c.compressed) {
        for (size_t i = 0; i < c.chars.size(); ++i) buffer[2 * i] = c.chars[i];
        for (size_t i = 0; i < c.attrs.size(); ++i) buffer[2 * i + 1] = c.attrs[i];
    } else {
        std::copy(c.chars.begin(), c.chars.end(), buffer.begin());
    }
    return buffer;
}

Streams streamsOf(const pv::DecodeCase& c) {
    return {c.compressed, c.data, c.charStreamLength, c.attrStreamLength};
}

TEST(DecodePage, WritesWhatTheSharedTableOfStreamsSays) {
    for (const pv::DecodeCase& c : pv::decodeCases()) {
        const std::vector<uint8_t> simulated = decodeInSimulator(streamsOf(c));
        EXPECT_EQ(firstDifference(simulated, expectedBuffer(c)), -1) << c.name;
    }
}

// Pages that fill the whole 64 KB: the viewer's segment arithmetic is what
// they test, so the builder's decoder needs no such case.
struct FullSizeCase {
    const char* name;
    Streams streams;
    std::vector<uint8_t> expected;  // the whole buffer after decoding
};

std::vector<FullSizeCase> fullSizeCases() {
    std::vector<FullSizeCase> cases;
    {
        FullSizeCase c{
            "32768 cells exactly", compressed(runs('M', 0, 128), runs(0x5E, 0, 128)), {}};
        for (size_t i = 0; i < 32768; ++i) c.expected.insert(c.expected.end(), {'M', 0x5E});
        cases.push_back(c);
    }
    {
        FullSizeCase c{"raw, 32767 cells", {}, {}};
        c.streams.compressed = false;
        for (size_t i = 0; i < 65536; ++i) c.streams.data.push_back(uint8_t(i * 7 + i / 256));
        c.streams.charLength = 65534;  // the most a raw page holds
        c.expected = c.streams.data;
        c.expected[65534] = uint8_t(kFill);
        c.expected[65535] = uint8_t(kFill >> 8);
        cases.push_back(c);
    }
    return cases;
}

TEST(DecodePage, FillsTheWholeBufferAtTheLargestPages) {
    for (const FullSizeCase& c : fullSizeCases()) {
        EXPECT_EQ(firstDifference(decodeInSimulator(c.streams), c.expected), -1) << c.name;
    }
}

// Both decoders, on every case of both tables: a difference shows which one
// went wrong even where the hand-made expectation was too.
TEST(DecodePage, AgreesWithTheBuilderDecoderOnBothTables) {
    std::vector<std::pair<std::string, Streams>> all;
    for (const pv::DecodeCase& c : pv::decodeCases()) all.emplace_back(c.name, streamsOf(c));
    for (const FullSizeCase& c : fullSizeCases()) all.emplace_back(c.name, c.streams);
    for (const auto& [name, streams] : all) {
        EXPECT_EQ(firstDifference(decodeInSimulator(streams), decodeInCpp(streams)), -1) << name;
    }
}

// A few cells written out by hand, so that a fault shared by both decoders
// shows too.
TEST(DecodePage, WritesCellsAsTheStreamsSay) {
    Streams s = compressed({'A', 0xFF, 'B', 3, 0xFF, 0xFF, 1, 'C'}, {0xFF, 0x07, 4, 0x1F, 0x70});
    const std::vector<uint8_t> out = decodeInSimulator(s);
    const uint8_t expected[] = {'A',  0x07, 'B',  0x07, 'B',  0x07,           'B',
                                0x07, 0xFF, 0x1F, 'C',  0x70, uint8_t(kFill), uint8_t(kFill >> 8)};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + sizeof expected),
              std::vector<uint8_t>(expected, expected + sizeof expected));
    // The 2-left run is read whole and the attribute pass starts behind it.
    Streams two = compressed({'x', 0xFF, 'y', 2}, {0x41});
    two.charLength = 3;
    const std::vector<uint8_t> out2 = decodeInSimulator(two);
    EXPECT_EQ(std::vector<uint8_t>(out2.begin(), out2.begin() + 8),
              (std::vector<uint8_t>{'x', 0x41, 'y', uint8_t(kFill >> 8), 'y', uint8_t(kFill >> 8),
                                    uint8_t(kFill), uint8_t(kFill >> 8)}));
}

// Pages through the builder come back cell for cell, raw and compressed.
TEST(DecodePage, RoundTripOfBuiltPages) {
    for (int width : {80, 160, 510}) {
        for (pv::Encoding encoding : {pv::Encoding::Raw, pv::Encoding::Compressed}) {
            // A raw 510 x 64 page would leave no room for the stack in the segment.
            const int height = width < 510 ? 40 : encoding == pv::Encoding::Raw ? 60 : 64;
            const pv::Page page = patternPage(width, height, uint32_t(width * 7 + int(encoding)));
            const pv::Image image = buildViewer(page, pv::Settings{}, encoding);
            const pv::ImageView view = pv::readImage(image.exe);
            Streams s;
            s.compressed = view.options & pv::OPT_COMPRESSED;
            EXPECT_EQ(s.compressed, encoding == pv::Encoding::Compressed);
            s.charLength = view.charStreamLength;
            s.attrLength = view.attrStreamLength;
            const size_t from = image.info.headerLength + size_t(view.pageSegment) * 16;
            s.data.assign(image.exe.begin() + long(from), image.exe.end());
            const std::vector<uint8_t> out = decodeInSimulator(s);
            const size_t bytes = size_t(width) * size_t(image.info.pageRows) * 2;
            std::vector<uint8_t> cells = page.cells;
            cells.resize(bytes, 0);  // rows the builder added to fill the screen
            EXPECT_EQ(firstDifference(std::vector<uint8_t>(out.begin(), out.begin() + long(bytes)),
                                      cells),
                      -1)
                << "width " << width << " encoding " << int(encoding);
            std::vector<uint8_t> behind(out.begin() + long(bytes), out.end());
            std::vector<uint8_t> fill = filledBuffer();
            fill.resize(behind.size());
            EXPECT_EQ(firstDifference(behind, fill), -1) << "width " << width;
        }
    }
}

// Data outside an image's limits ends a pass at the bound.
TEST(DecodePage, StopsAtTheBounds) {
    const uint8_t fillChar = uint8_t(kFill), fillAttr = uint8_t(kFill >> 8);
    {
        // A mark with 1 of its stream left reads nothing more; the second
        // pass starts behind the mark.
        Streams s = compressed({'A', 0xFF}, {0x1E, 0x2F});
        const std::vector<uint8_t> out = decodeInSimulator(s);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6),
                  (std::vector<uint8_t>{'A', 0x1E, fillChar, 0x2F, fillChar, fillAttr}));
    }
    {
        // More than 32768 characters: nothing wraps over the first cells.
        std::vector<uint8_t> chars = runs('M', 0, 128);
        chars.push_back('W');
        chars.insert(chars.end(), {0xFF, 'V', 9});
        const std::vector<uint8_t> out = decodeInSimulator(compressed(chars, {0x33}));
        EXPECT_EQ(out[0], 'M');
        EXPECT_EQ(out[2], 'M');
        EXPECT_EQ(out[65534], 'M');
        EXPECT_EQ(out[65535], fillAttr);
    }
    {
        // The attribute pass runs into the end of the 64 KB of page data: its
        // last mark is not followed past the window, nor does the source
        // wrap to the page's first bytes (which would write 'c' attributes).
        Streams s;
        s.data.assign(30000, 'c');
        std::vector<uint8_t> attrs = runs(0x07, 1, 11845);
        s.data.insert(s.data.end(), attrs.begin(), attrs.end());
        s.data.push_back(0xFF);  // at offset 65535: its run lies past the window
        ASSERT_EQ(s.data.size(), 65536u);
        s.charLength = 30000;
        s.attrLength = 65535;
        const std::vector<uint8_t> out = decodeInSimulator(s);
        EXPECT_EQ(out[2 * 11844 + 1], 0x07);
        EXPECT_EQ(out[2 * 11845 + 1], fillAttr);
        EXPECT_EQ(out[2 * 29999], 'c');
        EXPECT_EQ(out[2 * 30000], fillChar);
        for (size_t i = 2 * 11845 + 1; i < out.size(); i += 2) {
            ASSERT_EQ(out[i], fillAttr) << "attribute byte " << i;
        }
    }
}

}  // namespace
}  // namespace pvtest
