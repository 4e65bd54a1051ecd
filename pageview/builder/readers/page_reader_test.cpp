// SPDX-License-Identifier: GPL-2.0-or-later
// page_reader_test.cpp -- the page readers on small fixtures made here: the
// markup pages, BinaryText with and without SAUCE, the SAUCE record, and the
// formats file names imply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "pageview/builder/readers/reader_test_support.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/readers/sauce.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds small page files in memory, reads them and compares the pages, the SAUCE fields or the
// refusals with values worked out by hand. A BuildError is turned into its text, and a file that
// is read gives "accepted", so a table of cases can compare messages and a file wrongly let
// through shows as such. The BinaryText and SAUCE tests append records made here to their data;
// the format test works on names and the format table alone.
std::string refusal(const std::string& format, const Bytes& bytes, ReadOptions options = {}) {
    try {
        readAs(format, bytes, options);
    } catch (const BuildError& e) {
        return e.what();
    }
    return "accepted";
}

// A SAUCE record (with optional comment lines) in front of which data is put.
Bytes sauce(uint8_t dataType, uint8_t fileType, uint16_t width, uint8_t flags,
            const std::string& font, int comments = 0) {
    // Fields not set below stay zero. The font name starts at 106 of 128 bytes, so it must have at
    // most 22 bytes to fit.
    Bytes record(128, 0);
    std::memcpy(record.data(), "SAUCE00", 7);
    record[94] = dataType;
    record[95] = fileType;
    record[96] = uint8_t(width);
    record[97] = uint8_t(width >> 8);
    record[104] = uint8_t(comments);
    record[105] = flags;
    std::memcpy(record.data() + 106, font.data(), font.size());
    Bytes out = {0x1A};
    // The comment block goes between the 1Ah and the record: 5 bytes of id and 64 for each line,
    // so two lines make 133 bytes.
    if (comments > 0) {
        const std::string id = "COMNT";
        out.insert(out.end(), id.begin(), id.end());
        out.insert(out.end(), size_t(64 * comments), ' ');
    }
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

TEST(MarkupReader, PlacesTextAttributesAndEmptyCells) {
    const Page page = readAs("page", text("# a comment\n"
                                          "@width 80\n"
                                          "@height 4\n"
                                          "1|  Hi {0F}you{07} x  \n"
                                          "@attr 0A\n"
                                          "3|{c:20}{04}{c:CD*3}{{\n"));
    EXPECT_EQ(page.width, 80);
    EXPECT_EQ(page.height, 4);
    Page p = page;
    // Leading spaces stay empty, inner ones take the attribute.
    EXPECT_EQ(p.character(0, 1), 0);
    EXPECT_EQ(p.attribute(1, 1), 0);
    EXPECT_EQ(p.character(2, 1), 'H');
    EXPECT_EQ(p.attribute(2, 1), 0x07);
    EXPECT_EQ(p.character(4, 1), ' ');
    EXPECT_EQ(p.attribute(4, 1), 0x07);
    EXPECT_EQ(p.character(5, 1), 'y');
    EXPECT_EQ(p.attribute(7, 1), 0x0F);
    EXPECT_EQ(p.attribute(8, 1), 0x07);  // the space after {07}
    EXPECT_EQ(p.character(9, 1), 'x');
    EXPECT_EQ(p.character(10, 1), 0);  // trailing spaces
    EXPECT_EQ(p.attribute(10, 1), 0);
    // Escaped characters count as text, so the space at the start is kept.
    EXPECT_EQ(p.character(0, 3), 0x20);
    EXPECT_EQ(p.attribute(0, 3), 0x0A);
    for (int x = 1; x <= 3; ++x) {
        EXPECT_EQ(p.character(x, 3), 0xCD);
        EXPECT_EQ(p.attribute(x, 3), 0x04);
    }
    EXPECT_EQ(p.character(4, 3), '{');
    int used = 0;
    // Counts characters and attributes that are not zero: each cell placed here has both and adds
    // 2, while empty cells add 0. Anything placed in rows 0 and 2, which the markup does not give,
    // would show here.
    for (size_t i = 0; i < page.cells.size(); ++i) used += page.cells[i] != 0;
    EXPECT_EQ(used, 2 * 8 + 2 * 5);  // row 1: 8 cells, row 3: 5 cells
}

// The first two cases are found once the whole markup is read and the page's size is known, yet
// they must still name the row's own line. Attribute 1FF passes the hex limit of FFFF and fails
// the limit of FF; character 10000 already fails the first.
TEST(MarkupReader, RefusesWhatItCannotPlace) {
    const struct {
        const char* markup;
        const char* refusal;
    } cases[] = {
        {"@width 10\n0|12345678901\n", "line 2: 11 cells, wider than the 10 of the page"},
        {"@width 10\n@height 2\n2|x\n", "line 3: row 2 outside the 2 rows of the page"},
        {"@width 10\n1|x\n1|y\n", "line 3: row 1 given twice"},
        {"@width 10\nx\n", "line 2: expected 'row|text'"},
        {"@width 10\n0|{7G}\n", "line 2: '7G' is not a hex number"},
        {"@width 10\n0|{0F\n", "line 2: '{' without '}'"},
        {"@depth 3\n", "line 1: unknown directive @depth"},
        {"0|x\n", "page: no @width"},
        // Numbers too large for what they set, named.
        {"@width 123456\n", "line 1: width 123456 above 99999"},
        {"@width 10\n@attr 1FF\n", "line 2: attribute 1FF above FF"},
        {"@width 10\n0|{170}\n", "line 2: attribute 170 above FF"},
        {"@width 10\n0|{c:10000}\n", "line 2: character 10000 above FFFF"},
        {"@width 10\n0|{c:41*999999}\n", "line 2: count 999999 above 99999"},
        {"@width 10\n99999999999999999999|x\n", "line 2: row 99999999999999999999 above 99999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal("page", text(c.markup)), c.refusal) << c.markup;
    }
}

TEST(BinaryTextReader, TakesTheWidthFromOptionSauceOrLength) {
    Bytes cells(160 * 7);  // 560 cells
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint8_t(i);
    struct Case {
        const char* name;
        Bytes bytes;
        ReadOptions options;
        int width, height;
        bool ice;
        bool guessed;  // a note names the width taken
    };
    Bytes withSauce = cells;
    // Data type 5 keeps half the width in the file type, so 40 means 80 columns; the record's own
    // width field stays 0, and flag 1 asks for iCE colours.
    const Bytes record = sauce(5, 40, 0, 1, "IBM VGA", 2);
    withSauce.insert(withSauce.end(), record.begin(), record.end());
    Bytes dump(4000, 0x20);
    Bytes odd(7 * 2, 1);
    // The 560 cells make 7 rows of 80; at 120 columns they make 4 full rows and one of 80 cells,
    // so 5. The dump's 4000 bytes are 80 x 25 cells, and 1280 bytes are 4 rows of 160 cells.
    const std::vector<Case> cases = {
        {"SAUCE width 80, comments and iCE", withSauce, {}, 80, 7, true, false},
        {"option beats SAUCE", withSauce, {std::optional<int>(120)}, 120, 5, true, false},
        {"multiple of 160 but not 320", cells, {}, 80, 7, false, true},
        {"80 x 25 dump", dump, {}, 80, 25, false, true},
        {"anything else is 160 wide", Bytes(160 * 2 * 4, 0), {}, 160, 4, false, true},
        {"partial last row padded", odd, {std::optional<int>(4)}, 4, 2, false, false},
    };
    for (const Case& c : cases) {
        const Page page = readAs("bin", c.bytes, c.options);
        EXPECT_EQ(page.width, c.width) << c.name;
        EXPECT_EQ(page.height, c.height) << c.name;
        EXPECT_EQ(page.iceColours, c.ice) << c.name;
        const std::string note = "no width given: taken as " + std::to_string(c.width) + " columns";
        // Tests both ways: a guessed width must be named by the first note, and a width that was
        // given must not be.
        EXPECT_EQ(!page.notes.empty() && page.notes[0].rfind(note, 0) == 0, c.guessed) << c.name;
        // Stops at the 1120 bytes of cells, so that an appended record is not compared with the
        // page.
        const size_t data = std::min(c.bytes.size(), cells.size());
        if (c.bytes == cells || c.bytes == withSauce) {
            EXPECT_TRUE(
                std::equal(page.cells.begin(), page.cells.begin() + long(data), c.bytes.begin()))
                << c.name;
        }
    }
    // Seven cells in rows of four leave one cell empty: byte 13 is the last attribute read, byte
    // 14 the character of the padding.
    const Page padded = readAs("bin", odd, {std::optional<int>(4)});
    EXPECT_EQ(padded.cells[13], 1);
    EXPECT_EQ(padded.cells[14], 0);
    EXPECT_EQ(padded.cells.size(), 16u);
}

TEST(Sauce, FindsTheEndOfTheData) {
    Bytes file = text("art");
    const Bytes record = sauce(1, 1, 132, 0, "IBM EGA43", 1);
    file.insert(file.end(), record.begin(), record.end());
    size_t end = 0;
    const auto s = readSauce(file, &end);
    ASSERT_TRUE(s);
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(s->tInfo1, 132);
    EXPECT_EQ(s->fontName, "IBM EGA43");
    EXPECT_FALSE(s->iceColours());
    // A comment count without the comment block: the data runs up to the record.
    Bytes noBlock = text("artwork");
    Bytes bare = sauce(1, 1, 80, 1, "", 0);
    // Claims three comment lines that are not there; the 1 steps over the 1Ah in front of the
    // record.
    bare[1 + 104] = 3;
    noBlock.insert(noBlock.end(), bare.begin(), bare.end());
    ASSERT_TRUE(readSauce(noBlock, &end));
    EXPECT_EQ(end, 7u);
    // The variable still holds 7 from the call before, so 14 shows that it is set even when no
    // record is found.
    EXPECT_FALSE(readSauce(text("no record here"), &end));
    EXPECT_EQ(end, 14u);
}

TEST(Formats, FollowTheFileName) {
    // Pointers are compared, so the table's own entry must come back. The dot in "dir.x" must not
    // be taken for the start of an extension.
    EXPECT_EQ(formatForFileName("dir.x/ART.BIN"), findFormat("bin"));
    EXPECT_EQ(formatForFileName("notice.page"), findFormat("page"));
    EXPECT_EQ(formatForFileName("dir.x/noext"), nullptr);
    // Each name must lead back to its own entry, which would fail for one of two formats sharing a
    // name.
    for (const PageFormat& format : pageFormats()) {
        EXPECT_EQ(findFormat(format.name), &format) << format.name;
        EXPECT_NE(format.makeReader(), nullptr) << format.name;
    }
    EXPECT_EQ(findFormat("gif"), nullptr);
}

}  // namespace
}  // namespace pv
