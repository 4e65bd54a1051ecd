// SPDX-License-Identifier: GPL-2.0-or-later
// PAGEVIEW.EXE in DOSBox-X, measured on its frames: the refusal on an 8086
// with nothing touched; on an 80286 the default build's fade-in, automatic
// scrolling, keys, fade-out and sign-off; a 160-column page with its own 8x14
// font and palette moved sideways pixel by pixel under Right; and a page of
// more than 16384 cells shown down to its last rows. Positions seen are
// checked against the frame loop's model, pass by pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "pageview/viewer/tests/scroll_model.h"
#include "tests/dosbox/page_picture.h"
#include "tests/dosbox/viewer_model.h"
#include "tests/dosboxx/dosboxx_harness.h"

namespace dosboxx {
namespace {

using dosbox::Located;
using dosbox::SeenView;
using dosbox::ViewerBuild;
using dosbox::ViewMatch;
using dosbox::ViewRange;

// The page pixel at the screen's top-left corner.
struct Position {
    int x = 0;
    int y = 0;
    bool operator==(const Position& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Position& o) const { return !(*this == o); }
};

std::string str(const Position& p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

Position positionOf(const ViewMatch& m) {
    return {m.dot() - kPanningExtraDots, m.scanLine};
}

// Every position the view can take, dot by dot across (the extra dot of
// DOSBox-X's panning included).
ViewRange everywhere(const ViewerBuild& b) {
    ViewRange r{0, b.maxColumn(), 0, b.maxScanLine()};
    r.everyDot = true;
    return r;
}

// A run of a viewer build: its report and the located view of each kept frame.
struct ViewerRun {
    Report report;
    std::vector<SeenView> views;  // in the order of the kept frames
    std::vector<int> watched;     // the watched number of each
    std::vector<int> brightest;   // the highest colour component in each

    std::optional<ViewMatch> at(size_t k) const {
        const Located& l = views[k].at;
        return l.match && l.unique ? l.match : std::nullopt;
    }
    // The views of the frames before watched frame `end`.
    std::vector<SeenView> viewsBefore(int end) const {
        std::vector<SeenView> out;
        for (size_t k = 0; k < views.size(); ++k) {
            if (watched[k] < end) out.push_back(views[k]);
        }
        return out;
    }
    // Positions of the uniquely located frames from watched frame `from` up
    // to `to` (both included), repeats of the one before left out.
    std::vector<Position> positions(int from, int to) const {
        std::vector<Position> out;
        for (size_t k = 0; k < views.size(); ++k) {
            if (watched[k] < from || watched[k] > to || !at(k)) continue;
            Position p = positionOf(*at(k));
            if (out.empty() || out.back() != p) out.push_back(p);
        }
        return out;
    }
};

RunPlan viewerPlan(const ViewerBuild& b, const std::string& cputype = "286") {
    RunPlan r;
    r.settings.cputype = cputype;
    r.files = {{"PAGEVIEW.EXE", b.exe}};
    r.autoexec = {"PAGEVIEW", "@IF ERRORLEVEL 1 ECHO nonzero>RC.TXT",
                  "@IF NOT ERRORLEVEL 1 ECHO zero>RC.TXT"};
    // 1110h fits the displayed scan lines to whole rows: 392 with 8x14 cells.
    const int h = b.page.font.height;
    r.watch = std::make_pair(640, dosbox::kScreenLines / h * h);
    return r;
}

ViewerRun runViewer(const ViewerBuild& b, const RunPlan& plan) {
    ViewerRun run{dosboxx::run(plan), {}, {}, {}};
    for (const Frame* f : run.report.kept()) {
        Image img = run.report.image(*f);
        Located at;
        const int brightest = *std::max_element(img.rgb.begin(), img.rgb.end());
        if (brightest > 0) at = dosbox::locateView(img, b.page, everywhere(b));
        run.views.push_back({static_cast<double>(f->ms), at});
        run.watched.push_back(f->watched);
        run.brightest.push_back(brightest);
    }
    return run;
}

// ---- the frame loop's model ----

pvtest::ViewState modelStart(const ViewerBuild& b) {
    pvtest::ViewState s;
    s.maxColumn = static_cast<uint16_t>(b.maxColumn());
    s.maxRow = static_cast<uint16_t>(b.maxRow);
    s.cellHeight = static_cast<uint8_t>(b.page.font.height);
    s.maxSpeed = static_cast<uint8_t>(b.maxSpeed);
    for (int i = 0; i < 4; ++i) s.speeds[i] = static_cast<uint8_t>(b.speeds[i]);
    return s;
}

// One key held in manual mode: `automatic` passes before the first keyboard
// event, `lead` manual passes before the key's make code counts (a cursor
// key's E0h prefix comes one interrupt earlier), `held` passes with the key
// down, then `after` passes with nothing held.
struct Schedule {
    int automatic = 0;
    int lead = 0;
    int held = 0;
    int after = 0;
    uint8_t key = 0;
};

// The positions the model shows: the start, then the one after each pass,
// repeats of the one before left out.
std::vector<Position> modelPositions(const ViewerBuild& b, const Schedule& s) {
    pvtest::ViewState v = modelStart(b);
    const int h = b.page.font.height;
    std::vector<Position> out = {{0, 0}};
    const int passes = s.automatic + s.lead + s.held + s.after;
    for (int pass = 0; pass < passes; ++pass) {
        const bool manual = pass >= s.automatic;
        const bool held = pass >= s.automatic + s.lead && pass < s.automatic + s.lead + s.held;
        pvtest::framePass(v, manual ? pvtest::OPT_MANUAL : 0, held ? s.key : 0);
        Position p{v.firstColumn * 8 + v.panX, v.firstRow * h + v.panY};
        if (p != out.back()) out.push_back(p);
    }
    return out;
}

// How many of the model's positions the seen ones skip, between the first
// and the last one seen, when they appear in the model in the same order;
// nothing when they do not.
std::optional<int> skipped(const std::vector<Position>& seen, const std::vector<Position>& model) {
    if (seen.empty()) return std::nullopt;
    size_t m = 0, first = 0;
    for (size_t k = 0; k < seen.size(); ++k) {
        while (m < model.size() && model[m] != seen[k]) ++m;
        if (m == model.size()) return std::nullopt;
        if (k == 0) first = m;
        ++m;
    }
    return static_cast<int>(m - first - seen.size());
}

// The schedule (automatic passes up to `maxAutomatic`, a lead of 0 or 1,
// held passes up to `maxHeld`) whose model skips the fewest of its positions
// to give the seen ones; nothing when no schedule gives them in order.
struct Fit {
    Schedule schedule;
    int skipped = 0;
};

std::optional<Fit> fitKey(const ViewerBuild& b, const std::vector<Position>& seen, uint8_t key,
                          int maxAutomatic, int maxHeld, int after) {
    std::optional<Fit> best;
    for (int automatic = 0; automatic <= maxAutomatic; ++automatic) {
        for (int lead = 0; lead <= 1; ++lead) {
            for (int held = 1; held <= maxHeld; ++held) {
                Schedule s{automatic, lead, held, after, key};
                std::optional<int> n = skipped(seen, modelPositions(b, s));
                if (n && (!best || *n < best->skipped)) best = Fit{s, *n};
            }
        }
    }
    return best;
}

// The watched frames after `from`: how many there are, whether the colours
// only grew darker from one to the next, and the highest colour component
// of the last. The display mode may change before the last, black step is
// shown: a last frame at the step before it has components of 255 / 63 at
// most.
struct FadeOut {
    int frames = 0;
    bool neverBrighter = true;
    int lastBrightest = 255;
};

FadeOut fadeOutAfter(const ViewerRun& run, int from) {
    FadeOut f;
    std::optional<std::array<int64_t, 16>> was;
    for (size_t k = 0; k < run.views.size(); ++k) {
        if (run.watched[k] <= from) continue;
        ++f.frames;
        f.lastBrightest = run.brightest[k];
        const std::optional<ViewMatch> at = run.at(k);
        if (!at) continue;
        const std::array<int64_t, 16>& now = at->colours;
        if (was) {
            for (int i = 0; i < 16; ++i) {
                if ((*was)[i] < 0 || now[i] < 0) continue;
                for (int shift : {16, 8, 0}) {
                    f.neverBrighter &= (now[i] >> shift & 0xFF) <= ((*was)[i] >> shift & 0xFF);
                }
            }
        }
        was = now;
    }
    return f;
}

// The watched frame after which the first key of `code` was sent.
int keyFrame(const Report& rep, int code) {
    for (const SentKey& k : rep.keys) {
        if (k.code == code && k.pressed) return k.frame;
    }
    return -1;
}

// After the viewer: the sign-off on the first line of a cleared screen, then
// nothing but prompts and the driver's end line, and exit code 0.
void expectSignOff(const Report& rep) {
    ASSERT_TRUE(rep.last);
    std::vector<std::string> text = screenText(*rep.last);
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(dosbox::trimmed(text[0]), "It's flummed !") << dosbox::joined(text);
    for (size_t i = 1; i < text.size(); ++i) {
        std::string line = dosbox::trimmed(text[i]);
        EXPECT_TRUE(line.empty() || line == "C:\\>" ||
                    line.find("dosboxx autoexec ends") != std::string::npos)
            << "line " << i << ": '" << line << "'\n"
            << dosbox::joined(text);
    }
    EXPECT_EQ(rep.files.count("RC.TXT") ? rep.files.at("RC.TXT") : "", "zero\r\n");
}

// ---- the refusal ----

// On an 8086 the viewer prints its refusal and changes nothing: the screen
// keeps what was on it, the keyboard still reaches DOS (KEYEXIT.COM reads a
// key typed afterwards), the folder holds nothing new.
TEST(Refusal, On8086PrintsItsMessageAndTouchesNothing) {
    ViewerBuild b = dosbox::defaultBuild(romFont());
    RunPlan r = viewerPlan(b, "8086");
    r.files.push_back({"KEYEXIT.COM", dosbox::harnessProgramDir() + "/KEYEXIT.COM"});
    r.autoexec = {"ECHO before the viewer",
                  "PAGEVIEW",
                  "PAGEVIEW > OUT.TXT",
                  "@IF ERRORLEVEL 1 ECHO nonzero>RC.TXT",
                  "@IF NOT ERRORLEVEL 1 ECHO zero>RC.TXT",
                  "KEYEXIT",
                  "@IF ERRORLEVEL 121 IF NOT ERRORLEVEL 122 ECHO y>KEY.TXT"};
    r.watch.reset();
    r.keys = keyStroke('Y', std::nullopt, 2500, 100);
    r.timeoutMs = 20000;
    Report rep = run(r);
    ASSERT_TRUE(rep.ok) << rep.describe();
    EXPECT_EQ(rep.files["OUT.TXT"], "Need 286 or better !\r\n");
    EXPECT_EQ(rep.files["RC.TXT"], "zero\r\n");
    EXPECT_EQ(rep.files["KEY.TXT"], "y\r\n") << "a key typed after the refusal did not reach DOS";
    EXPECT_EQ(rep.files["PAGEVIEW.EXE"], testsupport::readText(b.exe));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : rep.files) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"KEY.TXT", "KEYEXIT.COM", "OUT.TXT", "PAGEVIEW.EXE",
                                               "RC.TXT"}));
    // No mode was set: the text before the viewer is still on the screen,
    // with the refusal below it, in mode 03h's 9-dot cells.
    ASSERT_TRUE(rep.last);
    EXPECT_EQ(rep.last->width, 720);
    std::vector<std::string> text = screenText(*rep.last);
    auto line = [&](const std::string& t) {
        return std::find_if(text.begin(), text.end(),
                            [&](const std::string& l) { return dosbox::trimmed(l) == t; }) -
               text.begin();
    };
    EXPECT_LT(line("before the viewer"), line("Need 286 or better !")) << dosbox::joined(text);
    EXPECT_LT(line("Need 286 or better !"), static_cast<long>(text.size())) << dosbox::joined(text);
}

// ---- the default build on an 80286 ----

TEST(DefaultBuild, FadesInScrollsByItselfFollowsKeysFadesOutAndSignsOff) {
    ViewerBuild b = dosbox::defaultBuild(romFont());
    ASSERT_GT(b.maxRow, 4) << "the default page is too short to scroll";
    RunPlan plan = viewerPlan(b);
    // Past one whole cycle of the automatic motion: any key then ends it,
    // Down and Up move the view, Escape ends the run.
    const int strike = 200;
    plan.keys = keyStroke('X', strike, 0, 80);
    for (auto [code, ms] : {std::pair{kKeyDown, 700}, {kKeyUp, 1700}, {kKeyEscape, 2900}}) {
        auto k = keyStroke(code, strike, ms, code == kKeyEscape ? 80 : 250);
        plan.keys.insert(plan.keys.end(), k.begin(), k.end());
    }
    plan.keep = {{0, 2000}};
    ViewerRun run = runViewer(b, plan);
    ASSERT_TRUE(run.report.ok) << run.report.describe();

    const int struck = keyFrame(run.report, 'X');
    dosbox::expectFadeIn(b, run.viewsBefore(struck));

    // Automatic scrolling: every position seen before the first key is the
    // model's, in its order, down to the far edge and back up to the top.
    ASSERT_GT(struck, 150) << run.report.describe();
    std::vector<Position> automatic = run.positions(0, struck);
    Schedule none{struck + 10, 0, 0, 0, 0};
    std::optional<int> missed = skipped(automatic, modelPositions(b, none));
    ASSERT_TRUE(missed) << "the automatic motion left the model's path";
    EXPECT_LE(*missed, 4) << "of the model's positions, too many were never shown";
    auto deepest = std::max_element(automatic.begin(), automatic.end(),
                                    [](auto& p, auto& q) { return p.y < q.y; });
    EXPECT_EQ(deepest->y, b.maxScanLine());
    EXPECT_TRUE(std::any_of(deepest, automatic.end(), [](auto& p) { return p.y == 0; }))
        << "the view did not come back up";
    for (const Position& p : automatic) EXPECT_EQ(p.x, 0);

    // After X the view coasts to a stop; Down takes it down, Up up.
    const int down = keyFrame(run.report, kKeyDown), up = keyFrame(run.report, kKeyUp),
              escape = keyFrame(run.report, kKeyEscape);
    std::vector<Position> coast = run.positions(struck, down);
    std::vector<Position> downs = run.positions(down, up);
    std::vector<Position> ups = run.positions(up, escape);
    ASSERT_FALSE(coast.empty() || downs.empty() || ups.empty()) << run.report.describe();
    // Up to Down, the model's path for a key that steers nothing: the speed
    // falls by one a pass and the view stops where the steps leave it, here
    // part-way into a row.
    std::optional<Fit> coasting = fitKey(b, run.positions(0, down), 0, struck + 20, 1, 20);
    ASSERT_TRUE(coasting) << "the view left the model's path after X";
    EXPECT_LE(coasting->skipped, 4);
    EXPECT_NE(coast.back().y % b.page.font.height, 0) << "rests on a row boundary";
    std::printf("at rest after X: scan line %d\n", coast.back().y);
    auto lowest = [](const std::vector<Position>& v) {
        return std::max_element(v.begin(), v.end(), [](auto& p, auto& q) { return p.y < q.y; })->y;
    };
    auto highest = [](const std::vector<Position>& v) {
        return std::min_element(v.begin(), v.end(), [](auto& p, auto& q) { return p.y < q.y; })->y;
    };
    EXPECT_GT(lowest(downs), coast.back().y) << "Down did not move the view down";
    EXPECT_LT(highest(ups), downs.back().y) << "Up did not move the view up";

    // Escape: the colours fade to black, then the sign-off.
    FadeOut fade = fadeOutAfter(run, escape);
    EXPECT_TRUE(fade.neverBrighter);
    EXPECT_LE(fade.lastBrightest, 255 / 63) << "the fade-out did not end in black";
    EXPECT_GE(fade.frames, 8) << "the fade-out came in too few steps";
    std::printf("fade-out: %d changed frames after Escape\n", fade.frames);
    expectSignOff(run.report);
}

// ---- sideways by single pixels: a 160-column page, own font and palette ----

TEST(WidePage, ShowsItsFontAndPaletteAndMovesByPixelsUnderRight) {
    testsupport::TempDir work("pageview_dosboxx_test");
    dosbox::CustomPage custom;
    custom.speeds = {0, 0, 0, 3};
    ViewerBuild b = dosbox::customBuild(work.path(), custom, romFont());
    ASSERT_EQ(b.page.font.height, 14);
    RunPlan plan = viewerPlan(b);
    plan.keys = keyStroke(kKeyRight, 90, 0, 400);
    auto esc = keyStroke(kKeyEscape, 90, 1800, 80);
    plan.keys.insert(plan.keys.end(), esc.begin(), esc.end());
    plan.keep = {{0, 1000}};
    ViewerRun run = runViewer(b, plan);
    ASSERT_TRUE(run.report.ok) << run.report.describe();

    // The glyphs are the build's own (every located frame matched them pixel
    // for pixel) and the fade-in ends in its palette.
    const int escape = keyFrame(run.report, kKeyEscape);
    dosbox::expectFadeIn(b, run.viewsBefore(escape));

    // Every position seen up to Escape is the model's for Right held some
    // passes, in order and with hardly any left out: the picture moves by
    // the accelerating speed, one dot more per frame, not by whole cells.
    std::vector<Position> seen = run.positions(0, escape);
    std::optional<Fit> fit = fitKey(b, seen, 0x02 /* KEY_RIGHT */, 120, 60, 40);
    ASSERT_TRUE(fit) << "the positions seen follow no schedule of Right held";
    std::printf("fit: %d automatic passes, lead %d, Right held %d passes, %d positions missed\n",
                fit->schedule.automatic, fit->schedule.lead, fit->schedule.held, fit->skipped);
    EXPECT_LE(fit->skipped, 4);
    EXPECT_GE(fit->schedule.held, 16) << "Right was not held long enough to reach full speed";

    // The steps across, as measured: they grow by one dot per frame to the
    // highest speed and fall back the same way, so most are not multiples of 8.
    std::vector<int> steps;
    for (size_t k = 1; k < seen.size(); ++k) {
        if (seen[k].x != seen[k - 1].x) steps.push_back(seen[k].x - seen[k - 1].x);
    }
    std::string shown;
    for (int s : steps) shown += std::to_string(s) + " ";
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(*std::max_element(steps.begin(), steps.end()), b.maxSpeed) << shown;
    EXPECT_EQ(*std::min_element(steps.begin(), steps.end()), 1) << shown;
    int notCells = static_cast<int>(
        std::count_if(steps.begin(), steps.end(), [](int s) { return s % 8 != 0; }));
    EXPECT_GE(notCells, 20) << shown;
    // It rests part-way into a cell, as the steps leave it.
    EXPECT_GT(seen.back().x, 0);
    std::printf("steps across: %s\n", shown.c_str());
    expectSignOff(run.report);
}

// ---- a page of 160 x 200 cells: 32000, past the 16384 DOSBox shows ----

TEST(LargePage, ShowsItsLastRowsAfterScrollingThere) {
    testsupport::TempDir work("pageview_dosboxx_test");
    dosbox::CustomPage custom;
    custom.rows = 200;
    custom.ownFont = false;
    custom.speeds = {0, 4, 0, 16};
    custom.maxSpeed = 16;
    ViewerBuild b = dosbox::customBuild(work.path(), custom, romFont());
    ASSERT_GT(b.page.width * b.page.rows, 16384);
    RunPlan plan = viewerPlan(b);
    // 2800 scan lines at 16 a pass: the last rows after 175 passes.
    plan.keys = keyStroke(kKeyEscape, 260, 0, 80);
    plan.keep = {{100, 250}};
    ViewerRun run = runViewer(b, plan);
    ASSERT_TRUE(run.report.ok) << run.report.describe();

    std::vector<Position> seen = run.positions(0, keyFrame(run.report, kKeyEscape));
    ASSERT_GE(seen.size(), 60u) << run.report.describe();
    std::optional<int> missed = skipped(seen, modelPositions(b, Schedule{400, 0, 0, 0, 0}));
    ASSERT_TRUE(missed) << "the motion left the model's path";
    EXPECT_LE(*missed, 4);
    // The last rows and the last columns, each matched pixel for pixel.
    auto shows = [&](auto pred) { return std::any_of(seen.begin(), seen.end(), pred); };
    EXPECT_TRUE(shows([&](const Position& p) { return p.y == b.maxScanLine(); }))
        << "the view never showed the page's last rows; last seen at " << str(seen.back());
    EXPECT_TRUE(shows([&](const Position& p) { return p.x == b.maxColumn() * 8; }))
        << "the view never showed the page's last columns";
    expectSignOff(run.report);
}

}  // namespace
}  // namespace dosboxx
