// page_reader_test.cpp -- the page readers on small fixtures made here: the
// markup pages, BinaryText with and without SAUCE, settings and font files.
#include "pageview/builder/readers/registry.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "pageview/builder/file_io.h"
#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/readers/reader_test_support.h"
#include "pageview/builder/readers/sauce.h"
#include "pageview/builder/settings/settings_file.h"
#include "testsupport/temp_dir.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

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
    for (size_t i = 0; i < page.cells.size(); ++i) used += page.cells[i] != 0;
    EXPECT_EQ(used, 2 * 8 + 2 * 5);  // row 1: 8 cells, row 3: 5 cells
}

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
    const Bytes record = sauce(5, 40, 0, 1, "IBM VGA", 2);
    withSauce.insert(withSauce.end(), record.begin(), record.end());
    Bytes dump(4000, 0x20);
    Bytes odd(7 * 2, 1);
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
        EXPECT_EQ(!page.notes.empty() && page.notes[0].rfind(note, 0) == 0, c.guessed) << c.name;
        const size_t data = std::min(c.bytes.size(), cells.size());
        if (c.bytes == cells || c.bytes == withSauce) {
            EXPECT_TRUE(
                std::equal(page.cells.begin(), page.cells.begin() + long(data), c.bytes.begin()))
                << c.name;
        }
    }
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
    bare[1 + 104] = 3;
    noBlock.insert(noBlock.end(), bare.begin(), bare.end());
    ASSERT_TRUE(readSauce(noBlock, &end));
    EXPECT_EQ(end, 7u);
    EXPECT_FALSE(readSauce(text("no record here"), &end));
    EXPECT_EQ(end, 14u);
}

TEST(Formats, FollowTheFileName) {
    EXPECT_EQ(formatForFileName("dir.x/ART.BIN"), findFormat("bin"));
    EXPECT_EQ(formatForFileName("notice.page"), findFormat("page"));
    EXPECT_EQ(formatForFileName("dir.x/noext"), nullptr);
    for (const PageFormat& format : pageFormats()) {
        EXPECT_EQ(findFormat(format.name), &format) << format.name;
        EXPECT_NE(format.makeReader(), nullptr) << format.name;
    }
    EXPECT_EQ(findFormat("gif"), nullptr);
}

TEST(SettingsFile, ReadsFieldsAndNamesTheLineOfAnError) {
    Settings s;
    readSettingsText(
        "# comment\n"
        "[settings]\n"
        "fadeCounter = 12   ; why\n"
        "palette = 1 2 3  4 5 6  7 8 9  10 11 12  13 14 15  16 17 18\n"
        "   19 20 21 22 23 24 25 26 27 28 29 30\n"
        "   31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48\n"
        "speeds = 8, 0, 8, 0\n",
        "test.ini", s);
    EXPECT_EQ(s.get(Field::fadeCounter), 12);
    EXPECT_EQ(s.get(Field::palette, 0), 1);
    EXPECT_EQ(s.get(Field::palette, 47), 48);
    EXPECT_EQ(s.values(Field::speeds), (std::vector<int>{8, 0, 8, 0}));
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"fadeCounter = 1\nfadeCount = 2\n", "test.ini:2: fadeCount: no such setting"},
        {"\n\nmaxSpeed = fast\n", "test.ini:3: maxSpeed 'fast': not a number"},
        {"[viewer]\nmaxSpeed = 1\n", "test.ini:2: [viewer]: unknown section"},
        {"maxSpeed\n", "test.ini:1: not a 'name = value' line"},
    };
    for (const Case& c : cases) {
        Settings t;
        try {
            readSettingsText(c.text, "test.ini", t);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const BuildError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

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

    const Bytes psf1 = joined({{0x36, 0x04, 0x00, 14}, raw, {0xFF, 0xFF}});  // a Unicode table behind the glyphs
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

TEST(FileIo, ReplacesWholeOrNotAtAll) {
    const testsupport::TempDir temp("pvbuilder_test");
    const std::string path = temp / "OUT.EXE";
    writeFileReplacing(path, {1, 2, 3});
    EXPECT_EQ(readFile(path), (Bytes{1, 2, 3}));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    writeFileReplacing(path, {4, 5});
    EXPECT_EQ(readFile(path), (Bytes{4, 5}));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A target that cannot be replaced (a directory) leaves no temporary file.
    const std::string sub = temp / "sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::string inner = sub + "/x";
    testsupport::writeText(inner, "x");
    EXPECT_THROW(writeFileReplacing(sub, {9}), BuildError);
    EXPECT_THROW(writeFileReplacing(temp / "missing/OUT.EXE", {9}), BuildError);
    std::vector<std::string> names;
    DIR* d = opendir(temp.path().c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OUT.EXE", "sub"}));
    EXPECT_EQ(readFile(path), (Bytes{4, 5}));
}

}  // namespace
}  // namespace pv
