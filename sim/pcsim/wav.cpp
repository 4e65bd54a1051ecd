// SPDX-License-Identifier: GPL-2.0-or-later
// wav.cpp -- the RIFF WAVE layout of mono 16-bit PCM.
#include "sim/pcsim/wav.h"

#include <cstring>

#include "common/byte_order.h"

namespace sim {
namespace {

constexpr uint16_t FORMAT_PCM = 1, CHANNELS = 1, BITS = 16;
constexpr uint32_t FORMAT_CHUNK_BYTES = 16;
constexpr uint32_t BYTES_PER_SAMPLE = CHANNELS * BITS / 8;

void putTag(std::vector<uint8_t>& out, size_t at, const char* tag) {
    std::memcpy(out.data() + at, tag, 4);
}

}  // namespace

std::vector<uint8_t> wavBytes(const std::vector<int16_t>& samples, unsigned sampleRate) {
    const uint32_t dataBytes = uint32_t(samples.size() * BYTES_PER_SAMPLE);
    std::vector<uint8_t> out(WAV_HEADER_BYTES + dataBytes);
    uint8_t* p = out.data();
    putTag(out, 0, "RIFF");
    common::putLe32(p + 4, uint32_t(out.size() - 8));
    putTag(out, 8, "WAVE");
    putTag(out, 12, "fmt ");
    common::putLe32(p + 16, FORMAT_CHUNK_BYTES);
    common::putLe16(p + 20, FORMAT_PCM);
    common::putLe16(p + 22, CHANNELS);
    common::putLe32(p + 24, sampleRate);
    common::putLe32(p + 28, sampleRate * BYTES_PER_SAMPLE);
    common::putLe16(p + 32, uint16_t(BYTES_PER_SAMPLE));
    common::putLe16(p + 34, BITS);
    putTag(out, 36, "data");
    common::putLe32(p + 40, dataBytes);
    for (size_t i = 0; i < samples.size(); ++i)
        common::putLe16(p + WAV_HEADER_BYTES + BYTES_PER_SAMPLE * i, uint16_t(samples[i]));
    return out;
}

}  // namespace sim
