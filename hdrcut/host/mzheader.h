// SPDX-License-Identifier: GPL-2.0-or-later
// The MZ header arithmetic of the shortener: reading the header fields, the
// minimal header, the shortening decision and the size fields. Pure functions
// on header values; wrapped results outside the 16-bit model are the caller's
// to keep away (planShortening refuses such headers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/mz_format.h"

namespace hdrcut {

using common::mz::PAGE_BYTES;
using common::mz::PARAGRAPH_BYTES;
// The head of the file that is read first; the copy's header comes from it.
inline constexpr unsigned kFirstBlockBytes = 16384;
// Header lengths are 16-bit byte counts: 4096 paragraphs would wrap to 0.
inline constexpr unsigned kMaxHeaderParagraphs = 4095;

// Windows and OS/2 programs place the relocation table at 40h or later,
// behind the pointer to their second header.
inline constexpr std::uint16_t kNewExecutableMinRelocationOffset =
    common::mz::NEW_HEADER_POINTER + 4;
// The bytes read must cover every field the shortener reads, that pointer included.
inline constexpr std::size_t kHeaderFieldsBytes = common::mz::NEW_HEADER_POINTER + 4;

struct ExeHeader {
    std::uint8_t signature[2];
    std::uint16_t lastPageBytes;
    std::uint16_t pageCount;
    std::uint16_t relocationCount;
    std::uint16_t headerParagraphs;
    std::uint16_t relocationTableOffset;
    std::uint32_t newHeaderPointer;  // the 32-bit word at 3Ch
};

// `bytes` holds at least kHeaderFieldsBytes bytes (zero where the file ended).
ExeHeader readExeHeader(const std::uint8_t* bytes);

// "MZ" or "ZM".
bool isExeSignature(std::uint8_t first, std::uint8_t second);
// paragraphs * 16, modulo 65536.
std::uint16_t headerLength(std::uint16_t paragraphs);
// Whole paragraphs that the fixed fields and relocation table need, in 16-bit
// arithmetic (exact while the table ends at or below 65520).
std::uint16_t minimalHeaderParagraphs(std::uint16_t relocationTableOffset,
                                      std::uint16_t relocationCount);
// The exact byte length the minimal header needs, without any wrapping.
std::uint32_t minimalHeaderBytes(std::uint16_t relocationTableOffset,
                                 std::uint16_t relocationCount);
// Header plus load image as the page fields describe them; both enter signed.
std::int32_t loadImageSize(std::uint16_t lastPageBytes, std::uint16_t pageCount);

struct PageFields {
    std::uint16_t lastPageBytes;
    std::uint16_t pageCount;
};
PageFields pageFieldsFromSize(std::int32_t size);

// The file image shrinks by exactly the bytes cut from the header.
std::int32_t sizeAfterShortening(std::int32_t imageSize, std::uint16_t reduction);

enum class Decision {
    Shorten,
    AlreadyShort,    // the header is no longer than its minimal length
    HeaderTooLarge,  // 4096 paragraphs or more, or a minimal header beyond kFirstBlockBytes
};

struct ShorteningPlan {
    Decision decision;
    std::uint16_t oldHeaderLength;
    std::uint16_t newHeaderParagraphs;
    std::uint16_t newHeaderLength;
    std::uint16_t reduction;  // 0 unless decision is Shorten
};

// The limits are tested first, so no decision rests on a wrapped length.
ShorteningPlan planShortening(const ExeHeader& header);

// A header that may belong to a Windows or OS/2 program: its relocation table
// lies at or behind the pointer at 3Ch, so that pointer is a real field.
bool mayBeNewExecutable(const ExeHeader& header);
// `bytes` are the (up to 4) bytes found where the pointer at 3Ch points.
bool isNewExecutableSignature(const std::uint8_t* bytes, std::size_t count);

}  // namespace hdrcut
