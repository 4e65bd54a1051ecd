// Measures how fast the headless PC runs: frames per second of a program
// that polls the retrace bit for every frame (with and without skipping the
// polling time), and guest instructions per second of a plain loop.
#include <chrono>
#include <cstdio>
#include <string>

#include "sim/machine.h"

namespace {

struct Figure {
    double seconds;
    sim::RunResult result;
};

Figure timeRun(sim::MachineConfig config) {
    auto start = std::chrono::steady_clock::now();
    sim::Machine machine(config);
    sim::RunResult r = machine.run();
    auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), r};
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : SIM_PROBE_DIR;
    const int frames = 30000;
    sim::MachineConfig polling;
    polling.program = dir + "/RETRACE.COM";
    polling.commandTail = " " + std::to_string(frames);
    polling.driveC = dir;

    Figure skip = timeRun(polling);
    std::printf(
        "retrace polling, time skipped: %d frames in %.3f s = %.0f frames/s (%s, %llu "
        "instructions)\n",
        frames, skip.seconds, frames / skip.seconds, sim::stopReasonName(skip.result.reason),
        (unsigned long long)skip.result.instructions);

    polling.skipRetracePolling = false;
    polling.commandTail = " 2000";
    Figure full = timeRun(polling);
    std::printf(
        "retrace polling, every instruction run: 2000 frames in %.3f s = %.0f frames/s, %.1f M "
        "instructions/s\n",
        full.seconds, 2000 / full.seconds, full.result.instructions / full.seconds / 1e6);

    sim::MachineConfig loop;
    loop.program = dir + "/LOADEXE.EXE";
    loop.driveC = dir;
    Figure plain = timeRun(loop);
    std::printf("plain loop: %llu instructions in %.3f s = %.1f M instructions/s\n",
                (unsigned long long)plain.result.instructions, plain.seconds,
                plain.result.instructions / plain.seconds / 1e6);
    return 0;
}
