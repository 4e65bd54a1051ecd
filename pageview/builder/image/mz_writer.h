// SPDX-License-Identifier: GPL-2.0-or-later
// mz_writer.h -- the MZ header in front of a viewer image: as long as its
// relocation table needs, the stack behind the image in the image's own
// segment, execution from image offset 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/mz_format.h"

namespace pv {

// The paragraphs the header asks DOS for behind the image, for the stack.
constexpr uint16_t kStackParagraphs = 0x20;
constexpr size_t kStackBytes = kStackParagraphs * common::mz::PARAGRAPH_BYTES;

// Paragraphs that hold `bytes`, the last one part-filled.
constexpr size_t paragraphsFor(size_t bytes) {
    return (bytes + common::mz::PARAGRAPH_BYTES - 1) / common::mz::PARAGRAPH_BYTES;
}

// The length of a header whose table holds `relocations` entries: whole
// paragraphs.
size_t mzHeaderLength(size_t relocations);

// The header of an image of `imageLength` bytes whose words at the image
// offsets `relocations` (ascending) the loader relocates.
std::vector<uint8_t> mzHeader(size_t imageLength, const std::vector<uint16_t>& relocations);

}  // namespace pv
