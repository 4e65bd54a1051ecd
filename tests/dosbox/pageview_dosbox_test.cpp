// SPDX-License-Identifier: GPL-2.0-or-later
// PAGEVIEW.EXE in DOSBox under Xvfb: the default build and a custom one (own
// font, own palette, a 160-column page) are watched through screenshots: the
// fade-in, the page where the located view says it is, automatic scrolling,
// a view that comes to rest part-way into a cell, the arrow keys, and the
// sign-off with the prompt back and nothing typed showing, and a Shift let
// go during the run given back to the system as released.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/dosbox/dosbox_harness.h"
#include "tests/dosbox/page_picture.h"
#include "tests/dosbox/screen_text.h"
#include "tests/dosbox/viewer_model.h"

namespace dosbox {
namespace {

struct Shot {
    double ms;  // since the window appeared
    Image image;
    Located at;
};

std::vector<SeenView> seenViews(const std::vector<Shot>& shots) {
    std::vector<SeenView> views;
    for (const Shot& s : shots) views.push_back({s.ms, s.at});
    return views;
}

bool allBlack(const Image& img) {
    return std::all_of(img.rgb.begin(), img.rgb.end(), [](uint8_t v) { return v == 0; });
}

// One run of a viewer build in its own display and folder.
class ViewerRun {
  public:
    // `before`, `after`: batch lines run between DELAY and the viewer, and
    // behind the viewer's own.
    explicit ViewerRun(const ViewerBuild& build, const std::vector<std::string>& before = {},
                       const std::vector<std::string>& after = {})
        : build_(build) {
        folder_.copyIn(build.exe, "PAGEVIEW.EXE");
        for (const char* program : {"DELAY.COM", "SHIFTS.COM"}) {
            folder_.copyIn(harnessProgramDir() + "/" + program, program);
        }
        // DELAY gives the watch a head start on the fade-in.
        std::vector<std::string> commands = {"@DELAY"};
        commands.insert(commands.end(), before.begin(), before.end());
        for (const char* line : {"PAGEVIEW", "@IF ERRORLEVEL 1 ECHO nonzero>RC.TXT",
                                 "@IF NOT ERRORLEVEL 1 ECHO zero>RC.TXT"}) {
            commands.push_back(line);
        }
        commands.insert(commands.end(), after.begin(), after.end());
        session_ = std::make_unique<Session>(display_, folder_, commands);
        start_ = nowMs();
    }

    Session& session() { return *session_; }
    const Folder& folder() const { return folder_; }

    // Screenshots as fast as they come for `ms`; located afterwards so that
    // the shots stay close together in time.
    std::vector<Shot> watch(double ms) {
        std::vector<Shot> shots;
        double end = nowMs() + ms;
        while (nowMs() < end) {
            Shot s{nowMs() - start_, session_->screenshot(), {}};
            if (shots.empty() || s.image.rgb != shots.back().image.rgb) shots.push_back(s);
        }
        for (auto& s : shots) {
            if (s.image.width == 640 && !allBlack(s.image)) s.at = locate(s.image);
        }
        return shots;
    }

    Located locate(const Image& img) const {
        return locateView(img, build_.page, build_.maxColumn(), build_.maxScanLine());
    }

    // Waits until two shots `gapMs` apart show the same located view.
    std::optional<ViewMatch> rest(double gapMs = 300, double seconds = 10) {
        double end = nowMs() + seconds * 1000;
        Located before = locate(session_->screenshot());
        while (nowMs() < end) {
            sleepMs(gapMs);
            Located now = locate(session_->screenshot());
            if (now.match && now.unique && before.match && before.unique &&
                now.match->column == before.match->column &&
                now.match->scanLine == before.match->scanLine) {
                return now.match;
            }
            before = now;
        }
        return std::nullopt;
    }

    // Waits until the page shows, so that the viewer has the keyboard.
    bool shown(double seconds = 10) {
        const double end = nowMs() + seconds * 1000;
        while (nowMs() < end) {
            const Image shot = session_->screenshot();
            if (shot.width == 640 && !allBlack(shot) && locate(shot).match) return true;
            sleepMs(50);
        }
        return false;
    }

    // Holds a key for `ms` and waits for the view to come to rest again.
    std::optional<ViewMatch> nudge(const std::string& key, double ms) {
        session_->keyDown(key);
        sleepMs(ms);
        session_->keyUp(key);
        return rest();
    }

  private:
    const ViewerBuild& build_;
    Display display_;
    Folder folder_;
    std::unique_ptr<Session> session_;
    double start_ = 0;
};

// A short press of each arrow key of one axis moves the view its way: first
// toward the farther edge, so that no edge bounces the view back.
void expectArrowKeysMove(ViewerRun& run, ViewMatch at, bool vertical, int limit,
                         const std::string& towardZero, const std::string& towardLimit) {
    auto place = [&](const ViewMatch& m) { return vertical ? m.scanLine : m.column; };
    std::vector<std::pair<std::string, int>> presses = {{towardLimit, 1}, {towardZero, -1}};
    if (place(at) > limit / 2) std::swap(presses[0], presses[1]);
    for (auto& [key, direction] : presses) {
        std::optional<ViewMatch> next = run.nudge(key, 70);
        ASSERT_TRUE(next) << key << ": the view did not come to rest";
        EXPECT_GT(direction * (place(*next) - place(at)), 0)
            << key << " moved the view from " << place(at) << " to " << place(*next);
        at = *next;
    }
}

// Escape: a cleared text screen with the sign-off on its first line, then the
// prompt with nothing of what was typed during the run, and exit code 0.
void expectSignOff(ViewerRun& run) {
    run.session().key({"Escape"});
    std::vector<std::string> text;
    ASSERT_TRUE(waitForText(
        run.session(), 20, [](auto& t) { return hasLine(t, "C:\\>"); }, &text))
        << "the prompt never came back\n"
        << joined(text);
    // A moment more: keys left in the BIOS buffer would now reach the shell.
    sleepMs(500);
    text = readText(run.session().screenshot(), dosboxRomFont());
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(trimmed(text[0]), "It's flummed !") << joined(text);
    for (size_t i = 1; i < text.size(); ++i) {
        std::string line = trimmed(text[i]);
        EXPECT_TRUE(line.empty() || line == "C:\\>") << "line " << i << ": '" << line << "'\n"
                                                     << joined(text);
    }
    EXPECT_TRUE(hasLine(text, "C:\\>")) << joined(text);
    EXPECT_EQ(run.folder().read("RC.TXT"), std::optional<std::string>("zero\r\n"));
}

// ---- the default build ----

TEST(DefaultBuild, FadesInScrollsRestsPartWayFollowsArrowsAndSignsOff) {
    ViewerBuild b = defaultBuild(dosboxRomFont());
    ASSERT_GT(b.maxRow, 4) << "the default page is too short to scroll";
    ASSERT_GT(b.speeds[3], 0) << "the default build scrolls down by itself";
    ViewerRun run(b);

    // Fade-in and automatic scrolling.
    std::vector<Shot> shots = run.watch(4000);
    expectFadeIn(b, seenViews(shots));
    std::vector<int> lines;
    for (auto& s : shots) {
        if (!s.at.match || !s.at.unique) continue;
        EXPECT_EQ(s.at.match->column, 0);
        if (lines.empty() || lines.back() != s.at.match->scanLine) {
            lines.push_back(s.at.match->scanLine);
        }
    }
    EXPECT_GE(lines.size(), 3u) << "the view did not scroll by itself";

    // Any key ends automatic scrolling: the speed decays and the view comes to
    // rest wherever the steps leave it. Strike while the view is mid-page so
    // that no edge stops it.
    const int h = b.page.font.height;
    double end = nowMs() + 10000;
    bool struck = false;
    Located at;
    while (nowMs() < end && !struck) {
        at = run.locate(run.session().screenshot());
        if (at.match && at.unique && at.match->scanLine >= 4 * h &&
            at.match->scanLine <= b.maxScanLine() - 4 * h) {
            run.session().key({"x"});
            struck = true;
        }
    }
    ASSERT_TRUE(struck) << "the view never passed the middle of the page; last seen at "
                        << describe(at);
    std::optional<ViewMatch> rest = run.rest();
    ASSERT_TRUE(rest) << "the view did not come to rest";
    std::printf("at rest: row %d, %d scan lines into it\n", rest->row(b.page),
                rest->rowOffset(b.page));
    EXPECT_NE(rest->scanLine % h, 0) << "rests on a row boundary: " << rest->scanLine;
    EXPECT_GT(rest->scanLine, 0);
    EXPECT_LT(rest->scanLine, b.maxScanLine());
    for (int i = 0; i < 16; ++i) {
        if (rest->colours[i] >= 0) {
            EXPECT_TRUE(showsFinalColour(b, i, rest->colours[i])) << i;
        }
    }

    // The arrow keys of the cursor block and of the keypad move the view.
    expectArrowKeysMove(run, *rest, true, b.maxScanLine(), "KP_Up", "Down");

    run.session().key({"y", "z", "Return"});
    expectSignOff(run);
}

// ---- a custom build: own font, own palette, a page 160 cells wide ----

TEST(CustomBuild, ShowsItsFontPaletteAndWidePageAndScrollsBothWays) {
    Folder work;
    // 160 x 100 cells: 16000, and DOSBox shows no more than 16384.
    ViewerBuild b = customBuild(work.path(), CustomPage{}, dosboxRomFont());
    ViewerRun run(b);

    std::vector<Shot> shots = run.watch(3500);
    expectFadeIn(b, seenViews(shots));
    std::vector<std::pair<int, int>> places;
    for (auto& s : shots) {
        if (!s.at.match || !s.at.unique) continue;
        std::pair<int, int> p{s.at.match->column, s.at.match->scanLine};
        if (places.empty() || places.back() != p) places.push_back(p);
    }
    ASSERT_GE(places.size(), 3u) << "the view did not scroll by itself";
    EXPECT_GT(places.back().first, places.front().first) << "no automatic scroll to the right";
    EXPECT_GT(places.back().second, places.front().second) << "no automatic scroll down";

    run.session().key({"a"});
    std::optional<ViewMatch> rest = run.rest();
    ASSERT_TRUE(rest) << "the view did not come to rest";
    // DOSBox moves the picture only by whole cells across; the column read
    // from the picture is firstColumn.
    expectArrowKeysMove(run, *rest, false, b.maxColumn(), "KP_Left", "Right");
    expectSignOff(run);
}

// ---- the keyboard given back ----

// Shift held down before the viewer starts, so that the system's handler
// records it (0040:0017 bit 1; SHIFTS /W waits until it does), and let go
// while the viewer runs: the record reads it released after the viewer.  A
// Shift held throughout cannot be shown here: DOSBox itself sends the
// release of every held key when its window changes size at a mode set (the
// simulator's test shows that case).
TEST(DefaultBuild, ShiftLetGoDuringTheRunReadsReleasedAfterIt) {
    const ViewerBuild b = defaultBuild(dosboxRomFont());
    ViewerRun run(b, {"@SHIFTS /W>BEFORE.TXT"}, {"@SHIFTS>AFTER.TXT"});
    // Let go and pressed again until the system has seen it held: DOSBox
    // drops keys that come before it takes any.
    for (double end = nowMs() + 10000; !run.folder().read("BEFORE.TXT") && nowMs() < end;) {
        run.session().keyUp("Shift_L");
        run.session().keyDown("Shift_L");
        sleepMs(200);
    }
    ASSERT_TRUE(run.shown()) << "the page never showed";
    run.session().keyUp("Shift_L");
    expectSignOff(run);
    EXPECT_EQ(run.folder().read("BEFORE.TXT"), std::optional<std::string>("02\r\n"))
        << "the system never saw Shift held";
    EXPECT_EQ(run.folder().read("AFTER.TXT"), std::optional<std::string>("00\r\n"));
}

}  // namespace
}  // namespace dosbox
