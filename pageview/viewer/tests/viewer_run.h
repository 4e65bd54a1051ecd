// SPDX-License-Identifier: GPL-2.0-or-later
// viewer_run.h -- test support for the viewer: builds images, runs them in the
// simulator, and reads the port-write record back as the frame loop's passes,
// the start-up palette writes and the fade-out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pageview/builder/image/image.h"
#include "pageview/builder/testing/image_reader.h"
#include "pageview/viewer/tests/scroll_model.h"
#include "sim/machine.h"
#include "testsupport/temp_dir.h"

namespace pvtest {

using Dac48 = std::array<uint8_t, 48>;

using testsupport::readBytes;
using testsupport::TempDir;

// The value of `name` in a NASM map file; throws std::runtime_error if absent.
uint32_t mapSymbol(const std::string& mapPath, const std::string& name);

// A program run in the simulator from a file of its own.
struct ProgramRun {
    std::unique_ptr<TempDir> dir;
    std::string file;  // host path of the program
    std::unique_ptr<sim::Machine> machine;
    sim::RunResult result;
};

// Writes `program` as `dosName` into a fresh folder (drive C:) and runs it
// with `config` (program and driveC are filled in).
ProgramRun runProgram(const std::vector<uint8_t>& program, const std::string& dosName,
                      sim::MachineConfig config);

// The interrupts the run delivered on line `irq` (1 the keyboard, 0 the timer).
std::vector<sim::InterruptDelivery> deliveriesOf(const sim::Machine& machine, int irq);

// An image with the given page and settings through the builder.
pv::Image buildViewer(const pv::Page& page, const pv::Settings& settings,
                      pv::Encoding encoding = pv::Encoding::Smaller);
// A page of `width` x `height` cells with varied characters and attributes.
pv::Page patternPage(int width, int height, uint32_t seed);

// The effect of one scan-code byte on the three shared bytes, as the
// keyboard handler has it.
void applyScanCode(uint8_t scanCode, uint8_t& options, uint8_t& runState, uint8_t& keyState);

// One pass of the frame loop as the port-write record shows it.
struct PassRecord {
    uint64_t frame = 0;  // the frame whose retrace the pass waited for
    PassWrites writes;
    std::optional<Dac48> palette;
    // Virtual clock of the start address low byte, the preset row scan and
    // the last palette value (or the panning when there is no palette).
    uint64_t startAddressClock = 0, presetClock = 0, lastWriteClock = 0;
    uint64_t presetInstructions = 0, lastWriteInstructions = 0;
    // The frame of that last write: a pass that loads the palette runs on
    // past the pulse into the next frame, whose keys it then sees.
    uint64_t lastWriteFrame = 0;
    bool interruptsOff = true;  // every write of the pass with IF clear
};

struct ViewerTrace {
    std::vector<std::pair<uint8_t, uint8_t>> attributeWrites;  // before the first pass
    bool attributeWritesInterruptsOff = true;
    std::vector<std::pair<uint8_t, uint8_t>> crtcWrites;  // index, value; before the first pass
    std::vector<std::pair<uint8_t, uint8_t>> gcWrites;    // all
    std::vector<std::pair<uint8_t, uint8_t>> seqWrites;   // all
    std::vector<uint8_t> miscWrites;                      // all, to the miscellaneous output
    std::vector<Dac48> startupDac;                        // DAC loads before the first pass
    std::vector<PassRecord> passes;
    std::vector<Dac48> fadeOut;           // DAC loads after the last pass's own
    std::vector<uint64_t> fadeOutClocks;  // clock at the first value of each
    std::vector<std::string> problems;    // writes that fit no expected pattern
};

ViewerTrace parseTrace(const std::vector<sim::PortWrite>& writes);

// The viewer's own decodePage, run by DECODE.COM in the simulator: the 64 KB
// buffer after decoding `pageData` (at most 64 KB, placed at its own
// paragraph) with these options and lengths into a buffer filled with `fill`
// (low byte at even offsets).
std::vector<uint8_t> decodeWithViewer(bool compressed, const std::vector<uint8_t>& pageData,
                                      uint16_t charStreamLength, uint16_t attrStreamLength,
                                      uint16_t fill);

// The frame loop state the stored settings give after start-up.
ViewState startState(const pv::Settings& settings, int pageWidth, int maxRow, int cellHeight);

}  // namespace pvtest
