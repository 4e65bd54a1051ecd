// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the VGA register model: the attribute flip-flop, retrace and
// display enable on the virtual clock, the timing the registers set, what
// each frame records, memory windows, the DAC and the
// register values of text mode 03h.
#include "sim/video/vga.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sim {
namespace {

// A clock as fast as mode 03h's dot clock: one clock a dot. A line is then
// 900 clocks, a frame 449 lines, and its retrace pulse its last 2 lines.
constexpr VideoTiming kTiming{DOT_CLOCK_28_HZ};
constexpr uint64_t LINE = 900, FRAME = 449 * LINE, RETRACE = FRAME - 2 * LINE;
// A frame starts where the pulse ends (line 414); line 0 comes 35 lines later.
constexpr uint64_t DISPLAY = 35 * LINE, DISPLAY_END = 80 * 9;

// A port script: W(port, value) writes, R(port) reads (result ignored).
struct PortOp {
    bool write;
    uint16_t port;
    uint8_t value;
};
PortOp W(uint16_t port, uint8_t value) {
    return {true, port, value};
}
PortOp R(uint16_t port) {
    return {false, port, 0};
}

void play(Vga& vga, const std::vector<PortOp>& ops, uint64_t now = 0) {
    for (const PortOp& op : ops) {
        if (op.write) {
            vga.out(op.port, op.value, now);
        } else {
            vga.in(op.port, now);
        }
    }
}

// --- attribute controller -------------------------------------------------

struct AttrCase {
    const char* name;
    std::vector<PortOp> ops;
    uint8_t index;        // register to look at afterwards
    uint8_t expected;     // its value
    bool displayEnabled;  // index bit 5 afterwards
    bool nextIsData;      // flip-flop afterwards
};

class AttrFlipFlop : public ::testing::TestWithParam<AttrCase> {};

TEST_P(AttrFlipFlop, WritesLandWhereTheFlipFlopSays) {
    const AttrCase& c = GetParam();
    Vga vga(kTiming);
    play(vga, c.ops);
    EXPECT_EQ(vga.attr(c.index), c.expected);
    EXPECT_EQ(vga.stateNow().displayEnabled, c.displayEnabled);
    EXPECT_EQ(vga.attrFlipFlopIsData(), c.nextIsData);
}

const uint16_t A = PORT_ATTR_WRITE, S = PORT_INPUT_STATUS_1;

INSTANTIATE_TEST_SUITE_P(
    Sequences, AttrFlipFlop,
    ::testing::Values(
        // The viewer's own sequence: reset, index with bit 5 clear, value, 20h.
        AttrCase{"IndexValueThenDisplayOn",
                 {R(S), W(A, 0x13), W(A, 0x05), W(A, 0x20)},
                 0x13,
                 0x05,
                 true,
                 true},
        AttrCase{"PaletteWrittenWhileUnlocked",
                 {R(S), W(A, 0x06), W(A, 0x2A), W(A, 0x20)},
                 0x06,
                 0x2A,
                 true,
                 true},
        // Reading 3DAh between writes makes the next write an index again.
        AttrCase{"ResetMidway",
                 {R(S), W(A, 0x13), R(S), W(A, 0x33), W(A, 0x03)},
                 0x13,
                 0x03,
                 true,
                 false},
        // Without the reset the second 33h is taken as the data (13h keeps its
        // 4 panning bits), and 03h becomes the next index.
        AttrCase{"NoResetSecondWriteIsData",
                 {R(S), W(A, 0x13), W(A, 0x33), W(A, 0x03)},
                 0x13,
                 0x03,
                 false,
                 true},
        AttrCase{"PaletteKeepsSixBits",
                 {R(S), W(A, 0x02), W(A, 0xFF), W(A, 0x20)},
                 0x02,
                 0x3F,
                 true,
                 true},
        // Palette registers do not change while bit 5 keeps the display on.
        AttrCase{
            "PaletteLockedWhileDisplayOn", {R(S), W(A, 0x25), W(A, 0x3F)}, 0x05, 0x05, true, false},
        // Non-palette registers can be written with bit 5 set.
        AttrCase{"PanningWritableWhileDisplayOn",
                 {R(S), W(A, 0x33), W(A, 0x02)},
                 0x13,
                 0x02,
                 true,
                 false},
        // Index with bit 5 clear blanks the display until 20h comes.
        AttrCase{"DisplayOffUntil20h", {R(S), W(A, 0x13), W(A, 0x01)}, 0x13, 0x01, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttrRead, IndexAndDataReadBack) {
    Vga vga(kTiming);
    play(vga, {R(S), W(A, 0x33), W(A, 0x04)});
    EXPECT_EQ(vga.in(PORT_ATTR_WRITE, 0), 0x33);  // the index, bit 5 included
    EXPECT_EQ(vga.in(PORT_ATTR_READ, 0), 0x04);
    // Reading does not move the flip-flop.
    EXPECT_FALSE(vga.attrFlipFlopIsData());
    play(vga, {W(A, 0x26)});
    EXPECT_EQ(vga.in(PORT_ATTR_READ, 0), 0x14);  // palette 6 of mode 03h
}

// --- retrace on the virtual clock ------------------------------------------

struct RetraceCase {
    uint64_t now;
    bool retrace, displayDisabled;
    uint64_t nextEdge;
    uint64_t frame;
};

class Retrace : public ::testing::TestWithParam<RetraceCase> {};

TEST_P(Retrace, BitsAndEdgesFollowTheClock) {
    const RetraceCase& c = GetParam();
    Vga vga(kTiming);
    EXPECT_EQ(vga.inRetrace(c.now), c.retrace);
    EXPECT_EQ(vga.nextStatusEdge(c.now), c.nextEdge);
    EXPECT_EQ(vga.frameAt(c.now), c.frame);
    const uint8_t status = vga.in(PORT_INPUT_STATUS_1, c.now);
    EXPECT_EQ((status & STATUS_VERTICAL_RETRACE) != 0, c.retrace);
    EXPECT_EQ((status & STATUS_DISPLAY_DISABLED) != 0, c.displayDisabled);
    // The edge really is where the status changes, and nothing changes before it.
    EXPECT_NE(vga.status(c.nextEdge), status);
    EXPECT_EQ(vga.status(c.nextEdge - 1), status);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, Retrace,
    ::testing::Values(RetraceCase{0, false, true, DISPLAY, 0},  // blanking after the pulse
                      RetraceCase{DISPLAY, false, false, DISPLAY + DISPLAY_END, 0},  // line 0 shows
                      RetraceCase{DISPLAY + DISPLAY_END, false, true, DISPLAY + LINE,
                                  0},  // its border
                      RetraceCase{DISPLAY + 399 * LINE + DISPLAY_END + 5, false, true, RETRACE, 0},
                      RetraceCase{RETRACE, true, true, FRAME, 0},
                      RetraceCase{FRAME - 1, true, true, FRAME, 0},
                      RetraceCase{FRAME, false, true, FRAME + DISPLAY, 1},
                      RetraceCase{123 * FRAME + RETRACE + 7, true, true, 124 * FRAME, 123}));

TEST(Retrace, EdgesOfOneBitAlone) {
    Vga vga(kTiming);
    // The pulse alone: from anywhere before it to its start, then to its end.
    EXPECT_EQ(vga.nextStatusEdge(0, STATUS_VERTICAL_RETRACE), RETRACE);
    EXPECT_EQ(vga.nextStatusEdge(DISPLAY + 7, STATUS_VERTICAL_RETRACE), RETRACE);
    EXPECT_EQ(vga.nextStatusEdge(RETRACE, STATUS_VERTICAL_RETRACE), FRAME);
    // Display enable alone: the display part of a line, then its end.
    EXPECT_EQ(vga.nextStatusEdge(0, STATUS_DISPLAY_DISABLED), DISPLAY);
    EXPECT_EQ(vga.nextStatusEdge(DISPLAY, STATUS_DISPLAY_DISABLED), DISPLAY + DISPLAY_END);
    // Past the last displayed line bit 0 stays set into the next frame: the
    // search ends at its start, where the timing may change.
    EXPECT_EQ(vga.nextStatusEdge(DISPLAY + 399 * LINE + DISPLAY_END, STATUS_DISPLAY_DISABLED),
              FRAME);
}

TEST(Retrace, TheClockMustRun) {
    EXPECT_THROW(Vga(VideoTiming{0}), std::invalid_argument);
    EXPECT_NO_THROW(Vga(VideoTiming{1}));
}

// --- the display's timing from the registers ---------------------------------

struct TimingCase {
    const char* name;
    uint8_t misc, clocking;  // miscellaneous output, sequencer 01h
    uint32_t dotHz;
    int dotsPerChar;
    double lineHz, frameHz;
};

class DisplayTimingFromRegisters : public ::testing::TestWithParam<TimingCase> {};

TEST_P(DisplayTimingFromRegisters, DotClockAndCellWidthGiveTheRates) {
    const TimingCase& c = GetParam();
    Vga vga(kTiming);
    vga.out(PORT_MISC_WRITE, c.misc, 0);
    vga.out(PORT_SEQ_INDEX, 0x01, 0);
    vga.out(PORT_SEQ_DATA, c.clocking, 0);
    const DisplayTiming t = vga.displayTiming();
    EXPECT_EQ(t.dotHz, c.dotHz);
    EXPECT_EQ(t.dotsPerChar, c.dotsPerChar);
    EXPECT_NEAR(t.lineHz(), c.lineHz, 5.0);
    EXPECT_NEAR(t.frameHz(), c.frameHz, 0.01);
    // Mode 03h's vertical timing, whatever the clock.
    EXPECT_EQ(t.lines, 449);
    EXPECT_EQ(t.displayLines, 400);
    EXPECT_EQ(t.blankStart, 406);
    EXPECT_EQ(t.blankEnd, 441);
    EXPECT_EQ(t.retraceStart, 412);
    EXPECT_EQ(t.retraceEnd, 414);
    EXPECT_EQ(t.charsPerLine, 100);
    EXPECT_EQ(t.displayChars, 80);
}

INSTANTIATE_TEST_SUITE_P(
    Mode3, DisplayTimingFromRegisters,
    ::testing::Values(TimingCase{"NineDots28MHz", 0x67, 0x00, DOT_CLOCK_28_HZ, 9, 31469, 70.09},
                      TimingCase{"EightDots28MHz", 0x67, 0x01, DOT_CLOCK_28_HZ, 8, 35403, 78.85},
                      TimingCase{"EightDots25MHz", 0x63, 0x01, DOT_CLOCK_25_HZ, 8, 31469, 70.09},
                      TimingCase{"NineDots25MHz", 0x63, 0x00, DOT_CLOCK_25_HZ, 9, 27972, 62.30},
                      TimingCase{"ExternalClockCountsAs28MHz", 0x6F, 0x01, DOT_CLOCK_28_HZ, 8,
                                 35403, 78.85}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayTimingFromRegisters, VerticalRegistersWithTheirOverflowBits) {
    Vga vga(kTiming);
    // 480 lines of 525 (the 640x480 mode's vertical timing): overflow 3Eh
    // brings bits 8 and 9 of the total, bit 8 of the display end, retrace and
    // blanking starts; 09h bit 5 would be bit 9 of the blanking start.
    const std::vector<std::pair<uint8_t, uint8_t>> crtc = {
        {0x11, 0x0C}, {0x06, 0x0B}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA},
        {0x11, 0x0C}, {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x04}};
    for (auto [index, value] : crtc) {
        vga.out(PORT_CRTC_INDEX, index, 0);
        vga.out(PORT_CRTC_DATA, value, 0);
    }
    const DisplayTiming t = vga.displayTiming();
    EXPECT_EQ(t.lines, 525);
    EXPECT_EQ(t.displayLines, 480);
    EXPECT_EQ(t.retraceStart, 490);
    EXPECT_EQ(t.retraceEnd, 492);
    EXPECT_EQ(t.blankStart, 487);
    EXPECT_EQ(t.blankEnd, 516);
}

TEST(DisplayTimingFromRegisters, ANewTimingTakesEffectWithTheNextFrame) {
    Vga vga(kTiming);
    vga.out(PORT_SEQ_INDEX, 0x01, 1000);
    vga.out(PORT_SEQ_DATA, 0x01, 1000);  // 8-dot cells, in the middle of frame 0
    EXPECT_EQ(vga.frameTiming().dotsPerChar, 9);
    EXPECT_EQ(vga.frameStart(1), FRAME);
    vga.advanceTo(FRAME);
    EXPECT_EQ(vga.frameTiming().dotsPerChar, 8);
    EXPECT_EQ(vga.frameStart(2), FRAME + 449 * 800);
    // The pulse is still the frame's last 2 lines, now of 800 dots.
    EXPECT_FALSE(vga.inRetrace(FRAME + 447 * 800 - 1));
    EXPECT_TRUE(vga.inRetrace(FRAME + 447 * 800));
    vga.advanceTo(FRAME + 449 * 800);
    ASSERT_EQ(vga.frames().size(), 2u);
    EXPECT_EQ(vga.frames()[0].clocks, FRAME);
    EXPECT_EQ(vga.frames()[1].clocks, 449u * 800);
    EXPECT_EQ(vga.frames()[1].startClock, FRAME);
}

TEST(DisplayTimingFromRegisters, FramesInProcessorClocksRoundUpToTheNextClock) {
    // At 8 MHz, 404 100 dots of 1/28.322 MHz last 114 144.4 clocks: the frame
    // ends with the clock at which the last dot is over.
    Vga vga(VideoTiming{8000000});
    EXPECT_EQ(vga.frameStart(1), 114145u);
    EXPECT_EQ(vga.frameStart(10), 1141450u);
    // The pulse: 2 lines of 254.2 clocks before the end.
    EXPECT_FALSE(vga.inRetrace(114145 - 509));
    EXPECT_TRUE(vga.inRetrace(114145 - 508));
}

TEST(Retrace, PollingLoopSeesEveryEdgeOnce) {
    // A guest polling 3DAh every 7 clocks sees one rising and one falling
    // edge per frame.
    Vga vga(kTiming);
    int rises = 0, falls = 0;
    bool last = false;
    for (uint64_t t = 0; t < 10 * FRAME; t += 7) {
        const bool now = vga.in(PORT_INPUT_STATUS_1, t) & STATUS_VERTICAL_RETRACE;
        rises += now && !last;
        falls += !now && last;
        last = now;
    }
    EXPECT_EQ(rises, 10);
    EXPECT_EQ(falls, 9);  // the tenth retrace ends with the loop
}

// --- frames -----------------------------------------------------------------

class Frames : public ::testing::Test {
  protected:
    Vga vga{kTiming};
    void crtcWrite(uint8_t index, uint8_t value, uint64_t now) {
        vga.out(PORT_CRTC_INDEX, index, now);
        vga.out(PORT_CRTC_DATA, value, now);
    }
    void attrWrite(uint8_t index, uint8_t value, uint64_t now) {
        vga.in(PORT_INPUT_STATUS_1, now);
        vga.out(PORT_ATTR_WRITE, index, now);
        vga.out(PORT_ATTR_WRITE, value, now);
        vga.out(PORT_ATTR_WRITE, ATTR_INDEX_PAS, now);
    }
};

TEST_F(Frames, StartAddressIsLatchedWhenTheRetraceStarts) {
    crtcWrite(0x0C, 0x12, 100);  // before the retrace of frame 0
    crtcWrite(0x0D, 0x34, RETRACE - 1);  // last clock before it
    crtcWrite(0x0C, 0x56, RETRACE);      // inside it: shows only in frame 1
    vga.advanceTo(2 * FRAME);
    ASSERT_EQ(vga.frames().size(), 2u);
    EXPECT_EQ(vga.frames()[0].frame, 0u);
    EXPECT_EQ(vga.frames()[0].startAddress, 0x1234);
    EXPECT_EQ(vga.frames()[1].frame, 1u);
    EXPECT_EQ(vga.frames()[1].startAddress, 0x5634);
}

TEST_F(Frames, PanningAndPaletteAreTakenWhenTheRetraceEnds) {
    crtcWrite(0x08, 3, RETRACE + 50);  // inside frame 0's retrace
    attrWrite(0x13, 5, FRAME - 1);     // its last clock
    vga.out(PORT_DAC_WRITE_INDEX, 2, FRAME - 1);
    vga.out(PORT_DAC_DATA, 11, FRAME - 1);
    vga.out(PORT_DAC_DATA, 12, FRAME - 1);
    vga.out(PORT_DAC_DATA, 13, FRAME - 1);
    crtcWrite(0x08, 7, FRAME);     // frame 1 has begun
    vga.advanceTo(2 * FRAME - 1);  // frame 1's retrace has not ended yet
    ASSERT_EQ(vga.frames().size(), 1u);
    const FrameState& f = vga.frames()[0];
    EXPECT_EQ(f.presetRowScan, 3);
    EXPECT_EQ(f.pixelPanning, 5);
    EXPECT_EQ(f.dac[2 * 3 + 0], 11);
    EXPECT_EQ(f.dac[2 * 3 + 2], 13);
    EXPECT_TRUE(f.displayEnabled);
    vga.advanceTo(2 * FRAME);
    ASSERT_EQ(vga.frames().size(), 2u);
    EXPECT_EQ(vga.frames()[1].presetRowScan, 7);
}

TEST_F(Frames, AFrameClosesEvenWithoutAdvanceWhenAPortIsTouched) {
    crtcWrite(0x08, 4, 500);
    crtcWrite(0x08, 9, 3 * FRAME + 500);  // closes frames 0, 1 and 2 before it lands
    ASSERT_EQ(vga.frames().size(), 3u);
    for (const FrameState& f : vga.frames()) EXPECT_EQ(f.presetRowScan, 4);
}

TEST_F(Frames, SnapshotsOnlyOfTheFramesAskedFor) {
    vga.captureFrames({1, 3});
    vga.cellMemory()[0] = 'A';
    vga.advanceTo(FRAME + 500);  // frame 0 closed, not captured
    vga.cellMemory()[0] = 'B';
    crtcWrite(0x13, 50, FRAME + 500);
    vga.advanceTo(2 * FRAME);  // frame 1 captured
    vga.cellMemory()[0] = 'C';
    vga.advanceTo(5 * FRAME);
    ASSERT_EQ(vga.snapshots().size(), 2u);
    const Snapshot& s1 = vga.snapshots().at(1);
    EXPECT_EQ(s1.cells.size(), CELL_MEMORY_BYTES);
    EXPECT_EQ(s1.cells[0], 'B');
    EXPECT_EQ(s1.state.frame, 1u);
    EXPECT_EQ(s1.state.rowOffset, 50);
    EXPECT_EQ(s1.cellHeight, 16);
    EXPECT_EQ(s1.font.size(), FONT_BYTES);
    EXPECT_EQ(vga.snapshots().at(3).cells[0], 'C');
}

// --- memory windows ---------------------------------------------------------

struct WindowCase {
    uint8_t gc6;
    MemoryWindow window;
    uint32_t base, size;
};

class Windows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Windows, GraphicsRegister6SelectsTheWindow) {
    const WindowCase& c = GetParam();
    Vga vga(kTiming);
    vga.out(PORT_GC_INDEX, 0x06, 0);
    vga.out(PORT_GC_DATA, c.gc6, 0);
    EXPECT_EQ(vga.window(), c.window);
    EXPECT_EQ(windowBase(vga.window()), c.base);
    EXPECT_EQ(windowSize(vga.window()), c.size);
    EXPECT_EQ(vga.in(PORT_GC_DATA, 0), c.gc6);
}

INSTANTIATE_TEST_SUITE_P(
    Gc6, Windows,
    ::testing::Values(WindowCase{0x06, MemoryWindow::A000_64K, 0xA0000, 0x10000},
                      WindowCase{0x0E, MemoryWindow::B800_32K, 0xB8000, 0x8000},
                      WindowCase{0x02, MemoryWindow::A000_128K, 0xA0000, 0x20000},
                      WindowCase{0x0A, MemoryWindow::B000_32K, 0xB0000, 0x8000},
                      WindowCase{0x07, MemoryWindow::A000_64K, 0xA0000, 0x10000}));

TEST(Windows, GenerationCountsChangesOnly) {
    Vga vga(kTiming);
    EXPECT_EQ(vga.window(), MemoryWindow::B800_32K);  // as mode 03h leaves it
    const uint64_t g0 = vga.windowGeneration();
    vga.out(PORT_GC_INDEX, 0x06, 0);
    vga.out(PORT_GC_DATA, 0x0F, 0);  // other bits: same window
    EXPECT_EQ(vga.windowGeneration(), g0);
    vga.out(PORT_GC_DATA, 0x06, 0);
    EXPECT_EQ(vga.windowGeneration(), g0 + 1);
    vga.out(PORT_GC_DATA, 0x06, 0);
    EXPECT_EQ(vga.windowGeneration(), g0 + 1);
    vga.out(PORT_GC_INDEX, 0x05, 0);  // another register with a matching value
    vga.out(PORT_GC_DATA, 0x0E, 0);
    EXPECT_EQ(vga.windowGeneration(), g0 + 1);
    vga.setTextMode3();  // back to B800h
    EXPECT_EQ(vga.windowGeneration(), g0 + 2);
}

// --- DAC --------------------------------------------------------------------

TEST(Dac, WriteIndexAdvancesAfterBlue) {
    Vga vga(kTiming);
    vga.out(PORT_DAC_WRITE_INDEX, 5, 0);
    const uint8_t values[] = {1, 2, 3, 4, 5, 0xFF, 7};
    for (uint8_t v : values) vga.out(PORT_DAC_DATA, v, 0);
    EXPECT_EQ(vga.dacEntry(5, 0), 1);
    EXPECT_EQ(vga.dacEntry(5, 2), 3);
    EXPECT_EQ(vga.dacEntry(6, 0), 4);
    EXPECT_EQ(vga.dacEntry(6, 2), 0x3F);  // 6 bits kept
    EXPECT_EQ(vga.dacEntry(7, 0), 7);
    EXPECT_EQ(vga.dacEntry(7, 1), 0x2A);  // untouched: colour 7 of the default DAC
    EXPECT_EQ(vga.in(PORT_DAC_WRITE_INDEX, 0), 7);
}

TEST(Dac, NewWriteIndexRestartsAtRed) {
    Vga vga(kTiming);
    vga.out(PORT_DAC_WRITE_INDEX, 1, 0);
    vga.out(PORT_DAC_DATA, 9, 0);
    vga.out(PORT_DAC_WRITE_INDEX, 3, 0);
    vga.out(PORT_DAC_DATA, 10, 0);
    EXPECT_EQ(vga.dacEntry(1, 0), 9);
    EXPECT_EQ(vga.dacEntry(3, 0), 10);
    EXPECT_EQ(vga.dacEntry(3, 1), 0x2A);  // cyan keeps its green and blue
    EXPECT_EQ(vga.dacEntry(1, 1), 0x00);
    EXPECT_EQ(vga.dacEntry(1, 2), 0x2A);
}

TEST(Dac, ReadIndexAdvancesAndStateShowsDirection) {
    Vga vga(kTiming);
    vga.out(PORT_DAC_READ_INDEX, 62, 0);
    EXPECT_EQ(vga.in(PORT_DAC_READ_INDEX, 0), 0x03);
    std::vector<uint8_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(vga.in(PORT_DAC_DATA, 0));
    // 62 = bright yellow (3Eh: 63, 63, 21), 63 = white.
    EXPECT_EQ(got, (std::vector<uint8_t>{63, 63, 21, 63, 63, 63}));
    vga.out(PORT_DAC_WRITE_INDEX, 0, 0);
    EXPECT_EQ(vga.in(PORT_DAC_READ_INDEX, 0), 0x00);
}

TEST(Dac, WriteIndexWrapsAfter255) {
    Vga vga(kTiming);
    vga.out(PORT_DAC_WRITE_INDEX, 255, 0);
    for (uint8_t v : {1, 2, 3, 4}) vga.out(PORT_DAC_DATA, v, 0);
    EXPECT_EQ(vga.dacEntry(255, 2), 3);
    EXPECT_EQ(vga.dacEntry(0, 0), 4);
}

// --- mode 03h -----------------------------------------------------------------

TEST(Mode3, StandardRegisterValuesReadBackThroughThePorts) {
    Vga vga(kTiming);
    // Scramble everything the BIOS programs, then set the mode again.
    for (int i = 0; i < CRTC_REGISTERS; ++i) vga.setCrtc(static_cast<uint8_t>(i), 0xAA);
    for (int i = 0; i < ATTR_REGISTERS; ++i) vga.setAttr(static_cast<uint8_t>(i), 0x15);
    vga.out(PORT_SEQ_INDEX, 1, 0);
    vga.out(PORT_SEQ_DATA, 0x21, 0);
    vga.out(PORT_GC_INDEX, 6, 0);
    vga.out(PORT_GC_DATA, 0x06, 0);
    vga.cellMemory()[100] = 0x41;
    vga.setTextMode3();

    const uint8_t crtc[CRTC_REGISTERS] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                          0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                          0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
    const uint8_t seq[SEQ_REGISTERS] = {0x03, 0x00, 0x03, 0x00, 0x02};
    const uint8_t gc[GC_REGISTERS] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
    const uint8_t attr[ATTR_REGISTERS] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14,
                                          0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
                                          0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
    for (int i = 0; i < CRTC_REGISTERS; ++i) {
        vga.out(PORT_CRTC_INDEX, static_cast<uint8_t>(i), 0);
        EXPECT_EQ(vga.in(PORT_CRTC_DATA, 0), crtc[i]) << "CRTC " << i;
    }
    for (int i = 0; i < SEQ_REGISTERS; ++i) {
        vga.out(PORT_SEQ_INDEX, static_cast<uint8_t>(i), 0);
        EXPECT_EQ(vga.in(PORT_SEQ_DATA, 0), seq[i]) << "sequencer " << i;
    }
    for (int i = 0; i < GC_REGISTERS; ++i) {
        vga.out(PORT_GC_INDEX, static_cast<uint8_t>(i), 0);
        EXPECT_EQ(vga.in(PORT_GC_DATA, 0), gc[i]) << "graphics " << i;
    }
    for (int i = 0; i < ATTR_REGISTERS; ++i) {
        vga.in(PORT_INPUT_STATUS_1, 0);
        vga.out(PORT_ATTR_WRITE, static_cast<uint8_t>(i | ATTR_INDEX_PAS), 0);
        EXPECT_EQ(vga.in(PORT_ATTR_READ, 0), attr[i]) << "attribute " << i;
    }
    EXPECT_EQ(vga.in(PORT_MISC_READ, 0), 0x67);
    EXPECT_EQ(vga.window(), MemoryWindow::B800_32K);
    EXPECT_EQ(vga.cellMemory()[100], 0x20);
    EXPECT_EQ(vga.cellMemory()[101], 0x07);
    EXPECT_EQ(vga.cellMemory()[CELL_MEMORY_BYTES - 1], 0x07);
    const FrameState s = vga.stateNow();
    EXPECT_TRUE(s.blink);
    EXPECT_TRUE(s.nineDot);
    EXPECT_TRUE(s.displayEnabled);
    EXPECT_EQ(s.verticalDisplayEnd, 399);
    EXPECT_EQ((s.maxScanLine & 0x1F) + 1, 16);
}

struct DacColour {
    int entry;
    uint8_t r, g, b;
};

TEST(Mode3, DefaultDacIsTheEgaPalette) {
    Vga vga(kTiming);
    const DacColour colours[] = {{0, 0, 0, 0},       {1, 0, 0, 42},      {6, 42, 42, 0},
                                 {7, 42, 42, 42},    {0x14, 42, 21, 0},  {0x38, 21, 21, 21},
                                 {0x3C, 63, 21, 21}, {0x3F, 63, 63, 63}, {0x20, 21, 0, 0},
                                 {64, 0, 0, 0}};
    for (const DacColour& c : colours) {
        EXPECT_EQ(vga.dacEntry(c.entry, 0), c.r) << c.entry;
        EXPECT_EQ(vga.dacEntry(c.entry, 1), c.g) << c.entry;
        EXPECT_EQ(vga.dacEntry(c.entry, 2), c.b) << c.entry;
    }
}

TEST(Crtc, RegistersZeroToSevenAreWriteProtectedByRegister11Bit7) {
    Vga vga(kTiming);
    vga.out(PORT_CRTC_INDEX, 0x00, 0);
    vga.out(PORT_CRTC_DATA, 0x11, 0);
    EXPECT_EQ(vga.crtc(0x00), 0x5F);
    vga.out(PORT_CRTC_INDEX, 0x07, 0);
    vga.out(PORT_CRTC_DATA, 0x00, 0);
    EXPECT_EQ(vga.crtc(0x07), 0x0F);    // only the line compare bit (4) follows
    vga.out(PORT_CRTC_INDEX, 0x08, 0);  // 08h is outside the protected range
    vga.out(PORT_CRTC_DATA, 0x05, 0);
    EXPECT_EQ(vga.crtc(0x08), 0x05);
    vga.out(PORT_CRTC_INDEX, 0x11, 0);
    vga.out(PORT_CRTC_DATA, 0x0E, 0);  // protection off
    vga.out(PORT_CRTC_INDEX, 0x00, 0);
    vga.out(PORT_CRTC_DATA, 0x11, 0);
    EXPECT_EQ(vga.crtc(0x00), 0x11);
}

TEST(Ports, IndexRegistersReadBackAndUnknownPortsFloat) {
    Vga vga(kTiming);
    vga.out(PORT_CRTC_INDEX, 0x13, 0);
    vga.out(PORT_SEQ_INDEX, 0x01, 0);
    vga.out(PORT_GC_INDEX, 0x06, 0);
    EXPECT_EQ(vga.in(PORT_CRTC_INDEX, 0), 0x13);
    EXPECT_EQ(vga.in(PORT_SEQ_INDEX, 0), 0x01);
    EXPECT_EQ(vga.in(PORT_GC_INDEX, 0), 0x06);
    EXPECT_EQ(vga.in(PORT_CRTC_DATA, 0), 0x28);
    vga.out(PORT_CRTC_INDEX, 0x40, 0);  // past the register file
    vga.out(PORT_CRTC_DATA, 0x12, 0);
    EXPECT_EQ(vga.in(PORT_CRTC_DATA, 0), 0xFF);
    EXPECT_EQ(vga.in(0x3B8, 0), 0xFF);
}

TEST(Font, LoadFontFillsSlotsAndSetsCellHeight) {
    Vga vga(kTiming);
    std::vector<uint8_t> glyphs(2 * 8);
    for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = static_cast<uint8_t>(0xA0 + i);
    vga.loadFont(glyphs.data(), 8, 2, 0x41);
    EXPECT_EQ(vga.font()[0x41 * 32 + 0], 0xA0);
    EXPECT_EQ(vga.font()[0x41 * 32 + 7], 0xA7);
    EXPECT_EQ(vga.font()[0x42 * 32 + 0], 0xA8);
    EXPECT_EQ(vga.crtc(0x09), 0x47);  // bits 5-7 kept from 4Fh
    // Glyphs past character 255 are dropped.
    vga.loadFont(glyphs.data(), 8, 2, 255);
    EXPECT_EQ(vga.font()[255 * 32], 0xA0);
    EXPECT_EQ(vga.font()[0], 0x00);  // ROM glyph 0 is blank and stays
}

}  // namespace
}  // namespace sim
