// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the font reader: raw tables, PSF1, PSF2 and gzip. Any
// file gives 256 glyphs of 1 to 32 lines, taken from the file, or a BuildError.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_invariant.h"
#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/image/image_limits.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    pv::Font font;
    try {
        font = pv::readFont(file, "fuzz.psf");
    } catch (const pv::BuildError&) {
        return 0;
    }
    require(font.height >= 1 && font.height <= pv::kMaxGlyphHeight, "glyph height");
    require(font.glyphs.size() == std::size_t(pv::kGlyphs) * font.height, "256 glyphs");
    const bool gzipped = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    if (!gzipped) require(font.glyphs.size() <= size, "glyphs come from the file");
    return 0;
}
