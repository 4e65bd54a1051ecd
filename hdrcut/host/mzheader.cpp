// SPDX-License-Identifier: GPL-2.0-or-later
// The MZ header arithmetic: every step in the widths the header format
// defines, so that the host and HDRCUT.EXE agree on every input.
#include "hdrcut/host/mzheader.h"

#include "common/byte_order.h"

namespace hdrcut {

namespace mz = common::mz;
using common::getLe16;

namespace {
constexpr std::uint16_t kHeaderWithoutTable = 48;
constexpr std::uint16_t kHeaderWithoutRelocations = 32;
constexpr unsigned kPageShift = 9;
static_assert(1u << kPageShift == PAGE_BYTES);
}  // namespace

ExeHeader readExeHeader(const std::uint8_t* bytes) {
    ExeHeader h{};
    h.signature[0] = bytes[mz::SIGNATURE];
    h.signature[1] = bytes[mz::SIGNATURE + 1];
    h.lastPageBytes = getLe16(bytes + mz::LAST_PAGE_BYTES);
    h.pageCount = getLe16(bytes + mz::PAGE_COUNT);
    h.relocationCount = getLe16(bytes + mz::RELOCATION_COUNT);
    h.headerParagraphs = getLe16(bytes + mz::HEADER_PARAGRAPHS);
    h.relocationTableOffset = getLe16(bytes + mz::RELOCATION_TABLE_OFFSET);
    h.newHeaderPointer = common::getLe32(bytes + mz::NEW_HEADER_POINTER);
    return h;
}

bool isExeSignature(std::uint8_t first, std::uint8_t second) {
    return mz::isSignature(static_cast<std::uint16_t>(first | (second << 8)));
}

std::uint16_t headerLength(std::uint16_t paragraphs) {
    return static_cast<std::uint16_t>(paragraphs * PARAGRAPH_BYTES);
}

std::uint16_t minimalHeaderParagraphs(std::uint16_t relocationTableOffset,
                                      std::uint16_t relocationCount) {
    std::uint16_t length;
    if (relocationTableOffset == 0) {
        length = kHeaderWithoutTable;
    } else if (relocationCount == 0) {
        length = kHeaderWithoutRelocations;
    } else {
        length = static_cast<std::uint16_t>(relocationTableOffset +
                                            mz::RELOCATION_ENTRY_BYTES * relocationCount);
    }
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(length + PARAGRAPH_BYTES - 1) /
                                      PARAGRAPH_BYTES);
}

std::uint32_t minimalHeaderBytes(std::uint16_t relocationTableOffset,
                                 std::uint16_t relocationCount) {
    if (relocationTableOffset == 0) return kHeaderWithoutTable;
    if (relocationCount == 0) return kHeaderWithoutRelocations;
    return std::uint32_t{relocationTableOffset} + mz::RELOCATION_ENTRY_BYTES * relocationCount;
}

std::int32_t loadImageSize(std::uint16_t lastPageBytes, std::uint16_t pageCount) {
    std::int32_t size = std::int32_t{static_cast<std::int16_t>(pageCount)} * PAGE_BYTES;
    size += static_cast<std::int16_t>(lastPageBytes);
    if (lastPageBytes != 0) size -= PAGE_BYTES;
    return size;
}

PageFields pageFieldsFromSize(std::int32_t size) {
    const std::uint32_t bits = static_cast<std::uint32_t>(size);
    PageFields f;
    f.lastPageBytes = static_cast<std::uint16_t>(bits & (PAGE_BYTES - 1));
    f.pageCount = static_cast<std::uint16_t>((bits >> kPageShift) + (f.lastPageBytes != 0 ? 1 : 0));
    return f;
}

std::int32_t sizeAfterShortening(std::int32_t imageSize, std::uint16_t reduction) {
    // Two's-complement wrap, as the 32-bit arithmetic of the DOS build.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(imageSize) - reduction);
}

ShorteningPlan planShortening(const ExeHeader& header) {
    ShorteningPlan plan{};
    plan.oldHeaderLength = headerLength(header.headerParagraphs);
    plan.newHeaderParagraphs =
        minimalHeaderParagraphs(header.relocationTableOffset, header.relocationCount);
    plan.newHeaderLength = headerLength(plan.newHeaderParagraphs);
    if (header.headerParagraphs > kMaxHeaderParagraphs ||
        minimalHeaderBytes(header.relocationTableOffset, header.relocationCount) >
            kFirstBlockBytes) {
        plan.decision = Decision::HeaderTooLarge;
    } else if (plan.oldHeaderLength <= plan.newHeaderLength) {
        plan.decision = Decision::AlreadyShort;
    } else {
        plan.decision = Decision::Shorten;
        plan.reduction = static_cast<std::uint16_t>(plan.oldHeaderLength - plan.newHeaderLength);
    }
    return plan;
}

bool mayBeNewExecutable(const ExeHeader& header) {
    return header.relocationTableOffset >= kNewExecutableMinRelocationOffset;
}

bool isNewExecutableSignature(const std::uint8_t* bytes, std::size_t count) {
    if (count >= 4 && bytes[0] == 'P' && bytes[1] == 'E' && bytes[2] == 0 && bytes[3] == 0)
        return true;
    if (count < 2) return false;
    return (bytes[0] == 'N' && bytes[1] == 'E') || (bytes[0] == 'L' && bytes[1] == 'E') ||
           (bytes[0] == 'L' && bytes[1] == 'X');
}

}  // namespace hdrcut
