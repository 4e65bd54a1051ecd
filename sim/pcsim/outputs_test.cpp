// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim's outputs in-process, where the command cannot reach: a WAV file
// that fills up ends the run, holding exactly what fits.
#include "sim/pcsim/outputs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sim/pcsim/command_line.h"
#include "testsupport/temp_dir.h"

namespace pcsim {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

uint32_t le32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

struct Ran {
    sim::RunResult result;
    std::string stopReason;
    int status = -1;
};

// Runs ADLIB.COM (a tone, then silence, about 1.5 s) writing the sound to
// `wav`, which fills up at `limit` samples.
Ran runWithWav(const std::string& wav, uint64_t limit) {
    CommandLine line =
        parseCommandLine({"--quiet", "--wav", wav, std::string(SIM_PROBE_DIR) + "/ADLIB.COM"});
    Progress progress(false);
    RunOutputs outputs(line.outputs, progress);
    outputs.setWavLimit(limit);
    Ran ran;
    if (!outputs.prepare(line.config, line.limitGiven)) return ran;
    sim::Machine machine(line.config);
    ran.result = machine.run();
    ran.stopReason = outputs.stopReason(ran.result);
    ran.status = outputs.write(machine, ran.result);
    return ran;
}

TEST(RunOutputs, AFullWavEndsTheRunAndHoldsWhatFits) {
    testsupport::TempDir dir("pcsim_test");
    const Ran whole = runWithWav(dir / "whole.wav", sim::WAV_MAX_SAMPLES);
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(whole.result.reason, sim::StopReason::Exited);
    EXPECT_EQ(whole.stopReason, "");
    const std::string all = slurp(dir / "whole.wav");
    ASSERT_GT(all.size(), sim::WAV_HEADER_BYTES + 2 * 60000);

    constexpr uint64_t LIMIT = 20000;  // 0.4 s, about frame 28
    const Ran cut = runWithWav(dir / "cut.wav", LIMIT);
    ASSERT_EQ(cut.status, 0);
    EXPECT_EQ(cut.result.reason, sim::StopReason::Stopped);
    EXPECT_NEAR(double(cut.result.frame), 0.4023 * 70.086, 1.5);
    EXPECT_EQ(cut.stopReason.rfind("the WAV file is full (0 h 0 min of sound", 0), 0u)
        << cut.stopReason;
    const std::string part = slurp(dir / "cut.wav");
    ASSERT_EQ(part.size(), sim::WAV_HEADER_BYTES + 2 * LIMIT);
    EXPECT_EQ(le32(part, 4), part.size() - 8);
    EXPECT_EQ(le32(part, 40), 2 * LIMIT);
    EXPECT_EQ(part.substr(sim::WAV_HEADER_BYTES), all.substr(sim::WAV_HEADER_BYTES, 2 * LIMIT));
}

// The header of the largest WAV: its RIFF size is the most 32 bits hold.
TEST(RunOutputs, TheWavLimitIsTheFormats) {
    const std::vector<uint8_t> header = sim::wavHeader(sim::WAV_MAX_SAMPLES, 49716);
    const std::string bytes(header.begin(), header.end());
    EXPECT_EQ(le32(bytes, 40), 2 * sim::WAV_MAX_SAMPLES);
    EXPECT_GE(le32(bytes, 4), 0xFFFFFFFFu - 1);  // 2^32 - 1 or the even number below
    EXPECT_EQ(uint64_t(le32(bytes, 4)) + 8, sim::WAV_HEADER_BYTES + 2 * sim::WAV_MAX_SAMPLES);
}

}  // namespace
}  // namespace pcsim
