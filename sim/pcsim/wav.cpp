// SPDX-License-Identifier: GPL-2.0-or-later
// wav.cpp -- the RIFF WAVE layout of mono 16-bit PCM, its header written
// first with no samples and filled in once the last sample is known.
#include "sim/pcsim/wav.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace sim {
namespace {

constexpr uint16_t FORMAT_PCM = 1, CHANNELS = 1, BITS = 16;
constexpr uint32_t FORMAT_CHUNK_BYTES = 16;
constexpr uint32_t BYTES_PER_SAMPLE = CHANNELS * BITS / 8;

// Copies exactly four characters, without the terminating zero; `out` must already reach `at + 4`.
void putTag(std::vector<uint8_t>& out, size_t at, const char* tag) {
    std::memcpy(out.data() + at, tag, 4);
}

}  // namespace

std::vector<uint8_t> wavHeader(uint64_t samples, unsigned sampleRate) {
    // Clamping before the multiplication keeps both sizes within 32 bits: the limit of 2147483629
    // samples gives 4294967258 data bytes, and 4294967294 with the 36 added below.
    const uint32_t dataBytes = uint32_t(std::min(samples, WAV_MAX_SAMPLES) * BYTES_PER_SAMPLE);
    std::vector<uint8_t> out(WAV_HEADER_BYTES);
    uint8_t* p = out.data();
    putTag(out, 0, "RIFF");
    // 36 for an empty sound, 56 for ten samples.
    common::putLe32(p + 4, uint32_t(WAV_HEADER_BYTES - 8 + dataBytes));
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
    return out;
}

WavFile::WavFile(std::string path, unsigned sampleRate, uint64_t maxSamples)
    : file_(std::move(path)),
      sampleRate_(sampleRate),
      maxSamples_(std::min(maxSamples, WAV_MAX_SAMPLES)) {}

bool WavFile::open() {
    // The zero-sample header holds the first 44 bytes, so that samples can follow before their
    // number is known.
    const std::vector<uint8_t> header = wavHeader(0, sampleRate_);
    return file_.open() && file_.write(header.data(), header.size());
}

bool WavFile::add(const int16_t* samples, size_t count) {
    // samples_ never passes maxSamples_, so the subtraction cannot wrap; once full, count becomes
    // 0 and an empty write follows.
    count = size_t(std::min<uint64_t>(count, maxSamples_ - samples_));
    bytes_.resize(count * BYTES_PER_SAMPLE);
    for (size_t i = 0; i < count; ++i)
        common::putLe16(&bytes_[BYTES_PER_SAMPLE * i], uint16_t(samples[i]));
    samples_ += count;
    // Set only here, so even a limit of 0 reads as not full until the first add().
    full_ = samples_ == maxSamples_;
    return file_.write(bytes_.data(), bytes_.size());
}

bool WavFile::commit() {
    const std::vector<uint8_t> header = wavHeader(samples_, sampleRate_);
    // The new header is as long as the one open() wrote, so it overwrites no samples; a failed
    // step keeps file_.commit() from running.
    return file_.seek(0) && file_.write(header.data(), header.size()) && file_.commit();
}

}  // namespace sim
