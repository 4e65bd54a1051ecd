// SPDX-License-Identifier: GPL-2.0-or-later
// mz_writer.cpp -- the header's fields and the relocation table behind them,
// every entry relative to the image's own segment.
#include "pageview/builder/image/mz_writer.h"

#include "common/byte_order.h"

namespace pv {

namespace {

namespace mz = common::mz;

// The table starts behind the fixed fields, and the bytes between them stay zero.
constexpr size_t kRelocationTableOffset = 0x40;

// Keeps only the low 16 bits of `value`; `offset` + 1 must lie within `bytes`.
void putWord(std::vector<uint8_t>& bytes, size_t offset, size_t value) {
    common::putLe16(bytes.data() + offset, uint16_t(value));
}

}  // namespace

// Five relocations end at 64 + 4 x 5 = 84 bytes, which rounds up to 6 paragraphs, 96 bytes.
size_t mzHeaderLength(size_t relocations) {
    const size_t tableEnd = kRelocationTableOffset + mz::RELOCATION_ENTRY_BYTES * relocations;
    return paragraphsFor(tableEnd) * mz::PARAGRAPH_BYTES;
}

std::vector<uint8_t> mzHeader(size_t imageLength, const std::vector<uint16_t>& relocations) {
    const size_t headerLength = mzHeaderLength(relocations.size());
    std::vector<uint8_t> h(headerLength, 0);
    const size_t fileSize = headerLength + imageLength;
    putWord(h, mz::SIGNATURE, mz::SIGNATURE_MZ);
    // 0 here means that the last page is full.
    putWord(h, mz::LAST_PAGE_BYTES, fileSize % mz::PAGE_BYTES);
    putWord(h, mz::PAGE_COUNT, (fileSize + mz::PAGE_BYTES - 1) / mz::PAGE_BYTES);
    putWord(h, mz::RELOCATION_COUNT, relocations.size());
    putWord(h, mz::HEADER_PARAGRAPHS, headerLength / mz::PARAGRAPH_BYTES);
    putWord(h, mz::MIN_EXTRA_PARAGRAPHS, kStackParagraphs);
    // Asks DOS for as much memory as it can give; the minimum above only guarantees the stack.
    putWord(h, mz::MAX_EXTRA_PARAGRAPHS, 0xFFFF);
    putWord(h, mz::INITIAL_SS, 0);  // the image's own segment
    // The longest image allowed, 65024 bytes, gives 65536, stored as 0; the first push then wraps
    // to 0xFFFE, the top of the segment.
    putWord(h, mz::INITIAL_SP, imageLength + kStackBytes);
    putWord(h, mz::CHECKSUM, 0);
    putWord(h, mz::INITIAL_IP, 0);
    putWord(h, mz::INITIAL_CS, 0);
    putWord(h, mz::RELOCATION_TABLE_OFFSET, kRelocationTableOffset);
    putWord(h, mz::OVERLAY_NUMBER, 0);
    for (size_t i = 0; i < relocations.size(); ++i) {
        const size_t entry = kRelocationTableOffset + mz::RELOCATION_ENTRY_BYTES * i;
        // The offset comes first in an entry, its segment second.
        putWord(h, entry, relocations[i]);
        putWord(h, entry + 2, 0);  // relative to the image's own segment
    }
    return h;
}

}  // namespace pv
