// SPDX-License-Identifier: GPL-2.0-or-later
// bench_music -- figures for the music player module, in the simulator's
// 80286 clocks: its size; what a tick of the default page's tune and of the
// heaviest tune the builder accepts costs on the rig, on pcsim's 8 MHz
// machine, an 8 MHz 286 with one wait state and a 6 MHz AT with 1,4; the
// viewer with each tune on those machines (frame-loop passes missed, ticks
// dropped, Escape taken, the timer, its vector and the chip given back);
// and, for modules assembled at higher tick rates, the ticks played against
// the ticks due while interrupts are held off for most of every 1/70 s frame.
//
// usage: bench_music [MODULE]   (MODULE and MODULE.map: another build of the
//                                module, an earlier one say, in place of
//                                this one's; the tick-rate table is skipped)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "pageview/builder/image/image.h"
#include "pageview/music/tests/default_tune.h"
#include "pageview/music/tests/music_rig.h"
#include "pageview/music/tests/rad_writer.h"
#include "pageview/viewer/tests/viewer_run.h"
#include "sim/devices/opl2.h"

using namespace pv::rad;

namespace {

struct NamedMachine {
    const char* name;
    radtest::Machine286 machine;
};
const NamedMachine kMachines[] = {
    {"8 MHz, 0 ws", {8'000'000, 0, 0}},
    {"8 MHz, 1 ws", {8'000'000, 1, 0}},
    {"6 MHz, 1,4 ws", {6'000'000, 1, 4}},
};
// Machines slower still, which the viewer accepts too.
const NamedMachine kSlowMachines[] = {
    {"4 MHz, 1,4 ws", {4'000'000, 1, 4}},
    {"2 MHz, 1,4 ws", {2'000'000, 1, 4}},
    {"8 MHz, 8,8 ws", {8'000'000, 8, 8}},
};

struct NamedTune {
    const char* name;
    std::vector<uint8_t> bytes;
    int ticks;  // enough to go through it: the default tune's two patterns twice
};

struct Module {
    std::vector<uint8_t> bytes;
    std::string map;
    std::optional<uint16_t> symbol(const std::string& name) const {
        try {
            return uint16_t(pvtest::mapSymbol(map, name));
        } catch (const std::exception&) {
            return std::nullopt;  // an earlier module may not keep it
        }
    }
};

double milliseconds(uint64_t clocks, uint32_t hz) { return double(clocks) * 1000.0 / hz; }

// The rig: every tick's clocks (from the interrupt to the idle loop again)
// and writes, over `ticks` ticks.
void rigFigures(const Module& module, const NamedTune& tune) {
    std::printf("\n%s, a tick on the rig (%d ticks)\n", tune.name, tune.ticks);
    std::printf("%-14s %10s %10s %10s %10s %10s\n", "machine", "worst clk", "worst ms", "mean clk",
                "worst wr", "mean wr");
    for (const NamedMachine& m : kMachines) {
        radtest::MusicRig rig(module.bytes, true, m.machine);
        rig.call(4);
        rig.loadTune(tune.bytes);
        rig.call(0);
        size_t previous = rig.oplAccesses().size();  // the set-up's writes
        rig.idleThroughInterrupts(tune.ticks);
        uint64_t worst = 0, total = 0;
        size_t worstWrites = 0, writes = 0;
        for (size_t i = 0; i < rig.handlerClocks().size(); ++i) {
            worst = std::max(worst, rig.handlerClocks()[i]);
            total += rig.handlerClocks()[i];
            const size_t mark = rig.writeMarks()[i];
            worstWrites = std::max(worstWrites, mark - previous);
            writes += mark - previous;
            previous = mark;
        }
        const double n = double(rig.handlerClocks().size());
        std::printf("%-14s %10llu %10.2f %10.0f %10zu %10.1f\n", m.name, (unsigned long long)worst,
                    milliseconds(worst, m.machine.cpuHz), double(total) / n, worstWrites, double(writes) / n);
    }
}

struct ViewerRun {
    bool exited = false;
    uint64_t frames = 0, passes = 0, missed = 0;
    unsigned played = 0, dropped = 0;
    bool vectorBack = false, timerBack = false, silent = false;
};

// The viewer with the module and the tune, Escape at frame 700 (10 s), on
// pcsim's machine of that clock and wait states.
ViewerRun runViewer(const Module& module, const std::vector<uint8_t>& tune, const radtest::Machine286& m) {
    constexpr uint64_t ESCAPE_FRAME = 700;
    pv::BuildInput input;
    input.page = pvtest::patternPage(160, 60, 7);
    input.settings.setBits(pv::Field::options, pv::OPT_MUSIC);
    input.musicModule = module.bytes;
    input.tune = tune;
    const pv::Image image = pv::buildImage(input);
    sim::MachineConfig config;
    config.cpuHz = m.cpuHz;
    config.memoryWaitStates = m.memoryWaitStates;
    config.ioWaitStates = m.ioWaitStates;
    config.keys = {{ESCAPE_FRAME, false, 0x01}, {ESCAPE_FRAME + 2, false, 0x81}};
    config.maxFrames = 2 * ESCAPE_FRAME;
    const pvtest::ProgramRun run = pvtest::runProgram(image.exe, "PAGEMUS.EXE", config);
    const sim::Machine& machine = *run.machine;
    ViewerRun v;
    v.exited = run.result.reason == sim::StopReason::Exited;
    v.frames = run.result.frame;
    const pvtest::ViewerTrace trace = pvtest::parseTrace(machine.portWrites());
    v.passes = trace.passes.size();
    for (size_t k = 1; k < trace.passes.size(); ++k)
        v.missed += trace.passes[k].frame - trace.passes[k - 1].frame - 1;
    const uint16_t segment = uint16_t(machine.loadSegment() + image.info.moduleSegment);
    if (auto at = module.symbol("ticksPlayed")) v.played = machine.readWord(sim::Machine::linear(segment, *at));
    if (auto at = module.symbol("ticksDropped")) v.dropped = machine.readWord(sim::Machine::linear(segment, *at));
    const sim::FarPointer now = machine.vector(8), then = machine.originalVector(8);
    v.vectorBack = now.segment == then.segment && now.offset == then.offset;
    // The timer: the last mode set on channel 0, and the count after it.
    std::vector<uint8_t> afterMode;
    uint8_t mode = 0;
    std::array<uint8_t, 256> opl{};
    uint8_t index = 0;
    for (const sim::PortWrite& w : machine.portWrites()) {
        if (w.port == 0x43 && (w.value & 0xC0) == 0 && (w.value & 0x30) != 0) {
            mode = uint8_t(w.value);
            afterMode.clear();
        } else if (w.port == 0x40) {
            afterMode.push_back(uint8_t(w.value));
        } else if (w.port == sim::PORT_OPL_INDEX) {
            index = uint8_t(w.value);
        } else if (w.port == sim::PORT_OPL_DATA) {
            opl[index] = uint8_t(w.value);
        }
    }
    v.timerBack = mode == 0x36 && afterMode == std::vector<uint8_t>{0, 0};
    v.silent = true;
    for (int c = 0; c < 9; ++c) v.silent = v.silent && !(opl[0xB0 + c] & 0x20);
    return v;
}

void viewerFigures(const Module& module, const NamedTune& tune, const NamedMachine* machines, size_t count) {
    std::printf("\n%s inside the viewer (pcsim, Escape at frame 700)\n", tune.name);
    std::printf("%-14s %7s %7s %7s %7s %8s %8s  %s\n", "machine", "frames", "passes", "missed", "played",
                "dropped", "Escape", "given back");
    for (size_t i = 0; i < count; ++i) {
        const ViewerRun v = runViewer(module, tune.bytes, machines[i].machine);
        std::printf("%-14s %7llu %7llu %7llu %7u %8u %8s  vector %s, timer %s, chip %s\n", machines[i].name,
                    (unsigned long long)v.frames, (unsigned long long)v.passes, (unsigned long long)v.missed,
                    v.played, v.dropped, v.exited ? "taken" : "NOT", v.vectorBack ? "yes" : "NO",
                    v.timerBack ? "yes" : "NO", v.silent ? "silent" : "SOUNDING");
    }
}

// Modules assembled at higher tick rates, on the rig with interrupts held off
// for most of each frame, and inside the viewer.
void tickRateFigures(const std::vector<uint8_t>& tune) {
    const uint64_t frame = 1'000'000'000 / 70;
    const uint64_t seconds = 4;
    std::printf("\nmodules at higher tick rates, the rig at 8 MHz; frame 1/70 s, interrupts held off\n"
                "for the share of each frame shown\n");
    std::printf("%8s %8s %10s %10s %10s %10s\n", "tick Hz", "held %", "due", "played", "lost", "ints");
    std::stringstream list(BENCH_MUSIC_MODULES);
    std::string item;
    while (std::getline(list, item, ',')) {
        const int hz = std::stoi(item.substr(0, item.find('=')));
        const std::string path = item.substr(item.find('=') + 1);
        const std::vector<uint8_t> module = pvtest::readBytes(path);
        const uint16_t ticksPlayed = uint16_t(pvtest::mapSymbol(path + ".map", "ticksPlayed"));
        for (int heldPercent : {50, 90, 98}) {
            radtest::MusicRig rig(module);
            rig.call(4);
            rig.loadTune(tune);
            rig.call(0);
            rig.idleThroughInterrupts(1);
            const unsigned played0 = rig.moduleWord(ticksPlayed);
            const uint64_t start = rig.nanoseconds();
            const int ints = rig.runHoldingInterrupts(frame, frame * heldPercent / 100,
                                                      seconds * 1'000'000'000);
            const double elapsed = double(rig.nanoseconds() - start) / 1e9;
            const unsigned played = unsigned(uint16_t(rig.moduleWord(ticksPlayed) - played0));
            const double due = elapsed * 1193182.0 / ((1193182 + hz / 2) / hz);
            std::printf("%8d %8d %10.1f %10u %10.1f %10d\n", hz, heldPercent, due, played,
                        due - played, ints);
        }
    }

    const uint64_t frames = 700;  // 10 s
    const double clocksPerSecond = double(sim::MachineConfig{}.cpuHz);
    std::printf("\ninside the viewer (pcsim, %llu frames, an 80286 at %.0f MHz)\n",
                (unsigned long long)frames, clocksPerSecond / 1e6);
    std::printf("%8s %10s %10s %10s %10s\n", "tick Hz", "due", "played", "lost", "ints");
    int lossless = 0;
    bool lost = false;
    list = std::stringstream(BENCH_MUSIC_MODULES);
    while (std::getline(list, item, ',')) {
        const int hz = std::stoi(item.substr(0, item.find('=')));
        const std::string path = item.substr(item.find('=') + 1);
        pv::BuildInput input;
        input.page = pvtest::patternPage(160, 60, 7);
        input.settings.setBits(pv::Field::options, pv::OPT_MUSIC);
        input.musicModule = pvtest::readBytes(path);
        input.tune = tune;
        const pv::Image image = pv::buildImage(input);
        sim::MachineConfig config;
        config.maxFrames = frames;
        const pvtest::ProgramRun run = pvtest::runProgram(image.exe, "PAGEMUS.EXE", config);
        sim::Machine& machine = *run.machine;
        const uint16_t segment = uint16_t(machine.loadSegment() + image.info.moduleSegment);
        // The run may have stopped inside an interrupt: go on until the
        // viewer's own code runs again, every tick taken counted.
        for (int step = 0; step < 1000 && machine.registers().cs != machine.loadSegment(); ++step) {
            machine.setLimits(0, machine.instructions() + 100);
            machine.run();
        }
        // Function 0 starts the ticks: channel 0 as a rate generator (34h).
        uint64_t started = 0, lastClock = 0;
        for (const sim::PortWrite& w : machine.portWrites()) {
            if (w.port == 0x43 && w.value == 0x34) {
                started = w.clock;
                break;
            }
        }
        int ints = 0;
        for (const sim::InterruptDelivery& d : pvtest::deliveriesOf(machine, 0)) {
            if (d.handlerCs != segment || d.clock < started) continue;
            ++ints;
            lastClock = d.clock;
        }
        const uint16_t ticksPlayed = uint16_t(pvtest::mapSymbol(path + ".map", "ticksPlayed"));
        const unsigned played = machine.readWord(sim::Machine::linear(segment, ticksPlayed));
        // A tick falls due every period from there; those due by the last
        // interrupt into the module must have been played by it (the ticks
        // due later wait for interrupts the run did not reach).
        const double due = std::floor(double(lastClock - started) / clocksPerSecond * 1193182.0 /
                                      ((1193182 + hz / 2) / hz));
        std::printf("%8d %10.1f %10u %10.1f %10d\n", hz, due, played, due - played, ints);
        // One tick may fall due while the last interrupt waits for the frame
        // loop; more are ticks dropped, their periods passing while the
        // interrupts were held off.
        const bool dropped = due - played > 1.0;
        if (!dropped && !lost) lossless = hz;
        if (dropped) lost = true;
    }
    std::printf("highest tick rate that loses no tick inside the viewer: %d Hz "
                "(at most the one due at the end still waiting)\n",
                lossless);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: bench_music [MODULE]\n");
        return 2;
    }
    Module module;
    const std::string path = argc == 2 ? argv[1] : BENCH_MUSIC_MODULE;
    module.bytes = pvtest::readBytes(path);
    module.map = path + ".map";
    std::printf("module %s: %zu bytes\n", argc == 2 ? path.c_str() : "(this build's)", module.bytes.size());

    const NamedTune tunes[] = {
        {"default tune", radtest::writeTune(radtest::defaultTune()), 1600},
        {"heaviest tune", radtest::writeTune(radtest::heaviestTune()), 128},
    };
    for (const NamedTune& tune : tunes) rigFigures(module, tune);
    for (const NamedTune& tune : tunes) viewerFigures(module, tune, kMachines, std::size(kMachines));
    viewerFigures(module, tunes[1], kSlowMachines, std::size(kSlowMachines));
    // A busy tune: every channel sounds a note with a volume slide on every line.
    if (argc == 1) tickRateFigures(radtest::writeTune(radtest::denseTune(4, kLines)));
    return 0;
}
