// SPDX-License-Identifier: GPL-2.0-or-later
// Measures how fast the headless PC runs: frames per second of a program
// that polls the retrace bit for every frame (with and without skipping the
// polling time), guest instructions per second of a plain loop, and pcsim's
// resident memory after 10^3 and 10^6 frames of the viewer, plain and with
// each output that sees the whole run (the ratio should stay near 1); the
// WAV's memory over long runs; and the time of each animation and video of
// the default run, every one encoded beside the emulation.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// Peak resident memory of one pcsim run, in KB (-1 when it cannot run).
long peakResidentKb(std::vector<std::string> args) {
    args.insert(args.begin(), PCSIM);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return -1;
    return usage.ru_maxrss;
}

// Ten console writes of 65535 line feeds each, after the program stored a
// 65535 x 256 screen in the BIOS data area:
//   mov ax,40h / mov es,ax / mov word [es:4Ah],FFFFh / mov byte [es:84h],FFh
//   mov ax,cs / add ax,1000h / mov es,ax / xor di,di / mov cx,FFFFh / mov al,0Ah
//   rep stosb / mov ax,es / mov ds,ax / mov bp,10
//   again: mov ah,40h / mov bx,1 / mov cx,FFFFh / xor dx,dx / int 21h / dec bp / jnz again
//   mov ax,4C00h / int 21h
void consoleOnAHugeScreen(const std::string& scratch) {
    const unsigned char code[] = {
        0xB8, 0x40, 0x00, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x4A, 0x00, 0xFF, 0xFF, 0x26, 0xC6, 0x06,
        0x84, 0x00, 0xFF, 0x8C, 0xC8, 0x05, 0x00, 0x10, 0x8E, 0xC0, 0x31, 0xFF, 0xB9, 0xFF, 0xFF,
        0xB0, 0x0A, 0xF3, 0xAA, 0x8C, 0xC0, 0x8E, 0xD8, 0xBD, 0x0A, 0x00, 0xB4, 0x40, 0xBB, 0x01,
        0x00, 0xB9, 0xFF, 0xFF, 0x31, 0xD2, 0xCD, 0x21, 0x4D, 0x75, 0xF1, 0xB8, 0x00, 0x4C, 0xCD,
        0x21};
    sim::MachineConfig c;
    c.program = scratch + "/LF.COM";
    if (std::FILE* f = std::fopen(c.program.c_str(), "wb")) {
        std::fwrite(code, 1, sizeof code, f);
        std::fclose(f);
    }
    c.driveC = scratch;
    c.keepRecords = false;
    Figure f = timeRun(c);
    std::printf("ten 64 KB console writes of line feeds on a 65535 x 256 screen: %.3f s (%s)\n",
                f.seconds, sim::stopReasonName(f.result.reason));
}

void memoryOverLongRuns(const std::string& scratch) {
    struct Outputs {
        const char* what;
        std::vector<std::string> options;
    } kinds[] = {
        {"no outputs", {}},
        {"--trace", {"--trace", scratch + "/trace.txt"}},
        {"--png 500 and the end",
         {"--png", "500:" + scratch + "/f.png", "--png", "end:" + scratch + "/end.png"}},
        {"--animation of 100 frames",
         {"--animation", scratch + "/a.webp", "--animation-frames", "200-299"}},
    };
    for (const Outputs& k : kinds) {
        long rss[2];
        double seconds = 0;
        int n = 0;
        for (const char* frames : {"1000", "1000000"}) {
            std::vector<std::string> args = {"--quiet", "--frames", frames};
            args.insert(args.end(), k.options.begin(), k.options.end());
            args.push_back(PAGEVIEW_EXE);
            auto start = std::chrono::steady_clock::now();
            rss[n++] = peakResidentKb(args);
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::printf(
            "pcsim PAGEVIEW.EXE, %s: peak resident %ld KB after 10^3 frames, %ld KB after "
            "10^6 frames (ratio %.3f, the long run %.1f s)\n",
            k.what, rss[0], rss[1], double(rss[1]) / double(rss[0]), seconds);
    }
}

// Peak resident memory and time of one pcsim run, in KB and seconds.
struct Cost {
    long kb;
    double seconds;
};

Cost costOf(const std::vector<std::string>& args) {
    auto start = std::chrono::steady_clock::now();
    const long kb = peakResidentKb(args);
    return {kb, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// The WAV streams to its file: memory does not grow with the sound.
void wavOverLongRuns(const std::string& scratch) {
    // sti; hlt; jmp back: the timer wakes it; the card plays silence.
    const std::string program = scratch + "/HALT.COM";
    if (std::FILE* f = std::fopen(program.c_str(), "wb")) {
        std::fwrite("\xFB\xF4\xEB\xFD", 1, 4, f);
        std::fclose(f);
    }
    for (const char* frames : {"3500", "35000"}) {
        const std::string wav = scratch + "/long.wav";
        const Cost c = costOf({"--quiet", "--frames", frames, "--wav", wav, program});
        struct stat st {};
        stat(wav.c_str(), &st);
        std::printf("pcsim --wav, %s frames of sti/hlt: peak resident %ld KB for a %.1f MB WAV, %.2f s\n",
                    frames, c.kb, double(st.st_size) / 1e6, c.seconds);
    }
}

// The default run as scripts/run makes it (Escape at frame 300), as each
// animation and as all of them at once.
void animationsOfTheDefaultRun(const std::string& scratch) {
    struct Kind {
        const char* what;
        std::vector<std::string> options;
    } kinds[] = {
        {"no animation", {}},
        {"--animation (WebP)", {"--animation", scratch + "/run.webp"}},
        {"--gif", {"--gif", scratch + "/run.gif"}},
        {"--video .mp4", {"--video", scratch + "/run.mp4"}},
        {"--video .webm", {"--video", scratch + "/run.webm"}},
        {"all four", {"--animation", scratch + "/all.webp", "--gif", scratch + "/all.gif",
                      "--video", scratch + "/all.mp4"}},
        {"--gif --scale 2 --aspect 4:3", {"--gif", scratch + "/big.gif", "--scale", "2", "--aspect", "4:3"}},
        {"--video .mp4 --scale 2 --aspect 4:3", {"--video", scratch + "/big.mp4", "--scale", "2", "--aspect", "4:3"}},
    };
    for (const Kind& k : kinds) {
        std::vector<std::string> args = {"--quiet", "--time", "12:00:00", "--frames", "2000",
                                         "--key", "300:01", "--key", "302:81"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        args.push_back(PAGEVIEW_EXE);
        const Cost c = costOf(args);
        long bytes = 0;
        if (k.options.size() >= 2) {
            struct stat st {};
            if (stat(k.options[1].c_str(), &st) == 0) bytes = long(st.st_size);
        }
        std::printf("the default run, %s: %.2f s, peak resident %ld KB, %ld bytes\n", k.what,
                    c.seconds, c.kb, bytes);
    }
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

    char scratch[] = "/tmp/bench_sim-XXXXXX";
    if (mkdtemp(scratch)) {
        consoleOnAHugeScreen(scratch);
        memoryOverLongRuns(scratch);
        wavOverLongRuns(scratch);
        animationsOfTheDefaultRun(scratch);
        std::system(("rm -rf '" + std::string(scratch) + "'").c_str());
    }
    return 0;
}
