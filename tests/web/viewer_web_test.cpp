// SPDX-License-Identifier: GPL-2.0-or-later
// A built viewer on the web: the web folder's page in headless Chromium,
// playing PAGEVIEW.EXE on DOSBox-X. Its frames while the page scrolls are
// pcsim's frames of the same EXE (DOSBox-X's one dot of extra panning
// allowed), drawn pixel for pixel and scaled by whole numbers; Escape fades it
// out and the page ends on the viewer's sign-off, without DOS's prompt; a
// tune sounds once the page is clicked, and not before; and the page asks
// for nothing outside its folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/video/render.h"
#include "tests/dosboxx/dosboxx_harness.h"
#include "tests/web/web_harness.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace web {
namespace {

using testsupport::TempDir;

constexpr int kWidth = sim::kScreenWidth, kHeight = sim::kScreenHeight;
// The dots DOSBox-X shows 8-dot cells further left than a VGA (see
// dosboxx::kPanningExtraDots): its column x is pcsim's column x + 1.
constexpr int kShift = dosboxx::kPanningExtraDots;

// FNV-1a over columns [x0, x0 + kWidth - kShift) of every row.
uint64_t hashColumns(const std::vector<uint8_t>& rgb, int x0) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = &rgb[(static_cast<size_t>(y) * kWidth + x0) * 3];
        for (int i = 0; i < (kWidth - kShift) * 3; ++i) h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

// pcsim's frames of an EXE left to scroll by itself, found by their picture.
// Runs the EXE on pcsim for `frames` frames, each frame's picture to `sink`.
void runOnPcsim(const std::string& exe, int frames,
                const std::function<void(int, const std::vector<uint8_t>&)>& sink) {
    TempDir drive("web_sim");
    sim::MachineConfig c;
    c.program = exe;
    c.programDosName = "C:\\PAGEVIEW.EXE";
    c.driveC = drive.path();
    c.maxFrames = static_cast<uint64_t>(frames);
    c.keepRecords = false;
    int n = 0;
    c.frameSink = [&](const sim::Snapshot& s) { sink(n++, sim::renderRgb(s)); };
    sim::Machine m(c);
    m.run();
}

class SimFrames {
  public:
    SimFrames(const std::string& exe, int frames) : exe_(exe), frames_(frames) {
        runOnPcsim(exe, frames, [this](int n, const std::vector<uint8_t>& rgb) {
            ++count_;
            byPicture_[{hashColumns(rgb, 0), 0}].push_back(n);
            byPicture_[{hashColumns(rgb, kShift), kShift}].push_back(n);
        });
    }

    // For a failure: pcsim's frame that differs from the seen one, shifted
    // by kShift, in the fewest pixels, and how many.
    std::string nearest(const Image& seen) const {
        int best = -1;
        long fewest = -1;
        runOnPcsim(exe_, frames_, [&](int n, const std::vector<uint8_t>& rgb) {
            long differ = 0;
            for (int y = 0; y < kHeight && seen.height == kHeight; ++y) {
                for (int x = 0; x + kShift < kWidth && seen.width == kWidth; ++x) {
                    const uint8_t* a = &seen.rgb[(size_t(y) * kWidth + x) * 3];
                    const uint8_t* b = &rgb[(size_t(y) * kWidth + x + kShift) * 3];
                    differ += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
                }
            }
            if (fewest < 0 || differ < fewest) {
                fewest = differ;
                best = n;
            }
        });
        return "the nearest is pcsim's frame " + std::to_string(best) + ", " +
               std::to_string(fewest) + " pixels apart";
    }

    // The frames after `after` whose picture the seen one is, shifted by `shift`.
    std::vector<int> matches(const Image& seen, int shift, int after) const {
        if (seen.width != kWidth || seen.height != kHeight) return {};
        auto it = byPicture_.find({hashColumns(seen.rgb, 0), shift});
        std::vector<int> out;
        if (it == byPicture_.end()) return out;
        for (int n : it->second) {
            if (n > after) out.push_back(n);
        }
        return out;
    }
    int count() const { return count_; }

  private:
    std::string exe_;
    int frames_;
    int count_ = 0;
    std::map<std::pair<uint64_t, int>, std::vector<int>> byPicture_;
};

// A 160 x 60 page of printable characters in varied colours, none blinking
// (DOSBox-X blinks, pcsim draws the visible phase): the automatic scrolling
// pans it sideways as well as down.
std::vector<std::string> widePage(const TempDir& dir) {
    std::vector<uint8_t> cells;
    uint32_t seed = 12345;
    for (int i = 0; i < 160 * 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        cells.push_back(static_cast<uint8_t>(0x21 + (seed >> 16) % 94));
        cells.push_back(static_cast<uint8_t>((seed >> 8) & 0x7F));
    }
    testsupport::writeBytes(dir / "wide.bin", cells);
    return {dir / "wide.bin", "--width", "160"};
}

// The default build's inputs, as the build makes PAGEVIEW.EXE of them.
const std::vector<std::string> kDefaultBuild = {PAGE_DIR "/default.page", "--settings",
                                                PAGE_DIR "/default.ini", "--compressed"};

void expectOnlyLocalRequests(const Report& rep) {
    EXPECT_FALSE(rep.requests.empty());
    for (const Request& q : rep.requests) EXPECT_TRUE(q.local) << q.url;
    EXPECT_TRUE(rep.problems.empty()) << rep.describe();
}

// The largest component of any pixel.
int brightest(const Image& img) {
    return img.rgb.empty() ? 0 : *std::max_element(img.rgb.begin(), img.rgb.end());
}

// The commonest level of the picture's grey pixels, black aside: the grey of
// the default page's text (170 at full brightness) wherever the page is, which
// a fade scales down step by step; 0 for a picture with no grey left.
int textLevel(const Image& img) {
    std::array<long, 256> count{};
    for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
        const uint8_t r = img.rgb[i];
        if (r != 0 && r == img.rgb[i + 1] && r == img.rgb[i + 2]) ++count[r];
    }
    const auto most = std::max_element(count.begin(), count.end());
    return *most == 0 ? 0 : int(most - count.begin());
}

// The versions the web tests ran with, once in each test's log.
void logVersions(const Report& rep) {
    std::printf("web: %s; builder compiled by %s\n", rep.chromium.c_str(), EMCC_VERSION);
}

struct Build {
    const char* name;
    bool wide;
};

void PrintTo(const Build& b, std::ostream* os) {
    *os << b.name;
}

class ScrollingFrames : public ::testing::TestWithParam<Build> {};

TEST_P(ScrollingFrames, AreThoseOfPcsimPixelForPixel) {
    TempDir dir("web_test");
    const std::string exe =
        buildSite(dir / "site", GetParam().wide ? widePage(dir) : kDefaultBuild);
    RunPlan plan;
    plan.site = dir / "site";
    plan.keep = Keep{80, 320, 4};
    plan.until = Until::Frames;
    const Report rep = run(plan);
    logVersions(rep);
    ASSERT_TRUE(rep.ok) << rep.describe();
    expectOnlyLocalRequests(rep);
    EXPECT_EQ(rep.state, "running");

    // Pixel for pixel on the canvas, scaled on the page by a whole number
    // (2 in a 1400 x 1000 window) with sharp pixels.
    EXPECT_EQ(rep.canvasWidth, kWidth);
    EXPECT_EQ(rep.canvasHeight, kHeight);
    EXPECT_DOUBLE_EQ(rep.cssWidth, 2.0 * kWidth);
    EXPECT_DOUBLE_EQ(rep.cssHeight, 2.0 * kHeight);
    EXPECT_EQ(rep.imageRendering, "pixelated");

    // Each kept frame is one of pcsim's, later than the one before it.
    const SimFrames sim(exe, 2 * plan.keep->to + 300);
    const std::vector<const Frame*> kept = rep.kept();
    ASSERT_GE(kept.size(), 50u) << rep.describe();
    int last = -1;
    std::map<int, int> shifts;
    for (const Frame* f : kept) {
        const Image seen = rep.image(*f);
        std::optional<int> found;
        int shift = 0;
        for (int s : {kShift, 0}) {
            const std::vector<int> m = sim.matches(seen, s, last);
            if (!m.empty() && (!found || m.front() < *found)) {
                found = m.front();
                shift = s;
            }
        }
        if (!found) {
            const std::string picture = std::string(FAILURE_DIR) + "/" + GetParam().name;
            std::filesystem::create_directories(FAILURE_DIR);
            seen.writePng(picture + ".png");
            ADD_FAILURE() << "page frame " << f->n << " (ms " << f->ms << ") is none of pcsim's "
                          << sim.count() << " frames after frame " << last << "; "
                          << sim.nearest(seen) << " (the page's frame: " << picture << ".png)\n"
                          << rep.describe();
            break;
        }
        last = *found;
        ++shifts[shift];
    }
    for (auto [s, n] : shifts)
        std::printf("web: %d frames matched pcsim's shifted by %d dots\n", n, s);
}

INSTANTIATE_TEST_SUITE_P(Web, ScrollingFrames,
                         ::testing::Values(Build{"DefaultPage", false}, Build{"WidePage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebViewer, EscapeFadesOutAndThePageEndsOnTheSignOff) {
    TempDir dir("web_test");
    // The folder's viewer is the default build.
    ASSERT_EQ(testsupport::readBytes(buildSite(dir / "site", kDefaultBuild)),
              testsupport::readBytes(PAGEVIEW_EXE));
    RunPlan plan;
    plan.site = dir / "site";
    plan.click = When{5, 0};
    plan.keys = keyStroke("Escape", 150, 100);
    plan.keep = Keep{140, 260, 1};
    const Report rep = run(plan);
    logVersions(rep);
    ASSERT_TRUE(rep.ok) << rep.describe();
    expectOnlyLocalRequests(rep);
    EXPECT_EQ(rep.state, "ended");

    // After Escape the viewer's picture darkens step by step and never grows
    // brighter once it has begun to (its first step may bring back the last
    // 64th the fade-in left out): the grey of the page's text, most of its
    // picture, falls to black.
    ASSERT_FALSE(rep.keys.empty());
    int before = -1, steps = 0, darkest = 255;
    bool fading = false, brighter = false;
    for (const Frame* f : rep.kept()) {
        if (f->n <= rep.keys[0].frame || f->width != kWidth) continue;
        const int level = textLevel(rep.image(*f));
        if (fading && level > before) brighter = true;
        if (before >= 0 && level < before) {
            fading = true;
            ++steps;
        }
        before = level;
        darkest = std::min(darkest, level);
    }
    EXPECT_FALSE(brighter);
    EXPECT_GE(steps, 8);
    EXPECT_LE(darkest, 170 * 2 / 63);

    // The last picture is DOS's text screen holding the sign-off alone.
    ASSERT_TRUE(rep.last);
    EXPECT_EQ(rep.last->width, 720);
    const std::vector<std::string> text = dosboxx::screenText(*rep.last);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0].substr(0, text[0].find_last_not_of(' ') + 1), "It's flummed !");
    for (size_t line = 1; line < text.size(); ++line) {
        // The cursor below the sign-off reads as '_' or nothing.
        EXPECT_EQ(text[line].find_first_not_of(" _"), std::string::npos)
            << "line " << line << ": " << text[line];
    }
    EXPECT_NE(rep.status.find("ended"), std::string::npos) << rep.status;

    // The click started sound; the default build has no tune, so it is silence.
    ASSERT_EQ(rep.sound.contexts.size(), 1u);
    EXPECT_TRUE(rep.sound.contexts[0].userActive);
    EXPECT_GT(rep.sound.sources, 0);
    EXPECT_EQ(rep.sound.silentSources, rep.sound.sources);
}

// The emulator dies now and then in its own start-up: the page starts it
// again, four times at most, and the viewer runs.
TEST(WebViewer, StartsTheEmulatorAgainWhenItDiesInItsStartUp) {
    TempDir dir("web_test");
    buildSite(dir / "site", kDefaultBuild);
    RunPlan plan;
    plan.site = dir / "site";
    plan.failWorkers = 2;
    plan.keep = Keep{100, 100, 1};
    plan.until = Until::Frames;
    const Report rep = run(plan);
    ASSERT_TRUE(rep.ok) << rep.describe();
    EXPECT_EQ(rep.state, "running");
    EXPECT_TRUE(rep.problems.empty()) << rep.describe();
    ASSERT_EQ(rep.startup.size(), 2u) << rep.describe();
    for (const std::string& e : rep.startup) EXPECT_NE(e.find("unreachable"), std::string::npos) << e;
    ASSERT_EQ(rep.kept().size(), 1u);
    EXPECT_GT(brightest(rep.image(*rep.kept()[0])), 0);

    // A fifth death in a row ends the page's tries, and it says why.
    plan.failWorkers = 5;
    plan.until = Until::Ended;
    const Report failed = run(plan);
    ASSERT_TRUE(failed.ok) << failed.describe();
    EXPECT_EQ(failed.state, "failed");
    EXPECT_EQ(failed.status.rfind("The emulator could not start: ", 0), 0u) << failed.status;
    EXPECT_TRUE(failed.frames.empty());
}

TEST(WebViewer, PlaysTheTuneOnceClickedAndNotBefore) {
    TempDir dir("web_test");
    std::vector<std::string> withTune = kDefaultBuild;
    withTune.insert(withTune.end(), {"--music", PAGE_DIR "/default.rad"});
    buildSite(dir / "site", withTune);
    RunPlan plan;
    plan.site = dir / "site";
    // Twice the device pixels per CSS pixel: the scale is counted in device pixels.
    plan.viewport.deviceScaleFactor = 2;
    plan.click = When{150, 0};
    plan.keep = Keep{300, 300, 1};
    plan.until = Until::Frames;
    const Report rep = run(plan);
    logVersions(rep);
    ASSERT_TRUE(rep.ok) << rep.describe();
    expectOnlyLocalRequests(rep);
    ASSERT_TRUE(rep.clickMs);

    // No sound before the click (made once frame 150 was drawn), one context after it.
    const auto clicked = std::find_if(rep.frames.begin(), rep.frames.end(),
                                      [](const Frame& f) { return f.n == 150; });
    ASSERT_NE(clicked, rep.frames.end());
    ASSERT_EQ(rep.sound.contexts.size(), 1u);
    EXPECT_TRUE(rep.sound.contexts[0].userActive);
    EXPECT_GE(rep.sound.contexts[0].ms, clicked->ms);
    EXPECT_GT(rep.sound.sources, 50);
    EXPECT_GT(rep.sound.peak, 0.05);
    EXPECT_LT(rep.sound.silentSources, rep.sound.sources);
    EXPECT_NE(rep.text.find("Sound is on."), std::string::npos) << rep.text;

    // 4 device pixels per picture pixel fit the 2800 x 2000 device pixels.
    EXPECT_EQ(rep.devicePixelRatio, 2);
    EXPECT_DOUBLE_EQ(rep.cssWidth, 4.0 * kWidth / 2);
    EXPECT_DOUBLE_EQ(rep.cssHeight, 4.0 * kHeight / 2);
}

}  // namespace
}  // namespace web
