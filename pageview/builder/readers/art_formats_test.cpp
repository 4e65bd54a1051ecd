// SPDX-License-Identifier: GPL-2.0-or-later
// art_formats_test.cpp -- the ArtWorx, iCE Draw, TundraDraw, PCBoard, Avatar
// and plain-text readers, the palette fit and the choice of format, on small
// files made here and checked cell by cell.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pageview/builder/palette/palette_fit.h"
#include "pageview/builder/readers/reader_test_support.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/settings/settings.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns a reader's refusal into its message, so that a test can compare the exact wording. A file
// that is read without complaint gives "accepted", which then shows up in the failed comparison.
// Only BuildError is caught; another exception reaches the test framework and fails the test.
std::string refusal(const std::string& format, const Bytes& bytes, ReadOptions options = {}) {
    try {
        readAs(format, bytes, options);
    } catch (const BuildError& e) {
        return e.what();
    }
    return "accepted";
}

// A row's characters, an empty cell (character 0) as '.', without the empty
// cells at its end.
std::string row(const Page& page, int y) {
    // Spaces are kept, so a row blanked with spaces differs from one of empty cells. A real full
    // stop looks like an empty cell here and is cut at the end of a row, so test data should not
    // rely on one.
    std::string s;
    for (int x = 0; x < page.width; ++x) {
        const uint8_t c = page.cells[2 * (size_t(y) * page.width + x)];
        s += c == 0 ? '.' : char(c);
    }
    // For a row of empty cells only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased and the row is "".
    return s.erase(s.find_last_not_of('.') + 1);
}
// One string for each page row, empty rows included, so comparing the whole vector checks the
// page's height along with its characters.
std::vector<std::string> rows(const Page& page) {
    std::vector<std::string> out;
    for (int y = 0; y < page.height; ++y) out.push_back(row(page, y));
    return out;
}
// Looks for a part of a line, so that a test pins the words it cares about and neither the rest of
// the message nor its place in the list.
bool mentions(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

// A SAUCE record for character data of `width` columns, with its 1Ah.
Bytes sauce(uint8_t dataType, uint8_t fileType, uint16_t width = 0, uint8_t flags = 0) {
    // The record proper is 128 bytes and follows the 1Ah, hence the offsets written as 1 +
    // position in the record. Fields left at zero here stand for nothing given.
    Bytes record(129, 0);
    record[0] = 0x1A;
    std::memcpy(record.data() + 1, "SAUCE00", 7);
    record[1 + 94] = dataType;
    record[1 + 95] = fileType;
    // The width is stored low byte first: 600 becomes 58h 02h.
    record[1 + 96] = uint8_t(width);
    record[1 + 97] = uint8_t(width >> 8);
    record[1 + 105] = flags;
    return record;
}
// Takes its left side by value, so a chain such as header + colours + cells extends temporaries
// and leaves named operands as they were.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One case of a stream format: the file, the rows it draws and, where they
// matter, the page width, the options and one cell's attribute.
struct StreamCase {
    StreamCase(const char* name, Bytes file, std::vector<std::string> rows)
        : name(name), file(std::move(file)), rows(std::move(rows)) {}
    // The setters return the case itself, so that an entry of a table can be written as one
    // expression and name only the checks it needs. This one states the expected page width and
    // gives the reader no option.
    StreamCase& wide(int w) { return width = w, *this; }
    StreamCase& tabs(int t) { return tabWidth = t, *this; }
    // Passes the width to the reader as an option and also expects the page to have it, unlike
    // wide.
    StreamCase& given(int w) { return widthOption = w, width = w, *this; }
    // Column first, then line, both from 0; setting them is what turns the attribute check on.
    StreamCase& attribute(int column, int line, uint8_t value) {
        return x = column, y = line, expected = value, *this;
    }

    // Only the pointer is kept, so the name has to outlive the case; the tables here pass string
    // literals.
    const char* name;
    Bytes file;
    std::vector<std::string> rows;
    int width = 0;  // 0: not checked
    int tabWidth = 8;
    std::optional<int> widthOption;
    // A negative x means that no attribute is checked.
    int x = -1, y = 0;
    uint8_t expected = 0;
};

// Reads each case with its own options and compares the rows; width and attribute are compared
// only where the case set them. The checks are EXPECTs and carry the case's name, so one wrong
// case does not hide those after it.
void checkStreamCases(const std::string& format, const std::vector<StreamCase>& cases) {
    for (const StreamCase& c : cases) {
        ReadOptions options;
        options.tabWidth = c.tabWidth;
        options.width = c.widthOption;
        const Page page = readAs(format, c.file, options);
        EXPECT_EQ(rows(page), c.rows) << c.name;
        if (c.width) {
            EXPECT_EQ(page.width, c.width) << c.name;
        }
        if (c.x >= 0) {
            EXPECT_EQ(int(at(page, c.x, c.y)), c.expected) << c.name;
        }
    }
}

// Tabs move the cursor and leave empty cells, which row shows as '.'. With the default stops every
// 8 columns, the b of "a\tb" lands in column 8 counted from 0, and the page is 9 wide; with stops
// every 3, b and c land in 3 and 6, and it is 7 wide.
TEST(TextReader, DrawsEveryByteButLineEndsAndTabs) {
    // Some literals are split after a \x escape because such an escape takes in all hex digits
    // that follow: "\x1acd" in one piece would be a single escape and not 1Ah, 'c', 'd'.
    const std::vector<StreamCase> cases = {
        StreamCase("the longest line sets the width", text("ab\r\nabcde\nx"), {"ab", "abcde", "x"})
            .wide(5),
        StreamCase("a line of the page width leaves no empty row", text("abcd\r\nef"),
                   {"abcd", "ef"})
            .given(4),
        StreamCase("longer lines wrap at the width", text("abcdefg"), {"abc", "def", "g"}).given(3),
        StreamCase("tab to the next stop", text("a\tb"), {"a.......b"}).wide(9),
        StreamCase("tab stops every 3", text("a\tb\tc"), {"a..b..c"}).wide(7).tabs(3),
        StreamCase("1Ah ends the text",
                   text("ab\x1a"
                        "cd"),
                   {"ab"})
            .wide(2),
        StreamCase("control codes and escapes are characters", text("\x01\x1b[1m"), {"\x01\x1b[1m"})
            .attribute(0, 0, 0x07),
        StreamCase("SAUCE gives the width", text("x") + sauce(1, 0, 40), {"x"}).wide(40),
        StreamCase("CR alone returns to the start", text("abc\rX"), {"Xbc"}).wide(3),
    };
    checkStreamCases("txt", cases);
}

// Widths have to be counted in characters and not in bytes, and without the blanks that end a
// line. A line of blanks only still takes up a row, drawn as spaces as far as the page is wide.
TEST(TextReader, ReadsUtf8AndCountsNoTrailingBlanks) {
    std::string blocks, padded;
    // Each block is three bytes in UTF-8, so this line has 240 bytes but only 80 characters; a
    // width taken from the bytes would be wrong.
    for (int i = 0; i < 80; ++i) blocks += "\u2588";
    // 60 letters and 40 blanks to a line: if the blanks counted, the line would be 100 long and
    // spill into a further row at a width of 80.
    for (int i = 0; i < 4; ++i) padded += std::string(60, 'p') + std::string(40, ' ') + "\r\n";
    const std::vector<StreamCase> cases = {
        StreamCase("UTF-8 in its CP437 form", text("box \u2588\u2554\u2550"), {"box \xdb\xc9\xcd"})
            .wide(7),
        StreamCase("a line of 80 characters is 80 wide", text(blocks + "\r\n" + blocks),
                   {std::string(80, '\xdb'), std::string(80, '\xdb')})
            .wide(80),
        StreamCase("the nearest form of one CP437 has not", text("\u250F\u2501\u2513"),
                   {"\xda\xc4\xbf"}),
        StreamCase("trailing blanks add no width", text("ab   \r\ncd\r\n      \r\ne"),
                   {"ab", "cd", "  ", "e"})
            .wide(2),
        StreamCase("nor rows", text(padded + "z"),
                   {std::string(60, 'p'), std::string(60, 'p'), std::string(60, 'p'),
                    std::string(60, 'p'), "z"})
            .wide(60),
        StreamCase("blanks before more text are drawn",
                   text(std::string(8, 'a') + "   " + "b" + "\r\n" + std::string(3, 'c')),
                   {"aaaaaaaa   b", "ccc"})
            .wide(12),
    };
    checkStreamCases("txt", cases);
    // Of the five characters only the block lies beyond ASCII, which is why the note counts 1.
    Page page = readAs("txt", text("box \u2588"));
    EXPECT_TRUE(
        mentions(page.notes, "text: read as UTF-8 (valid UTF-8 beyond ASCII): 1 characters"))
        << page.notes.size();
    EXPECT_TRUE(page.warnings.empty());
    // The position in the warning counts from 1 and after tabs are expanded: the tab leads to
    // column 9, x stands there, and the character without a form is in column 10.
    page = readAs("txt", text("ok\r\n\tx\u2801"));
    EXPECT_TRUE(mentions(page.warnings, "text: U+2801 at row 2, column 10 has no CP437 form"));
    // --encoding decides.
    ReadOptions cp437;
    cp437.encoding = TextEncoding::Cp437;
    page = readAs("txt", text("\u2588"), cp437);
    // The three UTF-8 bytes of the block, E2h 96h 88h, become three characters once CP437 is asked
    // for.
    EXPECT_EQ(rows(page), (std::vector<std::string>{"\xe2\x96\x88"}));
    EXPECT_FALSE(mentions(page.notes, "UTF-8"));
}

TEST(TextReader, WarnsOfWhatItCannotShowAsWritten) {
    Page page = readAs("txt", text("caf\x82 \xdb"));  // code page 437 bytes, not UTF-8
    EXPECT_TRUE(page.warnings.empty());
    page = readAs("txt", text("\x1b[31mred"));
    EXPECT_TRUE(mentions(page.warnings, "--format ans"));
    // A single line of 600 characters does not make a page 600 wide: it is folded at 80, which
    // takes 600 / 80 = 7.5, so 8 rows, and the warning names the length.
    page = readAs("txt", Bytes(600, 'w'));
    EXPECT_EQ(page.width, 80);
    EXPECT_EQ(page.height, 8);
    EXPECT_TRUE(mentions(page.warnings, "600 characters"));
    // Line ends draw nothing, and the letters after 1Ah no longer belong to the text, so nothing
    // is left to make a page of.
    EXPECT_EQ(refusal("txt", text("\r\n\x1a"
                                  "abc")),
              "text: the file draws nothing");
}

// Covers the codes that change the page's state as well as those that only have to vanish or stay
// as text. The clearing cases matter most: cells and rows from before @CLS@ must not come back
// when the cursor passes over their places again, neither as characters nor as attributes.
TEST(PcBoardReader, FollowsColourCodesAndMacros) {
    // Two results are easy to misread. @POS:10@ counts from 1, so the d lands at index 9, after
    // three letters and six empty cells. And the 80th character already wraps the cursor to the
    // next row, so a line end after it moves on once more and leaves an empty row, where the
    // plain-text reader leaves none.
    const std::vector<StreamCase> cases = {
        StreamCase("@X sets background and foreground", text("@X1Fab"), {"ab"})
            .attribute(1, 0, 0x1F),
        StreamCase("hex digits in either case", text("@x4ez"), {"z"}).attribute(0, 0, 0x4E),
        StreamCase("bright background", text("@X8Fz"), {"z"}).attribute(0, 0, 0x8F),
        StreamCase("not a colour code", text("@XZZ"), {"@XZZ"}).attribute(0, 0, 0x07),
        StreamCase("@POS: counts columns from 1", text("abc@POS:10@d"), {"abc......d"}),
        StreamCase("@CLS@ empties the page", text("old\r\nrows@CLS@new"), {"new"}),
        StreamCase("rows drawn again after @CLS@ hold nothing old",
                   text("abc\r\ndef\r\nghi@CLS@\r\n\r\nx@CLS@@X1Fy"), {"y"})
            .attribute(1, 0, 0x00),
        StreamCase("rows passed over after @CLS@ are empty",
                   text("abc\r\ndef\r\nghi@CLS@\r\n\r\nx"), {"", "", "x"}),
        StreamCase("@CLREOL@ blanks the rest of the line", text("@X20abc\r@POS:2@@CLREOL@"),
                   {"a" + std::string(79, ' ')})
            .attribute(79, 0, 0x20),
        StreamCase("the cursor wraps at the last column", text(std::string(80, 'a') + "\r\nb"),
                   {std::string(80, 'a'), "", "b"}),
        StreamCase("macros of the board stay as written", text("hi @USER@"), {"hi @USER@"}),
        StreamCase("pauses and bells draw nothing", text("a@PAUSE@b@BEEP@@DELAY:20@c"), {"abc"}),
        StreamCase("ANSI sequences are left out", text("\x1b[1;31mx"), {"x"}).attribute(0, 0, 0x07),
        StreamCase("an escape or CAN ends one", text("\x1b[1;3\x1b[0mx\x1b[4\x18y"), {"xy"}),
        StreamCase("1Ah ends the screen",
                   text("ab\x1a"
                        "c"),
                   {"ab"}),
        StreamCase("SAUCE width", text("x") + sauce(1, 4, 132), {"x"}).wide(132),
        StreamCase("--width", text("abcdef"), {"abcd", "ef"}).given(4),
    };
    checkStreamCases("pcb", cases);
    Page page = readAs("pcb", text("@USER@ @PAUSE@\x1b[0m"));
    EXPECT_TRUE(mentions(page.warnings, "@USER@ stand for what the board fills in"));
    EXPECT_TRUE(mentions(page.warnings, "@PAUSE@ change nothing"));
    EXPECT_TRUE(mentions(page.warnings, "1 ANSI control sequences left out"));
    // Of many names, the first few in order are named and the other uses counted.
    std::string many;
    // The 2500 names M9999 down to M7500 are each used twice, in falling order, so a warning in
    // rising order shows that names are sorted and not listed as met. @CLS@ after each keeps the
    // page small: 5000 uses of 7 characters would be 35000 cells, over the limit.
    for (int i = 0; i < 5000; ++i) many += "@M" + std::to_string(9999 - i % 2500) + "@@CLS@";
    // With @A@ there are 5001 uses. The eight names shown account for 1 + 7 * 2 = 15 of them,
    // which leaves the 4986 expected below.
    page = readAs("pcb", text(many + "@A@@PAUSE@"));
    EXPECT_TRUE(mentions(page.warnings,
                         "PCBoard: @A@, @M7500@, @M7501@, @M7502@, @M7503@, "
                         "@M7504@, @M7505@, @M7506@ and 4986 more stand for"))
        << page.warnings[0];
    // However many names a file holds, the warning has to stay short enough to read.
    EXPECT_LT(page.warnings[0].size(), 200u);
    EXPECT_FALSE(page.iceColours);
    // Bit 0 of the SAUCE flags is what turns iCE colours on; the file before it has no record and
    // keeps them off.
    EXPECT_TRUE(readAs("pcb", text("x") + sauce(1, 4, 0, 1)).iceColours);
}

// Checks the commands one at a time, then those that are skipped with a warning, then a file built
// to repeat itself without end in practice.
TEST(AvatarReader, FollowsItsCommands) {
    // In the case of the four moves, "ab" leaves the cursor in column 2. Down and c write below,
    // which leaves it in column 3; up and twice left bring it to column 1, where d replaces b;
    // right skips column 2, and e lands in 3. The repeated pattern is four bytes, a and "b twice",
    // so three rounds give abbabbabb.
    const std::vector<StreamCase> cases = {
        StreamCase("^V^A sets the attribute",
                   text("\x16\x01\x1f"
                        "ab"),
                   {"ab"})
            .attribute(1, 0, 0x1F),
        StreamCase("blinking only from ^V^B",
                   text("\x16\x01\x9f"
                        "a\x16\x02"
                        "b"),
                   {"ab"})
            .attribute(0, 0, 0x1F),
        StreamCase("^V^B sets the blink bit",
                   text("\x16\x01\x1f\x16\x02"
                        "b"),
                   {"b"})
            .attribute(0, 0, 0x9F),
        StreamCase("^Y repeats a character",
                   text("\x19x\x05"
                        "y"),
                   {"xxxxxy"}),
        StreamCase("^V^H goes to row and column from 1", text("\x16\x08\x02\x03z"), {"", "..z"}),
        StreamCase("^V^C ^V^D ^V^E ^V^F move one cell",
                   text("ab\x16\x04"
                        "c\x16\x03\x16\x05\x16\x05"
                        "d\x16\x06"
                        "e"),
                   {"ad.e", "..c"}),
        StreamCase("^V^G clears to the end of the line", text("abcdef\x16\x08\x01\x03\x16\x07"),
                   {"ab" + std::string(78, ' ')}),
        StreamCase("^L clears and leaves cyan",
                   text("old\x0c"
                        "n"),
                   {"n"})
            .attribute(0, 0, 0x03),
        StreamCase("rows reached after ^L are empty",
                   text("abc\r\ndef\r\nghi\x0c\x16\x08\x03\x02z"), {"", "", ".z"})
            .attribute(0, 0, 0x00),
        StreamCase("^V^Y repeats a pattern",
                   text("\x16\x19\x04"
                        "a\x19"
                        "b\x02"
                        "\x03"),
                   {"abbabbabb"}),
        StreamCase("area commands are skipped with their arguments",
                   text("a\x16\x0d\x1f"
                        "x\x02\x02"
                        "b\x16\x09"
                        "c"),
                   {"abc"}),
        StreamCase("the cursor wraps at the last column", text(std::string(80, 'a') + "\r\nb"),
                   {std::string(80, 'a'), "", "b"}),
        StreamCase("1Ah ends the screen",
                   text("ab\x1a"
                        "c"),
                   {"ab"}),
    };
    checkStreamCases("avt", cases);
    // The fill command is followed by four argument bytes, which must be consumed or the x would
    // be drawn. The last 16h has no command byte after it, hence the warning about the end.
    Page page = readAs("avt", text("a\x16\x0d\x1f"
                                   "x\x02\x02\x16\x09\x16"));
    EXPECT_TRUE(mentions(page.warnings, "1 'fill area' commands left out"));
    EXPECT_TRUE(mentions(page.warnings, "1 'insert mode' commands left out"));
    EXPECT_TRUE(mentions(page.warnings, "ends inside a command"));
    // Patterns of patterns that move the cursor and draw nothing stop at a bound.
    Bytes bomb = text("x");
    Bytes inner = text("\x16\x03");
    // Each round wraps the pattern in another that repeats it 255 times. Four levels make 255^4,
    // about 4.2 thousand million, moves out of a handful of bytes, and since they draw nothing the
    // limit on the page's size would not stop them. The length fits its single byte: it grows from
    // 2 by 4 a round.
    for (int depth = 0; depth < 4; ++depth) {
        Bytes outer = {0x16, 0x19, uint8_t(inner.size())};
        outer = outer + inner;
        outer.push_back(255);
        inner = outer;
    }
    EXPECT_EQ(refusal("avt", bomb + inner), "Avatar: its patterns repeat more than 16777216 bytes");
}

// An ArtWorx file: version 1, 64 EGA colours (entry e is e, e + 1, e + 2
// masked to 6 bits), a font whose glyph rows count up, and the cells.
Bytes artworx(const Bytes& cells) {
    Bytes file = {1};
    // Entry 63 is stored as 3Fh, 40h, FFh. The second and third bytes go beyond 6 bits, so a
    // reader that kept the top bits would be noticed.
    for (int e = 0; e < 64; ++e)
        file.insert(file.end(), {uint8_t(e), uint8_t(e + 1), uint8_t(e | 0xC0)});
    for (int i = 0; i < 4096; ++i) file.push_back(uint8_t(i * 7));
    return file + cells;
}

// 81 cells make one full row and a second with a single cell, number 80: its character is 'A' + 80
// % 26 = 'C' and its attribute 80. The SAUCE record behind them must not be read as more cells.
TEST(ArtWorxReader, ReadsPaletteFontAndCells) {
    Bytes cells;
    for (int i = 0; i < 81; ++i) cells.insert(cells.end(), {uint8_t('A' + i % 26), uint8_t(i)});
    const Page page = readAs("adf", artworx(cells) + sauce(5, 40));
    EXPECT_EQ(page.width, 80);
    EXPECT_EQ(page.height, 2);
    EXPECT_EQ(row(page, 1), "C");
    EXPECT_EQ(at(page, 0, 1), 80);
    EXPECT_TRUE(page.iceColours);
    ASSERT_TRUE(page.palette);
    // Attribute colours use EGA entries 0-5, 20, 7 and 56-63.
    const int entries[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ((*page.palette)[size_t(3 * c)], entries[c]) << c;
        EXPECT_EQ((*page.palette)[size_t(3 * c + 1)], (entries[c] + 1) & 0x3F) << c;
        EXPECT_EQ((*page.palette)[size_t(3 * c + 2)], entries[c]) << c;  // top bits dropped
    }
    ASSERT_TRUE(page.font);
    EXPECT_EQ(page.font->height, 16);
    EXPECT_EQ(page.font->glyphs[4095], uint8_t(4095 * 7));
    EXPECT_TRUE(mentions(page.warnings, "the last row has 1 of 80 cells"));
    // The remaining bytes are there so that the file is long enough and only the version byte is
    // wrong.
    EXPECT_EQ(refusal("adf", text("\x02") + Bytes(5000)),
              "ArtWorx: no version 1 byte at its start");
    // 4288 bytes are one short of the version byte, palette and font, 1 + 192 + 4096 = 4289. They
    // are filled with 1 so that the version check passes and the length check is the one that
    // answers.
    EXPECT_EQ(refusal("adf", artworx({}).size() > 0 ? Bytes(4288, 1) : Bytes()),
              "ArtWorx: file ends inside its palette and font");
    // The format has a fixed width, so an option asking for another is refused and not silently
    // ignored.
    ReadOptions wide;
    wide.width = 160;
    EXPECT_EQ(refusal("adf", artworx(cells), wide),
              "ArtWorx: its width is 80; --width does not apply");
}

// An iCE Draw file: its header for columns 0 to width - 1, the body, a font
// and a palette of recognisable bytes.
Bytes iceDraw(int width, const Bytes& body, const char* version = "1.4") {
    // A header of 12 bytes: 4, the version, then first column, first row, last column and last
    // row, each as 16 bits with the low byte first. The last row stays 24 whatever the body holds;
    // the tests expect pages of 2 and 4 rows, so the height has to come from the cells.
    Bytes file = {4,
                  uint8_t(version[0]),
                  uint8_t(version[1]),
                  uint8_t(version[2]),
                  0,
                  0,
                  0,
                  0,
                  uint8_t(width - 1),
                  uint8_t((width - 1) >> 8),
                  24,
                  0};
    file = file + body;
    for (int i = 0; i < 4096; ++i) file.push_back(uint8_t(i * 3));
    // Bit 6 is set on each value and has to be dropped by the reader; what remains falls from 47
    // to 0, so a shifted or reversed palette shows.
    for (int i = 0; i < 48; ++i) file.push_back(uint8_t(0x40 | (47 - i)));
    return file;
}

TEST(IceDrawReader, ExpandsRunsAcrossRowsAndTakesFontAndPalette) {
    // 78 literal cells, then a run of 5 'r' across the row end, then a cell
    // of character 01h.
    Bytes body;
    // The run of 5 starts in column 78: two cells finish the first row and three open the second,
    // so the cell of character 01h comes to column 3 there.
    for (int i = 0; i < 78; ++i) body.insert(body.end(), {'l', 0x1E});
    body.insert(body.end(), {1, 0, 5, 0, 'r', 0x4F, 1, 0x18});
    const Page page = readAs("idf", iceDraw(80, body) + sauce(5, 40));
    EXPECT_EQ(page.width, 80);
    EXPECT_EQ(rows(page), (std::vector<std::string>{std::string(78, 'l') + "rr", "rrr\x01"}));
    EXPECT_EQ(at(page, 79, 0), 0x4F);
    // Character 01h starts a run only with attribute 00h.
    EXPECT_EQ(at(page, 3, 1), 0x18);
    EXPECT_TRUE(page.iceColours);
    ASSERT_TRUE(page.font);
    // 100 * 3 = 300, which leaves 44 in a byte.
    EXPECT_EQ(page.font->glyphs[100], 44);
    ASSERT_TRUE(page.palette);
    EXPECT_EQ((*page.palette)[0], 47);
    EXPECT_EQ((*page.palette)[47], 0);
    // A run of 2 x 256 cells has a count above one byte.
    const Page wide = readAs("idf", iceDraw(160, {1, 0, 0x00, 0x02, 'w', 7}, "1.3"));
    EXPECT_EQ(wide.width, 160);
    // The count 00h 02h is 512, low byte first. At 160 columns that is three full rows, 480 cells,
    // and 32 cells in the fourth.
    EXPECT_EQ(wide.height, 4);
    EXPECT_EQ(row(wide, 3), std::string(32, 'w'));
}

// Each refusal starts from a file that is right but for one thing, so that the message shows which
// check answered.
TEST(IceDrawReader, RefusesWhatItCannotRead) {
    Bytes header = iceDraw(80, {});
    header[1] = '2';
    EXPECT_EQ(refusal("idf", header), "iCE Draw: no iCE Draw header");
    const Bytes whole = iceDraw(80, {});
    // Header, font and palette alone need 12 + 4096 + 48 = 4156 bytes.
    EXPECT_EQ(refusal("idf", Bytes(whole.begin(), whole.begin() + 4000)),
              "iCE Draw: file ends before its font and palette");
    Bytes reversed = iceDraw(80, {'a', 7});
    reversed[4] = 90;  // first column right of the last
    EXPECT_EQ(refusal("idf", reversed), "iCE Draw: its right column 79 is left of its first 90");
    // A run that declares more cells than the viewer holds is refused before
    // the page is made.
    EXPECT_EQ(refusal("idf", iceDraw(80, {1, 0, 0xFF, 0xFF, 'x', 7})),
              "iCE Draw: page 80 x 820: 65600 cells, at most 32768");
    EXPECT_EQ(refusal("idf", iceDraw(600, {'a', 7})), "iCE Draw: page width 600: must be from 1 to 510");
}

// 24-bit colours as TundraDraw stores them: 0, red, green, blue.
Bytes rgb(uint32_t colour) {
    return {0, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
}
// The header goes in front of a bare command stream; bytes in the stream that are no command are
// characters to draw.
Bytes tundra(const Bytes& stream) {
    return text("\x18TUNDRA24") + stream;
}
// Command 1 takes the row before the column, both from 0 and as 32 bits with the high byte first,
// the opposite byte order to the other formats built here.
Bytes position(uint32_t y, uint32_t x) {
    return {1,          uint8_t(y >> 24), uint8_t(y >> 16), uint8_t(y >> 8),
            uint8_t(y), uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8),
            uint8_t(x)};
}
// Black on many cells, and 20 colours 12 apart in red used once each: 15
// entries for 20 colours.  The best fit gives five pairs an entry each at
// their middle, 6 in red from each; Lloyd's steps alone leave three colours
// on one entry (12 from the outer two) and another ramp colour on its own.
std::vector<ColourCount> blackAndARamp() {
    std::vector<ColourCount> ramp = {{0, 0, 0, 2000}};
    // Green and blue stay at 80h and 40h, so that even the first shade, with red 0, is a colour
    // apart from black.
    for (int i = 0; i < 20; ++i) ramp.push_back({uint8_t(i * 12), 0x80, 0x40, 1});
    return ramp;
}

// The nearest of the 64 steps the DAC has: AAh is 170 * 63 / 255 = 42.
uint8_t dac(uint8_t component) {
    return uint8_t(std::lround(component * 63.0 / 255.0));
}

// Follows colours from the stream through the palette to the cells. Colours are compared by their
// DAC values, looked up through the attribute, so most checks do not depend on which entry a
// colour was given.
TEST(TundraReader, ShowsSixteenOrFewerColoursExactly) {
    // Standard light red on black, an orange and a grey of no standard
    // palette, and standard blue as a background.
    const uint32_t lightRed = 0xFF5555, orange = 0xFF8000, grey = 0x646464, blue = 0x0000AA;
    // Command 6 sets both colours, 2 the foreground only, 4 the background only, and a plain
    // character keeps what was set. So B is orange on black, C orange on grey, and E and F are
    // grey on blue like D. D starts in column 78 of row 2, so F wraps to row 3.
    const Bytes stream = Bytes{6, 'A'} + rgb(lightRed) + rgb(0) + Bytes{2, 'B'} + rgb(orange) +
                         Bytes{4, 'C'} + rgb(grey) + position(2, 78) + Bytes{6, 'D'} + rgb(grey) +
                         rgb(blue) + Bytes{'E', 'F'};
    const Page page = readAs("tnd", tundra(stream));
    EXPECT_EQ(rows(page), (std::vector<std::string>{"ABC", "", std::string(78, '.') + "DE", "F"}));
    ASSERT_TRUE(page.palette);
    const Palette& palette = *page.palette;
    auto colourOf = [&](int entry) {
        return std::array<uint8_t, 3>{palette[size_t(3 * entry)], palette[size_t(3 * entry + 1)],
                                      palette[size_t(3 * entry + 2)]};
    };
    auto dacOf = [](uint32_t c) {
        return std::array<uint8_t, 3>{dac(uint8_t(c >> 16)), dac(uint8_t(c >> 8)), dac(uint8_t(c))};
    };
    struct Cell {
        int x, y;
        uint32_t foreground, background;
    };
    const Cell cells[] = {{0, 0, lightRed, 0}, {1, 0, orange, 0},   {2, 0, orange, grey},
                          {78, 2, grey, blue}, {79, 2, grey, blue}, {0, 3, grey, blue}};
    for (const Cell& c : cells) {
        const uint8_t a = at(page, c.x, c.y);
        EXPECT_EQ(colourOf(a & 0x0F), dacOf(c.foreground)) << c.x << "," << c.y;
        EXPECT_EQ(colourOf(a >> 4), dacOf(c.background)) << c.x << "," << c.y;
    }
    // Standard colours keep their places; black, also of the empty cells, is 0.
    EXPECT_EQ(at(page, 0, 0), 0x0C);
    EXPECT_EQ(at(page, 79, 2) >> 4, 1);
    EXPECT_EQ(at(page, 5, 0), 0);
    EXPECT_TRUE(page.iceColours);
    EXPECT_TRUE(page.warnings.empty());
    // The five are black, light red, orange, grey and blue. They are exact as far as 6 bits go:
    // the grey's 100 becomes step 25, which is 101.2 in 8 bits.
    EXPECT_TRUE(mentions(page.notes, "5 colours shown with 16: largest error 2.1"));
}

// Black for the empty cells would be a seventeenth colour. The colours the file really uses come
// first, so black is the one that has to give way.
TEST(TundraReader, KeepsSixteenColoursExactRatherThanBlackForEmptyCells) {
    // Eight cells of 16 colours, none black, on a page of 80 cells.
    Bytes stream;
    std::vector<uint32_t> colours;
    // The components rise by 10, 11 and 5 and end at B6h, D5h and 8Bh, so none carries into the
    // next. Each step is more than one DAC step of about 4, which keeps all 16 distinct after
    // rounding, and the first is the darkest.
    for (uint32_t c = 0; c < 16; ++c) colours.push_back(0x203040 + c * 0x0A0B05);
    for (size_t k = 0; k < 8; ++k) {
        // Cell k takes colours 2k and 2k + 1 as foreground and background, so eight cells use up
        // all 16.
        stream = stream + Bytes{6, 'x'} + rgb(colours[2 * k]) + rgb(colours[2 * k + 1]);
    }
    const Page page = readAs("tnd", tundra(stream));
    const Palette& palette = *page.palette;
    for (int k = 0; k < 8; ++k) {
        const uint8_t a = at(page, k, 0);
        for (int side = 0; side < 2; ++side) {
            const uint32_t c = colours[size_t(2 * k + side)];
            const int e = side == 0 ? a & 0x0F : a >> 4;
            EXPECT_EQ(palette[size_t(3 * e)], dac(uint8_t(c >> 16))) << k;
            EXPECT_EQ(palette[size_t(3 * e + 1)], dac(uint8_t(c >> 8))) << k;
            EXPECT_EQ(palette[size_t(3 * e + 2)], dac(uint8_t(c))) << k;
        }
    }
    // The empty cells, attribute 00h, show the darkest, which is the first.
    EXPECT_EQ(at(page, 0, 0) & 0x0F, 0);
    EXPECT_EQ(at(page, 8, 0), 0);
    EXPECT_TRUE(mentions(page.warnings, "the empty cells show the darkest of them"));
    EXPECT_TRUE(mentions(page.notes, "16 colours shown with 16"));
}

TEST(TundraReader, FitsMoreColoursAndReportsTheError) {
    // 40 shades of red on 40 cells each, on black.
    Bytes stream;
    // The shades run from 60 to 60 + 39 * 5 = 255. The first cell of each sets the colours and the
    // 39 plain characters after it keep them, which gives 1600 cells, 20 rows of 80.
    for (int shade = 0; shade < 40; ++shade) {
        stream = stream + Bytes{6, 'x'} + rgb(uint32_t(60 + shade * 5) << 16) + rgb(0);
        for (int k = 1; k < 40; ++k) stream.push_back('x');
    }
    const Page page = readAs("tnd", tundra(stream));
    ASSERT_EQ(page.warnings.size(), 1u);
    EXPECT_NE(page.warnings[0].find("41 colours shown with 16"), std::string::npos)
        << page.warnings[0];
    // 41 colours in 16 entries along one line: no shade is more than two
    // steps of 5 from its entry.
    const Palette& palette = *page.palette;
    double largest = 0;
    // Cells were written in order, 40 to a shade, so the cell's number gives back both its shade
    // and its place on the page.
    for (int cell = 0; cell < 1600; ++cell) {
        const int shade = cell / 40;
        const uint8_t entry = at(page, cell % 80, cell / 80) & 0x0F;
        largest = std::max(largest, std::abs(palette[3 * entry] * 255.0 / 63 - (60 + shade * 5)));
        // Black is the background everywhere and must keep entry 0 and not be merged with a dark
        // red.
        EXPECT_EQ(at(page, cell % 80, cell / 80) >> 4, 0);
    }
    EXPECT_LE(largest, 10.0);
}

TEST(TundraReader, FitsAnEvenRampAsCloseAsItsEntriesAllow) {
    // The ramp of the palette fit's own test as a TundraDraw page: black on
    // 2000 cells, then each of the 20 shades on one cell.
    Bytes stream;
    // Both colours are black here, so these 25 rows add only to black's weight in the fit and
    // bring in no other colour.
    for (int k = 0; k < 2000; ++k) stream = stream + Bytes{6, ' '} + rgb(0) + rgb(0);
    for (const ColourCount& c : blackAndARamp()) {
        // Black has been drawn above; testing green as well keeps the first shade, whose red is 0
        // too.
        if (c.red == 0 && c.green == 0) continue;
        stream = stream + Bytes{2, 0xDB} + rgb(uint32_t(c.red) << 16 | c.green << 8 | c.blue);
    }
    const Page page = readAs("tnd", tundra(stream));
    ASSERT_EQ(page.warnings.size(), 1u);
    // In 8-bit RGB distance: 6 from a pair's middle, and up to 4 more where
    // the shades and that middle fall between the DAC's steps of 4; three
    // shades on one entry give 12 and more.
    double largest = 0;
    // Reads the error back out of the message. A result of 1 also proves that the text before the
    // number matched, with 21 colours for black and the 20 shades.
    EXPECT_EQ(std::sscanf(page.warnings[0].c_str(),
                          "TundraDraw: 21 colours shown with 16: largest error %lf", &largest),
              1)
        << page.warnings[0];
    EXPECT_LT(largest, 11.0) << page.warnings[0];
}

TEST(TundraReader, RefusesWhatItCannotRead) {
    EXPECT_EQ(refusal("tnd", text("\x18TUNDRA25x")), "TundraDraw: no TUNDRA24 header");
    // Moving the cursor alone must not make a page.
    EXPECT_EQ(refusal("tnd", tundra(position(5, 5))), "TundraDraw: the file draws nothing");
    // A row number at the top of 32 bits must not wrap round to a small page; it comes out as a
    // size over the limit and is refused.
    EXPECT_EQ(refusal("tnd", tundra(position(0xFFFFFFFF, 0) + text("x"))),
              "TundraDraw: page 80 x 32769: 2621520 cells, at most 32768");
    const Page page =
        readAs("tnd", tundra(text("ab") + position(0, 200) + text("c") + Bytes{2, 'd', 0}));
    // Column 200 becomes the last, 79: two letters, 77 empty cells, then c. The d is missing
    // because its colour breaks off after one byte.
    EXPECT_EQ(rows(page), (std::vector<std::string>{"ab" + std::string(77, '.') + "c"}));
    EXPECT_TRUE(mentions(page.warnings, "moved to its last column"));
    EXPECT_TRUE(mentions(page.warnings, "ends inside a command"));
    // No colour is set before the first character, so the reader has to start from colours of its
    // own and say so.
    EXPECT_TRUE(mentions(page.notes, "light grey on black"));
}

// Every format whose SAUCE record has the character flags (all but XBin,
// whose record is never read, and the default page's markup).
TEST(SauceLimits, NineDotLetterSpacingIsNamedByEveryReader) {
    // The defaults describe plain character data. The format is passed to readAs by name, so the
    // record's type need not match it and is given only where a case sets its own.
    struct Case {
        std::string format;
        Bytes file;
        uint8_t dataType = 1, fileType = 0;
    };
    const std::vector<Case> files = {
        {"txt", text("x")},
        {"ans", text("x"), 1, 1},
        {"bin", Bytes{'x', 7}, 5, 40},
        {"pcb", text("x")},
        {"avt", text("x")},
        {"adf", artworx(text("x\x07"))},
        {"idf", iceDraw(80, {'x', 7})},
        {"tnd", tundra(text("x"))},
    };
    for (const Case& c : files) {
        // The letter spacing takes two bits of the flags: 04h asks for 9 dots and 02h for 8. The
        // second reading makes sure that the warning depends on the value and not on the field
        // being filled in.
        const Page nine = readAs(c.format, c.file + sauce(c.dataType, c.fileType, 0, 0x04));
        EXPECT_TRUE(mentions(nine.warnings, "asks for 9-dot letter spacing")) << c.format;
        const Page eight = readAs(c.format, c.file + sauce(c.dataType, c.fileType, 0, 0x02));
        EXPECT_FALSE(mentions(eight.warnings, "letter spacing")) << c.format;
    }
}

TEST(PaletteFit, KeepsEachOfSixteenColoursAndWeighsByUse) {
    std::vector<ColourCount> sixteen;
    for (int i = 0; i < 16; ++i) {
        // The counts run from 100 to 115, 1720 cells in all, against which the single cell added
        // later weighs next to nothing.
        sixteen.push_back({uint8_t(i * 17), uint8_t(255 - i * 16), uint8_t(i * 5), uint64_t(100 + i)});
    }
    PaletteFit fit = fitPalette(sixteen);
    // The fit may order its entries as it likes, so each colour is looked up through the mapping.
    for (size_t i = 0; i < sixteen.size(); ++i) {
        const size_t e = fit.mapping[i];
        EXPECT_EQ(fit.palette[3 * e], dac(sixteen[i].red)) << i;
        EXPECT_EQ(fit.palette[3 * e + 1], dac(sixteen[i].green)) << i;
        EXPECT_EQ(fit.palette[3 * e + 2], dac(sixteen[i].blue)) << i;
    }
    EXPECT_LT(fit.maxError, 4.0);  // the DAC's 6 bits only
    // Kept now because fit is assigned anew below.
    const double sixteenMean = fit.meanError, sixteenMax = fit.maxError;
    // A seventeenth colour used by one cell, near colour 3: the sixteen keep
    // their entries and it shares colour 3's.
    std::vector<ColourCount> seventeen = sixteen;
    // It differs from colour 3 by 8 in red and in nothing else, which makes that entry its
    // nearest.
    seventeen.push_back({uint8_t(3 * 17 + 8), uint8_t(255 - 3 * 16), uint8_t(15), 1});
    fit = fitPalette(seventeen);
    for (size_t i = 0; i < 16; ++i) {
        const size_t e = fit.mapping[i];
        // Red is enough to recognise an entry, as the sixteen reds are 17 apart and stay distinct
        // in 6 bits.
        EXPECT_EQ(fit.palette[3 * e], dac(sixteen[i].red)) << i;
    }
    EXPECT_EQ(fit.mapping[16], fit.mapping[3]);
    EXPECT_GT(fit.maxError, sixteenMax);  // the seventeenth is shown as the third
    // One cell in 1721 can hardly move a mean weighted by use; a mean over the colours, each
    // counted once, would rise well beyond this margin.
    EXPECT_LT(fit.meanError, sixteenMean + 0.01);
}

TEST(PaletteFit, SpreadsItsEntriesOverAnEvenRamp) {
    const std::vector<ColourCount> ramp = blackAndARamp();
    const PaletteFit fit = fitPalette(ramp);
    // A pair's error, 6 in red weighted as the eye sees it (sqrt(3 * 6^2 / 9)
    // = 3.5), and the DAC's rounding; three on one entry would give 6.9.
    EXPECT_LT(fit.maxError, 5.0) << describeFit(fit);
    EXPECT_EQ(fit.palette[3 * fit.mapping[0]], 0);
    std::array<int, 16> shades{};
    // Starts at 1 to leave out black, the first colour of the ramp.
    for (size_t i = 1; i < ramp.size(); ++i) ++shades[fit.mapping[i]];
    // Twenty shades on 15 entries fit as five pairs and ten alone, so no entry needs a third.
    for (size_t e = 0; e < 16; ++e) EXPECT_LE(shades[e], 2) << "entry " << e;
}

// `rows` lines of `width` characters, each ended by a line break.
Bytes ansiRows(int width, int rows) {
    // Each line stops one character short of the width, so that its line end does not meet a
    // cursor that has already wrapped and the page gets exactly `rows` rows.
    std::string art;
    for (int row = 0; row < rows; ++row) art += std::string(size_t(width - 1), 'x') + "\r\n";
    return text(art);
}

// Compares the complete message, so the size named has to be that of the whole page, worked out
// from the input. A file that ends in a partly filled row counts that row in full: 33000 cells at
// 80 columns are 412.5 rows, reported as 413 and 33040 cells.
TEST(PageSize, EveryReaderChecksItBeforeAllocating) {
    struct Case {
        const char* format;
        Bytes file;
        const char* refusal;
    };
    // Several cases sit just over the limit: 410 rows of 80 are 32800 cells, while 409 are 32720
    // and pass. The Avatar file gets past row 255, the most its one-byte row can name, by adding
    // 160 line feeds, which makes 415 rows.
    const std::vector<Case> cases = {
        {"txt", text(std::string(40000, 'a')),
         "text: page 80 x 500: 40000 cells, at most 32768"},
        // Refused with the size the page has, not where the limit was passed.
        {"ans", ansiRows(160, 210) + sauce(1, 1, 160),
         "page 160 x 210: 33600 cells, at most 32768"},
        {"pcb", text(std::string(600, '\n')) + text("x"),
         "PCBoard: page 80 x 601: 48080 cells, at most 32768"},
        {"tnd", tundra(text(std::string(33000, 'a'))),
         "TundraDraw: page 80 x 413: 33040 cells, at most 32768"},
        {"idf", iceDraw(80, {1, 0, 0xFF, 0xFF, 'x', 7, 1, 0, 0xFF, 0xFF, 'y', 7}),
         "iCE Draw: page 80 x 1639: 131120 cells, at most 32768"},
        {"txt", text("a") + sauce(1, 0, 600), "text: page width 600: must be from 1 to 510"},
        {"pcb", text("@POS:5@") + text(std::string(409, '\n')) + text("x"),
         "PCBoard: page 80 x 410: 32800 cells, at most 32768"},
        {"avt",
         text("\x16\x08\xff\x01x\x16\x08\xff\x01") + text(std::string(160, '\n')) + text("y"),
         "Avatar: page 80 x 415: 33200 cells, at most 32768"},
        {"adf", artworx(Bytes(2 * 80 * 410, 'a')),
         "ArtWorx: page 80 x 410: 32800 cells, at most 32768"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.format, c.file), c.refusal) << c.format;
    // Up to the limit is fine: 80 x 409 cells.
    EXPECT_EQ(readAs("pcb", text(std::string(408, '\n')) + text("x")).height, 409);
}

// The table fixes the order of the clues where they disagree. A header such as XBIN overrides the
// extension, and a SAUCE record overrides .txt, yet .bin holds against a record that says ANSi.
// Escape sequences turn .nfo into ANSI art only when they come before a 1Ah.
TEST(Formats, ComeFromExtensionSignatureOrSauce) {
    struct Case {
        const char* path;
        Bytes file;
        const char* format;
        const char* reason;
    };
    // An empty format with an empty reason means that no choice is made: the bytes are not plainly
    // text, or the file is empty, or its record names a kind of data none of the readers is chosen
    // for.
    const std::vector<Case> cases = {
        {"art.PCB", text("@X1Fx"), "pcb", "by its extension"},
        {"art.adf", text("\x01"), "adf", "by its extension"},
        {"art.tnd", text("x"), "tnd", "by its extension"},
        {"art.avt", text("x"), "avt", "by its extension"},
        {"art.idf", text("x"), "idf", "by its extension"},
        {"dump.bin", text("x") + sauce(1, 1), "bin", "by its extension"},
        {"art", tundra(text("x")), "tnd", "by its TUNDRA24 header"},
        {"art.dat", iceDraw(80, {'a', 7}), "idf", "by its iCE Draw header"},
        {"art.txt", text("XBIN\x1a"), "xb", "by its XBIN header"},
        {"art.txt", text("@X1Fx") + sauce(1, 4), "pcb", "by its SAUCE record (PCBoard)"},
        {"art", text("x") + sauce(1, 5), "avt", "by its SAUCE record (Avatar)"},
        {"art.asc", text("x") + sauce(1, 8), "tnd", "by its SAUCE record (TundraDraw)"},
        {"art.nfo", text("x") + sauce(1, 1), "ans", "by its SAUCE record (ANSi)"},
        {"art", text("x") + sauce(5, 80), "bin", "by its SAUCE record (BinaryText)"},
        {"art.diz", text("x") + sauce(1, 0), "txt", "by its SAUCE record (ASCII)"},
        {"readme.nfo", text("plain"), "txt", "by its extension"},
        {"readme.nfo", text("\x1b[1mbold"), "ans",
         "by its extension, and the ANSI escape sequences it holds"},
        {"readme.nfo", text("a\x1a\x1b[1m"), "txt", "by its extension"},
        // A name no format has: what the file holds, if it is text.
        {"logo.ansi", text("\x1b[31m\xdb\xdb"), "ans",
         "by its content, the ANSI escape sequences it holds"},
        {"motd", text("\u2554\u2550\u2557 hello\r\n"), "txt", "by its content, which is text"},
        {"art.ascii", text(" _\t_\n|_||_|\f"), "txt", "by its content, which is text"},
        {"art.logo", text("\xdb\xdb\xb0"), "", ""},  // CP437 bytes or binary: no telling
        {"art.gif", text("GIF89a\x01\x00\x01\x00\x80\x00\x00"), "", ""},
        {"noext", text("x") + sauce(2, 0), "", ""},
        {"empty.motd", text(""), "", ""},
    };
    for (const Case& c : cases) {
        const FormatChoice choice = chooseFormat(c.path, artFile(c.file));
        // The format is a null pointer when nothing was chosen, so it is turned into "" before the
        // comparison.
        EXPECT_EQ(choice.format ? choice.format->name : "", c.format) << c.path;
        EXPECT_EQ(choice.reason, c.reason) << c.path;
    }
}

}  // namespace
}  // namespace pv
