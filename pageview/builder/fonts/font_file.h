// SPDX-License-Identifier: GPL-2.0-or-later
// font_file.h -- reads custom fonts: raw glyph tables (256 x height bytes),
// PSF1 and PSF2 console fonts, either of them gzip-compressed; places the
// glyphs of a PSF font with a Unicode table in a code page's order; and puts
// together the fonts that art asks for by name ("IBM VGA50", "IBM EGA 850")
// from the VGA-style console fonts built into the builder.
// Errors: throw BuildError "origin: why".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pageview/builder/build_error.h"
#include "pageview/builder/page.h"

namespace pv {

// A character that a font placed by its Unicode table has no glyph for (its
// glyph is left empty), and the code point it stands for.
struct LackingGlyph {
    uint8_t character;
    char32_t codePoint;
};

// The first 256 glyphs, or for a PSF font with a Unicode table the glyphs of
// CP437's 256 characters in CP437 order (a font already in that order for all
// it has of CP437 stays as it is, its own code page's other characters
// included); fonts wider than 8 dots or with fewer glyphs are refused.
// `notes`, when given, learns how the glyphs were placed and which
// characters the font lacks (left empty); `lacking`, those characters.
Font readFont(const std::vector<uint8_t>& bytes, const std::string& origin,
              std::vector<std::string>* notes = nullptr,
              std::vector<LackingGlyph>* lacking = nullptr);

// The glyph height and code page a SAUCE font name stands for: "IBM VGA"
// 16 and 437, "IBM VGA50" 8, "IBM EGA" 14, "IBM EGA43" 8, a code page after a
// space ("IBM VGA 866"); none for the fonts of other machines ("Amiga Topaz 1").
struct NamedFont {
    int height;
    int codePage;
};
std::optional<NamedFont> namedFont(const std::string& sauceName);

// A font file as read: where it came from, and its bytes.
struct FontFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The console fonts built into the builder (console_fonts.h) that a named
// font `height` lines high is put together from, in the order they are
// searched for each character, each named by its file ("Uni2-VGA8.psf.gz");
// none for a height they do not have.
std::vector<FontFile> builtInConsoleFonts(int height);

// A font of `height` in the order of `codePage`, each character's glyph from
// the first of `files` (PSF fonts with Unicode tables) that has it; files
// that are no such font are passed over.  `notes` learns what was used and
// what is missing, `lacking` (when given) the characters missing.  Refuses
// when no file gives a glyph or the code page is unknown.
Font assembleFont(int height, int codePage, const std::vector<FontFile>& files,
                  std::vector<std::string>& notes, std::vector<LackingGlyph>* lacking = nullptr);

}  // namespace pv
