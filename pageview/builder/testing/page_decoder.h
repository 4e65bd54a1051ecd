// SPDX-License-Identifier: GPL-2.0-or-later
// page_decoder.h -- for tests: a C++ model of the viewer's decodePage, to
// check the builder's images against and to compare the viewer's own
// decoder with.  Not part of pvbuild.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {

// The destination is laid out like the 64 KB of video memory.
constexpr size_t kDestinationBytes = 65536;

// What decodePage did.
struct DecodeStats {
    size_t charBytesRead = 0;  // source bytes consumed by pass 1 (raw: bytes copied)
    size_t attrBytesRead = 0;  // by pass 2
    size_t charsWritten = 0;   // destination bytes written by pass 1 (raw: cells copied)
    size_t attrsWritten = 0;
    bool stoppedAtBound = false;  // data outside the limits was cut at a bound
};

// Unpacks page data (raw cells, or character stream then attribute stream)
// into a 64 KB destination, writing only what the page covers.  Data
// outside the limits stops at the bounds: it never reads past `size` bytes of
// page data (nor past 64 KB) and never writes past the destination's 65536
// bytes; a stream length of 0 decodes nothing, and a run whose 0xFF is read
// with only 1 of its stream left ends the pass behind that 0xFF.
DecodeStats decodePage(const uint8_t* pageData, size_t size, bool compressed,
                       uint16_t charStreamLength, uint16_t attrStreamLength, uint8_t* destination);

}  // namespace pv
