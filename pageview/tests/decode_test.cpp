// decode_test.cpp -- the viewer's decodePage, assembled into DECODE.COM and run
// in the simulator on a 64 KB buffer, against the builder's decoder on a table
// of streams, on pages the builder encodes, and at the bounds of bad data.
#include <gtest/gtest.h>

#include "viewer_run.h"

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

std::vector<uint8_t> repeat(std::vector<uint8_t> unit, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

struct DecodeCase {
    const char* name;
    Streams streams;
};

std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases;
    cases.push_back({"one literal each", compressed({'A'}, {0x07})});
    cases.push_back({"one run each", compressed({0xFF, 'A', 5}, {0xFF, 0x1E, 5})});
    cases.push_back({"run as the last item, 3 left",
                     compressed({'A', 'B', 0xFF, 'C', 4}, {0x07, 0xFF, 0x4F, 5})});
    {
        // The character stream's length stops after the value byte of its
        // final run: the count is read all the same, the second pass starts
        // behind it.
        Streams s = compressed({'A', 0xFF, 'B', 3}, {0x70, 0x71, 0x72, 0x73});
        s.charLength = 3;
        s.attrLength = 4;
        cases.push_back({"run begun with 2 left", s});
    }
    cases.push_back(
        {"0xFF as value", compressed({0xFF, 0xFF, 1, 'x', 0xFF, 0xFF, 3}, {0xFF, 0xFF, 5})});
    cases.push_back({"0xFF as count", compressed({0xFF, 'q', 0xFF}, {0xFF, 0x17, 0xFF})});
    cases.push_back({"count 0 writes 256", compressed({0xFF, 'z', 0, 'e'}, {0xFF, 0x2A, 0, 9})});
    cases.push_back({"joined runs", compressed({0xFF, 'j', 0xFF, 0xFF, 'j', 45, 'k'},
                                               {0xFF, 0x1F, 0xFF, 0xFF, 0x1F, 46})});
    cases.push_back(
        {"short attribute stream", compressed({0xFF, 'L', 20}, {0x0A, 0x0B, 0xFF, 0x0C, 3})});
    cases.push_back({"32768 cells exactly",
                     compressed(repeat({0xFF, 'M', 0}, 128), repeat({0xFF, 0x5E, 0}, 128))});
    {
        Streams s;
        s.compressed = false;
        s.data = {'a', 1, 'b', 2, 'c', 3, 'd', 4};
        s.charLength = 7;  // odd: the last byte stays uncopied
        s.attrLength = 0x1234;
        cases.push_back({"raw, odd length, attribute length ignored", s});
    }
    {
        Streams s;
        s.compressed = false;
        s.data = repeat({0xFF, 0x00, 'r', 0x47}, 16383);
        s.data.push_back(0x11);
        s.data.push_back(0x22);
        s.charLength = 65534;  // 32767 cells, the most a raw page holds
        cases.push_back({"raw, 32767 cells", s});
    }
    return cases;
}

TEST(DecodePage, AgreesWithTheBuilderDecoderOnATableOfStreams) {
    for (const DecodeCase& c : decodeCases()) {
        const std::vector<uint8_t> simulated = decodeInSimulator(c.streams);
        const std::vector<uint8_t> expected = decodeInCpp(c.streams);
        EXPECT_EQ(firstDifference(simulated, expected), -1) << c.name;
        // Each case writes something, and the end of the buffer is never part
        // of a page here but for the full-size cases.
        EXPECT_NE(firstDifference(simulated, filledBuffer()), -1) << c.name;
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
        std::vector<uint8_t> chars = repeat({0xFF, 'M', 0}, 128);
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
        std::vector<uint8_t> attrs = repeat({0xFF, 0x07, 1}, 11845);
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
