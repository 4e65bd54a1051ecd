// SPDX-License-Identifier: GPL-2.0-or-later
// bench_pageview.cpp -- prints how many instructions PAGEVIEW.EXE spends per
// pass outside the retrace waits, its work from the retrace pulse on in 80286
// clocks (with and without a memory wait state) against the time from the
// pulse to the end of blanking, and decodePage's instructions for the default
// page.  With --contact-sheet FILE it draws frames of the same run into one
// picture.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

#include "pageview/viewer/tests/viewer_run.h"
#include "sim/video/render.h"

namespace {

// From the IN that sees the retrace bit to the OUT of the preset row scan
// value: and, cmp, je, ret, mov, mov, call, mov dx, out, inc, mov, out.
constexpr uint64_t kRetraceToPreset = 12;
// From the last value of the start-up blackout to the first pass's start
// address index, leaving decodePage out: loop, ret, push, pop, call before
// it; call, cli, the retrace-end wait's 9 (not in a retrace), the start
// address arithmetic and crtcWrite up to its first out (9) after it.
constexpr uint64_t kAroundDecode = 25;

struct Figures {
    uint64_t min = ~0ull, max = 0, sum = 0, count = 0;
    void add(uint64_t v) {
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
        ++count;
    }
    double mean() const { return count ? double(sum) / double(count) : 0; }
};

// The run every figure comes from: automatic scrolling through the fade-in
// and beyond, then Down held for a while (manual mode with bounces), then
// Escape.
sim::MachineConfig benchRun(unsigned memoryWaitStates) {
    sim::MachineConfig config;
    config.keys = {{200, false, 0x50}, {330, false, 0xD0}, {400, false, 0x01}};
    config.maxFrames = 700;
    config.memoryWaitStates = memoryWaitStates;
    return config;
}

// Clocks from the start of the retrace pulse to a pass's last write (the
// last palette value in the fade-in, the panning after it), and the budget:
// the clocks from the pulse to the end of the vertical blanking.
struct RetraceWork {
    Figures fading, scrolling;
    double budget = 0;
};

RetraceWork retraceWork(const pvtest::ProgramRun& run) {
    RetraceWork w;
    const std::vector<sim::FrameState>& frames = run.machine->frames();
    for (const pvtest::PassRecord& p : pvtest::parseTrace(run.machine->portWrites()).passes) {
        if (p.frame >= frames.size()) continue;
        const sim::FrameState& f = frames[p.frame];
        (p.palette ? w.fading : w.scrolling).add(p.lastWriteClock - f.retraceClock);
        const double clocksPerLine =
            double(f.timing.dotsPerLine()) * sim::MachineConfig{}.cpuHz / f.timing.dotHz;
        w.budget = f.timing.retraceToBlankEndLines() * clocksPerLine;
    }
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sheet;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--contact-sheet") == 0 && i + 1 < argc) {
            sheet = argv[++i];
        } else {
            std::fprintf(stderr, "bench_pageview: usage: bench_pageview [--contact-sheet FILE]\n");
            return 2;
        }
    }
    const std::vector<uint8_t> exe = pvtest::readBytes(PV_DEFAULT_EXE);

    sim::MachineConfig config = benchRun(0);
    config.captureFrames = {6, 20, 40, 66, 110, 215};
    pvtest::ProgramRun run = pvtest::runProgram(exe, "PAGEVIEW.EXE", config);
    if (run.result.reason != sim::StopReason::Exited) {
        std::fprintf(stderr, "bench_pageview: run: %s %s\n", sim::stopReasonName(run.result.reason),
                     run.result.message.c_str());
        return 1;
    }
    const auto& writes = run.machine->portWrites();
    const pvtest::ViewerTrace trace = pvtest::parseTrace(writes);

    // Instructions from one pass's start address write to the next's: the
    // whole pass but the polling, which the simulator skips.
    std::vector<uint64_t> startInstructions;
    for (size_t i = 0; i + 1 < writes.size(); ++i) {
        if (writes[i].port == 0x3D4 && writes[i].value == 0x0C) {
            startInstructions.push_back(writes[i].instructions);
        }
    }
    Figures fading, automatic, manual;
    for (size_t k = 0; k + 1 < startInstructions.size() && k + 1 < trace.passes.size(); ++k) {
        const uint64_t n = startInstructions[k + 1] - startInstructions[k];
        const uint64_t frame = trace.passes[k].frame;
        if (trace.passes[k].palette) {
            fading.add(n);
        } else if (frame < 200) {
            automatic.add(n);
        } else {
            manual.add(n);
        }
    }
    Figures retrace;
    for (const pvtest::PassRecord& p : trace.passes) {
        if (p.palette)
            retrace.add(p.lastWriteInstructions - p.presetInstructions + kRetraceToPreset);
    }
    // decodePage: from the blackout's last DAC value to the first pass.
    uint64_t blackoutEnd = 0;
    for (const sim::PortWrite& w : writes) {
        if (w.port == 0x3C9) blackoutEnd = w.instructions;
        if (w.port == 0x3D4 && w.value == 0x0C) break;
    }
    const uint64_t decode = startInstructions.at(0) - blackoutEnd - kAroundDecode;

    std::printf("PAGEVIEW.EXE in the simulator (%zu passes)\n", trace.passes.size());
    std::printf("instructions per pass outside the retrace waits:\n");
    std::printf("  fade-in passes     min %4llu  mean %7.1f  max %4llu  (%llu passes)\n",
                (unsigned long long)fading.min, fading.mean(), (unsigned long long)fading.max,
                (unsigned long long)fading.count);
    std::printf("  automatic scroll   min %4llu  mean %7.1f  max %4llu  (%llu passes)\n",
                (unsigned long long)automatic.min, automatic.mean(),
                (unsigned long long)automatic.max, (unsigned long long)automatic.count);
    std::printf("  manual, Down held  min %4llu  mean %7.1f  max %4llu  (%llu passes)\n",
                (unsigned long long)manual.min, manual.mean(), (unsigned long long)manual.max,
                (unsigned long long)manual.count);
    std::printf("retrace start to the last palette value (fade-in): %llu instructions\n",
                (unsigned long long)retrace.max);
    const RetraceWork noWait = retraceWork(run);
    const pvtest::ProgramRun waiting = pvtest::runProgram(exe, "PAGEVIEW.EXE", benchRun(1));
    const RetraceWork oneWait = retraceWork(waiting);
    std::printf(
        "80286 at 8 MHz, retrace pulse to the last write of a pass, in clocks,\n"
        "against %.0f clocks from the pulse to the end of blanking:\n",
        noWait.budget);
    for (auto [label, w] : {std::pair<const char*, const RetraceWork*>{"no wait state", &noWait},
                            {"1 wait state ", &oneWait}}) {
        std::printf("  %s  fade-in max %5llu (%4.1f%%)  scrolling max %4llu (%4.1f%%)\n", label,
                    (unsigned long long)w->fading.max, 100.0 * double(w->fading.max) / w->budget,
                    (unsigned long long)w->scrolling.max,
                    100.0 * double(w->scrolling.max) / w->budget);
    }
    std::printf("decodePage of the default page: %llu instructions\n", (unsigned long long)decode);

    if (!sheet.empty()) {
        sim::SheetFrames labelled;
        for (const auto& [frame, snapshot] : run.machine->snapshots()) {
            // Say what the frame shows: the fade factor or the position.
            std::string label = "frame " + std::to_string(frame);
            for (size_t k = 0; k < trace.passes.size(); ++k) {
                const pvtest::PassRecord& p = trace.passes[k];
                if (p.frame != frame) continue;
                if (p.palette) {
                    label += ": fade " + std::to_string(k) + "/64";
                } else {
                    label += ": row " + std::to_string(p.writes.startAddress / 80) + " + " +
                             std::to_string(p.writes.presetRowScan) + " lines";
                }
            }
            labelled.emplace_back(label, &snapshot);
        }
        // The simulator keeps DOS output on its console record only; lay the
        // sign-off into the text screen the way DOS prints it after the mode
        // set, from the top left corner in light grey.
        sim::Snapshot signOff = run.machine->vga().snapshotNow();
        size_t cell = 0;
        for (char c : run.result.console) {
            if (c == '\r') {
                cell -= cell % 80;
            } else if (c == '\n') {
                cell += 80;
            } else if (2 * cell + 1 < signOff.cells.size()) {
                signOff.cells[2 * cell] = uint8_t(c);
                signOff.cells[2 * cell + 1] = 0x07;
                ++cell;
            }
        }
        labelled.emplace_back("sign-off", &signOff);
        if (!sim::writeContactSheet(labelled, 4, sheet)) {
            std::fprintf(stderr, "bench_pageview: %s: cannot write\n", sheet.c_str());
            return 1;
        }
        std::printf("contact sheet: %s\n", sheet.c_str());
    }
    return 0;
}
