// SPDX-License-Identifier: GPL-2.0-or-later
// encoder.h -- the page data in the viewer's two forms: raw cells, or the
// character bytes and the attribute bytes of all cells, each as a run-length
// stream of literals and runs (0xFF, value, count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pv {

enum class Encoding { Smaller, Raw, Compressed };

// The run-length stream of a byte sequence: a repeat of three or more equal
// bytes, and every 0xFF, as runs (0xFF, value, count) of at most 255, a longer
// repeat as runs of 255 then one of the rest; anything else as literals.
std::vector<uint8_t> encodeStream(const uint8_t* bytes, size_t count);
inline std::vector<uint8_t> encodeStream(const std::vector<uint8_t>& bytes) {
    return encodeStream(bytes.data(), bytes.size());
}

struct PageData {
    bool compressed = false;
    std::vector<uint8_t> bytes;  // as the image holds them
    // Compressed: the lengths of the two streams; raw: the cells' bytes, and 0.
    size_t charStreamLength = 0, attrStreamLength = 0;
};

// The page data of `cells` (character then attribute, cell after cell) in the
// form asked for.  Smaller takes the compressed form when it is shorter and
// its streams fit their 16-bit lengths, or when the raw form cannot hold the
// page; it never refuses.  Whether the chosen form fits is checkPageData's.
PageData encodePage(const std::vector<uint8_t>& cells, Encoding encoding);

}  // namespace pv
