// SPDX-License-Identifier: GPL-2.0-or-later
// The MZ executable header as DOS defines it: units, field offsets and
// signatures, shared by the shortener, the image builder and the simulator's
// loader. What each tool computes from the fields stays with the tool.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common::mz {

// Header lengths and segment fields count paragraphs; the size fields count
// 512-byte pages.
inline constexpr unsigned PARAGRAPH_BYTES = 16;
inline constexpr unsigned PAGE_BYTES = 512;

// Field offsets from the first byte of the file; every field is a
// little-endian word.
inline constexpr std::size_t SIGNATURE = 0x00;
inline constexpr std::size_t LAST_PAGE_BYTES = 0x02;
inline constexpr std::size_t PAGE_COUNT = 0x04;
inline constexpr std::size_t RELOCATION_COUNT = 0x06;
inline constexpr std::size_t HEADER_PARAGRAPHS = 0x08;
inline constexpr std::size_t MIN_EXTRA_PARAGRAPHS = 0x0A;
inline constexpr std::size_t MAX_EXTRA_PARAGRAPHS = 0x0C;
inline constexpr std::size_t INITIAL_SS = 0x0E;
inline constexpr std::size_t INITIAL_SP = 0x10;
inline constexpr std::size_t CHECKSUM = 0x12;
inline constexpr std::size_t INITIAL_IP = 0x14;
inline constexpr std::size_t INITIAL_CS = 0x16;
inline constexpr std::size_t RELOCATION_TABLE_OFFSET = 0x18;
inline constexpr std::size_t OVERLAY_NUMBER = 0x1A;
// The fixed fields end here.
inline constexpr std::size_t FIXED_FIELDS_BYTES = 0x1C;
// A Windows or OS/2 program keeps the 32-bit offset of its second header here.
inline constexpr std::size_t NEW_HEADER_POINTER = 0x3C;

// A relocation entry: the offset word, then the segment word, of the word to
// relocate, relative to the load image.
inline constexpr unsigned RELOCATION_ENTRY_BYTES = 4;

// The signature word, as read little-endian: "MZ", or the "ZM" that DOS
// accepts as well.
inline constexpr std::uint16_t SIGNATURE_MZ = 0x5A4D;
inline constexpr std::uint16_t SIGNATURE_ZM = 0x4D5A;

inline constexpr bool isSignature(std::uint16_t word) {
    return word == SIGNATURE_MZ || word == SIGNATURE_ZM;
}

}  // namespace common::mz
