// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the DOSBox harness itself: batches with redirection and exit codes,
// host permissions for an unprivileged DOSBox, stopping a run that never ends,
// and a display session whose screen is read back as text.
#include "tests/dosbox/dosbox_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "tests/dosbox/page_picture.h"
#include "tests/dosbox/screen_text.h"

namespace dosbox {
namespace {

std::string program(const std::string& name) {
    return harnessProgramDir() + "/" + name;
}

TEST(Headless, BatchGetsRedirectedInputAndExitCodes) {
    Folder c;
    c.copyIn(program("KEYEXIT.COM"), "KEYEXIT.COM");
    c.write("ANSWER.TXT", "y");
    RunResult r = runHeadless(c, {
                                     "KEYEXIT < ANSWER.TXT >> OUT.TXT",
                                     "IF ERRORLEVEL 122 ECHO above >> RC.TXT",
                                     "IF ERRORLEVEL 121 ECHO y-or-above >> RC.TXT",
                                     "IF NOT ERRORLEVEL 121 ECHO below >> RC.TXT",
                                 });
    ASSERT_TRUE(r.exited) << r.log;
    // DOSBox echoes the key of INT 21h 01h only when standard input is the
    // console, so nothing reaches the redirected output; 'y' is 121.
    EXPECT_EQ(r.files["OUT.TXT"], "");
    EXPECT_EQ(r.files["RC.TXT"], "y-or-above\r\n");
}

struct PermissionCase {
    const char* name;
    mode_t mode;
    bool unprivileged;
    const char* expected;
};

void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.name;
}

class Permissions : public testing::TestWithParam<PermissionCase> {};

TEST_P(Permissions, HostModeDecidesWhetherDosCanOpenForWriting) {
    const PermissionCase& p = GetParam();
    if (!p.unprivileged && ::geteuid() != 0) GTEST_SKIP() << "root-only case: DOSBox run as root";
    Folder c;
    c.copyIn(program("OPENRW.COM"), "OPENRW.COM");
    c.write("RO.TXT", "data", p.mode);
    Settings s;
    s.unprivileged = p.unprivileged;
    RunResult r = runHeadless(c, {"OPENRW >> OUT.TXT"}, s);
    ASSERT_TRUE(r.exited) << r.log;
    // OUT.TXT is created by DOSBox itself: the folder is writable for it.
    EXPECT_EQ(r.files["OUT.TXT"], std::string(p.expected) + "\r\n");
    EXPECT_EQ(r.files["RO.TXT"], "data");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Permissions,
    testing::Values(PermissionCase{"ReadOnlyUnprivileged", 0444, true, "open failed"},
                    PermissionCase{"WritableUnprivileged", 0666, true, "open ok"},
                    // DOSBox has no read-only attribute of its own: root opens anything.
                    PermissionCase{"ReadOnlyAsRoot", 0444, false, "open ok"}),
    [](const testing::TestParamInfo<PermissionCase>& i) { return i.param.name; });

TEST(Headless, RunThatNeverEndsIsStoppedAndReportedSo) {
    Folder c;
    Settings s;
    s.exitAtEnd = false;  // DOSBox stays at the prompt
    s.timeoutSeconds = 3;
    RunResult r = runHeadless(c, {"ECHO before >> OUT.TXT"}, s);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.files["OUT.TXT"], "before\r\n");
}

TEST(Headless, FilesAreFoundCaseInsensitively) {
    Folder c;
    c.write("lower.txt", "abc");
    RunResult r = runHeadless(c, {"TYPE LOWER.TXT >> COPY.TXT"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(c.read("copy.txt"), std::optional<std::string>("abc"));
    EXPECT_EQ(c.read("LOWER.TXT"), std::optional<std::string>("abc"));
    EXPECT_EQ(c.read("missing.txt"), std::nullopt);
}

TEST(Ppm, ParsesHeaderWithCommentAndReadsPixels) {
    std::string bytes = "P6\n# made by hand\n2 1\n255\n";
    bytes += std::string("\x01\x02\x03\xff\x80\x00", 6);
    Image img = parsePpm(bytes);
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(img.pixel(0, 0), 0x010203u);
    EXPECT_EQ(img.pixel(1, 0), 0xff8000u);
}

TEST(Ppm, RejectsWhatItCannotRead) {
    for (std::string bad :
         {std::string("P5\n1 1\n255\n\x00", 12), std::string("P6\n2 2\n255\n\x00"),
          std::string("P6\n1 1\n65535\n\x00\x00\x00\x00\x00\x00", 19),
          std::string("P6\nx 1\n255\n")}) {
        EXPECT_THROW(parsePpm(bad), HarnessError) << bad;
    }
}

TEST(RomFont, HasTheShapesOfPlainLetters) {
    const Font& f = dosboxRomFont();
    ASSERT_EQ(f.glyphs.size(), 256u * 16);
    // A space is blank, a full block is solid, and 'I' differs from 'l'.
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(f.row(' ', line), 0);
        EXPECT_EQ(f.row(0xDB, line), 0xFF);
    }
    bool differ = false;
    for (int line = 0; line < 16; ++line) differ |= f.row('I', line) != f.row('l', line);
    EXPECT_TRUE(differ);
}

// Paints cells of `font` into a picture, 8 or 9 dots wide; a cell with
// `cursor` gets scan lines 13 and 14 in its foreground colour.
struct Painted {
    int ch;
    uint32_t fg, bg;
    bool cursor;
};

Image paint(const Font& font, const std::vector<Painted>& cells, int cellWidth) {
    Image img;
    img.width = cellWidth * static_cast<int>(cells.size());
    img.height = font.height;
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    for (size_t i = 0; i < cells.size(); ++i) {
        for (int y = 0; y < font.height; ++y) {
            for (int x = 0; x < cellWidth; ++x) {
                bool on = x < 8 && (font.row(cells[i].ch, y) & (0x80 >> x));
                if (cells[i].cursor && (y == 13 || y == 14)) on = true;
                uint32_t c = on ? cells[i].fg : cells[i].bg;
                uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + i * cellWidth + x) * 3];
                p[0] = static_cast<uint8_t>(c >> 16);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c);
            }
        }
    }
    return img;
}

TEST(ScreenText, ReadsCharactersColoursAndTheCellUnderTheCursor) {
    const Font& font = dosboxRomFont();
    for (int width : {8, 9}) {
        Image img =
            paint(font,
                  {{'A', 0xAAAAAA, 0x000000, false},
                   {'z', 0x0000AA, 0xFFFF55, false},  // dark on light: fg is not the brighter
                   {' ', 0xAAAAAA, 0x0000AA, false},
                   {'>', 0xAAAAAA, 0x000000, true},
                   {' ', 0xAAAAAA, 0x000000, true}},
                  width);
        auto rows = readCells(img, font, width);
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 5u);
        EXPECT_EQ(rows[0][0].ch, 'A');
        EXPECT_EQ(rows[0][0].fg, 0xAAAAAAu);
        EXPECT_EQ(rows[0][1].ch, 'z');
        EXPECT_EQ(rows[0][1].fg, 0x0000AAu);
        EXPECT_EQ(rows[0][1].bg, 0xFFFF55u);
        EXPECT_EQ(rows[0][2].ch, ' ');
        EXPECT_EQ(rows[0][2].bg, 0x0000AAu);
        EXPECT_EQ(rows[0][3].ch, '>');
        EXPECT_TRUE(rows[0][3].cursor);
        EXPECT_EQ(rows[0][4].ch, ' ');
        EXPECT_TRUE(rows[0][4].cursor);
        EXPECT_FALSE(rows[0][0].cursor);
    }
}

// Sets an environment variable for its lifetime and then puts back what was
// there before, unset included, however the test leaves the scope.
class EnvironmentOverride {
  public:
    EnvironmentOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~EnvironmentOverride() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(Display, WithoutXvfbFailsWithAClearMessage) {
    EnvironmentOverride path("PATH", "/nonexistent");
    try {
        Display x;
        ADD_FAILURE() << "a display started without Xvfb: " << x.name();
    } catch (const HarnessError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot start a display"), std::string::npos)
            << e.what();
    }
}

TEST(Display, ParallelDisplaysGetTheirOwnNumbers) {
    Display a;
    Display b;
    EXPECT_EQ(a.name().front(), ':');
    EXPECT_NE(a.name(), b.name());
}

TEST(Session, ShowsThePromptTakesKeysAndEnds) {
    dosboxRomFont();  // read before the display: it takes a headless run of its own
    Display x;
    Folder c;
    Session s(x, c, {"ECHO harness ready"});
    std::vector<std::string> text;
    ASSERT_TRUE(waitForText(
        s, 20, [](auto& t) { return hasLine(t, "harness ready"); }, &text))
        << joined(text);
    Image shot = s.screenshot();
    EXPECT_EQ(shot.width, 720);  // 80 cells of 9 dots: DOSBox's own text mode
    EXPECT_EQ(shot.height, 400);
    EXPECT_TRUE(hasLine(text, "C:\\>")) << joined(text);

    s.key({"e", "c", "h", "o", "space", "k", "e", "y", "s", "Return"});
    ASSERT_TRUE(waitForText(
        s, 20, [](auto& t) { return hasLine(t, "keys"); }, &text))
        << joined(text);
    EXPECT_TRUE(hasLine(text, "C:\\>echo keys")) << joined(text);

    s.key({"e", "x", "i", "t", "Return"});
    EXPECT_TRUE(s.waitExit(20)) << s.log();
}

// PATTERN.COM's page: cell n holds character 21h + n mod 94 and attribute
// 1 + n mod 127, 160 cells by 100 rows; it shows column 5, row 3, line 7.
PageModel patternPage() {
    PageModel p;
    p.width = 160;
    p.rows = 100;
    p.font = dosboxRomFont();
    for (int n = 0; n < p.width * p.rows; ++n) {
        p.cells.push_back(static_cast<uint8_t>(0x21 + n % 94));
        p.cells.push_back(static_cast<uint8_t>(1 + n % 127));
    }
    return p;
}

// The sixteen colours of text mode 03h, as 6-bit DAC values.
const uint8_t kStandardColours[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                         {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                         {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                         {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

TEST(PagePicture, LocatesAScrolledViewAndReadsItsColours) {
    PageModel page = patternPage();
    Display x;
    Folder c;
    c.copyIn(program("PATTERN.COM"), "PATTERN.COM");
    Session s(x, c, {"PATTERN"});
    Located at;
    Image shot;
    double end = nowMs() + 20000;
    while (nowMs() < end) {
        shot = s.screenshot();
        if (shot.width == 640) {
            sleepMs(300);  // DOSBox applies the new cell width a little later
            shot = s.screenshot();
            at = locateView(shot, page, 80, (page.rows - 25) * 16);
            if (at.match) break;
        }
        sleepMs(100);
    }
    ASSERT_TRUE(at.match) << "the pattern never showed";
    EXPECT_TRUE(at.unique);
    EXPECT_EQ(at.match->column, 5);
    EXPECT_EQ(at.match->scanLine, 3 * 16 + 7);
    EXPECT_EQ(at.match->row(page), 3);
    EXPECT_EQ(at.match->rowOffset(page), 7);
    for (int i = 0; i < 16; ++i) {
        const uint8_t* dac = kStandardColours[i];
        ASSERT_GE(at.match->colours[i], 0) << "colour " << i << " not on screen";
        EXPECT_TRUE(showsDac(static_cast<uint32_t>(at.match->colours[i]), dac[0], dac[1], dac[2]))
            << "colour " << i << " shown as " << std::hex << at.match->colours[i];
    }

    // The neighbouring positions are rejected one by one: a column either way,
    // a scan line or a whole row up or down, and the combinations.
    for (int dc : {-1, 0, 1}) {
        for (int dl : {-16, -1, 0, 1, 16}) {
            if (dc == 0 && dl == 0) continue;
            int column = 5 + dc;
            int scanLine = 3 * 16 + 7 + dl;
            Located there = locateView(shot, page, ViewRange{column, column, scanLine, scanLine});
            EXPECT_FALSE(there.match) << "column " << column << ", scan line " << scanLine;
        }
    }
    Located right = locateView(shot, page, ViewRange{5, 5, 3 * 16 + 7, 3 * 16 + 7});
    EXPECT_TRUE(right.match) << "the single-position search misses the true one";

    s.key({"space"});
    std::vector<std::string> text;
    EXPECT_TRUE(waitForText(
        s, 20, [](auto& t) { return hasLine(t, "C:\\>"); }, &text))
        << joined(text);
}

TEST(PagePicture, ShownColoursMatchTheirDacEntryOnly) {
    EXPECT_TRUE(showsDac(0xF854F8, 63, 21, 63));  // a 16-bit surface
    EXPECT_TRUE(showsDac(0xFF55FF, 63, 21, 63));  // a 32-bit one
    EXPECT_TRUE(showsDac(0x000000, 0, 0, 0));
    EXPECT_FALSE(showsDac(0xF854F8, 60, 21, 63));
    EXPECT_FALSE(showsDac(0xA8A8A8, 63, 63, 63));
    EXPECT_FALSE(showsDac(0x0000A8, 0, 42, 0));  // components in their places
}

}  // namespace
}  // namespace dosbox
