// SPDX-License-Identifier: GPL-2.0-or-later
// ansi_rules_test.cpp -- the ANSI reader on the art of terminals and modern
// editors: UTF-8 text, the deferred wrap, widths found from the art, colour
// beyond the 16 and erases, each rule on small files written here.
#include <gtest/gtest.h>

#include <cstring>

#include "pageview/builder/palette/palette_fit.h"
#include "pageview/builder/readers/reader_test_support.h"
#include "pageview/builder/readers/registry.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

// The characters of row y from column x on, as many as `expected` has.
Bytes rowText(const Page& p, int x, int y, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count && x + int(i) < p.width; ++i) out.push_back(ch(p, x + int(i), y));
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

bool mentions(const std::vector<std::string>& lines, const std::string& part) {
    return joined(lines).find(part) != std::string::npos;
}

// SAUCE for a character file of that width.
std::string sauced(const std::string& art, uint16_t width) {
    std::string record(128, '\0');
    std::memcpy(&record[0], "SAUCE00", 7);
    record[94] = 1;
    record[95] = 1;
    record[96] = char(width & 0xFF);
    record[97] = char(width >> 8);
    return art + "\x1a" + record;
}

std::string lines(int count, int length, char c = 'a') {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(size_t(length), c) + "\r\n";
    return s;
}

TEST(AnsiEncoding, MapsUtf8ToCp437AndNamesWhatHasNoForm) {
    struct Case {
        const char* name;
        std::string input;
        TextEncoding encoding;
        Bytes row0;           // the first cells of row 0
        const char* note;     // part of a note, or "" for none about the encoding
        const char* warning;  // part of a warning, or ""
    };
    const std::vector<Case> cases = {
        {"blocks and shades",
         "\u2588\u2580\u2584\u2591\u2592\u2593",
         TextEncoding::Detect,
         {0xDB, 0xDF, 0xDC, 0xB0, 0xB1, 0xB2},
         "read as UTF-8",
         ""},
        {"box drawing",
         "\u2554\u2550\u2557\u2502\u253C",
         TextEncoding::Detect,
         {0xC9, 0xCD, 0xBB, 0xB3, 0xC5},
         "5 characters given their CP437 form",
         ""},
        {"accented letters",
         "\u00E9t\u00E9 \u00DC\u00D1",
         TextEncoding::Detect,
         {0x82, 't', 0x82, ' ', 0x9A, 0xA5},
         "read as UTF-8",
         ""},
        // The pictures of control codes draw, they do not act: the note is no
        // carriage return, the arrow no end of file.
        {"control pictures",
         "\u263A\u266A\u2192x",
         TextEncoding::Detect,
         {0x01, 0x0D, 0x1A, 'x'},
         "read as UTF-8",
         ""},
        {"a byte order mark",
         "\xEF\xBB\xBF\u2591x",
         TextEncoding::Detect,
         {0xB0, 'x'},
         "read as UTF-8",
         ""},
        {"CP437 forced", "\u2588", TextEncoding::Cp437, {0xE2, 0x96, 0x88}, "", ""},
        {"CP437 bytes are no UTF-8",
         "\xDB\xB0\xC4",
         TextEncoding::Detect,
         {0xDB, 0xB0, 0xC4},
         "",
         ""},
        {"plain ASCII", "abc", TextEncoding::Detect, {'a', 'b', 'c'}, "", ""},
        {"no CP437 form",
         "ok\r\na\u2501b",
         TextEncoding::Detect,
         {'o', 'k'},
         "read as UTF-8",
         "U+2501 at line 2, column 2 has no CP437 form"},
        {"UTF-8 forced on a byte that is none",
         "\u2591\xFF",
         TextEncoding::Utf8,
         {0xB0, 0xFF},
         "read as UTF-8",
         "1 bytes that are no UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOptions options;
        options.encoding = c.encoding;
        const Page page = ansi(c.input, options);
        EXPECT_EQ(rowText(page, 0, 0, c.row0.size()), c.row0);
        if (*c.note) {
            EXPECT_TRUE(mentions(page.notes, c.note)) << joined(page.notes);
        } else {
            EXPECT_FALSE(mentions(page.notes, "UTF-8")) << joined(page.notes);
        }
        if (*c.warning) {
            EXPECT_TRUE(mentions(page.warnings, c.warning)) << joined(page.warnings);
        } else {
            EXPECT_TRUE(page.warnings.empty()) << joined(page.warnings);
        }
    }
    // The replacement keeps its place: 'b' stays in column 2.
    const Page unmapped = ansi("a\u2501b");
    EXPECT_EQ(rowText(unmapped, 0, 0, 3), (Bytes{'a', '?', 'b'}));
    // Every character without a form is reported, the first ones by position.
    std::string many;
    for (int i = 0; i < 30; ++i) many += "\u2501";
    const Page flood = ansi(many);
    EXPECT_TRUE(mentions(flood.warnings, "column 20 has"));
    EXPECT_FALSE(mentions(flood.warnings, "column 21 has"));
    EXPECT_TRUE(mentions(flood.warnings, "10 more characters"));
}

TEST(AnsiWrap, WrapsAtOnceOrWhenTheNextCharacterComes) {
    struct Case {
        const char* name;
        std::string input;
        WrapRule wrap;
        int height;
        int bColumn, bRow;  // where 'b' lands
        bool noted;         // a note says the deferred rule was chosen
    };
    const std::string full = std::string(80, 'a');
    const std::vector<Case> cases = {
        {"ANSI.SYS: an empty row after a full line", full + "\r\nb", WrapRule::Ansi, 3, 0, 2,
         false},
        {"deferred: none", full + "\r\nb", WrapRule::Deferred, 2, 0, 1, false},
        {"deferred: the next character wraps", full + "b", WrapRule::Deferred, 2, 0, 1, false},
        {"deferred: positioning cancels the wrap", full + "\x1b[1;5Hb", WrapRule::Deferred, 1, 4, 0,
         false},
        {"deferred: a lone line feed ends the line once", full + "\nb", WrapRule::Deferred, 2, 0, 1,
         false},
        {"chosen for full lines without SAUCE", lines(3, 80) + "b", WrapRule::Detect, 4, 0, 3,
         true},
        {"not for one full line among many", lines(1, 80) + lines(9, 20) + "b", WrapRule::Detect,
         12, 0, 11, false},
        {"never with SAUCE", sauced(lines(3, 80) + "b", 80), WrapRule::Detect, 7, 0, 6, false},
        {"not when asked for ANSI.SYS", lines(3, 80) + "b", WrapRule::Ansi, 7, 0, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOptions options;
        options.wrap = c.wrap;
        const Page page = readPage(text(c.input), "ans", options);
        EXPECT_EQ(page.width, 80);
        EXPECT_EQ(page.height, c.height);
        EXPECT_EQ(ch(page, c.bColumn, c.bRow), 'b');
        EXPECT_EQ(mentions(page.notes, "wrapped as a terminal does"), c.noted)
            << joined(page.notes);
        EXPECT_TRUE(mentions(page.details, c.noted || c.wrap == WrapRule::Deferred
                                               ? "wrap: deferred"
                                               : "wrap: at once"))
            << joined(page.details);
    }
}

TEST(AnsiWidth, FindsTheWidthTheArtWasDrawnFor) {
    struct Case {
        const char* name;
        std::string input;
        std::optional<int> option;
        int width;
        bool noted;
    };
    std::string longLine = lines(20, 60);
    longLine += std::string(400, 'x') + "\r\n";  // one line that relies on wrapping
    const std::vector<Case> cases = {
        {"80 and narrower", lines(5, 80) + lines(5, 12), {}, 80, false},
        {"lines of 100", lines(6, 100), {}, 100, true},
        {"lines just short of 132", lines(6, 125) + lines(2, 40), {}, 132, true},
        {"lines of 160", lines(4, 160), {}, 160, true},
        {"cursor positioning to column 132", "\x1b[1;132Hx\x1b[2;1Hy", {}, 132, true},
        {"one far longer line among many", longLine, {}, 80, false},
        {"a few lines wrapping two and three times",
         lines(19, 79) + lines(2, 159) + lines(1, 239),
         {},
         80,
         false},
        {"lines of 100 and one wrapping at 100", lines(8, 100) + lines(1, 199), {}, 100, true},
        {"a single line with no line break", std::string(4000, 'z'), {}, 80, false},
        {"lines longer than any page", lines(3, 900), {}, 80, false},
        {"SAUCE says 80 for wide lines", sauced(lines(4, 100), 80), {}, 80, false},
        {"the option says 90", lines(6, 100), 90, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOptions options;
        options.width = c.option;
        const Page page = readPage(text(c.input), "ans", options);
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(mentions(page.notes, "no width given: taken as " + std::to_string(c.width)),
                  c.noted)
            << joined(page.notes);
    }
    // The found width is the page's: a 100-column line stays on one row.
    const Page hundred = ansi(lines(6, 100, 'h'));
    EXPECT_EQ(hundred.height, 6);
    EXPECT_EQ(ch(hundred, 99, 5), 'h');
    // The art that wraps at 80 by itself keeps its rows.
    const Page wrapped = ansi(std::string(4000, 'z'));
    EXPECT_EQ(wrapped.height, 50);
}

// The colour of entry `e` of a fitted palette, as 6-bit values.
std::array<uint8_t, 3> entry(const Page& page, int e) {
    const Palette& p = *page.palette;
    return {p[size_t(3 * e)], p[size_t(3 * e + 1)], p[size_t(3 * e + 2)]};
}
std::array<uint8_t, 3> dac(int r, int g, int b) {
    return {toDac(uint8_t(r)), toDac(uint8_t(g)), toDac(uint8_t(b))};
}

TEST(AnsiColour, FitsThePaletteTo24BitColour) {
    struct Case {
        const char* name;
        std::string input;
        std::array<uint8_t, 3> foreground, background;  // of cell 0, 0
    };
    const std::vector<Case> cases = {
        {"SGR 38;2 on the default background", "\x1b[38;2;80;250;250mx", dac(80, 250, 250),
         dac(0, 0, 0)},
        {"SGR 48;2 under the default foreground", "\x1b[48;2;160;80;10mx", dac(170, 170, 170),
         dac(160, 80, 10)},
        {"both, with 16 colours mixed in", "\x1b[31m\x1b[38;2;1;2;3;48;2;200;100;50mx\x1b[0;44my",
         dac(1, 2, 3), dac(200, 100, 50)},
        {"PabloDraw's t sequences", "\x1b[0;0;0;140t\x1b[1;250;250;250tx", dac(250, 250, 250),
         dac(0, 0, 140)},
        {"256 colours join the fit", "\x1b[38;5;210;48;2;9;9;9mx", dac(255, 135, 135),
         dac(9, 9, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = ansi(c.input);
        ASSERT_TRUE(page.palette);
        const uint8_t a = at(page, 0, 0);
        EXPECT_EQ(entry(page, a & 0x0F), c.foreground);
        EXPECT_EQ(entry(page, a >> 4), c.background);
        EXPECT_FALSE(page.iceColours);
        EXPECT_TRUE(mentions(page.notes, "shown exactly")) << joined(page.notes);
    }
    // The 16-colour cell keeps its colours through the fit.
    const Page mixed = ansi(cases[2].input);
    EXPECT_EQ(entry(mixed, at(mixed, 1, 0) & 0x0F), dac(170, 170, 170));
    EXPECT_EQ(entry(mixed, at(mixed, 1, 0) >> 4), dac(0, 0, 170));
    // Without 24-bit colour the palette stays the standard one, and so it
    // does when every 24-bit colour is one of the standard 16.
    EXPECT_FALSE(ansi("\x1b[38;5;210mx").palette);
    const Page standard = ansi("\x1b[0;0;0;170t\x1b[1;255;255;85tx\x1b[38;2;170;85;0mx");
    EXPECT_FALSE(standard.palette);
    EXPECT_EQ(at(standard, 0, 0), 0x1E);
    EXPECT_EQ(at(standard, 1, 0), 0x16);
    EXPECT_FALSE(mentions(standard.notes, "fitted")) << joined(standard.notes);
}

TEST(AnsiColour, TurnsIceOnForBrightBackgrounds) {
    struct Case {
        const char* name;
        std::string input;
        bool ice;
        bool blinks;  // cell 0, 0 keeps bit 7 as blink
        const char* note;
    };
    std::string twelveBackgrounds;
    for (int i = 0; i < 12; ++i)
        twelveBackgrounds += "\x1b[48;2;" + std::to_string(20 * i) + ";0;0mx";
    std::string eightBackgrounds = "\x1b[5m";
    for (int i = 0; i < 7; ++i)
        eightBackgrounds += "\x1b[48;2;" + std::to_string(30 * i) + ";0;90mx";
    const std::vector<Case> cases = {
        {"SGR 100-107", "\x1b[104mx", true, false, "bright backgrounds need iCE colours"},
        {"256 colours 8-15 as background", "\x1b[48;5;12mx", true, false, "bright backgrounds"},
        {"a blinking cell only", "\x1b[5;41mx", false, true, ""},
        {"more than 8 24-bit backgrounds", twelveBackgrounds, true, false,
         "12 background colours need iCE colours"},
        {"8 24-bit backgrounds that blink", eightBackgrounds, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = ansi(c.input);
        EXPECT_EQ(page.iceColours, c.ice);
        EXPECT_EQ((at(page, 0, 0) & 0x80) != 0 && !page.iceColours, c.blinks);
        if (*c.note) {
            EXPECT_TRUE(mentions(page.notes, c.note)) << joined(page.notes);
        } else {
            EXPECT_FALSE(mentions(page.notes, "iCE")) << joined(page.notes);
        }
    }
    // A bright background and blinking together: the blink cannot stay.
    EXPECT_TRUE(mentions(ansi("\x1b[104mx\x1b[5;40my").warnings, "bright background instead"));
    EXPECT_EQ(at(ansi("\x1b[104mx"), 0, 0), 0x97);
}

TEST(AnsiErase, FillsWithTheCurrentColours) {
    struct Case {
        const char* name;
        std::string input;
        int column, row;
        uint8_t attribute;
        int height;
    };
    const std::vector<Case> cases = {
        {"K to the end of the line", "abcdef\x1b[1;3H\x1b[44m\x1b[K", 5, 0, 0x17, 1},
        {"1K to the cursor", "abcdef\x1b[1;3H\x1b[41m\x1b[1K", 2, 0, 0x47, 1},
        {"2K the whole line", "abcdef\x1b[1;3H\x1b[42m\x1b[2K", 79, 0, 0x27, 1},
        {"J to the end of the page", "ab\r\ncd\x1b[1;2H\x1b[45m\x1b[J", 1, 1, 0x57, 2},
        {"2J: the cells drawn later too", "old\x1b[46m\x1b[2Jx", 40, 0, 0x37, 1},
        {"K on a row not drawn yet, in colour", "a\r\n\x1b[44m\x1b[K", 50, 1, 0x17, 2},
        {"K on a row not drawn yet, in black", "a\r\n\x1b[K", 0, 0, 0x07, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = ansi(c.input);
        EXPECT_EQ(page.height, c.height);
        EXPECT_EQ(at(page, c.column, c.row), c.attribute);
    }
    // What the erase left of the line before the cursor.
    EXPECT_EQ(rowText(ansi(cases[0].input), 0, 0, 3), (Bytes{'a', 'b', 0}));
}

}  // namespace
}  // namespace pv
