// SPDX-License-Identifier: GPL-2.0-or-later
// viewer_run.cpp -- building and running viewer images in the simulator, and
// reading the port-write record back as passes of the frame loop.
#include "pageview/viewer/tests/viewer_run.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/number.h"

namespace pvtest {

namespace {

// Runs viewer programs in the simulator and turns their recorded port writes into something a test
// can compare. runProgram gives a program its own folder and machine; parseTrace then follows the
// VGA's index registers through the writes to learn which register each byte reached, and sorts
// the bytes into start-up, passes and fade-out. startState and applyScanCode supply the matching
// inputs for the model. mapSymbol finds fields by name in an assembled program, which
// decodeWithViewer uses to patch its harness before the run.
constexpr uint16_t ATTR_PORT = 0x3C0, MISC_WRITE = 0x3C2, SEQ_INDEX = 0x3C4, SEQ_DATA = 0x3C5;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8, DAC_DATA = 0x3C9;
constexpr uint16_t GC_INDEX = 0x3CE, GC_DATA = 0x3CF, CRTC_INDEX = 0x3D4, CRTC_DATA = 0x3D5;
constexpr uint8_t CRTC_START_HIGH = 0x0C, CRTC_START_LOW = 0x0D, CRTC_PRESET = 0x08;
constexpr uint8_t ATTR_PANNING = 0x13, ATTR_VIDEO_ON = 0x20;

}  // namespace

// Scans the map line by line and returns the first exact match of the last word. Lines with fewer
// than two or more than three words, such as headings, are passed over.
uint32_t mapSymbol(const std::string& mapPath, const std::string& name) {
    std::istringstream in(testsupport::readText(mapPath));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // "value name" (equates) or "real virtual name" (labels)
        if ((words.size() == 2 || words.size() == 3) && words.back() == name) {
            // The word just before the name is the value in both line forms; for a label that is
            // the virtual address. The UINT32_MAX bound makes the cast below lossless.
            const common::ParsedNumber value =
                common::parseNumber(words[words.size() - 2], UINT32_MAX, common::NUMBER_HEX_BARE);
            if (!value) throw std::runtime_error(mapPath + ": " + name + " has no hex value");
            return uint32_t(value.value);
        }
    }
    throw std::runtime_error(mapPath + ": no symbol " + name);
}

std::vector<sim::InterruptDelivery> deliveriesOf(const sim::Machine& machine, int irq) {
    std::vector<sim::InterruptDelivery> out;
    for (const sim::InterruptDelivery& d : machine.interrupts())
        if (d.irq == irq) out.push_back(d);
    return out;
}

// The folder and the file must exist before the machine is built, as the config names both. The
// returned struct owns the folder, so a test can still read the program file after the run; `dir`
// is declared before `machine`, so the machine is destroyed first.
ProgramRun runProgram(const std::vector<uint8_t>& program, const std::string& dosName,
                      sim::MachineConfig config) {
    ProgramRun run;
    run.dir = std::make_unique<TempDir>("pageview_test");
    run.file = *run.dir / dosName;
    testsupport::writeBytes(run.file, program);
    config.program = run.file;
    config.driveC = run.dir->path();
    // The config is moved from here, so its fields have to be filled in before this line.
    run.machine = std::make_unique<sim::Machine>(std::move(config));
    run.result = run.machine->run();
    return run;
}

// Only page, settings and encoding are set. Tests that need a font or a music module fill in a
// BuildInput themselves.
pv::Image buildViewer(const pv::Page& page, const pv::Settings& settings, pv::Encoding encoding) {
    pv::BuildInput input;
    input.page = page;
    input.settings = settings;
    input.encoding = encoding;
    return pv::buildImage(input);
}

// Equal arguments give an equal page, so a test can rebuild the page it expects.
pv::Page patternPage(int width, int height, uint32_t seed) {
    pv::Page page = pv::Page::blank(width, height);
    std::mt19937 random(seed);
    // A cell is two bytes, character then attribute, hence the step of 2.
    for (size_t i = 0; i < page.cells.size(); i += 2) {
        // Runs of equal cells as well as noise, so both item kinds appear.
        if (random() % 2 == 0 && i >= 2) {
            // Copies both bytes of the cell before it. The first cell has none, so it takes the
            // random branch whatever was drawn.
            page.cells[i] = page.cells[i - 2];
            page.cells[i + 1] = page.cells[i - 1];
        } else {
            page.cells[i] = uint8_t(random());
            page.cells[i + 1] = uint8_t(random());
        }
    }
    return page;
}

// A byte of any value switches to manual mode, also a release or a key with no function. Escape
// counts only when pressed: its release, 81h, matches nothing below.
void applyScanCode(uint8_t scanCode, uint8_t& options, uint8_t& runState, uint8_t& keyState) {
    options |= OPT_MANUAL;
    if (scanCode == 0x01) {
        runState |= 0x01;
        return;
    }
    static const uint8_t kArrows[4] = {0x4B, 0x4D, 0x48, 0x50};
    for (int i = 0; i < 4; ++i) {
        // Press and release differ only in the top bit: 50h and D0h both match entry 3, so the
        // first sets bit 08h of keyState and the second clears it. The order of the table is that
        // of ViewState::speeds.
        if ((scanCode & 0x7F) != kArrows[i]) continue;
        if (scanCode & 0x80) {
            keyState = uint8_t(keyState & ~(1u << i));
        } else {
            keyState = uint8_t(keyState | (1u << i));
        }
    }
}

// Replays the writes as a small state machine. Until the first start address high byte they count
// as start-up; each such byte opens a new pass; full DAC loads that belong to no pass form the
// fade-out. What fits nowhere is listed in `problems` with its frame and port, and parsing goes
// on.
ViewerTrace parseTrace(const std::vector<sim::PortWrite>& writes) {
    ViewerTrace trace;
    // A data byte means nothing without the index written before it, so the last index of each
    // register group is kept here.
    uint8_t crtcIndex = 0, seqIndex = 0, gcIndex = 0, attrIndex = 0;
    // The attribute controller takes index and data through one port in turn; this tells which of
    // the two comes next.
    bool attrExpectData = false;
    std::optional<Dac48> dac;
    size_t dacCount = 0;
    uint64_t dacFirstClock = 0;
    bool passPanned = false;  // the current pass has written its panning

    auto problem = [&](const sim::PortWrite& w, const std::string& what) {
        std::ostringstream s;
        s << "frame " << w.frame << " port " << std::hex << w.port << " value " << w.value << ": "
          << what;
        trace.problems.push_back(s.str());
    };
    // Stays true once the first pass has begun, also through the fade-out.
    auto inPass = [&]() { return !trace.passes.empty(); };

    // A word OUT writes its low byte to the port, its high byte to the next
    // one (the viewer sets the sequencer's registers that way).
    std::vector<sim::PortWrite> bytes;
    // The word 0100h sent to 3C4h becomes 00h to 3C4h and 01h to 3C5h, that is, index 0 with value
    // 1. Both bytes keep the clock and frame of the one write.
    for (const sim::PortWrite& w : writes) {
        sim::PortWrite low = w;
        low.size = 1;
        low.value = uint8_t(w.value);
        bytes.push_back(low);
        if (w.size != 2) continue;
        sim::PortWrite high = low;
        high.port = uint16_t(w.port + 1);
        high.value = uint8_t(w.value >> 8);
        bytes.push_back(high);
    }
    for (const sim::PortWrite& w : bytes) {
        const uint8_t v = uint8_t(w.value);
        switch (w.port) {
            case CRTC_INDEX:
                crtcIndex = v;
                break;
            case CRTC_DATA:
                if (crtcIndex == CRTC_START_HIGH) {
                    if (!trace.fadeOut.empty())
                        problem(w, "start address after the fade-out began");
                    PassRecord pass;
                    pass.frame = w.frame;
                    pass.writes.startAddress = uint16_t(v << 8);
                    // Starts from this first write; each later write that is recorded in the pass,
                    // up to the panning, can only turn it false.
                    pass.interruptsOff = !w.interruptsEnabled;
                    trace.passes.push_back(pass);
                    passPanned = false;
                } else if (!inPass()) {
                    // Before the first pass, CRTC values are display set-up and are kept in order
                    // with their index.
                    trace.crtcWrites.emplace_back(crtcIndex, v);
                } else if (crtcIndex == CRTC_START_LOW) {
                    PassRecord& pass = trace.passes.back();
                    // The high byte came first and opened the pass: 0200h with 5Dh added gives
                    // 025Dh.
                    pass.writes.startAddress = uint16_t(pass.writes.startAddress | v);
                    pass.startAddressClock = w.clock;
                    pass.interruptsOff = pass.interruptsOff && !w.interruptsEnabled;
                } else if (crtcIndex == CRTC_PRESET) {
                    PassRecord& pass = trace.passes.back();
                    pass.writes.presetRowScan = v;
                    // Replaces the frame noted with the start address: the preset row scan follows
                    // the wait for the retrace, so its frame is the one the pass waited for.
                    pass.frame = w.frame;
                    pass.presetClock = w.clock;
                    pass.presetInstructions = w.instructions;
                    pass.interruptsOff = pass.interruptsOff && !w.interruptsEnabled;
                } else {
                    problem(w, "CRTC write inside the frame loop");
                }
                break;
            case SEQ_INDEX:
                seqIndex = v;
                break;
            case SEQ_DATA:
                trace.seqWrites.emplace_back(seqIndex, v);
                break;
            case MISC_WRITE:
                trace.miscWrites.push_back(v);
                break;
            case GC_INDEX:
                gcIndex = v;
                break;
            case GC_DATA:
                trace.gcWrites.emplace_back(gcIndex, v);
                break;
            case ATTR_PORT:
                if (!attrExpectData) {
                    // Only the low five bits select a register. 13h has the video bit clear, so
                    // the next byte is its data; 20h has it set and is followed by another index.
                    attrIndex = v & 0x1F;
                    // The closing 20h leaves the flip-flop at data; the next
                    // attrWrite resets it by reading the input status.
                    attrExpectData = !(v & ATTR_VIDEO_ON);
                    break;
                }
                attrExpectData = false;
                if (!inPass()) {
                    trace.attributeWrites.emplace_back(attrIndex, v);
                    // One write with interrupts on is enough, and nothing sets the flag back to
                    // true.
                    if (w.interruptsEnabled) trace.attributeWritesInterruptsOff = false;
                } else if (attrIndex == ATTR_PANNING && !passPanned) {
                    PassRecord& pass = trace.passes.back();
                    pass.writes.pixelPanning = v;
                    // Stands as the last write only if no palette follows. A complete load in this
                    // pass overwrites these values.
                    pass.lastWriteClock = w.clock;
                    pass.lastWriteInstructions = w.instructions;
                    pass.lastWriteFrame = w.frame;
                    pass.interruptsOff = pass.interruptsOff && !w.interruptsEnabled;
                    passPanned = true;
                } else {
                    problem(w, "attribute write inside the frame loop");
                }
                break;
            case DAC_WRITE_INDEX:
                // The load is reported but still collected, so that the values after it do not
                // each raise a problem too.
                if (v != 0) problem(w, "DAC load from an entry other than 0");
                if (dac && dacCount != 48) problem(w, "DAC load of fewer than 48 values");
                dac = Dac48{};
                dacCount = 0;
                break;
            case DAC_DATA: {
                if (!dac || dacCount >= 48) {
                    problem(w, "DAC value outside a load of 48");
                    break;
                }
                // The first value tells when a fade-out step began, which is what has to fall into
                // the retrace; its last value comes much later.
                if (dacCount == 0) dacFirstClock = w.clock;
                (*dac)[dacCount++] = v;
                // A load is sorted only when its 48th value, the last of 16 colours with 3 values
                // each, has arrived.
                if (dacCount < 48) break;
                if (!inPass()) {
                    trace.startupDac.push_back(*dac);
                } else if (passPanned && !trace.passes.back().palette && trace.fadeOut.empty() &&
                           !w.interruptsEnabled) {
                    PassRecord& pass = trace.passes.back();
                    pass.palette = *dac;
                    pass.lastWriteClock = w.clock;
                    pass.lastWriteInstructions = w.instructions;
                    pass.lastWriteFrame = w.frame;
                } else {
                    // Once one load is here, the test of fadeOut above sends the rest here as
                    // well. The interrupt test is what keeps the first fade-out step from passing
                    // for the palette of a last pass that loaded none.
                    trace.fadeOut.push_back(*dac);
                    trace.fadeOutClocks.push_back(dacFirstClock);
                }
                break;
            }
            default:
                break;
        }
    }
    // A run that stopped at a frame limit may have stopped a pass in the
    // middle of its palette load (which goes on past the pulse): that pass
    // never showed and is no pass of the record.
    if (dac && dacCount < 48 && !trace.passes.empty() && passPanned &&
        !trace.passes.back().palette && trace.fadeOut.empty())
        trace.passes.pop_back();
    return trace;
}

// Patches the harness file with lengths, options and fill word, runs it, and reads the result
// straight from the machine's memory. It throws if a field is not in the file or the program does
// not exit normally.
std::vector<uint8_t> decodeWithViewer(bool compressed, const std::vector<uint8_t>& pageData,
                                      uint16_t charStreamLength, uint16_t attrStreamLength,
                                      uint16_t fill) {
    constexpr uint16_t kPageParagraph = 0x1000;  // page data 64 KB above the PSP
    // A COM file is loaded at offset 100h of its segment, so a map address less 100h is the
    // position in the file.
    constexpr uint32_t kComOrigin = 0x100;
    std::vector<uint8_t> com = readBytes(PV_DECODE_HARNESS);
    auto offset = [&](const char* field) {
        return mapSymbol(PV_DECODE_HARNESS_MAP, field) - kComOrigin;
    };
    auto word = [&](const char* field) {
        const size_t at = offset(field);
        if (at + 2 > com.size()) throw std::runtime_error(std::string("DECODE.COM: no ") + field);
        // Points into `com`, which therefore must not change size while the fields are patched.
        return com.data() + at;
    };
    auto put16 = [&](const char* field, uint16_t value) { common::putLe16(word(field), value); };
    put16("charStreamLength", charStreamLength);
    put16("attrStreamLength", attrStreamLength);
    put16("pageSegment", kPageParagraph);
    put16("fillWord", fill);
    com.at(offset("options")) = compressed ? pv::OPT_COMPRESSED : 0;
    // Read from the harness, not set: the program itself fixes where its buffer lies, counted in
    // paragraphs from the PSP.
    const uint16_t bufferParagraph = common::getLe16(word("destParagraph"));

    TempDir dir("pageview_test");
    const std::string file = dir / "DECODE.COM";
    testsupport::writeBytes(file, com);
    sim::MachineConfig config;
    config.program = file;
    config.driveC = dir.path();
    // Ends a decoder that loops for ever; the stop reason is then not Exited and the check below
    // throws.
    config.maxInstructions = 50'000'000;
    sim::Machine machine(config);
    const uint16_t psp = machine.pspSegment();
    // Cut to 65536 bytes, one full segment. Shorter data is written as it is.
    std::vector<uint8_t> data(pageData.begin(),
                              pageData.begin() + long(std::min<size_t>(pageData.size(), 65536)));
    // The page data is not part of the COM file, so it goes into memory once the machine exists
    // and its PSP is known, but before the run.
    machine.writeMemory(sim::Machine::linear(uint16_t(psp + kPageParagraph), 0), data);
    const sim::RunResult result = machine.run();
    if (result.reason != sim::StopReason::Exited) {
        throw std::runtime_error(std::string("DECODE.COM: ") + sim::stopReasonName(result.reason) +
                                 " " + result.message);
    }
    return machine.readMemory(sim::Machine::linear(uint16_t(psp + bufferParagraph), 0), 65536);
}

// maxRow and cellHeight are arguments because they depend on the font and the page. Options and
// held keys are not part of the state; framePass takes them separately on each pass.
ViewState startState(const pv::Settings& settings, int pageWidth, int maxRow, int cellHeight) {
    ViewState s;
    // The screen shows 80 columns, so a page 200 cells wide can scroll by 120.
    s.maxColumn = uint16_t(pageWidth - 80);
    s.maxRow = uint16_t(maxRow);
    s.firstColumn = uint16_t(settings.get(pv::Field::firstColumn));
    s.firstRow = uint16_t(settings.get(pv::Field::firstRow));
    s.cellHeight = uint8_t(cellHeight);
    s.panX = uint8_t(settings.get(pv::Field::panX));
    s.panY = uint8_t(settings.get(pv::Field::panY));
    s.fadeCounter = uint8_t(settings.get(pv::Field::fadeCounter));
    s.maxSpeed = uint8_t(settings.get(pv::Field::maxSpeed));
    s.speedShift = uint8_t(settings.get(pv::Field::speedShift));
    for (size_t i = 0; i < s.speeds.size(); ++i) {
        s.speeds[i] = uint8_t(settings.get(pv::Field::speeds, i));
    }
    return s;
}

}  // namespace pvtest
