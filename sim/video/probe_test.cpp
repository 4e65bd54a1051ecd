// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the VGA probe programs in the headless PC and checks what they print
// and, for the known screen, what the display shows: the same observations
// that the probes make on other PCs.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/video/render.h"

namespace sim {
namespace {

constexpr uint64_t kFrameLimit = 2000;  // every probe ends long before this

std::string probePath(const std::string& name) {
    return std::string(SIMVIDEO_PROBE_DIR "/") + name;
}

struct ProbeRun {
    RunResult result;
    std::map<uint64_t, Snapshot> snapshots;
};

ProbeRun runProbe(const std::string& name, const std::string& tail = "", bool skipPolling = true,
                  std::vector<uint64_t> capture = {}) {
    MachineConfig config;
    config.program = probePath(name);
    config.commandTail = tail;
    config.maxFrames = kFrameLimit;
    config.skipRetracePolling = skipPolling;
    config.captureFrames = std::move(capture);
    Machine machine(config);
    ProbeRun run{machine.run(), machine.snapshots()};
    EXPECT_EQ(run.result.reason, StopReason::Exited)
        << stopReasonName(run.result.reason) << ": " << run.result.message;
    EXPECT_EQ(run.result.exitCode, 0);
    return run;
}

std::string lines(const std::vector<std::string>& text) {
    std::string out;
    for (const std::string& line : text) out += line + "\r\n";
    return out;
}

struct ProbeCase {
    const char* program;
    std::vector<std::string> expected;
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, PrintsWhatAVgaShows) {
    EXPECT_EQ(runProbe(GetParam().program).result.console, lines(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Vga, Probe,
    ::testing::Values(
        ProbeCase{
            "VGAATTR.COM",
            {"attribute flip-flop probe", "3C0h after index 33h: 33", "index, value, 20h: 13h = 05",
             "33h written as data: 13h = 03", "second pair without reset: 13h = 06",
             "reset between index and data: 13h = 02", "palette 5 written with bit 5 set: 05",
             "palette 5 written with bit 5 clear: 3F"}},
        ProbeCase{"VGAWIN.COM",
                  {"memory window probe", "GC 06h = 06", "A000:0000 = 1E41", "A000:7FFE = 4F5A",
                   "A000:8000 = 2A51", "A000:FFFE = 7157", "GC 06h = 0E", "B800:0000 = 1E41",
                   "B800:7FFE = 4F5A", "A000:0002 after a write at B800:0002 = 1F42",
                   "A000:8000 still = 2A51"}},
        ProbeCase{"VGABIOS.COM",
                  {"video bios probe", "1A00h: AL = 1A BL = 08",
                   "1130h after mode 03h: ES:BP = C000:1700 CX = 0010 DL = 18",
                   "1110h BH=08h: CRTC 09h = 47", "1130h: ES:BP = C000:1700 CX = 0008 DL = 31",
                   "1110h BH=0Eh: CRTC 09h = 4D", "1130h: ES:BP = C000:1700 CX = 000E DL = 1B",
                   "1003h BL=00h: attr 10h = 04",
                   "0003h: CRTC 09h = 4F CRTC 13h = 28 attr 10h = 0C seq 01h = 00"}}),
    [](const auto& info) {
        std::string name = info.param.program;
        return name.substr(0, name.find('.'));
    });

const std::vector<std::string> kRetraceLines = {"retrace probe",
                                                "retrace ends seen: 16 of 16",
                                                "retrace starts seen: 16 of 16",
                                                "bit 0 set whenever bit 3 is set: yes",
                                                "bit 0 clear during the display: yes",
                                                "retrace shorter than the display: yes"};

// Skipping the time of a polling loop must not change what the loop sees.
class RetraceProbe : public ::testing::TestWithParam<bool> {};

TEST_P(RetraceProbe, SeesEveryEdgeAndTheRetraceInsideTheBlanking) {
    const ProbeRun run = runProbe("VGARETR.COM", "", GetParam());
    EXPECT_EQ(run.result.console, lines(kRetraceLines));
    // 16 frames watched and one measured take at least 17 frames of virtual time.
    EXPECT_GE(run.result.frame, 17u);
}

INSTANTIATE_TEST_SUITE_P(Polling, RetraceProbe, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Skipped" : "Executed"; });

// --- the known screen --------------------------------------------------------

using Rgb = std::array<uint8_t, 3>;
constexpr uint64_t kShownFrame = 100;  // inside the probe's two-second hold

// The 16 text colours of the default palette.
const Rgb kColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

Rgb pixel(const std::vector<uint8_t>& img, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kScreenWidth + x) * 3;
    return {img[at], img[at + 1], img[at + 2]};
}

std::vector<uint8_t> shownScreen(const std::string& tail, std::string* console) {
    const ProbeRun run = runProbe("VGASCRN.COM", tail, true, {kShownFrame});
    *console = run.result.console;
    EXPECT_EQ(run.snapshots.count(kShownFrame), 1u);
    if (!run.snapshots.count(kShownFrame)) return {};
    return renderRgb(run.snapshots.at(kShownFrame));
}

TEST(KnownScreenProbe, ShowsTheColoursAndGlyphs) {
    std::string console;
    const std::vector<uint8_t> img = shownScreen("", &console);
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(console, lines({"known screen probe",
                              "start 0000 preset 00 pan 08 crtc09 4F seq01 01 attr10 04"}));
    for (int colour = 0; colour < 16; ++colour) {
        // Row 1: full blocks; row 2: backgrounds, bright ones as blink is off.
        EXPECT_EQ(pixel(img, colour * 8 + 4, 16 + 8), kColours[colour]) << colour;
        EXPECT_EQ(pixel(img, colour * 8 + 4, 32 + 8), kColours[colour]) << colour;
    }
    // 'K' of the title, yellow on blue: ROM glyph row 2 is E6h (dots 0-2, 5-6).
    EXPECT_EQ(pixel(img, 0, 2), kColours[14]);
    EXPECT_EQ(pixel(img, 3, 2), kColours[1]);
    EXPECT_EQ(pixel(img, 5, 2), kColours[14]);
    EXPECT_EQ(pixel(img, 7, 2), kColours[1]);
    EXPECT_EQ(pixel(img, 0, 0), kColours[1]);
    // Attribute C7h with blink off: bright red background.
    EXPECT_EQ(pixel(img, 7, 48), kColours[12]);
    // 'Z' at the bottom left: ROM glyph row 2 is FFh.
    EXPECT_EQ(pixel(img, 0, 24 * 16 + 2), kColours[15]);
    // No cursor and nothing else on the screen.
    EXPECT_EQ(pixel(img, 320, 200), kColours[0]);
}

TEST(KnownScreenProbe, PanningAndPresetRowScanMoveThePicture) {
    std::string plainConsole, movedConsole;
    const std::vector<uint8_t> plain = shownScreen("", &plainConsole);
    const std::vector<uint8_t> moved = shownScreen(" P", &movedConsole);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(movedConsole, lines({"known screen probe",
                                   "start 0000 preset 05 pan 03 crtc09 4F seq01 01 attr10 04"}));
    for (int y = 0; y + 5 < kScreenHeight; ++y)
        for (int x = 0; x + 3 < kScreenWidth; ++x)
            ASSERT_EQ(pixel(moved, x, y), pixel(plain, x + 3, y + 5)) << x << "," << y;
}

}  // namespace
}  // namespace sim
