// SPDX-License-Identifier: GPL-2.0-or-later
// wav.h -- what the AdLib card played as a file: mono 16-bit PCM in a RIFF
// WAVE container, streamed to its file as the samples come (pcsim --wav).
// Errors: open(), add() and commit() return false on failure with the
// reason in error() (see common/output_file.h); nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/output_file.h"

namespace sim {

constexpr size_t WAV_HEADER_BYTES = 44;
// The RIFF chunk's size, 32 bits, counts the whole file less its first 8
// bytes: at most 2^32 - 1 - 36 bytes of samples, about 12 hours at the
// chip's 49716 samples a second.
constexpr uint64_t WAV_MAX_SAMPLES = (0xFFFFFFFFull - (WAV_HEADER_BYTES - 8)) / 2;

// The 44-byte header of a file of `samples` samples.
std::vector<uint8_t> wavHeader(uint64_t samples, unsigned sampleRate);

class WavFile {
  public:
    // `maxSamples`: where the file is full (the format's limit; less in tests).
    WavFile(std::string path, unsigned sampleRate, uint64_t maxSamples = WAV_MAX_SAMPLES);

    // Creates the temporary file with the header of an empty sound.
    bool open();
    // Appends samples while the file has room; those past it are left out.
    // full() says when no more fit.
    bool add(const int16_t* samples, size_t count);
    // Fills in the header's sizes and replaces the file.
    bool commit();

    bool full() const { return full_; }
    uint64_t samples() const { return samples_; }
    const std::string& error() const { return file_.error(); }

  private:
    common::OutputFile file_;
    unsigned sampleRate_;
    uint64_t maxSamples_;
    uint64_t samples_ = 0;
    bool full_ = false;
    std::vector<uint8_t> bytes_;  // one add's samples, little-endian
};

}  // namespace sim
