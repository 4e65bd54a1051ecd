// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmark of the hdrcut command against the same replacement done with the
// standard tools: `cp FILE NEW && sync NEW && mv NEW FILE`. Two inputs of the
// same size, one with the smallest cut a header allows (16 bytes) and one
// with the largest (65520 bytes down to 32). In each round every input gets a
// fresh, flushed copy for hdrcut and another for the tools, the two taking
// turns at going first. Prints each round and the median of the per-round
// ratios for each cut. Never part of pass or fail.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

#include "common/byte_order.h"
#include "common/mz_format.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultBytes = std::uint64_t{1} << 30;
constexpr int kDefaultRounds = 5;
constexpr std::uint16_t kRelocationTableOffset = 28;  // no relocations: 32 bytes are minimal
constexpr unsigned kMinimalHeaderBytes = 32;
constexpr std::size_t kFillBlock = 1 << 20;

struct Cut {
    const char* name;
    std::uint16_t headerParagraphs;
};

// 48 bytes cut to 32, and the largest header the format holds cut to 32.
constexpr Cut kCuts[] = {{"small cut (16 bytes)", 3}, {"largest cut (65488 bytes)", 4095}};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_hdrcut: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Real data throughout (no holes a copy could skip), with an MZ header whose
// size fields cannot describe the file, so hdrcut asks and is answered "y".
void makeMaster(const fs::path& path, std::uint64_t bytes, std::uint16_t headerParagraphs) {
    std::ofstream out(path, std::ios::binary);
    if (!out) die("create " + path.string());
    std::vector<std::uint8_t> block(kFillBlock);
    std::uint64_t state = 0x9E3779B97F4A7C15u + headerParagraphs;
    for (std::uint64_t done = 0; done < bytes;) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(&block[i], &state, 8);
        }
        if (done == 0) {
            std::memset(block.data(), 0, common::mz::FIXED_FIELDS_BYTES);
            common::putLe16(block.data() + common::mz::SIGNATURE, common::mz::SIGNATURE_MZ);
            common::putLe16(block.data() + common::mz::HEADER_PARAGRAPHS, headerParagraphs);
            common::putLe16(block.data() + common::mz::RELOCATION_TABLE_OFFSET,
                            kRelocationTableOffset);
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - done));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
    out.close();
    if (!out) die("write " + path.string());
}

// Runs a command to its end; returns the seconds it took.
double timed(const std::vector<std::string>& command, const std::string& stdinPath = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdinPath.empty())
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        die("start " + command[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = 0;
        die(command[0] + " failed");
    }
    return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A fresh input: the master copied and on disk, so that neither contender
// pays for the writeback of the last one's file.
void freshInput(const fs::path& master, const fs::path& work) {
    fs::remove(work);
    timed({"cp", master.string(), work.string()});
    timed({"sync", "-f", work.string()});
}

struct Series {
    std::vector<double> hdrcut, tools, ratios;
};

}  // namespace

int main(int argc, char** argv) {
    // bench_hdrcut [directory [rounds [megabytes]]]: the directory must be on
    // the file system to measure; everything made there is removed at the end.
    const fs::path where = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    const int rounds = argc > 2 ? std::atoi(argv[2]) : kDefaultRounds;
    const std::uint64_t bytes =
        argc > 3 ? std::strtoull(argv[3], nullptr, 10) << 20 : kDefaultBytes;
    const fs::path dir = where / ("bench-hdrcut-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path work = dir / "WORK.EXE", next = dir / "NEW.EXE", answer = dir / "answer";
    std::ofstream(answer) << "y";
    std::vector<fs::path> masters;
    for (const Cut& cut : kCuts) {
        masters.push_back(dir / ("MASTER" + std::to_string(masters.size()) + ".EXE"));
        makeMaster(masters.back(), bytes, cut.headerParagraphs);
    }
    timed({"sync"});

    std::printf("file %.0f MiB, %d rounds, in %s\n", bytes / 1048576.0, rounds, dir.c_str());
    std::printf("tools: cp FILE NEW && sync NEW && mv NEW FILE\n");
    std::printf("round  cut                         hdrcut s  tools s  ratio\n");
    std::vector<Series> series(std::size(kCuts));
    for (int round = 1; round <= rounds; ++round) {
        for (std::size_t c = 0; c < std::size(kCuts); ++c) {
            const std::uint64_t expected =
                bytes - (kCuts[c].headerParagraphs * common::mz::PARAGRAPH_BYTES -
                         kMinimalHeaderBytes);
            double cut = 0, tools = 0;
            // Odd rounds hdrcut first, even rounds the tools first.
            for (int turn = 0; turn < 2; ++turn) {
                freshInput(masters[c], work);
                if ((turn == 0) == (round % 2 == 1)) {
                    cut = timed({HDRCUT_BINARY, work.string()}, answer.string());
                    if (fs::file_size(work) != expected) {
                        errno = 0;
                        die("hdrcut did not shorten the file");
                    }
                } else {
                    tools = timed({"cp", work.string(), next.string()}) +
                            timed({"sync", next.string()}) +
                            timed({"mv", next.string(), work.string()});
                }
            }
            series[c].hdrcut.push_back(cut);
            series[c].tools.push_back(tools);
            series[c].ratios.push_back(cut / tools);
            std::printf("%5d  %-26s  %8.3f  %7.3f  %5.3f\n", round, kCuts[c].name, cut, tools,
                        cut / tools);
            std::fflush(stdout);
        }
    }
    fs::remove_all(dir);
    for (std::size_t c = 0; c < std::size(kCuts); ++c)
        std::printf("%s: median hdrcut %.3f s, tools %.3f s, ratio %.3f (goal: at most 1.1)\n",
                    kCuts[c].name, median(series[c].hdrcut), median(series[c].tools),
                    median(series[c].ratios));
    return 0;
}
