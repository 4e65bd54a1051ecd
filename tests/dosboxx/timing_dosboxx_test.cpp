// SPDX-License-Identifier: GPL-2.0-or-later
// DOSBox-X's display timing as a program sees it, against the BIOS clock:
// the frame rate that the viewer's speeds (pixels a frame) turn into motion
// depends on it, and the simulator's clock is compared with the same figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/dosbox/viewer_model.h"
#include "tests/dosboxx/dosboxx_harness.h"

namespace dosboxx {
namespace {

// TICKS.COM counts retrace starts during 91 BIOS ticks. A VGA's mode 03h
// shows 25.175 MHz / (800 x 449) = 70.09 frames a second and the timer ticks
// 1193182 / 65536 = 18.21 times: 350.3 frames.
TEST(DisplayTiming, FramesPerBiosTickAreAVgaTextModes) {
    RunPlan r;
    r.settings.turbo = true;  // emulated time: the ratio does not change
    r.files = {{"TICKS.COM", std::string(DOSBOXX_PROGRAM_DIR) + "/TICKS.COM"}};
    r.autoexec = {"TICKS > T.TXT"};
    Report rep = run(r);
    ASSERT_TRUE(rep.ok) << rep.describe();
    unsigned frames = 0, ticks = 0;
    ASSERT_EQ(std::sscanf(rep.files["T.TXT"].c_str(), "frames %x ticks %x", &frames, &ticks), 2)
        << rep.files["T.TXT"];
    ASSERT_EQ(ticks, 91u);
    std::printf("%u frames in %u BIOS ticks: %.3f a tick\n", frames, ticks,
                static_cast<double>(frames) / ticks);
    EXPECT_GE(frames, 347u);
    EXPECT_LE(frames, 353u);
}

// FADE.COM sets the display up as PAGEVIEW does (8-dot cells, then the
// 25.175 MHz clock as well) and paces a 64-step fade by the retrace. The
// frame rates are a VGA's and the simulator's: 70 a second with 9-dot cells,
// 78.8 with 8-dot cells on mode 03h's 28.322 MHz clock, 70 again on 25.175
// MHz (3.85 frames a BIOS tick instead of 4.3). The fade takes a frame a
// step, as in the simulator and DOSBox (64 here); a retrace bit held for 6%
// of a frame, as the simulator once had it, gave 5 steps a frame.
TEST(DisplayTiming, TheViewersDotClockGivesSeventyFramesAndTheFadeAFrameAStep) {
    RunPlan r;
    r.settings.turbo = true;
    r.files = {{"FADE.COM", std::string(SIM_PROBE_DIR) + "/FADE.COM"}};
    r.autoexec = {"FADE > F.TXT"};
    Report rep = run(r);
    ASSERT_TRUE(rep.ok) << rep.describe();
    const std::string out = rep.files["F.TXT"];
    std::printf("%s", out.c_str());
    EXPECT_EQ(out.substr(0, out.find("fade")),
              "frames a second, 9-dot cells: 70\r\n"
              "frames a second, 8-dot cells: 79\r\n"
              "frames a second, 8-dot cells, 25 MHz: 70\r\n");
    unsigned frames = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("fade"), "fade: 64 steps in frames: %u", &frames),
              1)
        << out;
    EXPECT_LE(frames, 64u);
    EXPECT_GE(frames, 48u);  // not two steps in every pulse, as a 6% retrace gave
}

// PAGEVIEW.EXE itself: its fade-in changes the picture every frame, so the
// times of the changed frames give its frame rate in real time: 70.09 a
// second (14.3 ms a frame) on the 25.175 MHz clock, where 8-dot cells on mode
// 03h's 28.322 MHz clock gave 78.8 (12.7 ms).
TEST(DisplayTiming, TheViewersFadeInRunsAtSeventyFramesASecond) {
    const dosbox::ViewerBuild b = dosbox::defaultBuild(romFont());
    RunPlan r;
    r.settings.cputype = "286";
    r.files = {{"PAGEVIEW.EXE", b.exe}};
    r.autoexec = {"PAGEVIEW"};
    r.watch = std::make_pair(640, dosbox::kScreenLines);
    r.keys = keyStroke(kKeyEscape, 100, 0, 80);
    Report rep = run(r);
    ASSERT_TRUE(rep.ok) << rep.describe();
    // Watched frames 10 to 60: the fade-in's colours change with every step.
    std::vector<int> ms;
    for (const Frame& f : rep.frames)
        if (f.watched >= 10 && f.watched <= 60) ms.push_back(f.ms);
    ASSERT_EQ(ms.size(), 51u) << rep.describe();
    std::vector<int> gaps;
    for (size_t i = 1; i < ms.size(); ++i) gaps.push_back(ms[i] - ms[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double mean = double(ms.back() - ms.front()) / double(ms.size() - 1);
    std::printf("fade-in frames: median %d ms apart, mean %.2f ms (%.1f a second)\n",
                gaps[gaps.size() / 2], mean, 1000.0 / mean);
    EXPECT_GE(gaps[gaps.size() / 2], 14);
    EXPECT_LE(gaps[gaps.size() / 2], 15);
}

}  // namespace
}  // namespace dosboxx
