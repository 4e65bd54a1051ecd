// SPDX-License-Identifier: GPL-2.0-or-later
// The default page built with its tune (pvbuild --music) in DOSBox-X, an
// emulator that is not ours: the module finds DOSBox-X's OPL, the tune plays
// while the page scrolls and stops with function 3 at Escape; and the system
// clock after the viewer against the clock without music.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/dosboxx/dosboxx_harness.h"

namespace dosboxx {
namespace {

constexpr int ESCAPE_FRAME = 360;  // watched frames: some 5 seconds of scrolling

struct ViewerRun {
    Report report;
    unsigned ticksBefore = 0, ticksAfter = 0;
    int escapeMs = 0;
};

// BIOSTIME, the viewer with Escape at ESCAPE_FRAME, BIOSTIME again.
ViewerRun runViewer(const std::string& exe) {
    RunPlan r;
    r.files = {{"VIEW.EXE", exe}, {"BIOSTIME.COM", std::string(DOSBOXX_PROGRAM_DIR) + "/BIOSTIME.COM"}};
    r.autoexec = {"BIOSTIME", "VIEW", "BIOSTIME"};
    r.watch = std::make_pair(640, 400);
    r.keys = keyStroke(kKeyEscape, ESCAPE_FRAME, 0, 100);
    r.recordSound = true;
    r.settleMs = 600;
    ViewerRun v;
    v.report = run(r);
    const std::string& console = v.report.console;
    const size_t first = console.find("ticks "), second = console.find("ticks ", first + 1);
    if (first != std::string::npos && second != std::string::npos) {
        v.ticksBefore = unsigned(std::stoul(console.substr(first + 6, 8), nullptr, 16));
        v.ticksAfter = unsigned(std::stoul(console.substr(second + 6, 8), nullptr, 16));
    }
    for (const SentKey& k : v.report.keys)
        if (k.code == kKeyEscape && k.pressed) v.escapeMs = k.ms;
    return v;
}

// The samples handed over between two moments (ms since the start).
std::vector<float> soundBetween(const Report& rep, int fromMs, int toMs) {
    std::vector<float> out;
    size_t at = 0;
    for (const Report::SoundPush& p : rep.soundPushes) {
        if (p.ms >= fromMs && p.ms < toMs)
            out.insert(out.end(), rep.sound.begin() + long(at), rep.sound.begin() + long(at + size_t(p.samples)));
        at += size_t(p.samples);
    }
    return out;
}

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

float peak(const std::vector<float>& s) {
    float p = 0;
    for (float v : s) p = std::max(p, std::abs(v));
    return p;
}

TEST(MusicDosboxx, TheModuleFindsTheChipAndTheTunePlaysUntilEscape) {
    const ViewerRun music = runViewer(PAGEMUS_EXE);
    ASSERT_TRUE(music.report.ok) << music.report.describe();
    EXPECT_NE(music.report.console.find("It's flummed !"), std::string::npos);
    ASSERT_GT(music.report.soundRate, 0);
    ASSERT_GT(music.escapeMs, 0);
    // The module found the chip: the tune sounds, every half second from its
    // first note to Escape (allowing the emulator's sound its delay).
    int firstSound = -1;
    size_t at = 0;
    for (const Report::SoundPush& p : music.report.soundPushes) {
        const std::vector<float> chunk(music.report.sound.begin() + long(at),
                                       music.report.sound.begin() + long(at + size_t(p.samples)));
        at += size_t(p.samples);
        if (peak(chunk) > 0.01f) {
            firstSound = p.ms;
            break;
        }
    }
    ASSERT_GE(firstSound, 0) << "no sound at all: the module did not find DOSBox-X's OPL";
    ASSERT_LT(firstSound + 1000, music.escapeMs);
    for (int ms = firstSound; ms + 500 <= music.escapeMs; ms += 500) {
        EXPECT_GT(rms(soundBetween(music.report, ms, ms + 500)), 0.01) << "from " << ms << " ms";
    }
    // Function 3 at Escape, before the fade-out: nothing sounds from then on.
    const std::vector<float> after = soundBetween(music.report, music.escapeMs + 400, 1 << 30);
    ASSERT_GT(after.size(), size_t(music.report.soundRate) / 2);
    EXPECT_LT(peak(after), 1e-4f);
    std::printf("sound: first at %d ms, Escape at %d ms; RMS playing %.3f, after %.6f\n", firstSound,
                music.escapeMs, rms(soundBetween(music.report, firstSound, music.escapeMs)), rms(after));

}

// The same viewer without music takes as many frames, and the system clock
// has moved on as far over the run, within a second (18 ticks): the module
// passed every 65536 pulses of the timer on to the system's handler while it
// ran the timer at the tune's rate.
TEST(MusicDosboxx, TheSystemClockKeepsTimeAsWithoutMusic) {
    const ViewerRun music = runViewer(PAGEMUS_EXE);
    const ViewerRun plain = runViewer(PAGEVIEW_EXE);
    ASSERT_TRUE(music.report.ok) << music.report.describe();
    ASSERT_TRUE(plain.report.ok) << plain.report.describe();
    ASSERT_GT(music.ticksAfter, music.ticksBefore) << music.report.console;
    ASSERT_GT(plain.ticksAfter, plain.ticksBefore) << plain.report.console;
    const int withMusic = int(music.ticksAfter - music.ticksBefore);
    const int without = int(plain.ticksAfter - plain.ticksBefore);
    std::printf("BIOS ticks over the viewer's run: %d with music, %d without\n", withMusic, without);
    EXPECT_LE(std::abs(withMusic - without), 18);
    EXPECT_GT(without, ESCAPE_FRAME * 18 / 70 / 2) << "the clock moved while the viewer ran";
}

}  // namespace
}  // namespace dosboxx
