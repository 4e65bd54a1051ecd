// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for one page format, chosen at build time (FUZZ_FORMAT:
// "ans", "xb", "bin", "page", "adf", "idf", "tnd", "pcb", "avt", "txt") and
// read through the registry: any file and read options either give a page
// within the limits every reader promises, or a BuildError; nothing else is
// thrown, and nothing is read or written outside the buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_invariant.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/readers/registry.h"

using fuzz::require;

// The first bytes of an input choose the options; the rest is the file.
constexpr std::size_t kControlBytes = 2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kControlBytes) return 0;
    static const pv::PageFormat* const format = pv::findFormat(FUZZ_FORMAT);
    require(format != nullptr, "a format of that name");
    pv::ReadOptions options;
    if (data[0] != 0) options.width = data[0] * 2 + (data[1] >> 7);  // 2 to 511
    options.tabWidth = 1 + (data[1] & 0x0F);
    const std::vector<std::uint8_t> file(data + kControlBytes, data + size);
    pv::Page page;
    try {
        page = pv::readPage(pv::artFile(file), *format, options);
    } catch (const pv::BuildError&) {
        return 0;
    }
    require(page.width >= 1 && page.width <= pv::kMaxPageWidth, "page width within the limit");
    require(page.height >= 1, "at least one row");
    const long shown = std::max(page.width + page.width % 2, pv::kMinPageWidth);
    require(shown * page.height <= pv::kMaxCells, "cells within the limit");
    require(page.cells.size() == 2 * std::size_t(page.width) * std::size_t(page.height),
            "two bytes for every cell");
    require(!options.width || *options.width == page.width, "the width given is the page's");
    if (page.font) {
        require(page.font->height >= 1 && page.font->height <= pv::kMaxGlyphHeight, "font height");
        require(page.font->glyphs.size() == std::size_t(pv::kGlyphs) * page.font->height,
                "256 glyphs");
    }
    if (page.palette) {
        for (std::uint8_t v : *page.palette) require(v <= 63, "6-bit palette values");
    }
    return 0;
}
