// SPDX-License-Identifier: GPL-2.0-or-later
// page_decoder.cpp -- the page decoder's model: two passes over run-length
// streams, or one copy of raw cells, cut at every bound.
#include "pageview/builder/testing/page_decoder.h"

#include <algorithm>
#include <cstring>

namespace pv {

namespace {

constexpr uint8_t kRunMarker = 0xFF;
constexpr size_t kSegmentBytes = 65536;  // page data is read within one segment

}  // namespace

DecodeStats decodePage(const uint8_t* pageData, size_t size, bool compressed,
                       uint16_t charStreamLength, uint16_t attrStreamLength, uint8_t* destination) {
    DecodeStats stats;
    const size_t available = std::min(size, kSegmentBytes);
    if (!compressed) {
        size_t cells = charStreamLength / 2;
        if (2 * cells > available) {
            cells = available / 2;
            stats.stoppedAtBound = true;
        }
        std::memcpy(destination, pageData, 2 * cells);
        stats.charBytesRead = 2 * cells;
        stats.charsWritten = cells;
        return stats;
    }
    size_t source = 0;
    auto pass = [&](uint16_t length, size_t position, size_t& bytesRead, size_t& written) {
        const size_t begin = source;
        if (length == 0) {
            stats.stoppedAtBound = true;
            return;
        }
        size_t left = length;
        while (true) {
            if (source >= available) {
                stats.stoppedAtBound = true;
                break;
            }
            const uint8_t b = pageData[source];
            if (b != kRunMarker) {
                ++source;
                if (position >= kDestinationBytes) {
                    stats.stoppedAtBound = true;
                    break;
                }
                destination[position] = b;
                position += 2;
                ++written;
            } else {
                if (left < 2) {
                    // The run would reach past its stream: the marker is
                    // read, the rest is not.
                    ++source;
                    stats.stoppedAtBound = true;
                    break;
                }
                if (source + 3 > available) {
                    stats.stoppedAtBound = true;
                    break;
                }
                const uint8_t value = pageData[source + 1];
                const size_t n = pageData[source + 2] == 0 ? 256 : pageData[source + 2];
                source += 3;
                left -= 2;
                bool cut = false;
                for (size_t k = 0; k < n; ++k) {
                    if (position >= kDestinationBytes) {
                        cut = true;
                        break;
                    }
                    destination[position] = value;
                    position += 2;
                    ++written;
                }
                if (cut) {
                    stats.stoppedAtBound = true;
                    break;
                }
                if (left == 0) break;
            }
            --left;
            if (left == 0) break;
        }
        bytesRead = source - begin;
    };
    pass(charStreamLength, 0, stats.charBytesRead, stats.charsWritten);
    pass(attrStreamLength, 1, stats.attrBytesRead, stats.attrsWritten);
    return stats;
}

}  // namespace pv
