// SPDX-License-Identifier: GPL-2.0-or-later
// art_formats_ansilove_test.cpp -- the ArtWorx, iCE Draw, TundraDraw and
// PCBoard readers against Debian's ansilove: files made here, and the sample
// art Debian ships with ansilove (drawn by others) written out in each of
// these formats, read back and compared cell by cell with ansilove's picture;
// and the screen of a viewer built from such files, dot by dot.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "pageview/builder/build_request.h"
#include "pageview/builder/file_io.h"
#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/image/image.h"
#include "pageview/builder/readers/ansilove_compare.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/settings/settings.h"
#include "sim/machine.h"
#include "sim/video/render.h"
#include "testsupport/temp_dir.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kVgaFont = "/usr/share/consolefonts/default8x16.psf.gz";
constexpr const char* kSampleArt = "/usr/share/doc/ansilove/examples";

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The standard colours as 8-bit RGB, from the default palette.
uint32_t standardRgb(int colour) {
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
        rgb =
            rgb << 8 | uint32_t(std::lround(kDefaultPalette[size_t(3 * colour + k)] * 255.0 / 63));
    }
    return rgb;
}

// Writers of the four formats, from a page's cells.
Bytes artworxFile(const Page& page, const Palette& palette, const Font& font) {
    Bytes file = {1};
    Bytes ega(192, 0);
    const int entries[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int c = 0; c < 16; ++c) {
        for (int k = 0; k < 3; ++k) ega[size_t(3 * entries[c] + k)] = palette[size_t(3 * c + k)];
    }
    return file + ega + font.glyphs + page.cells;
}

Bytes iceDrawFile(const Page& page, const Palette& palette, const Font& font) {
    Bytes file = {4,
                  '1',
                  '.',
                  '4',
                  0,
                  0,
                  0,
                  0,
                  uint8_t(page.width - 1),
                  uint8_t((page.width - 1) >> 8),
                  uint8_t(page.height - 1),
                  uint8_t((page.height - 1) >> 8)};
    // Runs of three or more equal cells, and every cell of character 01h, as
    // runs of at most 255: the counts and markers that every reader of the
    // format takes alike.
    const size_t cells = page.cells.size() / 2;
    for (size_t i = 0; i < cells;) {
        size_t run = 1;
        while (i + run < cells && page.cells[2 * (i + run)] == page.cells[2 * i] &&
               page.cells[2 * (i + run) + 1] == page.cells[2 * i + 1] && run < 255) {
            ++run;
        }
        const bool marker = page.cells[2 * i] == 1;
        if (run >= 3 || marker) {
            file.insert(file.end(), {1, 0, uint8_t(run), uint8_t(run >> 8), page.cells[2 * i],
                                     page.cells[2 * i + 1]});
        } else {
            run = 1;
            file.insert(file.end(), {page.cells[2 * i], page.cells[2 * i + 1]});
        }
        i += run;
    }
    return file + font.glyphs + Bytes(palette.begin(), palette.end());
}

// Every cell as a command with both colours: `colours` gives the 24-bit
// colour of each attribute colour.
Bytes tundraFile(const Page& page, const std::vector<uint32_t>& colours) {
    Bytes file = text("\x18TUNDRA24");
    auto rgb = [&](uint32_t c) { return Bytes{0, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; };
    for (size_t i = 0; i < page.cells.size(); i += 2) {
        const uint8_t a = page.cells[i + 1];
        file = file + Bytes{6, page.cells[i]} + rgb(colours[a & 0x0F]) + rgb(colours[a >> 4]);
    }
    return file;
}

// Rows of exactly the page width: the cursor wraps by itself.
Bytes pcBoardFile(const Page& page) {
    Bytes file;
    int attribute = -1;
    const char* hex = "0123456789ABCDEF";
    for (size_t i = 0; i < page.cells.size(); i += 2) {
        const uint8_t a = page.cells[i + 1];
        if (a != attribute) {
            file.insert(file.end(), {'@', 'X', uint8_t(hex[a >> 4]), uint8_t(hex[a & 15])});
            attribute = a;
        }
        file.push_back(page.cells[i]);
    }
    return file;
}

// Characters the stream formats take as commands, written as spaces.
Page withoutCommandCharacters(Page page, const std::string& commands) {
    for (size_t i = 0; i < page.cells.size(); i += 2) {
        if (commands.find(char(page.cells[i])) != std::string::npos) page.cells[i] = ' ';
    }
    return page;
}

class AgainstAnsilove : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(access("/usr/bin/ansilove", X_OK), 0)
            << "/usr/bin/ansilove missing: run scripts/setup (package ansilove)";
        vga = readFont(testsupport::readBytes(kVgaFont), kVgaFont);
        standard = ansiloveFont(dir.path());
    }
    // Writes the file, reads it as `format` and compares; a note of the
    // result when it is not identical.
    AnsiloveComparison check(const std::string& name, const std::string& format, const Bytes& file,
                             double tolerance = 20) {
        const std::string path = dir / name;
        testsupport::writeBytes(path, file);
        const Page page = readPage(file, format);
        AnsiloveComparison result =
            compareWithAnsilove(path, page, standard, dir.path(), tolerance);
        EXPECT_TRUE(result.sameSize(page))
            << name << ": ansilove draws " << result.columns << " x " << result.rows
            << " cells, the page has " << page.width << " x " << page.height;
        EXPECT_EQ(result.colourMismatches + result.shapeMismatches, 0)
            << name << ": " << result.colourMismatches << " cells of other colours, "
            << result.shapeMismatches << " of other shapes in " << result.cells << "; first at "
            << result.firstDifference;
        return result;
    }
    testsupport::TempDir dir{"pvbuilder_ansilove"};
    Font vga;       // what the ArtWorx and iCE Draw files written here carry
    Font standard;  // what ansilove draws the others in
};

// A page of random cells, and a random palette and font.
struct RandomArt {
    explicit RandomArt(unsigned seed, int rows) : page(Page::blank(80, rows)) {
        std::mt19937 random(seed);
        for (uint8_t& b : page.cells) b = uint8_t(random());
        for (uint8_t& v : palette) v = uint8_t(random() % 64);
        font.height = 16;
        font.glyphs.resize(4096);
        for (uint8_t& b : font.glyphs) b = uint8_t(random());
    }
    Page page;
    Palette palette{};
    Font font;
};

TEST_F(AgainstAnsilove, HandMadeFilesAgree) {
    const RandomArt art(7, 6);
    check("random.adf", "adf", artworxFile(art.page, art.palette, art.font));
    // iCE Draw with runs, one across a row end.
    Page runs = art.page;
    for (int i = 70; i < 95; ++i) {
        runs.cells[2 * size_t(i)] = 0xDB;
        runs.cells[2 * size_t(i) + 1] = 0x5E;
    }
    check("runs.idf", "idf", iceDrawFile(runs, art.palette, art.font));
    // TundraDraw with twelve colours of no standard palette.
    std::vector<uint32_t> colours;
    std::mt19937 random(3);
    for (int c = 0; c < 16; ++c) colours.push_back(random() & 0xFCFCFC);
    Page twelve = withoutCommandCharacters(art.page, "\x01\x02\x04\x06");
    for (size_t i = 1; i < twelve.cells.size(); i += 2) {
        twelve.cells[i] = uint8_t((twelve.cells[i] % 12) | (twelve.cells[i] / 16 % 12) << 4);
    }
    check("twelve.tnd", "tnd", tundraFile(twelve, colours));
    // PCBoard: colour codes, line ends and a clear.
    check("lines.pcb", "pcb",
          text("junk@CLS@@X1Ebright yellow on blue\r\n@X07plain\r\n\r\n@X4Fwhite on red "
               "@X70inverse\r\n"));
}

TEST_F(AgainstAnsilove, TundraColoursBeyondSixteenComeNearTheirFit) {
    // A ramp of 64 colours: ansilove draws each as it is, the page the one of
    // its 16 nearest to it, no farther than the error the reader reports.
    Bytes file = text("\x18TUNDRA24");
    for (int i = 0; i < 320; ++i) {
        const int step = i / 5 * 4;
        file = file + Bytes{6, 0xDC, 0, uint8_t(step), uint8_t(255 - step), 0x40, 0, 0, 0, 0};
    }
    const Page page = readPage(file, "tnd");
    ASSERT_EQ(page.warnings.size(), 1u);
    double largest = 0;
    const size_t at = page.warnings[0].find("largest error ");
    ASSERT_NE(at, std::string::npos) << page.warnings[0];
    largest = std::stod(page.warnings[0].substr(at + 14));
    EXPECT_GT(largest, 0);
    EXPECT_LT(largest, 16);
    check("ramp.tnd", "tnd", file, largest + 0.1);
}

// The first 25 rows as the viewer built from `path` shows them in the
// simulator, still, once the page is in: 640 x 400 dots of RGB.
std::vector<uint8_t> viewerScreen(const std::string& path, const std::string& work,
                                  const std::string& fontPath = "") {
    BuildRequest request;
    request.pagePath = path;
    request.fontPath = fontPath;
    request.assignments = {{"fadeCounter", "1"}, {"speeds", "0 0 0 0"}};
    const Image image =
        buildImage(composeFromFiles(request, readFile, [](NoteKind, const std::string&) {}).input);
    const std::string exe = work + "/VIEW.EXE";
    testsupport::writeBytes(exe, image.exe);
    sim::MachineConfig config;
    config.program = exe;
    config.driveC = work;
    config.maxFrames = 60;
    sim::Machine machine(config);
    const sim::RunResult result = machine.run();
    if (result.reason != sim::StopReason::FrameLimit) {
        throw std::runtime_error(std::string("the viewer stopped: ") +
                                 sim::stopReasonName(result.reason) + " " + result.message);
    }
    return sim::renderRgb(machine.vga().snapshotNow());
}

TEST_F(AgainstAnsilove, TheViewerShowsWhatAnsiloveDraws) {
    const RandomArt art(11, 25);
    std::vector<uint32_t> colours;
    std::mt19937 random(5);
    for (int c = 0; c < 16; ++c) colours.push_back(random() & 0xFFFFFF);
    struct File {
        std::string name;
        Bytes bytes;
        bool ownFont;
    };
    const std::vector<File> files = {
        {"screen.adf", artworxFile(art.page, art.palette, art.font), true},
        {"screen.idf", iceDrawFile(art.page, art.palette, art.font), true},
        {"screen.tnd", tundraFile(withoutCommandCharacters(art.page, "\x01\x02\x04\x06"), colours),
         false},
    };
    const std::string fontPath = dir / "ansilove.fnt";
    testsupport::writeBytes(fontPath, standard.glyphs);
    for (const auto& [name, file, ownFont] : files) {
        const std::string path = dir / name;
        testsupport::writeBytes(path, file);
        // A page without a font of its own gets ansilove's, whose glyphs
        // differ a little from the simulator's ROM font.
        const std::vector<uint8_t> screen = viewerScreen(path, dir.path(), ownFont ? "" : fontPath);
        const std::string png = dir / "ansilove.png";
        ASSERT_EQ(
            std::system(
                ("/usr/bin/ansilove -q -i -o '" + png + "' '" + path + "' > /dev/null").c_str()),
            0);
        int w = 0, h = 0, n = 0;
        uint8_t* picture = stbi_load(png.c_str(), &w, &h, &n, 3);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(w, sim::kScreenWidth);
        ASSERT_GE(h, sim::kScreenHeight);
        // The viewer ends its fade-in at 63/64 of each colour, cut to whole
        // DAC steps (up to 4 in 8 bits); the 24-bit colours rounded to 6 bits
        // make up to 2 more.
        long differing = 0;
        int worst = 0;
        size_t first = 0;
        for (size_t i = 0; i < screen.size(); ++i) {
            const int d = int(std::lround(std::abs(screen[i] - picture[i] * 63.0 / 64)));
            worst = std::max(worst, d);
            if (d > 6 && differing++ == 0) first = i / 3;
        }
        stbi_image_free(picture);
        EXPECT_EQ(differing, 0) << name << ": " << differing << " of " << screen.size()
                                << " colour values differ, by up to " << worst << ", first at dot "
                                << first % sim::kScreenWidth << ", line "
                                << first / sim::kScreenWidth;
    }
}

std::vector<std::string> sampleArt() {
    std::vector<std::string> files;
    DIR* top = opendir(kSampleArt);
    if (!top) return files;
    while (const dirent* group = readdir(top)) {
        if (group->d_name[0] == '.') continue;
        const std::string folder = std::string(kSampleArt) + "/" + group->d_name;
        DIR* inner = opendir(folder.c_str());
        if (!inner) continue;
        while (const dirent* e = readdir(inner)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".ans")
                files.push_back(folder + "/" + name);
        }
        closedir(inner);
    }
    closedir(top);
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(AgainstAnsilove, SampleArtAgreesInEveryFormat) {
    const std::vector<std::string> files = sampleArt();
    ASSERT_FALSE(files.empty()) << "no .ans files under " << kSampleArt
                                << ": run scripts/setup (package ansilove, with its documentation)";
    std::vector<uint32_t> standard;
    for (int c = 0; c < 16; ++c) standard.push_back(standardRgb(c));
    std::map<std::string, int> identical;
    for (const std::string& file : files) {
        const Page art = readPage(testsupport::readBytes(file), "ans");
        if (art.width != 80) continue;
        const std::string name = file.substr(file.rfind('/') + 1);
        const std::string stem = name.substr(0, name.size() - 4);
        const std::vector<std::pair<std::string, Bytes>> written = {
            {"adf", artworxFile(art, kDefaultPalette, vga)},
            {"idf", iceDrawFile(art, kDefaultPalette, vga)},
            {"tnd", tundraFile(withoutCommandCharacters(art, "\x01\x02\x04\x06"), standard)},
            {"pcb", pcBoardFile(withoutCommandCharacters(art, std::string("\t\n\r\x1a\x1b@", 6)))},
        };
        for (const auto& [format, bytes] : written) {
            const Page page = readPage(bytes, format);
            const AnsiloveComparison result = check(stem + "." + format, format, bytes);
            identical[format] += result.identical(page);
        }
    }
    for (const auto& [format, count] : identical) {
        std::cout << format << ": " << count << " of " << files.size()
                  << " sample files identical to ansilove's picture\n";
    }
}

}  // namespace
}  // namespace pv
