// SPDX-License-Identifier: GPL-2.0-or-later
// font_placement_test.cpp -- PSF fonts placed in CP437 order by their Unicode
// tables, and the fonts that art names put together from console fonts, on
// fonts written here and on Debian's console fonts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <map>

#include "pageview/builder/build_request.h"
#include "pageview/builder/fonts/code_page.h"
#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/fonts/gunzip.h"
#include "testsupport/temp_dir.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

void putUtf8(Bytes& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(uint8_t(u));
    } else if (u < 0x800) {
        out.insert(out.end(), {uint8_t(0xC0 | u >> 6), uint8_t(0x80 | (u & 0x3F))});
    } else {
        out.insert(out.end(), {uint8_t(0xE0 | u >> 12), uint8_t(0x80 | (u >> 6 & 0x3F)),
                               uint8_t(0x80 | (u & 0x3F))});
    }
}

// A PSF2 font of 256 glyphs `height` lines high: glyph g is filled with the
// byte g and draws the code points table[g] (and a sequence, which must not
// count).
Bytes psf2(int height, const std::map<int, std::vector<char32_t>>& table) {
    Bytes out = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0,
                 0,    1,    0,    0,    0, 0, 0, 0, 0,  0, 0, 0, 8, 0, 0, 0};
    out[20] = out[24] = uint8_t(height);
    for (int g = 0; g < 256; ++g) out.insert(out.end(), size_t(height), uint8_t(g));
    for (int g = 0; g < 256; ++g) {
        const auto found = table.find(g);
        if (found != table.end()) {
            for (char32_t u : found->second) putUtf8(out, u);
        }
        out.push_back(0xFE);  // a sequence: 'A' and a combining ring
        putUtf8(out, 'A');
        putUtf8(out, 0x030A);
        out.push_back(0xFF);
    }
    return out;
}

// The same font as PSF1 with its table of 16-bit code points.
Bytes psf1(int height, const std::map<int, std::vector<char32_t>>& table) {
    Bytes out = {0x36, 0x04, 0x02, uint8_t(height)};
    for (int g = 0; g < 256; ++g) out.insert(out.end(), size_t(height), uint8_t(g));
    for (int g = 0; g < 256; ++g) {
        const auto found = table.find(g);
        if (found != table.end()) {
            for (char32_t u : found->second) out.insert(out.end(), {uint8_t(u), uint8_t(u >> 8)});
        }
        out.insert(out.end(), {0xFF, 0xFF});
    }
    return out;
}

uint8_t glyphByte(const Font& font, int c) {
    return font.glyphs[size_t(c) * size_t(font.height)];
}

// A font in reverse CP437 order: glyph g draws CP437 character 255 - g.
std::map<int, std::vector<char32_t>> reversedCp437() {
    std::map<int, std::vector<char32_t>> table;
    for (int c = 1; c < 256; ++c) table[255 - c] = {kCp437[size_t(c)]};
    return table;
}

TEST(FontPlacement, PlacesGlyphsByTheUnicodeTable) {
    struct Case {
        const char* name;
        Bytes font;
    };
    const std::vector<Case> cases = {{"PSF1", psf1(16, reversedCp437())},
                                     {"PSF2", psf2(14, reversedCp437())}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notes;
        const Font font = readFont(c.font, "f", &notes);
        for (int ch = 1; ch < 256; ++ch) ASSERT_EQ(glyphByte(font, ch), 255 - ch) << ch;
        EXPECT_EQ(glyphByte(font, 0), 0);  // character 0 draws nothing
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], "glyphs placed in CP437 order by the font's Unicode table");
    }
    // What the font lacks stays empty and is named; a glyph drawn under the
    // usual other code point (the black triangle) serves.
    auto partial = reversedCp437();
    partial.erase(255 - 0xC4);
    partial[255 - 0x10] = {0x25B6};
    std::vector<std::string> notes;
    const Font font = readFont(psf2(8, partial), "f", &notes);
    EXPECT_EQ(glyphByte(font, 0xC4), 0);
    EXPECT_EQ(glyphByte(font, 0x10), 255 - 0x10);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("1 characters it lacks left empty: U+2500"), std::string::npos)
        << notes[0];
    // A font in CP437 order but for its own code page's letters (Cyrillic
    // in place of accented Latin) keeps those: nothing would be gained.
    std::map<int, std::vector<char32_t>> cyrillic;
    for (int c = 1; c < 256; ++c) cyrillic[c] = {kCp437[size_t(c)]};
    cyrillic[0x80] = {0x0410};
    cyrillic[0x81] = {0x0411};
    notes.clear();
    const Font own = readFont(psf2(16, cyrillic), "f", &notes);
    EXPECT_EQ(glyphByte(own, 0x80), 0x80);
    EXPECT_EQ(glyphByte(own, 0xC4), 0xC4);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "in CP437 order; 2 characters of its own code page in place of CP437's kept");
    // Without a table the order is the file's.
    Bytes plain = psf2(8, reversedCp437());
    plain[12] = 0;
    EXPECT_EQ(glyphByte(readFont(plain, "f"), 0xC4), 0xC4);
}

TEST(FontPlacement, PlacesTheLineDrawingOfDebiansConsoleFonts) {
    const std::string path = "/usr/share/consolefonts/Lat15-VGA16.psf.gz";
    ASSERT_EQ(access(path.c_str(), R_OK), 0)
        << path << " missing: run scripts/setup (package console-setup-linux)";
    const Font font = readFont(testsupport::readBytes(path), path);
    auto row = [&](int c, int r) { return font.glyphs[size_t(c * 16 + r)]; };
    // In that file's own order these are other glyphs: the shapes show
    // whether they landed.  Full block, vertical and horizontal lines, and
    // the cross of both.
    for (int r = 0; r < 16; ++r) EXPECT_EQ(row(0xDB, r), 0xFF) << r;
    for (int r = 0; r < 16; ++r) EXPECT_EQ(row(0xB3, r), row(0xB3, 0)) << r;
    EXPECT_NE(row(0xB3, 0), 0);
    int full = 0;
    for (int r = 0; r < 16; ++r) {
        EXPECT_TRUE(row(0xC4, r) == 0 || row(0xC4, r) == 0xFF) << r;
        full += row(0xC4, r) == 0xFF;
        EXPECT_EQ(row(0xC5, r) | row(0xB3, r), row(0xC5, r)) << r;  // the cross holds the line
    }
    EXPECT_EQ(full, 1);
}

TEST(NamedFont, ReadsSauceFontNames) {
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> font;  // height, code page
    };
    const std::vector<Case> cases = {
        {"IBM VGA", {{16, 437}}},     {"IBM VGA50", {{8, 437}}},
        {"IBM EGA", {{14, 437}}},     {"IBM EGA43", {{8, 437}}},
        {"IBM VGA 850", {{16, 850}}}, {"IBM VGA50 866", {{8, 866}}},
        {"IBM EGA 737", {{14, 737}}}, {"Amiga Topaz 1", std::nullopt},
        {"IBM VGA25G", std::nullopt}, {"IBM VGA 8x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NamedFont> font = namedFont(c.name);
        ASSERT_EQ(font.has_value(), c.font.has_value());
        if (font) {
            EXPECT_EQ(font->height, c.font->first);
            EXPECT_EQ(font->codePage, c.font->second);
        }
    }
}

// composeBuild with a page that names `fontName` and these console fonts,
// in their search order; `fontPath`, when given, names a font of `files`.
struct Named {
    BuildInput input;
    std::vector<std::string> notes, warnings;
};

Named composeNamed(const std::string& fontName, const std::vector<FontFile>& consoleFonts,
                   Page page = Page::blank(80, 25), const std::string& fontPath = "",
                   const std::map<std::string, Bytes>& files = {}) {
    BuildRequest request;
    request.pagePath = "art";
    request.fontPath = fontPath;
    page.fontName = fontName;
    const ReadFile readFile = [&](const std::string& path) {
        if (path == "art") return Bytes{};
        const auto found = files.find(path);
        if (found == files.end()) throw BuildError(path + ": No such file or directory");
        return found->second;
    };
    BuildFiles read = readBuildFiles(request, readFile);
    read.consoleFonts = consoleFonts;
    Named out;
    out.input = composeBuild(
        request, page, *findFormat("bin"), read, [&](NoteKind kind, const std::string& note) {
            (kind == NoteKind::Warning ? out.warnings : out.notes).push_back(note);
        });
    return out;
}

TEST(NamedFont, WarnsOfTheCellsAFontLeavesBlank) {
    // Fonts without the horizontal line (U+2500, C4h) and the upper half
    // block (U+2580, DFh), on a page of 3 lines, 2 half blocks and text.
    auto without = reversedCp437();
    without.erase(255 - 0xC4);
    without.erase(255 - 0xDF);
    const std::vector<FontFile> fonts = {{"Uni2-VGA8.psf.gz", psf2(8, without)}};
    const std::map<std::string, Bytes> own = {{"own.psf", psf2(16, without)}};
    Page page = Page::blank(80, 25);
    const Bytes used = {0xC4, 0xDF, 'a', 0xC4, 0xDF, 0xC4};
    for (size_t i = 0; i < used.size(); ++i) page.cells[2 * i] = used[i];
    const std::string warning =
        "art: the font lacks 2 characters the page uses, which show blank: U+2500 in 3 cells, "
        "U+2580 in 2 cells";
    // The font the page names, and a font given.
    EXPECT_EQ(composeNamed("IBM VGA50", fonts, page).warnings, std::vector<std::string>{warning});
    EXPECT_EQ(composeNamed("", fonts, page, "own.psf", own).warnings,
              std::vector<std::string>{warning});
    // The notes still list every character the font lacks.
    const Named named = composeNamed("IBM VGA50", fonts, page);
    EXPECT_NE(named.notes.back().find("2 characters no font has left empty: U+2500 U+2580"),
              std::string::npos)
        << named.notes.back();
    // A page that uses none of them gets no warning.
    EXPECT_TRUE(composeNamed("IBM VGA50", fonts).warnings.empty());
}

TEST(NamedFont, PutsTogetherTheFontArtAsksFor) {
    // The first file in the search order has all of CP437 but the
    // horizontal line; the second has the line and Cyrillic A.
    const auto first = reversedCp437();
    std::map<int, std::vector<char32_t>> second = {{7, {0x2500}}, {9, {0x0410}}};
    auto without = first;
    without.erase(255 - 0xC4);
    const std::vector<FontFile> fonts = {
        {"Uni2-VGA8.psf.gz", psf2(8, without)},
        {"Uni1-VGA8.psf.gz", psf2(8, second)},
        {"Uni2-VGA14.psf.gz", psf2(14, first)},
        {"Uni2-VGA16.psf.gz", psf2(16, without)},
    };
    struct Case {
        const char* name;
        int height;            // 0: no font
        int character, glyph;  // where a glyph must land
        std::string note;      // part of the notes
    };
    const std::vector<Case> cases = {
        {"IBM VGA50", 8, 0xC4, 7,
         "8x8 glyphs in code page 437 order from Uni2-VGA8.psf.gz (254), Uni1-VGA8.psf.gz (1)"},
        {"IBM EGA", 14, 0xDB, 255 - 0xDB,
         "8x14 glyphs in code page 437 order from Uni2-VGA14.psf.gz (255)"},
        {"IBM VGA50 866", 8, 0x80, 9, "code page 866 order"},
        {"IBM VGA 850", 16, 0xC4, 0, "characters no font has left empty: "},
        {"IBM VGA", 0, 0, 0, ""},
        {"IBM EGA43 999", 0, 0, 0,
         "art asks for the font 'IBM EGA43 999'; code page 999: not known"},
        {"Amiga Topaz 1", 0, 0, 0,
         "art asks for the font 'Amiga Topaz 1', which is no IBM PC font"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Named named = composeNamed(c.name, fonts);
        std::string all;
        for (const std::string& note : named.notes) all += note + "\n";
        if (c.height == 0) {
            EXPECT_FALSE(named.input.font);
            EXPECT_FALSE((named.input.settings.get(Field::options) & OPT_CUSTOM_FONT) != 0);
        } else {
            ASSERT_TRUE(named.input.font);
            EXPECT_EQ(named.input.font->height, c.height);
            EXPECT_EQ(glyphByte(*named.input.font, c.character), c.glyph);
            EXPECT_TRUE((named.input.settings.get(Field::options) & OPT_CUSTOM_FONT) != 0);
        }
        if (c.note.empty()) {
            EXPECT_TRUE(named.notes.empty()) << all;
        } else {
            EXPECT_NE(all.find(c.note), std::string::npos) << all;
        }
    }
}

// The fonts a named font is put together from are the builder's own: the
// build machine's console fonts of that height, unpacked, in the order
// they are searched; a build whose page names the VGA's own font, or brings
// a font, takes none.
TEST(NamedFont, TakesTheBuiltInConsoleFontsOfItsHeight) {
    const char* const families[] = {"Uni2",  "Uni1",        "Lat15",   "Lat2",   "Lat38",
                                    "Lat7",  "FullGreek",   "Greek",   "FullCyrSlav",
                                    "CyrSlav", "CyrKoi",    "Hebrew",  "Arabic"};
    for (const int height : {8, 14, 16}) {
        SCOPED_TRACE(height);
        const std::vector<FontFile> fonts = builtInConsoleFonts(height);
        ASSERT_EQ(fonts.size(), std::size(families));
        for (size_t i = 0; i < fonts.size(); ++i) {
            const std::string name =
                std::string(families[i]) + "-VGA" + std::to_string(height) + ".psf.gz";
            EXPECT_EQ(fonts[i].path, name);
            const std::string disk = std::string(PV_CONSOLE_FONT_DIR) + "/" + name;
            EXPECT_EQ(fonts[i].bytes, gunzip(testsupport::readBytes(disk), disk)) << name;
        }
    }
    EXPECT_TRUE(builtInConsoleFonts(12).empty());

    BuildRequest request;
    Page page = Page::blank(80, 25);
    page.fontName = "IBM EGA43";
    const std::vector<FontFile> fonts = consoleFontsFor(request, page);
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.front().path, "Uni2-VGA8.psf.gz");
    page.fontName = "IBM VGA";
    EXPECT_TRUE(consoleFontsFor(request, page).empty());
    page.fontName = "IBM VGA 850";
    EXPECT_EQ(consoleFontsFor(request, page).front().path, "Uni2-VGA16.psf.gz");
    request.fontPath = "own.psf";
    EXPECT_TRUE(consoleFontsFor(request, page).empty());
}

}  // namespace
}  // namespace pv
