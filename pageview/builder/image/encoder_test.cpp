// SPDX-License-Identifier: GPL-2.0-or-later
// encoder_test.cpp -- the run-length encoder against a table of streams, and
// round trips of varied bytes through the page decoder's model.
#include "pageview/builder/image/encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "pageview/builder/testing/decode_cases.h"
#include "pageview/builder/testing/page_decoder.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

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

}  // namespace
}  // namespace pv
