// SPDX-License-Identifier: GPL-2.0-or-later
// sauce.cpp -- reads the SAUCE record; its FileSize field is often wrong and
// is not used.
#include "pageview/builder/readers/sauce.h"

#include <cstring>

#include "common/byte_order.h"

namespace pv {

namespace {

constexpr size_t kCommentLineBytes = 64;
constexpr size_t kCommentIdBytes = 5;
constexpr uint8_t kEndOfFile = 0x1A;

// The caller must keep offset + size within the file. The cut at the first NUL comes before the
// trimming, so "AB  " followed by NUL and leftovers gives "AB".
std::string textField(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    std::string text(reinterpret_cast<const char*>(bytes.data() + offset), size);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::optional<Sauce> readSauce(const std::vector<uint8_t>& bytes, size_t* dataEnd) {
    // Set before the early returns, so a file without a record counts as art to its last byte.
    if (dataEnd) *dataEnd = bytes.size();
    // Also keeps the subtraction below from wrapping.
    if (bytes.size() < kSauceRecordBytes) return std::nullopt;
    const size_t record = bytes.size() - kSauceRecordBytes;
    if (std::memcmp(bytes.data() + record, "SAUCE", 5) != 0) return std::nullopt;
    Sauce sauce;
    // Offsets count from the record's start; the last field ends at 106 + 22 = 128, exactly the
    // record's size.
    sauce.title = textField(bytes, record + 7, 35);
    sauce.author = textField(bytes, record + 42, 20);
    sauce.group = textField(bytes, record + 62, 20);
    sauce.dataType = bytes[record + 94];
    sauce.fileType = bytes[record + 95];
    sauce.tInfo1 = common::getLe16(bytes.data() + record + 96);
    sauce.tInfo2 = common::getLe16(bytes.data() + record + 98);
    const size_t comments = bytes[record + 104];
    sauce.tFlags = bytes[record + 105];
    sauce.fontName = textField(bytes, record + 106, 22);

    size_t end = record;
    // Two comment lines make 5 + 64 * 2 = 133 bytes in front of the record.
    const size_t block = kCommentIdBytes + kCommentLineBytes * comments;
    // block <= record must be tested before record - block is used, or the offset would wrap. If
    // "COMNT" is not there, the count is ignored and the art ends at the record.
    if (comments > 0 && block <= record &&
        std::memcmp(bytes.data() + record - block, "COMNT", kCommentIdBytes) == 0) {
        end = record - block;
    }
    // Removes one 1Ah at most; an earlier one stays in the data.
    if (end > 0 && bytes[end - 1] == kEndOfFile) --end;
    if (dataEnd) *dataEnd = end;
    return sauce;
}

}  // namespace pv
