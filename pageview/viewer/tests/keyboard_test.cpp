// SPDX-License-Identifier: GPL-2.0-or-later
// keyboard_test.cpp -- the viewer's keyboard handler in the simulator: scan
// codes and their effect on keyState, runState and options, acknowledgement of
// every interrupt, and keys kept away from the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pageview/viewer/tests/viewer_run.h"

namespace pvtest {
namespace {

struct SharedBytes {
    uint8_t keyState, runState, options;
};

SharedBytes sharedBytes(const sim::Machine& machine) {
    const uint32_t base = uint32_t(machine.loadSegment()) << 4;
    return {machine.readByte(base + mapSymbol(PV_VIEWER_MAP, "keyState")),
            machine.readByte(base + mapSymbol(PV_VIEWER_MAP, "runState")),
            machine.readByte(base + mapSymbol(PV_VIEWER_MAP, "options"))};
}

pv::Image stillImage() {
    pv::Settings settings;
    settings.set(pv::Field::speeds, {0, 0, 0, 0});
    settings.set(pv::Field::maxSpeed, 0);  // nothing moves: only the handler changes state
    return buildViewer(patternPage(80, 30, 1), settings);
}

TEST(KeyboardHandler, ScanCodeSequencesAndTheirEffect) {
    struct Step {
        std::vector<uint8_t> bytes;
        uint8_t keyState;
        const char* what;
    };
    const Step steps[] = {
        {{0x4B}, 0x01, "keypad 4 pressed"},
        {{0xE0, 0x4D}, 0x03, "cursor-block Right pressed"},
        {{0x48}, 0x07, "Up pressed"},
        {{0xE0, 0x50}, 0x0F, "Down pressed with Left, Right, Up held"},
        {{0xC8}, 0x0B, "Up released"},
        {{0xE0, 0x2A}, 0x0B, "fake shift make"},
        {{0xE0, 0xAA}, 0x0B, "fake shift break"},
        {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, 0x0B, "Pause"},
        {{0xFA, 0x00}, 0x0B, "keyboard reply and error byte"},
        {{0xE0, 0xCB}, 0x0A, "cursor-block Left released"},
        {{0xCB}, 0x0A, "keypad 4 released again"},
        {{0x50}, 0x0A, "Down pressed again (repeat)"},
        {{0x81}, 0x0A, "Escape released"},
    };
    const pv::Image image = stillImage();
    std::vector<sim::KeyEvent> keys;
    uint64_t frame = 10;
    for (const Step& s : steps) {
        for (uint8_t b : s.bytes) keys.push_back({frame, false, b});
        frame += 3;
    }
    keys.push_back({frame, false, 0x01});  // Escape, with Right and Down held

    sim::MachineConfig config;
    config.keys = keys;
    config.maxFrames = 9;
    ProgramRun run = runProgram(image.exe, "PAGEVIEW.EXE", config);
    SharedBytes b = sharedBytes(*run.machine);
    EXPECT_EQ(b.options & OPT_MANUAL, 0) << "before any key";
    frame = 10;
    for (const Step& s : steps) {
        run.machine->setLimits(frame + 2, 0);
        run.result = run.machine->run();
        ASSERT_EQ(run.result.reason, sim::StopReason::FrameLimit) << s.what;
        b = sharedBytes(*run.machine);
        EXPECT_EQ(b.keyState, s.keyState) << s.what;
        EXPECT_EQ(b.runState, 0) << s.what;
        EXPECT_EQ(b.options, pv::Settings{}.get(pv::Field::options) | OPT_MANUAL) << s.what;
        frame += 3;
    }
    run.machine->setLimits(frame + 200, 0);
    run.result = run.machine->run();
    ASSERT_EQ(run.result.reason, sim::StopReason::Exited);
    b = sharedBytes(*run.machine);
    EXPECT_EQ(b.keyState, 0x0A) << "Escape leaves keyState";
    EXPECT_EQ(b.runState, 0x01);

    // Every interrupt went to the handler, was acknowledged to the keyboard
    // (port 61h pulsed, then as read) and ended at the controller with
    // interrupts off, and none came inside a pass's interrupt-free stretch.
    const auto deliveries = deliveriesOf(*run.machine, 1);
    size_t bytes = 1;
    for (const Step& s : steps) bytes += s.bytes.size();
    ASSERT_EQ(deliveries.size(), bytes);
    const sim::FarPointer handler = {run.machine->loadSegment(),
                                     uint16_t(mapSymbol(PV_VIEWER_MAP, "keyboardHandler"))};
    const auto& writes = run.machine->portWrites();
    const ViewerTrace trace = parseTrace(writes);
    size_t w = 0;
    for (const sim::InterruptDelivery& d : deliveries) {
        EXPECT_EQ(d.irq, 1);
        EXPECT_EQ((sim::FarPointer{d.handlerCs, d.handlerIp}), handler);
        while (w < writes.size() && writes[w].clock < d.clock) ++w;
        ASSERT_LT(w + 2, writes.size());
        EXPECT_EQ(writes[w].port, 0x61);
        EXPECT_EQ(writes[w].value & 0x80, 0x80);
        EXPECT_EQ(writes[w + 1].port, 0x61);
        EXPECT_EQ(writes[w + 1].value, writes[w].value & 0x7F);
        EXPECT_EQ(writes[w + 2].port, 0x20);
        EXPECT_EQ(writes[w + 2].value, 0x20);
        EXPECT_FALSE(writes[w + 2].interruptsEnabled);
        for (const PassRecord& p : trace.passes) {
            EXPECT_FALSE(d.clock >= p.startAddressClock && d.clock <= p.lastWriteClock)
                << "interrupt at clock " << d.clock << " inside the pass of frame " << p.frame;
        }
    }
}

TEST(KeyboardHandler, AnyByteEndsTheAutomaticScroll) {
    const pv::Image image = stillImage();
    for (uint8_t byte : {0xE0, 0xFA, 0x00, 0x81, 0xAA, 0xC8}) {
        sim::MachineConfig config;
        config.keys = {{12, false, byte}};
        config.maxFrames = 14;
        ProgramRun run = runProgram(image.exe, "PAGEVIEW.EXE", config);
        const SharedBytes b = sharedBytes(*run.machine);
        EXPECT_EQ(b.options, pv::Settings{}.get(pv::Field::options) | OPT_MANUAL) << int(byte);
        EXPECT_EQ(b.keyState, 0) << int(byte);
        EXPECT_EQ(b.runState, 0) << int(byte);
    }
}

TEST(KeyboardHandler, KeysNeverReachTheSystem) {
    const pv::Image image = stillImage();
    sim::MachineConfig config;
    // 'A' before the handler is installed goes to the system; the rest,
    // typed while the viewer runs, must not.
    config.keys = {{1, true, 0x1E},   {1, true, 0x9E},   {20, false, 0x30}, {20, false, 0xB0},
                   {22, false, 0x1C}, {22, false, 0x9C}, {24, false, 0x01}};
    config.maxFrames = 400;
    ProgramRun run = runProgram(image.exe, "PAGEVIEW.EXE", config);
    ASSERT_EQ(run.result.reason, sim::StopReason::Exited);
    const sim::BiosKeyboardBuffer buffer = run.machine->biosKeyboardBuffer();
    ASSERT_EQ(buffer.keys.size(), 1u);
    EXPECT_EQ(buffer.keys[0] >> 8, 0x1E);
    EXPECT_EQ(run.machine->vector(9), run.machine->originalVector(9));
}

// The BIOS's record of the shift keys held (0040:0017) after the viewer: a
// key held when it started and let go while it ran reads released, one held
// throughout still reads held, and presses during the run (the cursor keys'
// E0h 2Ah among them) leave the record as it was; keyState never sees them.
TEST(KeyboardHandler, GivesTheShiftKeysBackAsTheyAre) {
    const uint32_t shiftFlags = 0x417;
    struct Case {
        std::vector<uint8_t> before, during;  // scan codes to the system, then to the viewer
        uint8_t flags;                        // at exit
        const char* what;
    };
    const Case cases[] = {
        {{0x2A}, {0xAA}, 0x00, "left Shift let go"},
        {{0x36}, {0xB6}, 0x00, "right Shift let go"},
        {{0x1D, 0x38}, {0xB8, 0x9D}, 0x00, "Ctrl and Alt let go"},
        {{0xE0, 0x1D}, {0xE0, 0x9D}, 0x00, "right Ctrl let go"},
        {{0x2A, 0x1D}, {0x9D}, 0x02, "Shift held throughout, Ctrl let go"},
        {{0x36}, {0x4B, 0xCB}, 0x01, "Shift held throughout, an arrow pressed"},
        {{}, {0x2A, 0xE0, 0x2A, 0x38, 0x1D}, 0x00, "pressed during the run"},
    };
    const pv::Image image = stillImage();
    for (const Case& c : cases) {
        sim::MachineConfig config;
        for (uint8_t scan : c.before) config.keys.push_back({1, true, scan});
        uint64_t frame = 20;
        for (uint8_t scan : c.during) config.keys.push_back({frame++, false, scan});
        config.keys.push_back({frame + 2, false, 0x01});
        config.maxFrames = 400;
        ProgramRun run = runProgram(image.exe, "PAGEVIEW.EXE", config);
        ASSERT_EQ(run.result.reason, sim::StopReason::Exited) << c.what;
        EXPECT_EQ(run.machine->readByte(shiftFlags), c.flags) << c.what;
        EXPECT_EQ(sharedBytes(*run.machine).keyState, 0) << c.what;
        EXPECT_EQ(deliveriesOf(*run.machine, 1).size(), c.before.size() + c.during.size() + 1)
            << c.what;
    }
}

TEST(KeyboardHandler, NoInterruptBetweenTheFirstRetraceWaitAndTheLastPaletteValue) {
    pv::Settings settings;
    settings.set(pv::Field::speeds, {0, 9, 0, 5});
    const pv::Image image = buildViewer(patternPage(160, 60, 4), settings);
    // Harmless bytes at instants spread over whole frames, so that many fall
    // inside the frame loop's interrupt-free stretch and must wait for it.
    // Instants are counted in executed instructions: take them between the
    // 40th and the 160th pass of a run without keys.
    sim::MachineConfig config;
    config.maxFrames = 220;
    const ProgramRun dry = runProgram(image.exe, "PAGEVIEW.EXE", config);
    const ViewerTrace dryTrace = parseTrace(dry.machine->portWrites());
    ASSERT_GT(dryTrace.passes.size(), 170u);
    const uint64_t from = dryTrace.passes[40].presetInstructions;
    const uint64_t span = dryTrace.passes[160].presetInstructions - from;
    std::mt19937 random(99);
    const uint8_t kBytes[] = {0xE0, 0xFA, 0x4B, 0xCB, 0x50, 0xD0, 0x2A, 0xAA};
    for (int i = 0; i < 300; ++i) {
        config.keys.push_back({from + random() % span, true, kBytes[random() % sizeof kBytes]});
    }
    std::sort(config.keys.begin(), config.keys.end(),
              [](const sim::KeyEvent& a, const sim::KeyEvent& b) { return a.at < b.at; });
    ProgramRun run = runProgram(image.exe, "PAGEVIEW.EXE", config);
    ASSERT_EQ(run.result.reason, sim::StopReason::FrameLimit) << run.result.message;
    const ViewerTrace trace = parseTrace(run.machine->portWrites());
    ASSERT_GT(trace.passes.size(), 150u);
    const auto deliveries = deliveriesOf(*run.machine, 1);
    ASSERT_EQ(deliveries.size(), config.keys.size());

    auto symbol = [](const char* name) { return mapSymbol(PV_VIEWER_MAP, name); };
    // Code that runs with interrupts off inside the frame loop: the loop from
    // behind its cli (an interrupt at the cli comes before it) up to its sti,
    // and the routines it calls there.
    const std::pair<uint32_t, uint32_t> quiet[] = {
        {symbol("runFrameLoop") + 1, symbol("runFrameLoop.faded") + 1},
        {symbol("loadScaledPalette"), symbol("updateSpeeds")},
        {symbol("gcWrite"), symbol("decodePage")},
    };
    const uint64_t loopFrom = trace.passes.front().startAddressClock;
    size_t inLoop = 0, waited = 0;
    for (const sim::InterruptDelivery& d : deliveries) {
        if (d.clock < loopFrom) continue;
        ++inLoop;
        ASSERT_EQ(d.cs, run.machine->loadSegment());
        for (const auto& [from, to] : quiet) {
            EXPECT_FALSE(d.ip >= from && d.ip < to) << "interrupted at " << std::hex << d.ip
                                                    << " (clock " << std::dec << d.clock << ")";
        }
        for (const PassRecord& p : trace.passes) {
            if (d.clock >= p.startAddressClock && d.clock <= p.lastWriteClock) {
                ADD_FAILURE() << "interrupt inside the pass of frame " << p.frame;
            }
        }
        // Delivered at the sti that ends the stretch: right behind it.
        if (d.ip == symbol("runFrameLoop.faded") + 5) ++waited;
    }
    EXPECT_GT(inLoop, 250u);
    EXPECT_GT(waited, 100u);  // most instants fall in the interrupt-free stretch
    size_t ends = 0;
    for (const sim::PortWrite& w : run.machine->portWrites()) {
        if (w.port == 0x20 && w.value == 0x20) ++ends;
    }
    EXPECT_EQ(ends, deliveries.size());
}

}  // namespace
}  // namespace pvtest
