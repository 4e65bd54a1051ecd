// SPDX-License-Identifier: GPL-2.0-or-later
// font_file_test.cpp -- font files read: raw glyph tables, PSF1 and PSF2,
// the refusals of what no font is, and Debian's gzipped console font.
#include "pageview/builder/fonts/font_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

// One buffer of the parts in order. (Growing a vector by insert() here makes g++ 12
// at -O2 warn falsely about array bounds inside the standard library.)
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        const size_t at = all.size();
        all.resize(at + part.size());
        std::copy(part.begin(), part.end(), all.begin() + std::ptrdiff_t(at));
    }
    return all;
}

TEST(FontFile, ReadsRawPsf1AndPsf2) {
    Bytes raw(256 * 14);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i / 14);
    Font font = readFont(raw, "raw");
    EXPECT_EQ(font.height, 14);
    EXPECT_EQ(font.glyphs, raw);

    const Bytes psf1 =
        joined({{0x36, 0x04, 0x00, 14}, raw, {0xFF, 0xFF}});  // a Unicode table behind the glyphs
    font = readFont(psf1, "psf1");
    EXPECT_EQ(font.height, 14);
    EXPECT_EQ(font.glyphs, raw);

    const Bytes psf2Header = {0x72, 0xB5, 0x4A, 0x86, 0,    0,    0, 0, 36, 0, 0, 0,
                              0,    0,    0,    0,    0x00, 0x02, 0, 0, 14, 0, 0, 0,
                              14,   0,    0,    0,    8,    0,    0, 0, 0,  0, 0, 0};
    const Bytes psf2 = joined({psf2Header, raw, raw});  // glyphs 256-511 are dropped
    font = readFont(psf2, "psf2");
    EXPECT_EQ(font.height, 14);
    EXPECT_EQ(font.glyphs, raw);

    auto refused = [](const Bytes& bytes) {
        try {
            readFont(bytes, "f");
        } catch (const BuildError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refused(Bytes(1000)), "f: 1000 bytes: neither PSF nor a raw table of 256 glyphs");
    EXPECT_EQ(refused(Bytes(256 * 40)), "f: glyph height 40, must be from 1 to 32");
    EXPECT_EQ(refused(Bytes{0x36, 0x04, 0x00, 16, 1, 2}), "f: fewer than 256 glyphs");
    Bytes wide = psf2;
    wide[28] = 9;
    EXPECT_EQ(refused(wide), "f: glyphs 9 dots wide, VGA text has 8");
}

TEST(FontFile, ReadsTheGzippedConsoleFont) {
    const std::string path = "/usr/share/consolefonts/default8x16.psf.gz";
    ASSERT_EQ(access(path.c_str(), R_OK), 0)
        << path << " missing: run scripts/setup (package console-data)";
    const Font font = readFont(testsupport::readBytes(path), path);
    EXPECT_EQ(font.height, 16);
    ASSERT_EQ(font.glyphs.size(), 4096u);
    // The full block is solid, the space empty.
    for (int row = 0; row < 16; ++row) EXPECT_EQ(font.glyphs[0xDB * 16 + row], 0xFF);
    for (int row = 0; row < 16; ++row) EXPECT_EQ(font.glyphs[0x20 * 16 + row], 0x00);
}

}  // namespace
}  // namespace pv
