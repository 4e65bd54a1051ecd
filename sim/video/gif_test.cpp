// SPDX-License-Identifier: GPL-2.0-or-later
// Animated GIFs decoded back through giflib: pictures equal to what was
// given, delays on the display's frame times and never shorter than players
// keep, still pictures merged, colours beyond the first picture's table,
// stills longer than one delay holds, and what cannot be a picture.
#include "sim/video/gif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "sim/video/gif_decode.h"
#include "testsupport/temp_dir.h"

namespace sim {
namespace {

constexpr int W = 48, H = 32;

// Stripes of `colours` colours, different for each seed.
std::vector<uint8_t> stripes(int seed, int colours = 4) {
    std::vector<uint8_t> rgb(W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int c = (y / 3 + x / 7 + seed) % colours;
            uint8_t* p = &rgb[(y * W + x) * 3];
            p[0] = uint8_t(c * 40 + seed);
            p[1] = uint8_t(c * 17);
            p[2] = uint8_t(255 - c * 30);
        }
    return rgb;
}

class GifTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir{"gif_test"};
    const std::string path = dir / "run.gif";
    common::OutputFile out{path};
    void SetUp() override { ASSERT_TRUE(out.open()); }
    DecodedGif written(GifAnimation& gif, uint64_t endFrame) {
        EXPECT_TRUE(gif.finish(endFrame)) << gif.error();
        EXPECT_TRUE(out.commit()) << out.error();
        return decodeGif(path);
    }
};

TEST_F(GifTest, PicturesLastAsLongAsTheDisplayShowsThem) {
    GifAnimation gif(out, W, H, 70);
    // At 70 frames a second frame 1 would follow frame 0 after 1/100 s: it
    // is left out, and frame 2 (the same picture) shows from 3/100 s. Frame
    // 5 brings colours the first picture did not have; 6 repeats it.
    const std::pair<uint64_t, std::vector<uint8_t>> frames[] = {
        {0, stripes(1)}, {1, stripes(2)}, {2, stripes(2)}, {5, stripes(3, 9)}, {6, stripes(3, 9)}};
    for (const auto& [frame, rgb] : frames) ASSERT_TRUE(gif.add(frame, rgb)) << gif.error();
    EXPECT_EQ(gif.pictures(), 3u);
    const DecodedGif d = written(gif, 10);
    EXPECT_EQ(d.width, W);
    EXPECT_EQ(d.height, H);
    EXPECT_EQ(d.loops, 0);  // for ever
    ASSERT_EQ(d.rgb.size(), 3u);
    // Shown at 0, 3 and 7 hundredths (frames 0, 2, 5); the run ends at 14 (frame 10).
    EXPECT_EQ(d.delaysCs, (std::vector<int>{3, 4, 7}));
    EXPECT_TRUE(d.rgb[0] == stripes(1));
    EXPECT_TRUE(d.rgb[1] == stripes(2));
    EXPECT_TRUE(d.rgb[2] == stripes(3, 9));
    EXPECT_TRUE(d.localTables);
}

// Every frame a new picture for a second: each picture shown is the one of
// the frame whose time it starts at, none for less than 2/100 s, and the
// delays add up to the second (the last picture, due 1/100 s before the
// end, is shown for the shortest delay).
TEST_F(GifTest, EveryPictureShowsAtItsFramesTime) {
    GifAnimation gif(out, W, H, 70);
    for (int frame = 0; frame < 70; ++frame) ASSERT_TRUE(gif.add(frame, stripes(frame)));
    const DecodedGif d = written(gif, 70);
    ASSERT_GT(d.rgb.size(), 30u);
    EXPECT_EQ(std::accumulate(d.delaysCs.begin(), d.delaysCs.end(), 0), 101);
    int shownAt = 0;
    for (size_t i = 0; i < d.rgb.size(); ++i) {
        EXPECT_GE(d.delaysCs[i], GIF_SHORTEST_DELAY_CS) << "picture " << i;
        int frame = 0;
        while (frame < 70 && std::lround(frame * 100.0 / 70) != shownAt) ++frame;
        ASSERT_LT(frame, 70) << "picture " << i << " starts at no frame's time: " << shownAt;
        EXPECT_TRUE(d.rgb[i] == stripes(frame)) << "picture " << i << ", frame " << frame;
        shownAt += d.delaysCs[i];
    }
}

// A still screen for 700 s, longer than the 655.35 s one delay holds: more
// pictures that change nothing make up the time.
TEST_F(GifTest, AStillLongerThanADelayHolds) {
    GifAnimation gif(out, W, H, 70);
    ASSERT_TRUE(gif.add(0, stripes(5)));
    ASSERT_TRUE(gif.add(1, stripes(5)));
    const DecodedGif d = written(gif, 70 * 700);
    ASSERT_GE(d.rgb.size(), 2u);
    EXPECT_EQ(std::accumulate(d.delaysCs.begin(), d.delaysCs.end(), 0), 70000);
    for (size_t i = 0; i < d.rgb.size(); ++i) {
        EXPECT_TRUE(d.rgb[i] == stripes(5)) << i;
        EXPECT_LE(d.delaysCs[i], 0xFFFF);
        EXPECT_GE(d.delaysCs[i], GIF_SHORTEST_DELAY_CS);
    }
}

TEST_F(GifTest, RefusesWhatCannotBeAPicture) {
    GifAnimation none(out, W, H, 70);
    EXPECT_FALSE(none.finish(5));  // nothing added

    GifAnimation wrongSize(out, W, H, 70);
    EXPECT_FALSE(wrongSize.add(0, std::vector<uint8_t>(W * H * 3 - 1)));
    EXPECT_EQ(wrongSize.pictures(), 0u);

    std::vector<uint8_t> many(W * H * 3);
    for (size_t p = 0; p < size_t(W * H); ++p) {
        many[p * 3] = uint8_t(p);
        many[p * 3 + 1] = uint8_t(p >> 8);
    }
    GifAnimation tooMany(out, W, H, 70);
    EXPECT_FALSE(tooMany.add(0, many));
    EXPECT_EQ(tooMany.error(), "a picture has more than 256 colours");
    EXPECT_FALSE(tooMany.add(3, stripes(1)));  // nothing more once it failed
}

}  // namespace
}  // namespace sim
