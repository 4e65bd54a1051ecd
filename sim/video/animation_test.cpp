// SPDX-License-Identifier: GPL-2.0-or-later
// Animated previews decoded back: frames, their delays at the display's rate,
// merged still pictures, and pixels equal to what was given.
#include "sim/video/animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/video/animation_decode.h"

namespace sim {
namespace {

constexpr int W = 48, H = 32;

std::vector<uint8_t> picture(uint8_t seed) {
    std::vector<uint8_t> rgb(W * H * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(seed * 37 + (i % 97) * (seed + 1));
    return rgb;
}

TEST(Animation, FramesLastAsLongAsTheDisplayShowsThem) {
    Animation a(W, H, 70);
    // Frames 10 to 16 at 70 Hz; 12 and 13 repeat 11, 15 repeats 14.
    const uint8_t seeds[] = {1, 2, 2, 2, 3, 3, 4};
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(a.add(10 + i, picture(seeds[i]))) << a.error();
    EXPECT_EQ(a.pictures(), 4u);
    const std::vector<uint8_t> file = a.finish(17);
    ASSERT_FALSE(file.empty()) << a.error();

    const DecodedAnimation d = decodeAnimation(file);
    ASSERT_EQ(d.rgb.size(), 4u);
    // Frame boundaries at 1, 4, 6 and 7 display frames of 1000/70 ms, rounded.
    EXPECT_EQ(d.endsMs, (std::vector<int>{14, 57, 86, 100}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.rgb[size_t(i)], picture(uint8_t(i + 1))) << "frame " << i;
}

TEST(Animation, EveryNthFrameKeepsTheDisplaysTime) {
    Animation a(W, H, 70);
    for (int frame = 0; frame < 700; frame += 35) ASSERT_TRUE(a.add(frame, picture(uint8_t(frame / 35))));
    const DecodedAnimation d = decodeAnimation(a.finish(700));
    ASSERT_EQ(d.endsMs.size(), 20u);
    EXPECT_EQ(d.endsMs.front(), 500);
    EXPECT_EQ(d.endsMs.back(), 10000);  // 700 frames are ten seconds
}

TEST(Animation, RefusesWhatCannotBeAPicture) {
    Animation a(W, H, 70);
    EXPECT_TRUE(a.finish(5).empty());  // nothing added
    EXPECT_FALSE(a.add(0, std::vector<uint8_t>(W * H * 3 - 1)));
    EXPECT_EQ(a.pictures(), 0u);
}

}  // namespace
}  // namespace sim
