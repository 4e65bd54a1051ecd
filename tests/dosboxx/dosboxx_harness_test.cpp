// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the DOSBox-X harness itself: files in and out (folders included),
// redirection and exit codes, keys sent after a frame, kept frames located in
// a known page, a batch that never ends, and runs that die in start-up.
#include "tests/dosboxx/dosboxx_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/dosbox/page_picture.h"
#include "testsupport/temp_dir.h"

namespace dosboxx {
namespace {

std::string program(const std::string& name) {
    return dosbox::harnessProgramDir() + "/" + name;
}

TEST(Batch, CopiesFilesInRunsRedirectionsAndReadsEveryFileBack) {
    testsupport::TempDir host("dosboxx_harness_test");
    testsupport::writeText(host / "answer.txt", "y");
    RunPlan r;
    r.settings.turbo = true;
    r.files = {{"KEYEXIT.COM", program("KEYEXIT.COM")}, {"SUB/ANSWER.TXT", host / "answer.txt"}};
    r.autoexec = {
        "KEYEXIT < SUB\\ANSWER.TXT >> SUB\\OUT.TXT",
        "IF ERRORLEVEL 122 ECHO above >> RC.TXT",
        "IF ERRORLEVEL 121 ECHO y-or-above >> RC.TXT",
        "IF NOT ERRORLEVEL 121 ECHO below >> RC.TXT",
        "MKDIR NEW",
        "ECHO made > NEW\\MADE.TXT",
        "ECHO on the console",
    };
    Report rep = run(r);
    ASSERT_TRUE(rep.ok) << rep.describe();
    EXPECT_EQ(rep.files["RC.TXT"], "y-or-above\r\n");  // 'y' is 121
    // Function 01h echoes the key it read to standard output, also when both
    // are redirected, as DOS does.
    EXPECT_EQ(rep.files["SUB/OUT.TXT"], "y");
    EXPECT_EQ(rep.files["SUB/ANSWER.TXT"], "y");
    EXPECT_EQ(rep.files["NEW/MADE.TXT"], "made\r\n");
    EXPECT_EQ(rep.files.count("KEYEXIT.COM"), 1u);
    EXPECT_NE(rep.console.find("\non the console"), std::string::npos) << rep.console;
    ASSERT_TRUE(rep.last);
    EXPECT_TRUE(dosbox::hasLine(screenText(*rep.last), "on the console"))
        << dosbox::joined(screenText(*rep.last));
}

// PATTERN.COM's page: cell n holds character 21h + n mod 94 and attribute
// 1 + n mod 127, 160 cells by 100 rows; it shows column 5, row 3, line 7 and
// waits for a key. It loads no font: mode 03h's glyphs show.
dosbox::PageModel patternPage() {
    dosbox::PageModel p;
    p.width = 160;
    p.rows = 100;
    p.font = textFont();
    for (int n = 0; n < p.width * p.rows; ++n) {
        p.cells.push_back(static_cast<uint8_t>(0x21 + n % 94));
        p.cells.push_back(static_cast<uint8_t>(1 + n % 127));
    }
    return p;
}

TEST(Frames, KeptFramesShowTheProgramAndAKeyAfterAFrameReachesIt) {
    RunPlan r;
    r.files = {{"PATTERN.COM", program("PATTERN.COM")}};
    r.autoexec = {"PATTERN", "ECHO pattern ended"};
    r.watch = std::make_pair(640, 400);
    // All but the first: the last kept one is the finished picture.
    r.keep = {{1, 1000}};
    // A still picture sends no more frames: the key comes by time after it.
    r.keys = keyStroke('X', 0, 800, 100);
    Report rep = run(r);
    ASSERT_TRUE(rep.ok) << rep.describe();
    ASSERT_EQ(rep.keys.size(), 2u);
    EXPECT_TRUE(rep.keys[0].pressed);
    EXPECT_EQ(rep.keys[0].code, 'X');
    EXPECT_GE(rep.keys[0].frame, 0);
    // Press and release are two timers started together: the press may fire
    // a few milliseconds late.
    EXPECT_GE(rep.keys[1].ms - rep.keys[0].ms, 90);

    // Watched frames are numbered in order and only they are kept.
    int next = 0;
    for (const Frame& f : rep.frames) {
        if (f.watched < 0) {
            EXPECT_FALSE(f.width == 640 && f.height == 400);
            EXPECT_TRUE(f.file.empty());
            continue;
        }
        EXPECT_EQ(f.watched, next++);
        EXPECT_EQ(!f.file.empty(), f.watched >= 1);
    }
    ASSERT_FALSE(rep.kept().empty());
    const Image shot = rep.image(*rep.kept().back());
    EXPECT_EQ(shot.width, 640);
    dosbox::PageModel page = patternPage();
    dosbox::ViewRange everywhere{0, 80, 0, (page.rows - 25) * 16};
    everywhere.everyDot = true;
    dosbox::Located at = dosbox::locateView(shot, page, everywhere);
    ASSERT_TRUE(at.match) << "the pattern is not in the last kept frame";
    EXPECT_TRUE(at.unique);
    EXPECT_EQ(at.match->scanLine, 3 * 16 + 7);
    // The pel panning register keeps mode 03h's 08h, no shift with 8-dot
    // cells as with 9-dot ones.
    EXPECT_EQ(at.match->column, 5);
    EXPECT_EQ(at.match->panX, 0);

    ASSERT_TRUE(rep.last);
    EXPECT_TRUE(dosbox::hasLine(screenText(*rep.last), "pattern ended"))
        << dosbox::joined(screenText(*rep.last));
}

TEST(Batch, RunThatNeverEndsIsStoppedAndReportedSo) {
    RunPlan r;
    r.settings.turbo = true;
    r.files = {{"PATTERN.COM", program("PATTERN.COM")}};
    r.autoexec = {"ECHO before >> OUT.TXT", "PATTERN", "ECHO after >> OUT.TXT"};
    r.timeoutMs = 3000;
    Report rep = run(r);
    EXPECT_FALSE(rep.ok);
    EXPECT_EQ(rep.ended, "timeout");
    EXPECT_EQ(rep.files["OUT.TXT"], "before\r\n");
    ASSERT_TRUE(rep.last);
    EXPECT_EQ(rep.last->width, 640);  // the pattern was still showing
}

struct DeathCase {
    const char* name;
    int inStartUp;     // attempts that die before the emulator starts
    int whileRunning;  // attempts after those that die once the batch began
    int retries;
    bool ok;
    int attempts;
};

class EmulatorDeaths : public testing::TestWithParam<DeathCase> {};

TEST_P(EmulatorDeaths, AreRetriedAndLogged) {
    const DeathCase& c = GetParam();
    RunPlan r;
    r.settings.turbo = true;
    r.autoexec = {"ECHO ran > RAN.TXT"};
    r.failFirstAttempts = c.inStartUp;
    r.failWhileRunning = c.whileRunning;
    r.retries = c.retries;
    Report rep = run(r);
    EXPECT_EQ(rep.ok, c.ok) << rep.describe();
    EXPECT_EQ(rep.attempts, c.attempts);
    const int deaths = std::min(c.inStartUp + c.whileRunning, c.attempts);
    ASSERT_EQ(rep.log.size(), static_cast<size_t>(deaths));
    for (int i = 0; i < deaths; ++i) {
        const char* when = i < c.inStartUp ? "died during the emulator's start-up"
                                           : "the emulator died during the run";
        EXPECT_NE(rep.log[i].find(when), std::string::npos) << rep.log[i];
    }
    if (c.ok) {
        EXPECT_EQ(rep.files["RAN.TXT"], "ran\r\n");
        EXPECT_NE(rep.log.back().find("retrying"), std::string::npos) << rep.log.back();
    } else {
        EXPECT_EQ(rep.ended, "died");
        EXPECT_TRUE(rep.files.empty());
        EXPECT_EQ(rep.log.back().find("retrying"), std::string::npos) << rep.log.back();
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, EmulatorDeaths,
                         testing::Values(DeathCase{"TwoInStartUpThenARun", 2, 0, 3, true, 3},
                                         DeathCase{"MoreInStartUpThanTries", 5, 0, 1, false, 2},
                                         DeathCase{"OneInStartUpOneWhileRunningThenARun", 1, 1, 2,
                                                   true, 3},
                                         DeathCase{"MoreWhileRunningThanTries", 0, 3, 1, false, 2}),
                         [](const testing::TestParamInfo<DeathCase>& i) { return i.param.name; });

TEST(Driver, WithoutTheNpmPackageFailsNamingIt) {
    // A copy of the driver where no node_modules folder is found above it.
    testsupport::TempDir alone("dosboxx_harness_test");
    std::filesystem::copy_file(driverPath(), alone / "driver.js");
    RunPlan r;
    r.driver = alone / "driver.js";
    r.autoexec = {"ECHO never"};
    try {
        Report rep = run(r);
        ADD_FAILURE() << "a run without the package came back: " << rep.describe();
    } catch (const HarnessError& e) {
        EXPECT_NE(std::string(e.what()).find("the npm package emulators is missing"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace dosboxx
