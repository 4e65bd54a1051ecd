// SPDX-License-Identifier: GPL-2.0-or-later
// code_page.h -- the characters of the PC's code pages as Unicode: code page
// 437 as the VGA's ROM font draws it (with the pictures of 01h-1Fh and 7Fh),
// the others from tables generated from the C library's converters when the
// builder is built, so that no build depends on a converter at run time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pv {

// Code point of each CP437 character; 0 for character 0, which draws nothing.
extern const std::array<char32_t, 256> kCp437;

// The CP437 character that draws `codePoint`, if there is one.
std::optional<uint8_t> cp437FromUnicode(char32_t codePoint);

// For a character CP437 does not draw, the one nearest to it in look, if any:
// box drawing in heavy, rounded, dashed or half lines as the single lines,
// partial blocks and quadrants as the half block on their side, the full
// block or (a diagonal pair of quadrants) the medium shade, and the
// typographic quotes and dashes as ASCII ones.
std::optional<uint8_t> cp437Nearest(char32_t codePoint);

// The 256 characters of code page `codePage` (437, 850, 866, ...) as Unicode,
// 01h-1Fh and 7Fh with the pictures CP437 gives them; none for a code page
// the tables do not hold (those the build machine's C library did not know).
std::optional<std::array<char32_t, 256>> codePageCharacters(int codePage);

}  // namespace pv
