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
        // The place is the cell's on the page, escape sequences not counted.
        {"no CP437 form",
         "ok\r\n\x1b[1;31ma\x1b[3C\u2801b",
         TextEncoding::Detect,
         {'o', 'k'},
         "read as UTF-8",
         "U+2801 at row 2, column 5 has no CP437 form"},
        {"the nearest CP437 forms",
         "\u250F\u2501\u2513\u256D\u2596\u259C\u259A\u201Cx\u201D",
         TextEncoding::Detect,
         {0xDA, 0xC4, 0xBF, 0xDA, 0xDC, 0xDB, 0xB1, '"', 'x', '"'},
         "read as UTF-8",
         "U+2501 as U+2500 (1), U+250F as U+250C (1)"},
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
    const Page unmapped = ansi("a\u2801b");
    EXPECT_EQ(rowText(unmapped, 0, 0, 3), (Bytes{'a', '?', 'b'}));
    // Every character without a form is reported, the first ones by position.
    std::string many;
    for (int i = 0; i < 30; ++i) many += "\u2801";
    const Page flood = ansi(many);
    EXPECT_TRUE(mentions(flood.warnings, "column 20 has"));
    EXPECT_FALSE(mentions(flood.warnings, "column 21 has"));
    EXPECT_TRUE(mentions(flood.warnings, "10 more characters"));
    // Nearest forms of many kinds: the first few are named, then how many more.
    std::string kinds;
    for (int c = 0x01; c <= 0x13; c += 2) kinds += "\xE2\x94" + std::string(1, char(0x80 + c));
    const Page named = ansi(kinds);
    EXPECT_TRUE(mentions(named.warnings, "10 characters without a CP437 form drawn as the nearest"))
        << joined(named.warnings);
    EXPECT_TRUE(mentions(named.warnings, "U+250F as U+250C (1) and 2 more"))
        << joined(named.warnings);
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

// Art without SAUCE whose width is taken from its lines, and whose wrap is
// chosen so that it gets no rows it does not have: each file holds `lines`
// lines, the last one "z".
TEST(AnsiWidth, TakesAWidthAndWrapUnderWhichTheArtHasNoRowsOfItsOwn) {
    struct Case {
        const char* name;
        std::string input;
        int width, lines;
        const char* note;  // part of a note
    };
    auto padded = [](int count, int length, int to) {
        std::string s;
        for (int i = 0; i < count; ++i) {
            s += std::string(size_t(length), 'a') + std::string(size_t(to - length), ' ') + "\r\n";
        }
        return s;
    };
    std::string bbs, longest;
    for (int i = 0; i < 18; ++i) bbs += lines(1, 60 + 2 * i) + (i % 9 == 4 ? lines(1, 132) : "");
    for (int i = 0; i < 19; ++i) longest += lines(1, 70 + i);
    longest += lines(1, 105);
    std::string utf8;
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < (i % 7 == 3 ? 80 : 30); ++k) utf8 += "\u2588";
        utf8 += "\r\n";
    }
    const std::vector<Case> cases = {
        // Two of its 20 lines fill the 132 columns before CR LF: no empty
        // row after them, although most lines fill no width at all.
        {"a 132-column BBS screen whose full lines end with CR LF", bbs + "z", 132, 21,
         "2 of its 20 lines fill all 132 columns"},
        {"its longest line, the width, ends with CR LF", longest + "z", 105, 21,
         "1 of its 20 lines fill all 105 columns"},
        {"trailing blanks and a header line of blanks",
         std::string(200, ' ') + "\r\n" + padded(10, 60, 200) + "z", 80, 12,
         "would make it 200 columns wide"},
        {"a logo of 100 columns with blanks to 150", padded(6, 100, 150) + "z", 100, 7,
         "no width given: taken as 100 columns"},
        {"every line exactly 144 wide", lines(8, 144) + "z", 144, 9,
         "no width given: taken as 144 columns"},
        {"a UTF-8 logo with three full lines", utf8 + "z", 80, 21, "UTF-8 text is terminal art"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = ansi(c.input);
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(page.height, c.lines);
        EXPECT_EQ(ch(page, 0, c.lines - 1), 'z');
        EXPECT_TRUE(mentions(page.notes, c.note)) << joined(page.notes);
    }
    // Blanks past the width are left out, those before it are drawn.
    const Page blanks = ansi(padded(2, 60, 200) + "z");
    EXPECT_EQ(ch(blanks, 79, 1), ' ');
    EXPECT_EQ(ch(blanks, 0, 2), 'z');
    // Blanks that more text follows are the line's: they wrap as they come.
    const Page inner = ansi(std::string(200, ' ') + "\r\n" + lines(4, 60) + std::string(30, 'b') +
                            std::string(90, ' ') + "c\r\n");
    EXPECT_EQ(inner.width, 80);
    EXPECT_EQ(ch(inner, 40, 6), 'c');
    // Given a width, the blanks are drawn as they come.
    ReadOptions given;
    given.width = 80;
    EXPECT_EQ(ansi(padded(2, 60, 200) + "z", given).height, 7);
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
    // Without colours beyond the 16 the palette stays the standard one, and
    // so it does when every 24-bit colour is one of the standard 16.
    EXPECT_FALSE(ansi("\x1b[31;5;38;5;9mx").palette);
    const Page standard = ansi("\x1b[0;0;0;170t\x1b[1;255;255;85tx\x1b[38;2;170;85;0mx");
    EXPECT_FALSE(standard.palette);
    EXPECT_EQ(at(standard, 0, 0), 0x1E);
    EXPECT_EQ(at(standard, 1, 0), 0x16);
    EXPECT_FALSE(mentions(standard.notes, "fitted")) << joined(standard.notes);
}

TEST(AnsiColour, TakesTheColoursThat256ColourAndSubParameterCodesName) {
    struct Case {
        const char* name;
        std::string input;
        std::array<uint8_t, 3> foreground, background;  // of cell 0, 0
        const char* note;
    };
    const std::vector<Case> cases = {
        {"the cube's red", "\x1b[38;5;196mx", dac(255, 0, 0), dac(0, 0, 0), "256 colours"},
        {"the cube's pink", "\x1b[38;5;210mx", dac(255, 135, 135), dac(0, 0, 0), "256 colours"},
        {"a grey of the ramp", "\x1b[38;5;250mx", dac(188, 188, 188), dac(0, 0, 0), "256 colours"},
        {"ramp on cube", "\x1b[38;5;240;48;5;19mx", dac(88, 88, 88), dac(0, 0, 175), "256 colours"},
        // ITU T.416's sub-parameters, after ':'.
        {"38:5:N after bold", "\x1b[1;38:5:250mx", dac(188, 188, 188), dac(0, 0, 0), "256 colours"},
        {"38:2 with an empty colour space", "\x1b[38:2::10:200:30mx", dac(10, 200, 30),
         dac(0, 0, 0), "24-bit colour"},
        {"38:2 without one", "\x1b[38:2:10:200:30mx", dac(10, 200, 30), dac(0, 0, 0),
         "24-bit colour"},
        {"48:2 with a colour space", "\x1b[48:2:1:90:20:200;38:5:214mx", dac(255, 175, 0),
         dac(90, 20, 200), "24-bit colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = ansi(c.input);
        ASSERT_TRUE(page.palette);
        const uint8_t a = at(page, 0, 0);
        EXPECT_EQ(entry(page, a & 0x0F), c.foreground);
        EXPECT_EQ(entry(page, a >> 4), c.background);
        EXPECT_TRUE(mentions(page.notes, std::string(c.note) + ": the palette is fitted"))
            << joined(page.notes);
        EXPECT_TRUE(mentions(page.notes, "shown exactly")) << joined(page.notes);
    }
    // More than 16 of them are fitted as 24-bit colour is.
    std::string cube;
    for (int i = 16; i < 232; i += 9) cube += "\x1b[38;5;" + std::to_string(i) + "mx";
    const Page many = ansi(cube);
    ASSERT_TRUE(many.palette);
    EXPECT_TRUE(mentions(many.notes, "256 colours: the palette is fitted to the art ("))
        << joined(many.notes);
    EXPECT_TRUE(mentions(many.notes, "colours fitted to 16")) << joined(many.notes);
}

TEST(AnsiColour, ForgetsTheColoursNoCellShowsAnyMore) {
    // Far more distinct colours than a page can show, each on the same cell
    // in turn, and half way three cells of three more: the page shows the
    // three and the first cell's last colour, exactly.
    std::string art;
    auto oneCell = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            art += "\x1b[H\x1b[38;2;" + std::to_string(i >> 16) + ";" +
                   std::to_string(i >> 8 & 0xFF) + ";" + std::to_string(i & 0xFF) + "mx";
        }
    };
    oneCell(0, 70000);
    art += "\x1b[3;1H\x1b[38;2;1;2;3mA\x1b[38;2;200;100;50mB\x1b[38;2;9;99;199mC";
    oneCell(70000, 140000);
    art += "\x1b[H\x1b[38;2;250;0;250mx";
    const Page page = ansi(art);
    ASSERT_TRUE(page.palette);
    EXPECT_TRUE(mentions(page.notes, "shown exactly")) << joined(page.notes);
    EXPECT_EQ(entry(page, at(page, 0, 0) & 0x0F), dac(250, 0, 250));
    EXPECT_EQ(entry(page, at(page, 0, 2) & 0x0F), dac(1, 2, 3));
    EXPECT_EQ(entry(page, at(page, 1, 2) & 0x0F), dac(200, 100, 50));
    EXPECT_EQ(entry(page, at(page, 2, 2) & 0x0F), dac(9, 99, 199));
}

TEST(AnsiSequences, EndAsEcma48Says) {
    struct Case {
        const char* name;
        std::string input;
        Bytes row0;
        uint8_t attribute;  // of cell 0, 0
    };
    const std::vector<Case> cases = {
        {"an escape abandons the sequence it interrupts", "\x1b[47  \x1b[43mx", {'x', 0}, 0x67},
        {"and starts its own", "\x1b[1;3\x1b[32mx", {'x', 0}, 0x02},
        {"a lone escape inside draws nothing",
         "\x1b[31\x1b"
         "7x",
         {'7', 'x'},
         0x07},
        {"CAN cancels, and is dropped", "\x1b[41\x18x", {'x', 0}, 0x07},
        {"CAN outside a sequence is a character", "\x18x", {0x18, 'x'}, 0x07},
        {"sub-parameters are not digits of one number", "\x1b[1:3mx\x1b[2:1Hy", {'x', 0}, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = ansi(c.input);
        EXPECT_EQ(rowText(page, 0, 0, c.row0.size()), c.row0);
        EXPECT_EQ(at(page, 0, 0), c.attribute);
    }
    // ESC [2:1H is row 2, column 1.
    EXPECT_EQ(ch(ansi("\x1b[1:3mx\x1b[2:1Hy"), 0, 1), 'y');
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
        // As ANSI.SYS, the whole screen of 25 rows, and the cells drawn later.
        {"2J: the screen in its colours", "old\x1b[46m\x1b[2Jx", 40, 0, 0x37, 25},
        {"2J: its last cell", "old\x1b[46m\x1b[2Jx", 79, 24, 0x37, 25},
        {"2J: rows beyond the screen", "\x1b[46m\x1b[2J\x1b[30;1Hx", 79, 28, 0x37, 30},
        {"2J in black adds no rows", "old\x1b[2Jx", 40, 0, 0x07, 1},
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

// Erases of whole rows are kept as marks and written out only where a row
// is drawn on again or the page is taken: one after another, each row shows
// the latest that reached it.
TEST(AnsiErase, ShowsTheLatestEraseOfEachRow) {
    const std::string page = "abcdef\r\nabcdef\r\nabcdef";
    struct Cell {
        int column, row;
        uint8_t character, attribute;
    };
    struct Case {
        const char* name;
        std::string input;
        int height;
        std::vector<Cell> cells;
    };
    const std::string belowAndAbove = page + "\x1b[2;3H\x1b[41m\x1b[J\x1b[3;2H\x1b[42m\x1b[1J";
    const std::vector<Case> cases = {
        {"below the cursor",
         page + "\x1b[2;3H\x1b[41m\x1b[J",
         3,
         {{1, 0, 'b', 0x07}, {1, 1, 'b', 0x07}, {2, 1, 0, 0x47}, {79, 2, 0, 0x47}}},
        {"then above another cursor",
         belowAndAbove,
         3,
         {{5, 0, 0, 0x27}, {79, 1, 0, 0x27}, {1, 2, 0, 0x27}, {2, 2, 0, 0x47}}},
        {"then a row drawn on again",
         belowAndAbove + "\x1b[1;1H\x1b[0mq",
         3,
         {{0, 0, 'q', 0x07}, {1, 0, 0, 0x27}, {3, 1, 0, 0x27}}},
        {"then the whole screen, and a row far below",
         belowAndAbove + "\x1b[44m\x1b[2J\x1b[30;2Hz",
         30,
         {{0, 0, 0, 0x17}, {2, 2, 0, 0x17}, {0, 29, 0, 0x17}, {1, 29, 'z', 0x17}}},
        {"cleared in black, drawn on below",
         belowAndAbove + "\x1b[0m\x1b[2J\x1b[4;1Hz",
         4,
         {{0, 0, 0, 0x07}, {2, 2, 0, 0x07}, {0, 3, 'z', 0x07}}},
        {"a line erased after the screen was",
         page + "\x1b[46m\x1b[2J\x1b[0m\x1b[3;1H\x1b[2K",
         25,
         {{0, 2, 0, 0x07}, {0, 1, 0, 0x37}, {0, 3, 0, 0x37}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page read = ansi(c.input);
        EXPECT_EQ(read.height, c.height);
        for (const Cell& cell : c.cells) {
            EXPECT_EQ(ch(read, cell.column, cell.row), cell.character)
                << cell.column << "," << cell.row;
            EXPECT_EQ(at(read, cell.column, cell.row), cell.attribute)
                << cell.column << "," << cell.row;
        }
    }
}

}  // namespace
}  // namespace pv
