// SPDX-License-Identifier: GPL-2.0-or-later
// wav.h -- what the AdLib card played as a file: mono 16-bit PCM in a RIFF
// WAVE container (pcsim --wav writes it with common::writeFileReplacing).
// Errors: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr size_t WAV_HEADER_BYTES = 44;

// The whole file: the 44-byte header, then the samples little-endian.
std::vector<uint8_t> wavBytes(const std::vector<int16_t>& samples, unsigned sampleRate);

}  // namespace sim
