// SPDX-License-Identifier: GPL-2.0-or-later
// Videos decoded back through FFmpeg's libraries, in both formats: the
// codecs, a picture for each one given at its clock's time and close to it,
// and the sound track from the first picture on, close to the sound given.
#include "sim/video/movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/video/movie_decode.h"
#include "testsupport/temp_dir.h"

namespace sim {
namespace {

constexpr int W = 64, H = 48;
constexpr uint64_t CLOCK_HZ = 8000000;
constexpr uint64_t FRAME_CLOCKS = 114131;  // about 70.09 frames a second
constexpr unsigned RATE = 49716;
constexpr double TONE_HZ = 440, TONE_AMPLITUDE = 8000;
constexpr double PI = 3.14159265358979323846;

// Bars of flat colours, moved along with the seed.
std::vector<uint8_t> bars(int seed) {
    static const uint8_t colours[][3] = {{0, 0, 170},    {170, 0, 0},     {0, 170, 0},
                                         {255, 255, 85}, {255, 255, 255}, {85, 85, 85}};
    std::vector<uint8_t> rgb(W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* c = colours[((x / 16) + (y / 16) + seed) % 6];
            std::copy(c, c + 3, &rgb[(y * W + x) * 3]);
        }
    return rgb;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

// The sound given: silence, then a tone from sample `from` on.
int16_t sample(uint64_t n, uint64_t from) {
    return n < from ? 0 : int16_t(std::lround(TONE_AMPLITUDE * std::sin(2 * PI * TONE_HZ * double(n) / RATE)));
}

// Signal to noise of `got` against the tone, at the offset (within a few
// milliseconds either way) where they agree best.
double toneSnr(const std::vector<float>& got, int rate, double toneStartsAt) {
    double best = -99;
    for (int lag = -240; lag <= 240; ++lag) {
        double signal = 0, noise = 0;
        for (size_t i = 2000; i + 2000 < got.size(); ++i) {
            const double t = (double(i) + lag) / rate;
            const double want = t < toneStartsAt ? 0 : TONE_AMPLITUDE / 32768 * std::sin(2 * PI * TONE_HZ * (t + toneStartsAt));
            signal += want * want;
            noise += (got[i] - want) * (got[i] - want);
        }
        best = std::max(best, 10 * std::log10(signal / noise));
    }
    return best;
}

struct FormatCase {
    MovieFormat format;
    const char* file;
    const char* container;
    const char* videoCodec;
    const char* audioCodec;
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

// The machine's order: each frame's sound, in pieces, then the picture of
// the frame as it closes. The video starts at frame 10, where the tone does:
// the silence before it is not in the video.
TEST_P(Formats, PicturesAndSoundComeBack) {
    const FormatCase c = GetParam();
    testsupport::TempDir dir("movie_test");
    const std::string path = dir / c.file;
    common::OutputFile out(path);
    ASSERT_TRUE(out.open());
    Movie movie(out, c.format, W, H, CLOCK_HZ, RATE, 70);
    ASSERT_TRUE(movie.open()) << movie.error();
    constexpr uint64_t FIRST = 10, FRAMES = 80;
    const uint64_t toneFrom = (FIRST * FRAME_CLOCKS * RATE + CLOCK_HZ - 1) / CLOCK_HZ;
    uint64_t played = 0;
    for (uint64_t k = 0; k <= FRAMES; ++k) {
        const uint64_t end = (k + 1) * FRAME_CLOCKS * RATE / CLOCK_HZ;
        std::vector<int16_t> piece;
        for (; played < end; ++played) piece.push_back(sample(played, toneFrom));
        const size_t half = piece.size() / 2;
        ASSERT_TRUE(movie.addSound(piece.data(), half));
        ASSERT_TRUE(movie.addSound(piece.data() + half, piece.size() - half));
        if (k >= FIRST) ASSERT_TRUE(movie.addPicture(k * FRAME_CLOCKS, bars(int(k)))) << movie.error();
    }
    ASSERT_TRUE(movie.finish((FRAMES + 1) * FRAME_CLOCKS)) << movie.error();
    EXPECT_EQ(movie.pictures(), FRAMES - FIRST + 1);
    ASSERT_TRUE(out.commit());

    const DecodedMovie d = decodeMovie(path);
    EXPECT_EQ(d.container, c.container);
    EXPECT_EQ(d.videoCodec, c.videoCodec);
    EXPECT_EQ(d.audioCodec, c.audioCodec);
    EXPECT_EQ(d.width, W);
    EXPECT_EQ(d.height, H);
    ASSERT_EQ(d.rgb.size(), FRAMES - FIRST + 1);
    for (size_t i = 0; i < d.rgb.size(); ++i) {
        const double shown = double(i * FRAME_CLOCKS) / CLOCK_HZ;
        EXPECT_NEAR(d.pictureSeconds[i] - d.pictureSeconds[0], shown, 0.0015) << "picture " << i;
        // 4:2:0 smears the colours of the bars' edges a little; inside them
        // the colour is the one given.
        const std::vector<uint8_t> given = bars(int(FIRST + i));
        EXPECT_GT(psnr(d.rgb[i], given), 25) << "picture " << i;
        for (int k = 0; k < 3; ++k) {
            const size_t inside = (size_t(8) * W + 8 + 16 * size_t(k)) * 3;
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(d.rgb[i][inside + channel], given[inside + channel], 12)
                    << "picture " << i << ", bar " << k;
        }
    }
    ASSERT_EQ(d.sampleRate, MOVIE_SAMPLE_RATE);
    // Picture and sound start together: in MP4 exactly; WebM counts in
    // milliseconds and moves the sound by the Opus encoder's delay (6.5 ms).
    EXPECT_NEAR(d.soundSeconds, d.pictureSeconds[0], c.format == MovieFormat::Mp4 ? 0.0015 : 0.008);
    const double seconds = double((FRAMES + 1 - FIRST) * FRAME_CLOCKS) / CLOCK_HZ;
    EXPECT_NEAR(double(d.sound.size()) / MOVIE_SAMPLE_RATE, seconds, 0.025);
    // The tone sounds from the start: the silence before frame 10 is left out.
    double early = 0;
    for (size_t i = 0; i < 480; ++i) early = std::max(early, double(std::fabs(d.sound[i])));
    EXPECT_GT(early, 0.1);
    EXPECT_GT(toneSnr(d.sound, MOVIE_SAMPLE_RATE, double(toneFrom) / RATE - double(FIRST * FRAME_CLOCKS) / CLOCK_HZ), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Mp4AndWebM, Formats,
    ::testing::Values(FormatCase{MovieFormat::Mp4, "run.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac"},
                      FormatCase{MovieFormat::WebM, "run.webm", "matroska,webm", "vp9", "opus"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        return std::string(info.param.format == MovieFormat::Mp4 ? "Mp4" : "WebM");
    });

TEST(MovieFormat, ComesFromTheExtension) {
    MovieFormat f = MovieFormat::WebM;
    EXPECT_TRUE(movieFormatOf("dir.x/run.MP4", &f));
    EXPECT_EQ(f, MovieFormat::Mp4);
    EXPECT_TRUE(movieFormatOf("run.webm", &f));
    EXPECT_EQ(f, MovieFormat::WebM);
    for (const char* other : {"run.mkv", "run", "mp4", "dir.mp4/run", "run.mp4.gif"})
        EXPECT_FALSE(movieFormatOf(other, &f)) << other;
}

}  // namespace
}  // namespace sim
