// Tests of the VGA register model: the attribute flip-flop, retrace on the
// virtual clock, what each frame records, memory windows, the DAC and the
// register values of text mode 03h.
#include "vga.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sim {
namespace {

constexpr VideoTiming kTiming{1000, 100};  // retrace = instructions 900-999 of each frame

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
    bool retrace;
    uint64_t nextEdge;
    uint64_t frame;
};

class Retrace : public ::testing::TestWithParam<RetraceCase> {};

TEST_P(Retrace, BitAndEdgesFollowTheClock) {
    const RetraceCase& c = GetParam();
    Vga vga(kTiming);
    EXPECT_EQ(vga.inRetrace(c.now), c.retrace);
    EXPECT_EQ(vga.nextRetraceEdge(c.now), c.nextEdge);
    EXPECT_EQ(vga.frameAt(c.now), c.frame);
    const uint8_t status = vga.in(PORT_INPUT_STATUS_1, c.now);
    EXPECT_EQ((status & STATUS_VERTICAL_RETRACE) != 0, c.retrace);
    EXPECT_EQ((status & STATUS_DISPLAY_DISABLED) != 0, c.retrace);
    // The edge really is where the bit changes, and nothing changes before it.
    EXPECT_NE(vga.inRetrace(c.nextEdge), c.retrace);
    EXPECT_EQ(vga.inRetrace(c.nextEdge - 1), c.retrace);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, Retrace,
    ::testing::Values(RetraceCase{0, false, 900, 0}, RetraceCase{899, false, 900, 0},
                      RetraceCase{900, true, 1000, 0}, RetraceCase{999, true, 1000, 0},
                      RetraceCase{1000, false, 1900, 1}, RetraceCase{123456, false, 123900, 123},
                      RetraceCase{123950, true, 124000, 123}));

TEST(Retrace, TimingMustLeaveBothPhases) {
    EXPECT_THROW(Vga(VideoTiming{1000, 0}), std::invalid_argument);
    EXPECT_THROW(Vga(VideoTiming{1000, 1000}), std::invalid_argument);
    EXPECT_NO_THROW(Vga(VideoTiming{1000, 999}));
}

TEST(Retrace, PollingLoopSeesEveryEdgeOnce) {
    // A guest polling 3DAh every 7 instructions sees one rising and one falling
    // edge per frame.
    Vga vga(kTiming);
    int rises = 0, falls = 0;
    bool last = false;
    for (uint64_t t = 0; t < 10 * kTiming.instructionsPerFrame; t += 7) {
        const bool now = vga.in(PORT_INPUT_STATUS_1, t) & STATUS_VERTICAL_RETRACE;
        rises += now && !last;
        falls += !now && last;
        last = now;
    }
    EXPECT_EQ(rises, 10);
    EXPECT_EQ(falls, 9);  // the tenth retrace ends at 10000, past the loop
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
    crtcWrite(0x0D, 0x34, 899);  // last instruction before it
    crtcWrite(0x0C, 0x56, 900);  // inside it: shows only in frame 1
    vga.advanceTo(2000);
    ASSERT_EQ(vga.frames().size(), 2u);
    EXPECT_EQ(vga.frames()[0].frame, 0u);
    EXPECT_EQ(vga.frames()[0].startAddress, 0x1234);
    EXPECT_EQ(vga.frames()[1].frame, 1u);
    EXPECT_EQ(vga.frames()[1].startAddress, 0x5634);
}

TEST_F(Frames, PanningAndPaletteAreTakenWhenTheRetraceEnds) {
    crtcWrite(0x08, 3, 950);  // inside frame 0's retrace
    attrWrite(0x13, 5, 999);  // its last instruction
    vga.out(PORT_DAC_WRITE_INDEX, 2, 999);
    vga.out(PORT_DAC_DATA, 11, 999);
    vga.out(PORT_DAC_DATA, 12, 999);
    vga.out(PORT_DAC_DATA, 13, 999);
    crtcWrite(0x08, 7, 1000);  // frame 1 has begun
    vga.advanceTo(1999);       // frame 1's retrace has not ended yet
    ASSERT_EQ(vga.frames().size(), 1u);
    const FrameState& f = vga.frames()[0];
    EXPECT_EQ(f.presetRowScan, 3);
    EXPECT_EQ(f.pixelPanning, 5);
    EXPECT_EQ(f.dac[2 * 3 + 0], 11);
    EXPECT_EQ(f.dac[2 * 3 + 2], 13);
    EXPECT_TRUE(f.displayEnabled);
    vga.advanceTo(2000);
    ASSERT_EQ(vga.frames().size(), 2u);
    EXPECT_EQ(vga.frames()[1].presetRowScan, 7);
}

TEST_F(Frames, AFrameClosesEvenWithoutAdvanceWhenAPortIsTouched) {
    crtcWrite(0x08, 4, 500);
    crtcWrite(0x08, 9, 3500);  // closes frames 0, 1 and 2 before it lands
    ASSERT_EQ(vga.frames().size(), 3u);
    for (const FrameState& f : vga.frames()) EXPECT_EQ(f.presetRowScan, 4);
}

TEST_F(Frames, SnapshotsOnlyOfTheFramesAskedFor) {
    vga.captureFrames({1, 3});
    vga.cellMemory()[0] = 'A';
    vga.advanceTo(1500);  // frame 0 closed, not captured
    vga.cellMemory()[0] = 'B';
    crtcWrite(0x13, 50, 1500);
    vga.advanceTo(2000);  // frame 1 captured
    vga.cellMemory()[0] = 'C';
    vga.advanceTo(5000);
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
