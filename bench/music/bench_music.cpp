// SPDX-License-Identifier: GPL-2.0-or-later
// bench_music -- figures for the music player module: its size, the
// instructions a tick costs, and, for modules assembled at higher tick rates,
// the ticks played against the ticks due while interrupts are held off for
// most of every 1/70 s frame, as the viewer's frame loop holds them: on the
// bare rig, and inside the real viewer on pcsim's machine.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "pageview/builder/image/image.h"
#include "pageview/music/tests/music_rig.h"
#include "pageview/music/tests/rad_writer.h"
#include "pageview/viewer/tests/viewer_run.h"

using namespace pv::rad;

// The same modules inside the real viewer: the default-sized page scrolling
// by itself for `frames` frames on pcsim's machine, the module ticking from
// its first interrupt to the end of the run.
void viewerFigures(const std::vector<uint8_t>& tune) {
    const uint64_t frames = 700;  // 10 s
    const double clocksPerSecond = double(sim::MachineConfig{}.cpuHz);
    std::printf("\ninside the viewer (pcsim, %llu frames, an 80286 at %.0f MHz)\n",
                (unsigned long long)frames, clocksPerSecond / 1e6);
    std::printf("%8s %10s %10s %10s %10s\n", "tick Hz", "due", "played", "lost", "ints");
    int lossless = 0;
    bool lost = false;
    std::stringstream list(BENCH_MUSIC_MODULES);
    std::string item;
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

int main() {
    // A busy tune: every channel sounds a note with a volume slide on every line.
    const std::vector<uint8_t> tune = radtest::writeTune(radtest::denseTune(4, kLines));
    const uint64_t frame = 1'000'000'000 / 70;
    const uint64_t seconds = 4;
    std::stringstream list(BENCH_MUSIC_MODULES);
    std::string item;
    bool first = true;
    while (std::getline(list, item, ',')) {
        const int hz = std::stoi(item.substr(0, item.find('=')));
        const std::string path = item.substr(item.find('=') + 1);
        const std::vector<uint8_t> module = pvtest::readBytes(path);
        const uint16_t ticksPlayed = uint16_t(pvtest::mapSymbol(path + ".map", "ticksPlayed"));
        if (first) {
            std::printf("module size: %zu bytes\n", module.size());
            radtest::MusicRig rig(module);
            rig.call(4);
            rig.loadTune(tune);
            rig.call(0);
            const uint64_t before = rig.cpu().instructions();
            const int ticks = 600;
            rig.idleThroughInterrupts(ticks);
            // The idle loop adds three instructions a wake-up (jmp, sti, hlt).
            std::printf("a tick of a busy tune: %.0f instructions (%.0f us at %llu ns each)\n",
                        double(rig.cpu().instructions() - before) / ticks - 3,
                        (double(rig.cpu().instructions() - before) / ticks - 3) *
                            radtest::MusicRig::NS_PER_INSTRUCTION / 1000,
                        (unsigned long long)radtest::MusicRig::NS_PER_INSTRUCTION);
            std::printf("frame 1/70 s; interrupts held off for the share of each frame shown\n");
            std::printf("%8s %8s %10s %10s %10s %10s\n", "tick Hz", "held %", "due", "played", "lost",
                        "ints");
            first = false;
        }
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
    viewerFigures(tune);
    return 0;
}
