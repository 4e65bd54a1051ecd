// The MZ header arithmetic: every step in the widths the header format
// defines, so that the host and HDRCUT.EXE agree on every input.
#include "mzheader.h"

namespace hdrcut {

namespace {
constexpr std::uint16_t SIGNATURE_MZ = 0x5A4D;  // bytes 'M' 'Z'
constexpr std::uint16_t SIGNATURE_ZM = 0x4D5A;  // bytes 'Z' 'M'
constexpr std::uint16_t HEADER_WITHOUT_TABLE = 48;
constexpr std::uint16_t HEADER_WITHOUT_RELOCATIONS = 32;
constexpr unsigned RELOCATION_ENTRY_BYTES = 4;
constexpr unsigned PAGE_SHIFT = 9;
}  // namespace

std::uint16_t readWord(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void writeWord(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

ExeHeader readExeHeader(const std::uint8_t* bytes) {
    ExeHeader h{};
    h.signature[0] = bytes[SIGNATURE_OFFSET];
    h.signature[1] = bytes[SIGNATURE_OFFSET + 1];
    h.lastPageBytes = readWord(bytes + LAST_PAGE_BYTES_OFFSET);
    h.pageCount = readWord(bytes + PAGE_COUNT_OFFSET);
    h.relocationCount = readWord(bytes + RELOCATION_COUNT_OFFSET);
    h.headerParagraphs = readWord(bytes + HEADER_PARAGRAPHS_OFFSET);
    h.relocationTableOffset = readWord(bytes + RELOCATION_TABLE_OFFSET_OFFSET);
    h.newHeaderPointer = readWord(bytes + NEW_HEADER_POINTER_OFFSET) |
                         (std::uint32_t{readWord(bytes + NEW_HEADER_POINTER_OFFSET + 2)} << 16);
    return h;
}

bool isExeSignature(std::uint8_t first, std::uint8_t second) {
    const std::uint16_t value = static_cast<std::uint16_t>(first | (second << 8));
    return value == SIGNATURE_MZ || value == SIGNATURE_ZM;
}

std::uint16_t headerLength(std::uint16_t paragraphs) {
    return static_cast<std::uint16_t>(paragraphs * PARAGRAPH_BYTES);
}

std::uint16_t minimalHeaderParagraphs(std::uint16_t relocationTableOffset,
                                      std::uint16_t relocationCount) {
    std::uint16_t length;
    if (relocationTableOffset == 0) {
        length = HEADER_WITHOUT_TABLE;
    } else if (relocationCount == 0) {
        length = HEADER_WITHOUT_RELOCATIONS;
    } else {
        length = static_cast<std::uint16_t>(relocationTableOffset +
                                            RELOCATION_ENTRY_BYTES * relocationCount);
    }
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(length + PARAGRAPH_BYTES - 1) /
                                      PARAGRAPH_BYTES);
}

std::uint32_t minimalHeaderBytes(std::uint16_t relocationTableOffset,
                                 std::uint16_t relocationCount) {
    if (relocationTableOffset == 0) return HEADER_WITHOUT_TABLE;
    if (relocationCount == 0) return HEADER_WITHOUT_RELOCATIONS;
    return std::uint32_t{relocationTableOffset} + RELOCATION_ENTRY_BYTES * relocationCount;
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
    f.pageCount = static_cast<std::uint16_t>((bits >> PAGE_SHIFT) + (f.lastPageBytes != 0 ? 1 : 0));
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
    if (header.headerParagraphs > MAX_HEADER_PARAGRAPHS ||
        minimalHeaderBytes(header.relocationTableOffset, header.relocationCount) >
            FIRST_BLOCK_BYTES) {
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
    return header.relocationTableOffset >= NEW_EXECUTABLE_MIN_RELOCATION_OFFSET;
}

bool isNewExecutableSignature(const std::uint8_t* bytes, std::size_t count) {
    if (count >= 4 && bytes[0] == 'P' && bytes[1] == 'E' && bytes[2] == 0 && bytes[3] == 0)
        return true;
    if (count < 2) return false;
    return (bytes[0] == 'N' && bytes[1] == 'E') || (bytes[0] == 'L' && bytes[1] == 'E') ||
           (bytes[0] == 'L' && bytes[1] == 'X');
}

}  // namespace hdrcut
