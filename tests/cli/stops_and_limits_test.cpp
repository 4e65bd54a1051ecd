// SPDX-License-Identifier: GPL-2.0-or-later
// The three tools stopped, limited and fed inputs without end, one table of
// real command lines: a signal while an output is being written, a write past
// the file-size limit, the CPU time limit, standard input that is a device, a
// FIFO or a huge sparse file, a contact sheet of one frame 20 000 times, and
// a cap on the address space. Each ends with its documented code and one
// line saying what happened, the input and any old output as they were, and
// no temporary file left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessSetup;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#endif

constexpr char kOld[] = "good old output";
constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kGuardBytes = uint64_t(4) << 30;

// The files every case starts with, beside the output OUT.
//   PORTS.COM: mov dx,3D4h / again: out dx,al / jmp again (the trace grows)
//   PRINTS.COM: mov ah,2 / mov dl,'A' / again: int 21h / jmp again
//   HALTS.COM: sti / again: hlt / jmp again (one frame after another)
//   PAGE.ANS: a page for pvbuild; PROG.EXE: a 64 KB program with a 512-byte
//   header for hdrcut; FIFO: a FIFO nobody writes; SPARSE: 3 GiB of hole;
//   LARGE.ANS: 60 MiB of hole, a page within pvbuild's limit on inputs.
std::vector<uint8_t> program() {
    constexpr size_t kPages = 129;  // 512 bytes of header, then 64 KiB
    std::vector<uint8_t> exe(kPages * 512);
    for (size_t i = 512; i < exe.size(); ++i) exe[i] = uint8_t(i * 7);
    // "MZ", bytes in the last page (all), pages, relocations, header
    // paragraphs, least and most memory, SS, SP, checksum, IP, CS, the
    // relocation table's offset, overlay.
    const uint16_t fields[] = {0x5A4D, 0, kPages, 0, 32, 0, 0xFFFF, 0, 0x100, 0, 0, 0, 0x1C, 0};
    for (size_t k = 0; k < sizeof fields / sizeof fields[0]; ++k) {
        exe[2 * k] = uint8_t(fields[k]);
        exe[2 * k + 1] = uint8_t(fields[k] >> 8);
    }
    return exe;
}

void writeFixtures(const std::string& dir) {
    using testsupport::writeBytes;
    writeBytes(dir + "/PORTS.COM", {0xBA, 0xD4, 0x03, 0xEE, 0xEB, 0xFD});
    writeBytes(dir + "/PRINTS.COM", {0xB4, 0x02, 0xB2, 0x41, 0xCD, 0x21, 0xEB, 0xFC});
    writeBytes(dir + "/HALTS.COM", {0xFB, 0xF4, 0xEB, 0xFD});
    testsupport::writeText(dir + "/PAGE.ANS", "\x1b[1;33mHello\r\n");
    writeBytes(dir + "/PROG.EXE", program());
    testsupport::writeText(dir + "/OUT", kOld);
    ASSERT_EQ(mkfifo((dir + "/FIFO").c_str(), 0600), 0);
    testsupport::writeText(dir + "/SPARSE", "");
    fs::resize_file(fs::path(dir + "/SPARSE"), uint64_t(3) << 30);
    testsupport::writeText(dir + "/LARGE.ANS", "");
    fs::resize_file(fs::path(dir + "/LARGE.ANS"), 60 * kMiB);
}

const std::vector<std::string> kFixtures = {"FIFO",       "HALTS.COM", "LARGE.ANS",
                                            "OUT",        "PAGE.ANS",  "PORTS.COM",
                                            "PRINTS.COM", "PROG.EXE",  "SPARSE"};

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A file beside the fixtures: the output's temporary file, while it is written.
bool temporaryFileIn(const std::string& dir) {
    return listing(dir).size() > kFixtures.size();
}

std::vector<std::string> with(const std::vector<std::string>& tool, std::vector<std::string> args) {
    args.insert(args.begin(), tool.begin(), tool.end());
    return args;
}

std::string repeated(const std::string& item, int times) {
    std::string list = item;
    for (int n = 1; n < times; ++n) list += "," + item;
    return list;
}

struct Case {
    const char* what;
    std::vector<std::string> argv;
    ProcessSetup setup;
    int signal;  // sent once the output's temporary file exists; 0: none
    int exitCode;
    std::string err;
    std::vector<std::string> added = {};  // files the run leaves besides the fixtures
    bool withinAddressCap = false;        // the address sanitizer cannot run so
};

TEST(StopsAndLimits, EachEndsWithItsCodeAndLeavesNothingHalfDone) {
    const std::vector<std::string> pcsim = {PCSIM_PATH, "--quiet"}, pvbuild = {PVBUILD_PATH},
                                   hdrcut = {HDRCUT_PATH};
    auto atFsync = [](const std::string& signal) {
        return testsupport::underStrace("inject=fsync:signal=" + signal + ":when=1");
    };
    ProcessSetup fileSize, cpuTime, pcsimCap, tinyCap, pvbuildCap;
    cpuTime.cpuSeconds = 1;
    fileSize.fileSizeLimit = 16 * 1024;
    pcsimCap.addressSpaceLimit = 1400 * kMiB;  // the CPU library maps 1 GiB of it
    tinyCap.addressSpaceLimit = 512 * kMiB;
    pvbuildCap.addressSpaceLimit = 40 * kMiB;
    const std::string traceRun = "--trace";
    const std::string unchanged = "; 'OUT' is unchanged\n";
    std::vector<std::string> distinct;
    for (int f = 1; f <= 20000; ++f) distinct.push_back(std::to_string(f));
    std::string distinctFrames = distinct[0];
    for (size_t k = 1; k < distinct.size(); ++k) distinctFrames += "," + distinct[k];
    const std::string stoppedAt3 =
        "pcsim: HALTS.COM: stopped: frame limit at frame 3, 2 instructions\n";

    const Case cases[] = {
        // Signals while pcsim streams its trace or its animations, and while
        // its console waits for a reader that never reads.
        {"pcsim, SIGINT",
         with(pcsim, {"--trace", "OUT", "PORTS.COM"}),
         {},
         SIGINT,
         130,
         "pcsim: interrupted" + unchanged},
        {"pcsim, SIGTERM",
         with(pcsim, {"--trace", "OUT", "PORTS.COM"}),
         {},
         SIGTERM,
         143,
         "pcsim: interrupted" + unchanged},
        {"pcsim, SIGHUP",
         with(pcsim, {"--trace", "OUT", "PORTS.COM"}),
         {},
         SIGHUP,
         129,
         "pcsim: interrupted" + unchanged},
        {"pcsim, SIGTERM while its GIF is encoded on a thread of its own",
         with(pcsim, {"--gif", "OUT", "HALTS.COM"}),
         {},
         SIGTERM,
         143,
         "pcsim: interrupted" + unchanged},
        {"pcsim, SIGINT while its video's encoders run on their threads",
         with(pcsim, {"--video", "NEW.mp4", "HALTS.COM"}),
         {},
         SIGINT,
         130,
         "pcsim: interrupted; 'NEW.mp4' is not written\n"},
        {"pcsim, SIGTERM with its console held",
         {PCSIM_PATH, "--trace", "OUT", "PRINTS.COM"},
         {},
         SIGTERM,
         143,
         "pcsim: interrupted" + unchanged},
        // The file-size limit: each output fails as on a full disk, except
        // hdrcut's copy, which the limit's signal removes.
        {"pcsim past the file-size limit",
         with(pcsim, {"--instructions", "100000", "--trace", "OUT", "PORTS.COM"}), fileSize, 0, 73,
         "pcsim: cannot write 'OUT': File too large\n"},
        {"pvbuild past the file-size limit", with(pvbuild, {"PAGE.ANS", "-o", "OUT"}),
         [] {
             ProcessSetup s;
             s.fileSizeLimit = 1024;
             return s;
         }(),
         0, 1, "pvbuild: OUT: File too large\n"},
        {"hdrcut past the file-size limit", with(hdrcut, {"PROG.EXE"}), fileSize, 0, 1,
         "hdrcut: file size limit reached; 'PROG.EXE' is unchanged, the unfinished copy is "
         "removed\n"},
        {"pcsim past the CPU time limit", with(pcsim, {"--trace", "OUT", "PORTS.COM"}), cpuTime, 0,
         152, "pcsim: CPU time limit reached" + unchanged},
        // pvbuild stopped while its image is flushed to disk.
        {"pvbuild, SIGTERM at the flush",
         with(atFsync("TERM"), {PVBUILD_PATH, "PAGE.ANS", "-o", "OUT"}),
         {},
         0,
         143,
         "pvbuild: interrupted" + unchanged},
        {"pvbuild, SIGHUP at the flush",
         with(atFsync("HUP"), {PVBUILD_PATH, "PAGE.ANS", "-o", "OUT"}),
         {},
         0,
         129,
         "pvbuild: interrupted" + unchanged},
        {"pvbuild, SIGINT at the flush",
         with(atFsync("INT"), {PVBUILD_PATH, "PAGE.ANS", "-o", "OUT"}),
         {},
         0,
         130,
         "pvbuild: interrupted" + unchanged},
        // Standard input without end, or without a writer, or of gigabytes.
        {"pcsim --stdin /dev/zero",
         with(pcsim, {"--stdin", "/dev/zero", "HALTS.COM"}),
         {},
         0,
         66,
         "pcsim: cannot read '/dev/zero': not a regular file\n"},
        {"pcsim --stdin a FIFO without a writer",
         with(pcsim, {"--stdin", "FIFO", "HALTS.COM"}),
         {},
         0,
         66,
         "pcsim: cannot read 'FIFO': not a regular file\n"},
        {"pcsim --stdin a sparse file of 3 GiB",
         with(pcsim, {"--stdin", "SPARSE", "HALTS.COM"}),
         {},
         0,
         66,
         "pcsim: cannot read 'SPARSE': 3221225472 bytes, more than the 67108864 of any input\n"},
        // Memory: a sheet of one frame 20 000 times fits in what a run needs;
        // 20 000 frames kept, or too little for the CPU library, or for the
        // page read, end with one line.
        {"pcsim, a sheet of one frame 20 000 times",
         with(pcsim, {"--frames", "3", "--contact-sheet", "SHEET.PNG", "--sheet-frames",
                      repeated("1", 20000), "HALTS.COM"}),
         pcsimCap,
         0,
         124,
         stoppedAt3,
         {"SHEET.PNG"},
         true},
        {"pcsim, 20 000 frames kept",
         with(pcsim, {"--frames", "20001", "--trace", "OUT", "--contact-sheet", "SHEET.PNG",
                      "--sheet-frames", distinctFrames, "HALTS.COM"}),
         pcsimCap,
         0,
         71,
         "pcsim: out of memory" + unchanged,
         {},
         true},
        {"pcsim, no room for the CPU library",
         with(pcsim, {"HALTS.COM"}),
         tinyCap,
         0,
         71,
         "pcsim: out of memory\n",
         {},
         true},
        {"pvbuild, no room for the page",
         with(pvbuild, {"LARGE.ANS", "-o", "OUT"}),
         pvbuildCap,
         0,
         1,
         "pvbuild: out of memory\n",
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef SANITIZED_BUILD
        if (c.withinAddressCap) continue;
#endif
        testsupport::TempDir dir("stops_and_limits");
        writeFixtures(dir.path());
        ProcessSetup setup = c.setup;
        setup.folder = dir.path();
#ifndef SANITIZED_BUILD
        // A tool that reads without bound again fails here instead of
        // taking the machine's memory.
        if (!setup.addressSpaceLimit) setup.addressSpaceLimit = kGuardBytes;
#endif
        testsupport::StartedProcess run(c.argv, setup);
        if (c.signal) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!temporaryFileIn(dir.path()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(temporaryFileIn(dir.path())) << "no output under way";
            // Into the run: a console nobody reads has filled its pipe by then.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            run.signal(c.signal);
        }
        const testsupport::ProcessResult r = run.finish(60);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> expected = kFixtures;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing(dir.path()), expected);
        EXPECT_EQ(testsupport::readText(dir / "OUT"), kOld);
        EXPECT_EQ(testsupport::readBytes(dir / "PROG.EXE"), program());
    }
}

}  // namespace
