// SPDX-License-Identifier: GPL-2.0-or-later
// viewer_test.cpp -- PAGEVIEW.EXE in the simulator, observed through its port
// writes: the frame loop pass by pass against the model, the fade-in and
// fade-out, start-up and exit, refusals, the music module, fonts, wide pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "pageview/viewer/tests/viewer_run.h"

namespace pvtest {
namespace {

// Runs whole viewer images in the simulator and judges them by what they leave behind: port
// writes, memory, console text and exit code. Most tests build an image, script key bytes by frame
// or by instruction count, run it, and have parseTrace split the writes into passes.
// expectPassesFollowModel then steps framePass beside the recorded passes with the same keys. A
// dry run of the image comes first where a key must arrive at an instant that only a run can tell,
// such as before the frame loop begins.
constexpr uint8_t SCAN_ESCAPE = 0x01, SCAN_DOWN = 0x50, SCAN_UP = 0x48;
// Added to a scan code it gives the byte of the key's release: 50h becomes D0h.
constexpr uint8_t BREAK = 0x80;

pv::Page defaultPage() {
    // 38 rows on a screen of 25 leave 13 rows to scroll, the limit that the fixed numbers below
    // are worked out for.
    return patternPage(80, 38, 38);
}

// The frame limit is what ends a run in which nobody presses Escape.
sim::MachineConfig frames(uint64_t maxFrames, std::vector<sim::KeyEvent> keys = {}) {
    sim::MachineConfig config;
    config.maxFrames = maxFrames;
    config.keys = std::move(keys);
    return config;
}

ProgramRun runImage(const pv::Image& image, sim::MachineConfig config) {
    return runProgram(image.exe, "PAGEVIEW.EXE", std::move(config));
}

// Guest instructions up to the first attribute palette write of start-up:
// the keyboard handler is installed by then and the frame loop has not begun.
uint64_t startupInstant(const pv::Image& image) {
    // Run without keys: the same image takes the same instructions up to this point, so the count
    // found here also holds for the run with the key in it.
    ProgramRun dry = runImage(image, frames(3));
    for (const sim::PortWrite& w : dry.machine->portWrites()) {
        if (w.port == 0x3C0) return w.instructions;
    }
    ADD_FAILURE() << "no attribute write in start-up";
    // The failure is already recorded; the 0 only lets the caller go on.
    return 0;
}

// The clock at which the vertical blanking that began in `frame` ends, in the
// frame after it (a frame starts where its pulse ends).
uint64_t blankingEndClock(const sim::FrameState& frame) {
    const sim::DisplayTiming& t = frame.timing;
    // For the 25.175 MHz mode, 800 dots take about 254 clocks of the 8 MHz processor. The
    // processor speed is the default one, so the result holds only for runs that leave cpuHz
    // alone.
    const double clocksPerLine = double(t.dotsPerLine()) * sim::MachineConfig{}.cpuHz / t.dotHz;
    // The next frame starts at startClock + clocks, where the pulse ends, and the blanking lasts
    // blankEnd - retraceEnd lines more.
    return frame.startClock + frame.clocks + uint64_t((t.blankEnd - t.retraceEnd) * clocksPerLine);
}

sim::KeyEvent keyAtInstruction(uint64_t at, uint8_t scanCode) {
    // True means that `at` counts instructions, which can place a key inside start-up; keyAtFrame
    // passes false and counts frames.
    return sim::KeyEvent{at, true, scanCode};
}
sim::KeyEvent keyAtFrame(uint64_t frame, uint8_t scanCode) {
    return sim::KeyEvent{frame, false, scanCode};
}

// Each pass shows what the model says, given the bytes the keyboard
// delivered before the pass's interrupts came back on (keys scripted by frame
// arrive as their frame starts; a pass may end in the frame after its own).
void expectPassesFollowModel(const ViewerTrace& trace, ViewState state, uint8_t options,
                             uint8_t keyState, std::vector<sim::KeyEvent> keys,
                             const Dac48& palette, const std::string& label) {
    // applyScanCode needs it, but the model does not: Escape ends the loop and does not change
    // what a pass shows.
    uint8_t runState = 0;
    size_t nextKey = 0;
    for (size_t k = 0; k < trace.passes.size(); ++k) {
        const PassRecord& pass = trace.passes[k];
        // A key scripted by instructions stops this loop for good, so callers leave such keys out
        // of `keys` and put their effect into the starting options and keyState instead.
        while (nextKey < keys.size() && !keys[nextKey].byInstructions &&
               keys[nextKey].at <= pass.lastWriteFrame) {
            applyScanCode(keys[nextKey].scanCode, options, runState, keyState);
            ++nextKey;
        }
        // framePass moves `state` on, so the position that the pass started from is kept for the
        // failure message.
        const ViewState before = state;
        const PassWrites expected = framePass(state, options, keyState);
        // parseTrace never fills in fadeFactor, as the record holds only DAC values; left set, it
        // would make the comparison fail in each pass that fades.
        PassWrites registers = expected;  // the palette is compared below
        registers.fadeFactor.reset();
        // Ends the helper at the first wrong pass. The passes after it would differ too, as the
        // model carries its state on.
        ASSERT_EQ(pass.writes, registers)
            << label << ": pass " << k + 1 << " (frame " << pass.frame << ") start "
            << pass.writes.startAddress << " vs " << expected.startAddress << ", preset "
            << int(pass.writes.presetRowScan) << " vs " << int(expected.presetRowScan)
            << ", panning " << int(pass.writes.pixelPanning) << " vs " << int(expected.pixelPanning)
            << "; row " << before.firstRow << " column " << before.firstColumn;
        // The DAC load must be there exactly when the model has a factor, and absent otherwise.
        if (expected.fadeFactor) {
            ASSERT_TRUE(pass.palette.has_value()) << label << ": pass " << k + 1;
            ASSERT_EQ(*pass.palette, scaledPalette(palette, *expected.fadeFactor))
                << label << ": pass " << k + 1;
        } else {
            ASSERT_FALSE(pass.palette.has_value()) << label << ": pass " << k + 1;
        }
    }
}

// ---------------------------------------------------------------------------
// The shipped settings
// ---------------------------------------------------------------------------

class ShippedSettings : public ::testing::Test {
  protected:
    // Runs before each test, so each one has an image of its own.
    void SetUp() override { image = buildViewer(defaultPage(), pv::Settings{}); }
    ViewState start() const { return startState(pv::Settings{}, 80, image.info.maxRow, 16); }
    pv::Image image;
};

TEST_F(ShippedSettings, AutomaticCycleOverTwoRounds) {
    ASSERT_EQ(image.info.maxRow, 13);
    // Start-up takes some frames before the first pass, so 240 frames leave room for the 212
    // passes needed below.
    ProgramRun run = runImage(image, frames(240));
    ASSERT_EQ(run.result.reason, sim::StopReason::FrameLimit) << run.result.message;
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    // The message is built only when the expectation fails, so front() is not reached with an
    // empty list.
    EXPECT_TRUE(trace.problems.empty()) << trace.problems.front();
    ASSERT_GE(trace.passes.size(), 212u);
    expectPassesFollowModel(trace, start(), pv::Settings{}.get(pv::Field::options), 0, {},
                            pv::kDefaultPalette, "automatic");
    // The table of the cycle, as pass p + 1 shows the values pass p computed.
    struct Row {
        int pass;
        int firstRow, panY;
    };
    for (const Row& r : {Row{1, 0, 4}, Row{4, 1, 0}, Row{51, 12, 12}, Row{52, 13, 0},
                         Row{53, 12, 12}, Row{104, 0, 0}, Row{105, 0, 0}, Row{106, 0, 4},
                         Row{157, 13, 0}, Row{210, 0, 0}, Row{211, 0, 4}}) {
        // passes[0] is pass 1, so index p is pass p + 1, the first one to show what pass p
        // computed.
        const PassRecord& shown = trace.passes[size_t(r.pass)];
        // The page is 80 cells wide and the column stays 0, so row 12 starts at address 960.
        EXPECT_EQ(shown.writes.startAddress, 80 * r.firstRow) << "after pass " << r.pass;
        EXPECT_EQ(shown.writes.presetRowScan, r.panY) << "after pass " << r.pass;
        EXPECT_EQ(shown.writes.pixelPanning, 0);
    }
}

TEST_F(ShippedSettings, OnePassPerFrameWithTheRegistersInTheirPlaces) {
    ProgramRun run = runImage(image, frames(80));
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    ASSERT_GE(trace.passes.size(), 70u);
    for (size_t k = 0; k < trace.passes.size(); ++k) {
        const PassRecord& p = trace.passes[k];
        if (k > 0) {
            // No frame is skipped and none gets two passes, which is what makes the scrolling
            // smooth.
            EXPECT_EQ(p.frame, trace.passes[k - 1].frame + 1) << "pass " << k + 1;
        }
        ASSERT_LT(p.frame, run.machine->frames().size());
        const sim::FrameState& frame = run.machine->frames()[p.frame];
        EXPECT_TRUE(p.interruptsOff) << "pass " << k + 1;
        // The start address has to be in before the retrace begins, while the preset row scan must
        // wait for it. A pass that mixed the two up would show a new row with the old scan line.
        EXPECT_LT(p.startAddressClock, frame.retraceClock) << "pass " << k + 1;
        EXPECT_GE(p.presetClock, frame.retraceClock) << "pass " << k + 1;
        // The pass outlasts the 2 lines of the pulse, but its last palette
        // value is in before the vertical blanking ends.
        EXPECT_LT(p.lastWriteClock, blankingEndClock(frame)) << "pass " << k + 1;
    }
    // No key came, and the timer's interrupts land only between passes.
    EXPECT_TRUE(deliveriesOf(*run.machine, 1).empty());
    // Without a timer interrupt in the run, the loop below would pass and prove nothing.
    ASSERT_FALSE(deliveriesOf(*run.machine, 0).empty());
    for (const sim::InterruptDelivery& d : run.machine->interrupts()) {
        for (const PassRecord& p : trace.passes) {
            // Both ends count as inside: from the start address low byte to the last palette or
            // panning write.
            EXPECT_FALSE(d.clock >= p.startAddressClock && d.clock <= p.lastWriteClock)
                << "interrupt at clock " << d.clock << " inside the pass of frame " << p.frame;
        }
    }
}

TEST_F(ShippedSettings, FadeInFactorsAndTheFinalPalette) {
    ProgramRun run = runImage(image, frames(75));
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    ASSERT_GE(trace.passes.size(), 66u);
    for (size_t k = 0; k < trace.passes.size(); ++k) {
        if (k < 64) {
            ASSERT_TRUE(trace.passes[k].palette.has_value()) << "pass " << k + 1;
            // Pass k + 1 loads factor k, so the first pass loads factor 0 and is black.
            EXPECT_EQ(*trace.passes[k].palette, scaledPalette(pv::kDefaultPalette, uint8_t(k)))
                << "pass " << k + 1;
        } else {
            EXPECT_FALSE(trace.passes[k].palette.has_value()) << "pass " << k + 1;
        }
    }
    // Target 63 shows as 62, 42 as 41, 21 as 20 (colour 15 white, 8 dark grey).
    const Dac48& last = *trace.passes[63].palette;
    // Each colour has three values, so entry 15 begins at index 45.
    EXPECT_EQ(last[15 * 3], 62);
    EXPECT_EQ(last[7 * 3], 41);
    EXPECT_EQ(last[8 * 3], 20);
    EXPECT_EQ(last[0], 0);
    // The screen at the end of the fade-in: the DAC as the last step left it.
    const sim::FrameState& shown = run.machine->frames().at(trace.passes[70].frame);
    // Read several passes after the last load, so it also shows that the palette stays as it was
    // left; the + 1 picks the second value of entry 15.
    EXPECT_EQ(shown.dac[15 * 3 + 1], 62);
}

TEST_F(ShippedSettings, KeyboardEventBeforeTheFirstPassStopsTheAutomaticScroll) {
    // 9Ch is not an arrow, so all it does is switch to manual mode, where speeds without a held
    // key run down.
    const std::vector<sim::KeyEvent> keys = {keyAtInstruction(startupInstant(image), 0x9C)};
    ProgramRun run = runImage(image, frames(30, keys));
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    ASSERT_GE(trace.passes.size(), 20u);
    // The key arrives before the first pass, so the model starts in manual mode and gets an empty
    // key list.
    expectPassesFollowModel(trace, start(), pv::Settings{}.get(pv::Field::options) | OPT_MANUAL, 0,
                            {}, pv::kDefaultPalette, "early key");
    // The down speed of 4 drops to 3, 2, 1 and 0 before each move, so the line goes 0 + 3, + 2, +
    // 1 and then stays at 6.
    const int panY[] = {3, 5, 6, 6};
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(trace.passes[size_t(p)].writes.presetRowScan, panY[p - 1]) << "pass " << p;
    }
    for (size_t k = 5; k < trace.passes.size(); ++k) {
        EXPECT_EQ(trace.passes[k].writes.startAddress, 0);
        EXPECT_EQ(trace.passes[k].writes.presetRowScan, 6);
    }
}

TEST_F(ShippedSettings, DownHeldFromTheFirstPass) {
    const std::vector<sim::KeyEvent> keys = {keyAtInstruction(startupInstant(image), SCAN_DOWN)};
    ProgramRun run = runImage(image, frames(160, keys));
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    ASSERT_GE(trace.passes.size(), 141u);
    // The key is down before the first pass, so the model starts with its bit set and sees no
    // further bytes.
    expectPassesFollowModel(trace, start(), pv::Settings{}.get(pv::Field::options) | OPT_MANUAL,
                            pv::KEY_DOWN, {}, pv::kDefaultPalette, "down held");
    auto shownAfter = [&](int pass) { return trace.passes[size_t(pass)].writes; };
    // 11 passes at speeds 5 to 15 make 110 lines: 6 rows and 14 lines.
    EXPECT_EQ(shownAfter(11).startAddress, 6 * 80);
    EXPECT_EQ(shownAfter(11).presetRowScan, 14);
    // 110 lines plus 7 passes of 15 would be 215, past the end at 208, so pass 18 is the first to
    // meet the bottom.
    EXPECT_EQ(shownAfter(18).startAddress, 13 * 80);
    EXPECT_EQ(shownAfter(18).presetRowScan, 0);
    EXPECT_NE(shownAfter(19).startAddress, 13 * 80);  // swings up again
    // The swings have died out by now, so the view rests on the last row although the key is still
    // held.
    for (int pass = 122; pass <= 140; ++pass) {
        EXPECT_EQ(shownAfter(pass).startAddress, 13 * 80) << "after pass " << pass;
        EXPECT_EQ(shownAfter(pass).presetRowScan, 0) << "after pass " << pass;
    }
}

TEST_F(ShippedSettings, SpeedBuiltUpAtTheBottomIsHandedOn) {
    const uint64_t early = startupInstant(image);
    // Needed only to learn the frame of the first pass, from which the turn is counted.
    ProgramRun dry = runImage(image, frames(40));
    const uint64_t firstFrame = parseTrace(dry.machine->portWrites()).passes.at(0).frame;
    // Down held until well after its speed reached 15 at the bottom (pass 138),
    // then released and Up pressed.
    const uint64_t turn = firstFrame + 150;
    // Both bytes arrive in the same frame, the release first, so no pass sees the two keys held
    // together.
    const std::vector<sim::KeyEvent> keys = {keyAtFrame(turn, SCAN_DOWN | BREAK),
                                             keyAtFrame(turn, SCAN_UP)};
    // The machine gets the early key as well, but the model gets only `keys`: its loop would stop
    // at a key scripted by instructions.
    std::vector<sim::KeyEvent> all = {keyAtInstruction(early, SCAN_DOWN)};
    all.insert(all.end(), keys.begin(), keys.end());
    // Twelve frames after the turn are enough for the three passes checked at the end.
    ProgramRun run = runImage(image, frames(turn + 12, all));
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    ASSERT_GE(trace.passes.size(), 158u);
    expectPassesFollowModel(trace, start(), pv::Settings{}.get(pv::Field::options) | OPT_MANUAL,
                            pv::KEY_DOWN, keys, pv::kDefaultPalette, "hand-on");
    // The pass that sees the turn stays at the bottom; from the one after it
    // the view rises 15 scan lines a pass.
    size_t turnPass = 0;
    while (trace.passes[turnPass].frame < turn) ++turnPass;
    auto line = [&](size_t k) {
        return 16 * (trace.passes[k].writes.startAddress / 80) +
               trace.passes[k].writes.presetRowScan;
    };
    // The turn pass computes this position and the next pass shows it, hence the + 1.
    EXPECT_EQ(line(turnPass + 1), 13 * 16);
    // 208 - 15 = 193: the view leaves at the speed built up while the key was held at the edge,
    // not at the 1 that a fresh press would give.
    EXPECT_EQ(line(turnPass + 2), 13 * 16 - 15);
    EXPECT_EQ(line(turnPass + 3), 13 * 16 - 30);
}

TEST_F(ShippedSettings, StartAddressOfAWidePageInRowsAndColumns) {
    pv::Settings settings;
    settings.set(pv::Field::firstRow, 3);
    settings.set(pv::Field::firstColumn, 5);
    // With no speeds the first pass shows the stored position and nothing moves it later.
    settings.set(pv::Field::speeds, {0, 0, 0, 0});
    const pv::Image wide = buildViewer(patternPage(200, 40, 5), settings);
    ProgramRun run = runImage(wide, frames(40));
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    ASSERT_FALSE(trace.passes.empty());
    // 3 * 200 + 5 = 605, which is 25Dh; with the bytes swapped, or the row counted as 80 cells, it
    // would differ.
    EXPECT_EQ(trace.passes[0].writes.startAddress, 0x025D);
    // Written high byte first: the record holds 0Ch then 0Dh.
    const auto& writes = run.machine->portWrites();
    // parseTrace joins the two bytes into one address, so their order has to be read from the raw
    // writes.
    std::vector<std::pair<int, int>> crtc;
    for (size_t i = 0; i + 1 < writes.size(); ++i) {
        if (writes[i].port == 0x3D4 && writes[i + 1].port == 0x3D5 &&
            (writes[i].value == 0x0C || writes[i].value == 0x0D)) {
            crtc.emplace_back(writes[i].value, writes[i + 1].value);
        }
    }
    ASSERT_GE(crtc.size(), 2u);
    EXPECT_EQ(crtc[0], std::make_pair(0x0C, 0x02));
    EXPECT_EQ(crtc[1], std::make_pair(0x0D, 0x5D));
}

// ---------------------------------------------------------------------------
// Random settings and key scripts against the model
// ---------------------------------------------------------------------------

TEST(FrameLoop, FollowsTheModelForRandomSettingsAndKeys) {
    // The fixed seed gives the same 40 rounds each time, and the round number in the failure label
    // names the settings.
    std::mt19937 random(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // The first eight bytes press and release the four arrows; the others must change nothing but
    // the mode. Escape's press, 01h, is left out because it would end the run, while its release,
    // 81h, is in to show that it does not.
    const uint8_t kBytes[] = {0x4B, 0xCB, 0x4D, 0xCD, 0x48, 0xC8, 0x50, 0xD0, 0xE0, 0xE0,
                              0x2A, 0xAA, 0xFA, 0x00, 0x1C, 0x9C, 0x81, 0x45, 0xC5};
    size_t passes = 0;
    for (int round = 0; round < 40; ++round) {
        // Every third round uses a page of 80 columns, with no room to scroll sideways; the others
        // go up to 80 + 2 * 215 = 510.
        const int width = 80 + 2 * pick(0, round % 3 == 0 ? 0 : 215);
        // A cell takes two bytes, so 32768 cells fill 64 KB: at 510 columns that allows 64 rows.
        const int maxHeight = std::min(120, 32768 / width);
        const int height = pick(25, maxHeight);
        pv::Settings settings;
        settings.set(pv::Field::options, pick(0, 1) ? pv::OPT_NO_BLINK : 0);
        // These rounds are manual from the first pass; the others turn manual with their first key
        // byte, if they get one.
        if (round % 4 == 1) settings.setBits(pv::Field::options, pv::OPT_MANUAL);
        settings.set(pv::Field::speedShift, pick(0, 7));
        settings.set(pv::Field::maxSpeed, pick(0, 128));
        for (size_t i = 0; i < 4; ++i) {
            // A quarter of the speeds are forced to 0, so that standing axes and movement in one
            // direction only come up often.
            settings.set(pv::Field::speeds, i, pick(0, 3) == 0 ? 0 : pick(0, 128));
        }
        // Starts at 1, as the builder refuses 0. Below 64 the fade-in begins later in its course
        // and is shorter.
        settings.set(pv::Field::fadeCounter, pick(1, 64));
        const int maxColumn = width - 80, maxRow = height - 25;
        settings.set(pv::Field::firstColumn, pick(0, maxColumn));
        settings.set(pv::Field::firstRow, pick(0, maxRow));
        // At the last column there is no further cell to pan into, so only 0 is valid there; the
        // same goes for panY at the last row.
        settings.set(pv::Field::panX,
                     settings.get(pv::Field::firstColumn) == maxColumn ? 0 : pick(0, 7));
        settings.set(pv::Field::panY,
                     settings.get(pv::Field::firstRow) == maxRow ? 0 : pick(0, 15));
        // DAC values have six bits, so 63 is the brightest.
        for (size_t i = 0; i < 48; ++i) settings.set(pv::Field::palette, i, pick(0, 63));
        const pv::Image image = buildViewer(patternPage(width, height, uint32_t(round)), settings);
        ASSERT_EQ(image.info.maxRow, maxRow);

        std::vector<sim::KeyEvent> keys;
        const int frameCount = 600;
        if (round % 4 != 2) {  // some rounds stay automatic throughout
            // Keys come in bursts of one to three bytes in the same frame, 1 to 12 frames apart,
            // so a pass may have to take in several bytes at once.
            for (int f = 8; f < frameCount; f += pick(1, 12)) {
                const int n = pick(1, 3);
                for (int i = 0; i < n; ++i) {
                    // The elements are single bytes, so sizeof less 1 is the last index.
                    keys.push_back(keyAtFrame(uint64_t(f), kBytes[pick(0, sizeof kBytes - 1)]));
                }
            }
        }
        ProgramRun run = runImage(image, frames(frameCount, keys));
        ASSERT_EQ(run.result.reason, sim::StopReason::FrameLimit) << run.result.message;
        const ViewerTrace trace = parseTrace(run.machine->portWrites());
        ASSERT_TRUE(trace.problems.empty()) << trace.problems.front();
        // Guards the comparison below, which would accept a record with hardly any passes in it.
        ASSERT_GT(trace.passes.size(), 500u);
        const ViewState state = startState(settings, width, maxRow, 16);
        // The keys are all scripted by frame here, so the model can take them in from the list
        // itself.
        expectPassesFollowModel(trace, state, uint8_t(settings.get(pv::Field::options)), 0, keys,
                                settings.palette(), "round " + std::to_string(round));
        passes += trace.passes.size();
    }
    EXPECT_GT(passes, 20000u);
}

// ---------------------------------------------------------------------------
// Start-up and exit
// ---------------------------------------------------------------------------

TEST(StartUp, RefusesAProcessorBeforeThe286AndTouchesNothing) {
    // The image is an ordinary one: the refusal has to come from the machine, not from the
    // settings.
    const pv::Image image = buildViewer(defaultPage(), pv::Settings{});
    // Run with and without a VGA: the processor message must appear both times, so that check
    // comes before the one for the display.
    for (bool vga : {true, false}) {
        sim::MachineConfig config = frames(50);
        config.pre286 = true;
        config.vgaPresent = vga;
        ProgramRun run = runImage(image, config);
        EXPECT_EQ(run.result.reason, sim::StopReason::Exited);
        // A refusal is told by its message only; the exit code is 0, as after a normal run.
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_EQ(run.result.console, "Need 286 or better !\r\n");
        EXPECT_TRUE(run.machine->portWrites().empty());
        // Vector 9 is the keyboard interrupt: the viewer must not have installed its handler
        // before it refuses.
        EXPECT_EQ(run.machine->vector(9), run.machine->originalVector(9));
    }
}

TEST(StartUp, RefusesAMachineWithoutVgaAndTouchesNothing) {
    const pv::Image image = buildViewer(defaultPage(), pv::Settings{});
    sim::MachineConfig config = frames(50);
    // The processor stays the default one, so the run gets past the first check and fails at the
    // second.
    config.vgaPresent = false;
    ProgramRun run = runImage(image, config);
    EXPECT_EQ(run.result.reason, sim::StopReason::Exited);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.console, "No VGA-Card !\r\n");
    EXPECT_TRUE(run.machine->portWrites().empty());
    EXPECT_EQ(run.machine->vector(9), run.machine->originalVector(9));
}

TEST(StartUp, SetsTheDisplayUpBeforeTheFrameLoop) {
    // A page of 160 columns, so that the row offset differs from that of a plain 80-column screen.
    const pv::Image image = buildViewer(patternPage(160, 30, 3), pv::Settings{});
    ProgramRun run = runImage(image, frames(40));
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    ASSERT_FALSE(trace.passes.empty());
    // Memory window at A000h for 64 KB, cursor off, row offset 160 / 2.
    ASSERT_FALSE(trace.gcWrites.empty());
    // Only the first entry is checked here, as gcWrites covers the whole run.
    EXPECT_EQ(trace.gcWrites[0], std::make_pair(uint8_t(0x06), uint8_t(0x06)));
    EXPECT_EQ(trace.crtcWrites,
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x0A, 0x20}, {0x13, 80}}));
    // 8-dot cells and the 25.175 MHz dot clock (mode 03h's 67h with the
    // clock-select bits cleared), both under a synchronous reset.
    EXPECT_EQ(trace.seqWrites,
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x00, 0x01}, {0x01, 0x01}, {0x00, 0x03}}));
    EXPECT_EQ(trace.miscWrites, std::vector<uint8_t>{0x63});
    const std::vector<sim::PortWrite>& writes = run.machine->portWrites();
    // Gives the index of the first write with this port and value, or the number of writes if
    // there is none.
    auto at = [&](uint16_t port, uint16_t value) {
        return std::find_if(
                   writes.begin(), writes.end(),
                   [&](const sim::PortWrite& w) { return w.port == port && w.value == value; }) -
               writes.begin();
    };
    // The sequencer and clock values sit in separate lists of the trace, so their order is checked
    // on the raw writes, where the reset is still one word: 0100h is index 0 with value 1.
    EXPECT_LT(at(0x3C4, 0x0100), at(0x3C2, 0x63));
    EXPECT_LT(at(0x3C2, 0x63), at(0x3C4, 0x0300));
    // Attribute colour i to DAC entry i, from 15 down to 0, interrupts off.
    std::vector<std::pair<uint8_t, uint8_t>> identity;
    // Built from 15 downwards because the order of the writes is compared too, not only the
    // mapping.
    for (int i = 15; i >= 0; --i) identity.emplace_back(uint8_t(i), uint8_t(i));
    EXPECT_EQ(trace.attributeWrites, identity);
    EXPECT_TRUE(trace.attributeWritesInterruptsOff);
    // All 16 colours black before the page is decoded.
    ASSERT_EQ(trace.startupDac.size(), 1u);
    // A value-initialised Dac48 is 48 zeros, so this is one black load.
    EXPECT_EQ(trace.startupDac[0], Dac48{});
    // The field turned into maxColumn, the cell height read back, bright
    // backgrounds, the page in video memory.
    const uint32_t base = uint32_t(run.machine->loadSegment()) << 4;
    // The page is 160 wide and the screen 80, so the field must now hold 160 - 80.
    EXPECT_EQ(run.machine->readWord(base + mapSymbol(PV_VIEWER_MAP, "pageWidth")), 80);
    EXPECT_EQ(run.machine->readByte(base + mapSymbol(PV_VIEWER_MAP, "cellHeight")), 16);
    const sim::FrameState& shown = run.machine->frames().at(trace.passes[0].frame);
    EXPECT_FALSE(shown.blink);
    EXPECT_FALSE(shown.nineDot);
    // The line and frame rates of mode 03h: 800 dots at 25.175 MHz, 449
    // lines; 114 145 clocks of the 8 MHz processor a frame.
    EXPECT_EQ(shown.timing.dotHz, sim::DOT_CLOCK_25_HZ);
    EXPECT_NEAR(shown.timing.lineHz(), 31469, 1);
    EXPECT_NEAR(shown.timing.frameHz(), 70.09, 0.01);
    // 800 * 449 = 359200 dots at 25.175 MHz last as long as 114145 clocks at 8 MHz.
    EXPECT_EQ(shown.clocks, 114145u);
    EXPECT_EQ(shown.rowOffset, 80);
}

TEST(StartUp, ThePageIsInVideoMemoryCellForCell) {
    const pv::Page page = patternPage(160, 100, 11);
    const pv::Image image = buildViewer(page, pv::Settings{});
    ProgramRun run = runImage(image, frames(40));
    const uint8_t* cells = run.machine->vga().cellMemory();
    // Compares the page's own 160 * 100 * 2 = 32000 bytes; what lies behind them in video memory
    // is not looked at.
    EXPECT_TRUE(std::equal(page.cells.begin(), page.cells.end(), cells));
}

// Keeps the machine together with its parsed writes, so a test can check memory and vectors after
// looking at the passes.
struct EscapeRun {
    ProgramRun run;
    ViewerTrace trace;
};

EscapeRun escapeAtFrame(const pv::Image& image, uint64_t frame,
                        std::vector<sim::KeyEvent> extra = {}) {
    // Escape goes last, so extra keys are meant to lie in the same frame or earlier.
    extra.push_back(keyAtFrame(frame, SCAN_ESCAPE));
    // The fade-out needs 64 frames, one a step, so 200 more frames let the program exit before the
    // limit.
    EscapeRun e{runImage(image, frames(frame + 200, extra)), {}};
    e.trace = parseTrace(e.run.machine->portWrites());
    return e;
}

TEST(Exit, FadesOutRestoresAndSignsOff) {
    const pv::Image image = buildViewer(defaultPage(), pv::Settings{});
    // Compared at the end with the file on drive C, to show that a run does not write back into
    // its own program.
    const std::vector<uint8_t> fileBefore = image.exe;
    EscapeRun e = escapeAtFrame(image, 90);
    const sim::RunResult& r = e.run.result;
    ASSERT_EQ(r.reason, sim::StopReason::Exited) << r.message;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.console, "It's flummed !\r\n");
    EXPECT_TRUE(e.trace.problems.empty()) << e.trace.problems.front();
    // The pass that saw Escape is the last one.
    ASSERT_FALSE(e.trace.passes.empty());
    // A key scripted for frame 90 arrives as that frame starts, so the pass of the same frame
    // already sees it.
    EXPECT_EQ(e.trace.passes.back().frame, 90u);
    // 64 fade-out steps, factor 64 down to 1, each begun in a retrace.
    ASSERT_EQ(e.trace.fadeOut.size(), 64u);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(e.trace.fadeOut[i], scaledPalette(pv::kDefaultPalette, uint8_t(64 - i)))
            << "step " << i;
    }
    // Factor 64 leaves the palette as it is, one step brighter than the 63 at which the fade-in
    // ends.
    EXPECT_EQ(e.trace.fadeOut.front(), pv::kDefaultPalette);
    // Factor 1 is already black: even 63 * 1 / 64 rounds down to 0.
    EXPECT_EQ(e.trace.fadeOut.back(), Dac48{});
    // Then the window back at B800h, the keyboard vector as it was, text
    // mode, nothing left in the BIOS keyboard buffer, the file unchanged.
    ASSERT_GE(e.trace.gcWrites.size(), 2u);
    EXPECT_EQ(e.trace.gcWrites.back(), std::make_pair(uint8_t(0x06), uint8_t(0x0E)));
    EXPECT_EQ(e.run.machine->vector(9), e.run.machine->originalVector(9));
    // The handler must take its keys without passing them on, or the command line would receive
    // them after the exit.
    EXPECT_TRUE(e.run.machine->biosKeyboardBuffer().keys.empty());
    EXPECT_EQ(readBytes(e.run.file), fileBefore);
    const std::vector<sim::PortWrite>& writes = e.run.machine->portWrites();
    // Both end up holding the last match. If the window were never set back, gcExit would stay 0
    // and the comparison below would fail.
    size_t lastDac = 0, gcExit = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].port == 0x3C9) lastDac = i;
        if (writes[i].port == 0x3CF && writes[i].value == 0x0E) gcExit = i;
    }
    EXPECT_LT(lastDac, gcExit);
    // The fade-out waits for a retrace before each step, with interrupts
    // off only for the wait. A step outlasts the 2 lines of the pulse, so the
    // next one waits for the next frame: one step a frame, 64 frames, as on
    // a VGA.
    const std::vector<sim::FrameState>& shown = e.run.machine->frames();
    std::vector<uint64_t> stepFrames;
    for (size_t i = 0; i < e.trace.fadeOutClocks.size(); ++i) {
        const uint64_t at = e.trace.fadeOutClocks[i];
        // Finds the first frame that starts after this clock; the one before it contains the step.
        // Landing on begin() would mean a step before the first frame.
        auto frame = std::upper_bound(
            shown.begin(), shown.end(), at,
            [](uint64_t clock, const sim::FrameState& f) { return clock < f.startClock; });
        ASSERT_NE(frame, shown.begin()) << i;
        --frame;
        // Makes sure that the step lies inside the frame found and not after the last recorded
        // one.
        ASSERT_LT(at, frame->startClock + frame->clocks) << i;
        // Only the first DAC value of a step is tested, so this says when the step begins, not
        // that it ends within the pulse.
        EXPECT_GE(at, frame->retraceClock) << i;
        stepFrames.push_back(frame->frame);
    }
    ASSERT_EQ(stepFrames.size(), 64u);
    for (size_t i = 1; i < stepFrames.size(); ++i)
        EXPECT_EQ(stepFrames[i], stepFrames[i - 1] + 1) << "step " << i;
}

TEST(Exit, EscapeBeforeTheFrameLoopGivesExactlyOnePass) {
    const pv::Image image = buildViewer(defaultPage(), pv::Settings{});
    ProgramRun run =
        runImage(image, frames(300, {keyAtInstruction(startupInstant(image), SCAN_ESCAPE)}));
    ASSERT_EQ(run.result.reason, sim::StopReason::Exited);
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    // The loop tests for Escape after a pass and not before it, so one pass always runs.
    EXPECT_EQ(trace.passes.size(), 1u);
    ASSERT_EQ(trace.fadeOut.size(), 64u);
    // The single pass loaded factor 0, black, yet the fade-out starts at full brightness: it does
    // not carry on from the fade-in.
    EXPECT_EQ(trace.fadeOut.front(), pv::kDefaultPalette);
    EXPECT_EQ(run.result.console, "It's flummed !\r\n");
}

TEST(Exit, EscapeDuringTheFadeIn) {
    const pv::Image image = buildViewer(defaultPage(), pv::Settings{});
    // Frame 20 lies within the 64 passes of the fade-in, so the last pass still loads a palette of
    // its own, and parseTrace must not mix it up with the fade-out's first step.
    EscapeRun e = escapeAtFrame(image, 20);
    ASSERT_EQ(e.run.result.reason, sim::StopReason::Exited);
    ASSERT_FALSE(e.trace.passes.empty());
    const PassRecord& last = e.trace.passes.back();
    ASSERT_TRUE(last.palette.has_value());
    // The loop ends after the pass that saw Escape; the fade-out then starts
    // from the full palette.
    EXPECT_EQ(*last.palette,
              scaledPalette(pv::kDefaultPalette, uint8_t(e.trace.passes.size() - 1)));
    ASSERT_EQ(e.trace.fadeOut.size(), 64u);
    EXPECT_EQ(e.trace.fadeOut.front(), pv::kDefaultPalette);
}

// Why the builder refuses a fadeCounter of 0: an image patched to hold one.
TEST(Exit, AStoredFadeCounterOfZeroKeepsTheScreenBlack) {
    pv::Image image = buildViewer(defaultPage(), pv::Settings{});
    // A map address counts from the start of the load image, which follows the header in the EXE
    // file, so the two are added.
    image.exe[image.info.headerLength + mapSymbol(PV_VIEWER_MAP, "fadeCounter")] = 0;
    EscapeRun e = escapeAtFrame(image, 40);
    // The pass finds the counter at 0 and loads nothing, so the colours stay at the black of
    // start-up.
    for (const PassRecord& p : e.trace.passes) EXPECT_FALSE(p.palette.has_value());
    ASSERT_EQ(e.trace.fadeOut.size(), 64u);
    // The fade-out does not use the stored counter and runs in full.
    EXPECT_EQ(e.trace.fadeOut.front(), pv::kDefaultPalette);
}

// ---------------------------------------------------------------------------
// The music player module
// ---------------------------------------------------------------------------

struct MusicCall {
    // Eight words, 16 bytes, in the order in which the module's log holds them.
    uint16_t ax, bx, si, es, ds, ss, sp, flags;
};

// Reads the log that the test module keeps in its own memory, after the program has ended. The
// module lies 3Ch paragraphs past the load segment, and its map gives the offsets of the count and
// the log within it.
std::vector<MusicCall> musicCalls(const ProgramRun& run) {
    const uint32_t module = (uint32_t(run.machine->loadSegment()) + 0x3C) << 4;
    const uint16_t count =
        run.machine->readWord(module + mapSymbol(PV_MUSIC_MODULE_MAP, "callCount"));
    const uint32_t log = module + mapSymbol(PV_MUSIC_MODULE_MAP, "log");
    std::vector<MusicCall> calls;
    for (uint16_t i = 0; i < count; ++i) {
        // One record is 16 bytes, so call 2 starts at log + 32.
        const uint32_t r = log + 16u * i;
        auto w = [&](int at) { return run.machine->readWord(r + uint32_t(at)); };
        calls.push_back({w(0), w(2), w(4), w(6), w(8), w(10), w(12), w(14)});
    }
    return calls;
}

pv::Image musicImage(const char* module, pv::Settings settings = {}) {
    pv::BuildInput input;
    input.page = defaultPage();
    // The option is set in the local copy, so a caller's settings need not ask for music.
    settings.setBits(pv::Field::options, pv::OPT_MUSIC);
    input.settings = settings;
    input.musicModule = readBytes(module);
    input.tune = {1, 2, 3, 4, 5};
    return pv::buildImage(input);
}

TEST(Music, CallsFourZeroThreeTwoInOrder) {
    const pv::Image image = musicImage(PV_MUSIC_MODULE);
    EscapeRun e = escapeAtFrame(image, 30);
    ASSERT_EQ(e.run.result.reason, sim::StopReason::Exited) << e.run.result.message;
    EXPECT_EQ(e.run.result.console, "It's flummed !\r\n");
    EXPECT_EQ(e.trace.fadeOut.size(), 64u);
    const std::vector<MusicCall> calls = musicCalls(e.run);
    // Stops here if the count differs, because the entries are indexed directly below.
    ASSERT_EQ(calls.size(), 4u);
    // The function number is in AH, so AX is shifted down by 8.
    EXPECT_EQ(calls[0].ax >> 8, 4);
    EXPECT_EQ(calls[0].bx, 0);
    EXPECT_EQ(calls[1].ax, 0x0000);  // function 0, AL = 0
    EXPECT_EQ(calls[1].bx, 0);
    EXPECT_EQ(calls[1].si, 0);
    const uint16_t load = e.run.machine->loadSegment();
    // musicSegment is relative to the load segment, so the segment that the module receives is the
    // sum of the two.
    EXPECT_EQ(calls[1].es, load + image.info.musicSegment);
    EXPECT_EQ(calls[2].ax >> 8, 3);
    EXPECT_EQ(calls[3].ax >> 8, 2);
    for (const MusicCall& c : calls) {
        // The module may rely on DS and SS being the viewer's load segment in each of the four
        // calls.
        EXPECT_EQ(c.ds, load);
        EXPECT_EQ(c.ss, load);
        // 0400h is the direction flag; clear means that string instructions in the module count
        // upwards.
        EXPECT_EQ(c.flags & 0x0400, 0);  // direction up
    }
    // The same stack depth at start-up and at exit.
    EXPECT_EQ(calls[0].sp, calls[1].sp);
    EXPECT_EQ(calls[2].sp, calls[3].sp);
    // Function 3 before the fade-out, 2 after it and before the memory window
    // goes back to B800h.
    const auto& writes = e.run.machine->portWrites();
    std::vector<size_t> marks, dacValues;
    size_t windowBack = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        // The test module writes the function number to port 80h on each call, which places the
        // calls among the VGA writes. parseTrace passes over that port.
        if (writes[i].port == 0x80) marks.push_back(i);
        if (writes[i].port == 0x3C9) dacValues.push_back(i);
        if (writes[i].port == 0x3CF && writes[i].value == 0x0E) windowBack = i;
    }
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(writes[marks[0]].value, 4);
    EXPECT_EQ(writes[marks[1]].value, 0);
    EXPECT_EQ(writes[marks[2]].value, 3);
    EXPECT_EQ(writes[marks[3]].value, 2);
    ASSERT_GE(dacValues.size(), 64u * 48);
    // The fade-out is the last 64 loads of 48 values, so its first value is found by counting back
    // from the end.
    const size_t fadeOutFirst = dacValues[dacValues.size() - 64 * 48];
    EXPECT_LT(marks[1], dacValues.front());  // started before the blackout
    EXPECT_LT(marks[2], fadeOutFirst);
    // Function 2 comes only after the last colour value, when the screen is already black.
    EXPECT_GT(marks[3], dacValues.back());
    EXPECT_LT(marks[3], windowBack);
    // The runState bit that the exit tests was set.
    const uint32_t base = uint32_t(load) << 4;
    // Read after the exit, when the program's memory is still in place.
    EXPECT_EQ(e.run.machine->readByte(base + mapSymbol(PV_VIEWER_MAP, "runState")) & 0x02, 0x02);
}

TEST(Music, AModuleThatRefusesIsNeverCalledAgain) {
    const pv::Image image = musicImage(PV_MUSIC_REFUSING);
    EscapeRun e = escapeAtFrame(image, 30);
    ASSERT_EQ(e.run.result.reason, sim::StopReason::Exited) << e.run.result.message;
    EXPECT_EQ(e.run.result.console, "It's flummed !\r\n");
    const std::vector<MusicCall> calls = musicCalls(e.run);
    // The log holds only the call of function 4, the one that the module refused: neither the
    // start nor the two exit calls may follow it.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax >> 8, 4);
    // The refusal affects the music only; the viewer runs and fades out as usual.
    EXPECT_EQ(e.trace.fadeOut.size(), 64u);
}

TEST(Music, WithoutTheOptionTheModuleIsNeverCalled) {
    pv::BuildInput input;
    input.page = defaultPage();
    // The module is in the image but the option bit is not set: the bit decides, not the module's
    // presence.
    input.musicModule = readBytes(PV_MUSIC_MODULE);
    input.tune = {9};
    const pv::Image image = pv::buildImage(input);
    EscapeRun e = escapeAtFrame(image, 10);
    ASSERT_EQ(e.run.result.reason, sim::StopReason::Exited);
    // The count is read from the module's own memory, so this also relies on the module having
    // been loaded.
    EXPECT_TRUE(musicCalls(e.run).empty());
}

// ---------------------------------------------------------------------------
// Fonts and wide pages
// ---------------------------------------------------------------------------

pv::Font testFont(int height) {
    pv::Font font;
    font.height = height;
    for (int c = 0; c < 256; ++c) {
        // Within one row, the 256 characters get 256 different bytes, as 7 is odd and the sum
        // wraps at 256. A glyph stored in the wrong place therefore shows up, and the height in
        // the sum keeps the three fonts apart.
        for (int r = 0; r < height; ++r) font.glyphs.push_back(uint8_t(c * 7 + r * 31 + height));
    }
    return font;
}

TEST(Fonts, ACustomFontSetsTheCellHeightAndTheScrollStep) {
    for (int height : {8, 14, 16}) {
        pv::BuildInput input;
        input.page = patternPage(80, 70, uint32_t(height));
        input.settings.setBits(pv::Field::options, pv::OPT_CUSTOM_FONT);
        // Moves down only, 5 lines a pass, so the row steps depend on the cell height under test.
        input.settings.set(pv::Field::speeds, {0, 0, 0, 5});
        input.font = testFont(height);
        const pv::Image image = pv::buildImage(input);
        // The screen has 400 scan lines. Height 14 gives 28 whole rows and a maxRow of 42; 8 gives
        // 50 and 20; 16 gives 25 and 45.
        const int rowsShown = 400 / height;
        EXPECT_EQ(image.info.maxRow, 70 - rowsShown) << height;
        sim::MachineConfig config = frames(40);
        // The snapshot has to be asked for before the run and for a frame below the limit of 40.
        config.captureFrames = {30};
        ProgramRun run = runImage(image, config);
        const ViewerTrace trace = parseTrace(run.machine->portWrites());
        ASSERT_GE(trace.passes.size(), 30u);
        const uint32_t base = uint32_t(run.machine->loadSegment()) << 4;
        EXPECT_EQ(run.machine->readByte(base + mapSymbol(PV_VIEWER_MAP, "cellHeight")), height);
        // The model is given the font's height, so it carries from one row to the next after 8, 14
        // or 16 lines.
        expectPassesFollowModel(trace, startState(input.settings, 80, image.info.maxRow, height),
                                uint8_t(input.settings.get(pv::Field::options)), 0, {},
                                input.settings.palette(), "font " + std::to_string(height));
        // The glyphs reached the font plane.
        const sim::Snapshot& snap = run.machine->snapshots().at(30);
        EXPECT_EQ(snap.cellHeight, height);
        for (int c : {0, 65, 200, 255}) {
            for (int r = 0; r < height; ++r) {
                // The font plane keeps 32 bytes per character, while the font file packs them at
                // its height: for height 14, character 65 starts at 2080 in the plane and at 910
                // in the file.
                ASSERT_EQ(snap.font[size_t(c) * 32 + size_t(r)],
                          input.font->glyphs[size_t(c * height + r)])
                    << "height " << height << " char " << c << " row " << r;
            }
        }
    }
}

TEST(WidePages, ScrollAcrossWithPixelPanningAndTheRowOffset) {
    struct Wide {
        int width, height;
    };
    // The second page is close to the largest possible: 510 * 64 cells take 65280 of 65536 bytes.
    for (const Wide& w : {Wide{160, 100}, Wide{510, 64}}) {
        pv::Settings settings;
        // Both axes move at different speeds, 11 dots to the right and 3 lines down, so an error
        // in one is not hidden by the other.
        settings.set(pv::Field::speeds, {0, 11, 0, 3});
        const pv::Image image = buildViewer(patternPage(w.width, w.height, 7), settings);
        ProgramRun run = runImage(image, frames(250));
        const ViewerTrace trace = parseTrace(run.machine->portWrites());
        ASSERT_GE(trace.passes.size(), 190u);
        // The offset register counts half the cells of a row: 510 gives 255, the largest value
        // that fits in its byte.
        EXPECT_EQ(trace.crtcWrites.at(1), std::make_pair(uint8_t(0x13), uint8_t(w.width / 2)));
        expectPassesFollowModel(trace, startState(settings, w.width, image.info.maxRow, 16),
                                uint8_t(settings.get(pv::Field::options)), 0, {},
                                settings.palette(), "width " + std::to_string(w.width));
        // Panning takes several values and the start address crosses rows.
        std::set<int> pans;
        bool crossed = false;
        for (const PassRecord& p : trace.passes) {
            pans.insert(p.writes.pixelPanning);
            // A remainder means that the view is off column 0, and a quotient above 0 that it is
            // below row 0: both have to hold in the same pass.
            if (p.writes.startAddress % w.width != 0 && p.writes.startAddress / w.width > 0) {
                crossed = true;
            }
        }
        // Steps of 11 dots in cells of 8 leave 3, 6, 1 and 4 dots over in the first four moves, so
        // four values come up early.
        EXPECT_GE(pans.size(), 4u) << w.width;
        EXPECT_TRUE(crossed) << w.width;
        const sim::FrameState& shown = run.machine->frames().at(trace.passes.back().frame);
        EXPECT_EQ(shown.rowOffset, w.width / 2);
    }
}

// ---------------------------------------------------------------------------
// The default build
// ---------------------------------------------------------------------------

TEST(DefaultImage, ScrollsByItselfFadesAndExitsLeavingTheFileAsItWas) {
    const std::vector<uint8_t> exe = readBytes(PV_DEFAULT_EXE);
    // The numbers that the test relies on are read from the file itself, so a changed default
    // build fails here first.
    const pv::ImageView view = pv::readImage(exe);
    ASSERT_EQ(view.maxRow, 13);
    ASSERT_EQ(view.pageWidth, 80);
    // The first run stops at frame 100, long before Escape is due at 260, so that the page can be
    // read from video memory while the viewer is still showing it.
    ProgramRun run = runProgram(exe, "PAGEVIEW.EXE", frames(100, {keyAtFrame(260, SCAN_ESCAPE)}));
    ASSERT_EQ(run.result.reason, sim::StopReason::FrameLimit) << run.result.message;
    // The page the viewer decoded is the one in the file.
    const uint8_t* cells = run.machine->vga().cellMemory();
    EXPECT_TRUE(
        std::equal(view.destination.begin(), view.destination.begin() + 80 * 38 * 2, cells));
    // Raises the frame limit and resumes the same machine, so the viewer goes on where it stopped
    // and then meets its Escape.
    run.machine->setLimits(600, 0);
    run.result = run.machine->run();
    ASSERT_EQ(run.result.reason, sim::StopReason::Exited) << run.result.message;
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.console, "It's flummed !\r\n");
    // Parsed only now, after the second run, because the passes of both runs must form one record
    // from the first frame on.
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    EXPECT_TRUE(trace.problems.empty()) << trace.problems.front();
    // Automatic until Escape: the pass that sees Escape computes in manual
    // mode, and it is the last.
    ASSERT_GE(trace.passes.size(), 211u);
    ViewState state = startState(pv::Settings{}, 80, 13, 16);
    // Leaves out the last pass, so the model can run without keys in automatic mode for the rest.
    // The check above makes sure that there is a last pass to leave out.
    std::vector<PassRecord> automatic(trace.passes.begin(), trace.passes.end() - 1);
    ViewerTrace head = trace;
    head.passes = automatic;
    expectPassesFollowModel(head, state, pv::Settings{}.get(pv::Field::options), 0, {},
                            pv::kDefaultPalette, "default image");
    // Looks at the whole trace again, so the pass left out of the model comparison is covered
    // here.
    for (const PassRecord& p : trace.passes) EXPECT_EQ(p.writes.pixelPanning, 0);
    EXPECT_EQ(trace.fadeOut.size(), 64u);
    // The program's copy on drive C must still match the build after start-up, scrolling and exit.
    EXPECT_EQ(readBytes(run.file), exe);
}

}  // namespace
}  // namespace pvtest
