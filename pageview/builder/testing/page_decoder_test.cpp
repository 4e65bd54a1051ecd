// SPDX-License-Identifier: GPL-2.0-or-later
// page_decoder_test.cpp -- the page decoder's model against the table of
// streams shared with the viewer's own decoder, and at the bounds of data a
// builder never writes.
#include "pageview/builder/testing/page_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pageview/builder/testing/decode_cases.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

// Fills a 64 KB destination with a pattern that no case writes by accident.
Bytes patterned() {
    Bytes d(kDestinationBytes);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 7 + 3);
    return d;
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

}  // namespace
}  // namespace pv
