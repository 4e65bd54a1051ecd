// SPDX-License-Identifier: GPL-2.0-or-later
// encoder.cpp -- run-length streams and the choice between the two forms.
#include "pageview/builder/image/encoder.h"

#include <algorithm>

#include "pageview/builder/image/image_limits.h"

namespace pv {

namespace {

constexpr uint8_t kRunMarker = 0xFF;
constexpr size_t kMaxRunCount = 255;

}  // namespace

std::vector<uint8_t> encodeStream(const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> out;
    out.reserve(count);
    size_t i = 0;
    while (i < count) {
        const uint8_t value = bytes[i];
        size_t repeat = 1;
        while (i + repeat < count && bytes[i + repeat] == value) ++repeat;
        i += repeat;
        if (repeat < 3 && value != kRunMarker) {
            out.insert(out.end(), repeat, value);
            continue;
        }
        while (repeat > 0) {
            const size_t n = std::min(repeat, kMaxRunCount);
            out.push_back(kRunMarker);
            out.push_back(value);
            out.push_back(uint8_t(n));
            repeat -= n;
        }
    }
    return out;
}

PageData encodePage(const std::vector<uint8_t>& cells, Encoding encoding) {
    const size_t count = cells.size() / 2;
    std::vector<uint8_t> chars(count), attrs(count);
    for (size_t i = 0; i < count; ++i) {
        chars[i] = cells[2 * i];
        attrs[i] = cells[2 * i + 1];
    }
    const std::vector<uint8_t> charStream = encodeStream(chars);
    const std::vector<uint8_t> attrStream = encodeStream(attrs);
    const size_t compressedBytes = charStream.size() + attrStream.size();
    const bool rawFits = count <= size_t(kMaxRawCells);
    const bool streamsFit = charStream.size() <= kMaxStreamLength &&
                            attrStream.size() <= kMaxStreamLength &&
                            compressedBytes <= kSegmentBytes;
    PageData data;
    switch (encoding) {
        case Encoding::Raw:
            data.compressed = false;
            break;
        case Encoding::Compressed:
            data.compressed = true;
            break;
        case Encoding::Smaller:
            data.compressed = !rawFits || (streamsFit && compressedBytes < cells.size());
            break;
    }
    if (data.compressed) {
        data.bytes = charStream;
        data.bytes.insert(data.bytes.end(), attrStream.begin(), attrStream.end());
        data.charStreamLength = charStream.size();
        data.attrStreamLength = attrStream.size();
    } else {
        data.bytes = cells;
        data.charStreamLength = cells.size();
    }
    return data;
}

}  // namespace pv
