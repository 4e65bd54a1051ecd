// SPDX-License-Identifier: GPL-2.0-or-later
// pvbuild_test.cpp -- the default PAGEVIEW.EXE as the build made it (header,
// relocations, stored settings, page structure, hdrcut's verdict) and the
// pvbuild command: refusals that leave the output alone, and --web's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "common/version.h"
#include "pageview/builder/image/image.h"
#include "pageview/builder/music/music_module.h"
#include "pageview/builder/music/rad_tune.h"
#include "pageview/builder/palette/palette_fit.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/settings/settings_file.h"
#include "pageview/builder/settings/viewer_code.h"
#include "pageview/builder/settings/viewer_layout.h"
#include "pageview/builder/testing/image_reader.h"
#include "pageview/music/tests/rad_writer.h"
#include "testsupport/temp_dir.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;
namespace mz = common::mz;

unsigned word(const Bytes& b, size_t offset) {
    return common::getLe16(b.data() + offset);
}

using testsupport::readBytes;
using testsupport::readText;
using testsupport::writeBytes;
using testsupport::writeText;

struct CommandRun {
    int status;
    std::string out;
};

// Runs a shell command, capturing standard output and error together.
CommandRun shell(const std::string& command) {
    CommandRun run{0, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, "popen failed"};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) run.out.append(buffer, n);
    const int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A fresh folder for each test.
class TempDir : public testsupport::TempDir {
  public:
    TempDir() : testsupport::TempDir("pvbuilder_test") {}
};

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class DefaultImage : public ::testing::Test {
  protected:
    void SetUp() override {
        exe = readBytes(PV_PAGEVIEW_EXE);
        ASSERT_GE(exe.size(), 96u);
        header = word(exe, mz::HEADER_PARAGRAPHS) * 16u;
        image.assign(exe.begin() + long(header), exe.end());
    }
    Bytes exe, image;
    size_t header = 0;
};

// pvbuild and the library share buildImage, so this pins only the build rule:
// the page, settings and encoding it gives pvbuild.
TEST_F(DefaultImage, BuildRuleUsesThePageFolderAndCompressedEncoding) {
    BuildInput input;
    input.page = readPage(readBytes(PV_PAGE_DIR "/default.page"), "page");
    readSettingsText(readText(PV_PAGE_DIR "/default.ini"), PV_PAGE_DIR "/default.ini",
                     input.settings);
    input.encoding = Encoding::Compressed;
    EXPECT_EQ(buildImage(input).exe, exe);
}

TEST_F(DefaultImage, HasTheHeaderOfItsSevenRelocations) {
    ASSERT_EQ(layout::musicCallSegments.size(), 4u) << "the viewer's four far calls";
    EXPECT_EQ(exe[0], 'M');
    EXPECT_EQ(exe[1], 'Z');
    EXPECT_EQ(word(exe, mz::LAST_PAGE_BYTES), exe.size() % 512);
    EXPECT_EQ(word(exe, mz::PAGE_COUNT), (exe.size() + 511) / 512);
    EXPECT_EQ(word(exe, mz::RELOCATION_COUNT), 7u);
    EXPECT_EQ(word(exe, mz::HEADER_PARAGRAPHS), 6u);
    EXPECT_EQ(word(exe, mz::MIN_EXTRA_PARAGRAPHS), 0x20u);
    EXPECT_EQ(word(exe, mz::MAX_EXTRA_PARAGRAPHS), 0xFFFFu);
    EXPECT_EQ(word(exe, mz::INITIAL_SS), 0u);
    EXPECT_EQ(word(exe, mz::INITIAL_SP), image.size() + 0x200);
    EXPECT_EQ(word(exe, mz::CHECKSUM), 0u);
    EXPECT_EQ(word(exe, mz::INITIAL_IP), 0u);
    EXPECT_EQ(word(exe, mz::INITIAL_CS), 0u);
    EXPECT_EQ(word(exe, mz::RELOCATION_TABLE_OFFSET), 0x40u);
    EXPECT_EQ(word(exe, mz::OVERLAY_NUMBER), 0u);
    for (size_t i = mz::FIXED_FIELDS_BYTES; i < 0x40; ++i)
        EXPECT_EQ(exe[i], 0) << "header byte " << i;
    for (size_t i = 0x5C; i < 0x60; ++i) EXPECT_EQ(exe[i], 0) << "header byte " << i;
    std::vector<unsigned> offsets;
    for (size_t i = 0; i < 7; ++i) {
        offsets.push_back(word(exe, 0x40 + 4 * i));
        EXPECT_EQ(word(exe, 0x42 + 4 * i), 0u) << "segment of entry " << i;
    }
    const std::vector<unsigned> expected = {
        layout::musicCallSegments[0], layout::musicCallSegments[1], layout::musicCallSegments[2],
        layout::musicCallSegments[3], layout::pageSegment,          layout::musicSegment,
        layout::fontSegment};
    EXPECT_EQ(offsets, expected);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    // Every relocated word names the paragraph behind the settings block,
    // where the page data begins.
    for (unsigned offset : offsets) EXPECT_EQ(word(image, offset), layout::pageData / 16u);
    // The music calls' segment words lie inside the code, ahead of the messages.
    for (unsigned call : layout::musicCallSegments) EXPECT_LT(call, layout::msgNoVga);
}

TEST_F(DefaultImage, StoresItsSettingsAtTheirOffsets) {
    EXPECT_EQ(layout::settingsBlockEnd - layout::settingsBlock, 79);
    EXPECT_EQ(layout::settingsBlockEnd % 16, 0);
    EXPECT_EQ(image[layout::keyState], 0);
    EXPECT_EQ(image[layout::runState], 0);
    EXPECT_EQ(image[layout::fadeCounter], 64);
    EXPECT_EQ(image[layout::cellHeight], 16);
    EXPECT_TRUE(std::equal(kDefaultPalette.begin(), kDefaultPalette.end(),
                           image.begin() + layout::palette));
    EXPECT_EQ(word(image, layout::pageWidth), 80u);
    EXPECT_EQ(word(image, layout::maxRow), 13u);
    EXPECT_EQ(word(image, layout::firstColumn), 0u);
    EXPECT_EQ(word(image, layout::firstRow), 0u);
    EXPECT_EQ(image[layout::options], OPT_COMPRESSED | OPT_NO_BLINK);
    EXPECT_EQ(Bytes(image.begin() + layout::speeds, image.begin() + layout::speeds + 4),
              (Bytes{0, 4, 0, 4}));
    EXPECT_EQ(image[layout::maxSpeed], 15);
    EXPECT_EQ(image[layout::speedShift], 0);
    EXPECT_EQ(image[layout::panX], 0);
    EXPECT_EQ(image[layout::panY], 0);
    // The page data fills the image from its paragraph to the end.
    const unsigned chars = word(image, layout::charStreamLength);
    const unsigned attrs = word(image, layout::attrStreamLength);
    EXPECT_EQ(layout::pageData + chars + attrs, image.size());
    // The messages stand as the viewer prints them.
    const std::string messages(image.begin() + layout::msgNoVga,
                               image.begin() + layout::settingsBlock);
    EXPECT_EQ(messages,
              std::string("No VGA-Card !\r\n$Need 286 or better !\r\n$It's flummed !\r\n$"));
}

TEST_F(DefaultImage, DecodesToTheInstallationNotice) {
    const ImageView view = readImage(exe);
    ASSERT_FALSE(view.stats.stoppedAtBound);
    const int width = 80, height = 38;
    EXPECT_EQ(view.stats.charsWritten, size_t(width * height));
    EXPECT_EQ(view.stats.attrsWritten, size_t(width * height));
    EXPECT_EQ(view.stats.charBytesRead, view.charStreamLength);
    EXPECT_EQ(view.stats.attrBytesRead, view.attrStreamLength);
    auto ch = [&](int x, int y) { return view.destination[2 * (y * width + x)]; };
    auto at = [&](int x, int y) { return view.destination[2 * (y * width + x) + 1]; };

    // The stored streams are the encoder's: runs of three or more, no 0xFF.
    Bytes chars, attrs;
    for (int i = 0; i < width * height; ++i) {
        chars.push_back(view.destination[2 * i]);
        attrs.push_back(view.destination[2 * i + 1]);
    }
    const Bytes data(image.begin() + layout::pageData, image.end());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + view.charStreamLength), encodeStream(chars));
    EXPECT_EQ(Bytes(data.begin() + view.charStreamLength, data.end()), encodeStream(attrs));

    const std::vector<int> textRows = {3,  5,  9,  10, 11, 13, 14, 15, 16, 17, 18, 20,
                                       21, 22, 24, 25, 26, 27, 29, 30, 32, 33, 37};
    for (int y = 0; y < height; ++y) {
        const bool text = std::find(textRows.begin(), textRows.end(), y) != textRows.end();
        int used = 0, green = 0;
        for (int x = 0; x < width; ++x) {
            ASSERT_NE(ch(x, y), 0xFF);
            ASSERT_NE(at(x, y), 0xFF);
            // Character 0 and attribute 00h come together, and only together.
            EXPECT_EQ(ch(x, y) == 0, at(x, y) == 0) << "row " << y << " column " << x;
            if (at(x, y) != 0) ++used;
            if (at(x, y) == 0x0A) ++green;
            if (y != 3 && y != 5 && y != 13 && y != 37 && at(x, y) != 0) {
                EXPECT_EQ(at(x, y), 0x07) << "row " << y << " column " << x;
            }
        }
        if (!text) {
            EXPECT_EQ(used, 0) << "row " << y << " should be empty";
            continue;
        }
        EXPECT_GT(used, 20) << "row " << y;
        if (y == 3 || y == 5) {
            EXPECT_GT(green * 2, used) << "title row " << y;
        }
    }
    for (int x = 0; x < 25; ++x) EXPECT_EQ(at(x, 13), 0x0F) << "row 13 column " << x;
    for (int x = 25; x < width; ++x) EXPECT_TRUE(at(x, 13) == 0x07 || at(x, 13) == 0) << x;
    EXPECT_EQ(ch(0, 37), ' ');
    EXPECT_EQ(at(0, 37), 0x07);
    EXPECT_EQ(ch(79, 37), ' ');
    EXPECT_EQ(at(79, 37), 0x07);
    for (int x = 1; x < 79; ++x) EXPECT_EQ(at(x, 37), 0x04) << "row 37 column " << x;
}

TEST_F(DefaultImage, HeaderIsAlreadyAsShortAsHdrcutCanMakeIt) {
    TempDir dir;
    const std::string copy = dir / "PAGEVIEW.EXE";
    writeBytes(copy, exe);
    const CommandRun run = shell("cd '" + dir.path() + "' && '" PV_HDRCUT "' PAGEVIEW.EXE");
    EXPECT_NE(run.out.find("header already short as possible"), std::string::npos) << run.out;
    EXPECT_EQ(readBytes(copy), exe);
}

class Pvbuild : public ::testing::Test {
  protected:
    CommandRun pvbuild(const std::string& args) { return shell("'" PV_PVBUILD "' " + args); }
    TempDir dir;
};

TEST_F(Pvbuild, RefusesOutOfLimitInputAndWritesNothing) {
    const std::string page = PV_PAGE_DIR "/default.page";
    const std::string out = dir / "OUT.EXE";
    struct Case {
        std::string args;
        std::string message;
        int status;
    };
    writeBytes(dir / "wide.bin", Bytes(2 * 81 * 25, 0x41));
    writeText(dir / "bad.ini", "fadeCounter=99\n");
    const std::vector<Case> cases = {
        {page + " --set fadeCounter=65", "pvbuild: fadeCounter 65: must be from 1 to 64\n", 1},
        {page + " --set speeds=0,4,0,129", "pvbuild: speeds[3] (down) 129: must be from 0 to 128\n",
         1},
        {page + " --set firstRow=14", "pvbuild: firstRow 14: must be from 0 to 13\n", 1},
        {page + " --set options=OPT_MUSIC", "pvbuild: OPT_MUSIC: set without a music module\n", 1},
        {page + " --set nothing=1", "pvbuild: nothing: no such setting\n", 1},
        {page + " --settings " + dir / "bad.ini", "pvbuild: fadeCounter 99: must be from 1 to 64\n",
         1},
        {dir / "wide.bin --width 81", "pvbuild: pageWidth 81: must be even\n", 1},
        {dir / "missing.page", "pvbuild: " + dir / "missing.page" + ": No such file or directory\n",
         1},
        {page + " --font " + dir / "wide.bin",
         "pvbuild: " + dir / "wide.bin" +
             ": 4050 bytes: neither PSF nor a raw table of 256 glyphs\n",
         1},
        {page + " --bogus",
         "pvbuild: unknown option '--bogus' (try 'pvbuild --help')\n", 2},
        {dir / "wide.bin --width 99999999999999999999",
         "pvbuild: --width '99999999999999999999': must be at most 65535 (try 'pvbuild --help')\n",
         2},
        {page + " --tab 4x",
         "pvbuild: --tab '4x': not a number (try 'pvbuild --help')\n", 2},
    };
    for (const Case& c : cases) {
        const CommandRun run = pvbuild(c.args + " -o " + out);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.out, c.message) << c.args;
        EXPECT_FALSE(exists(out)) << c.args;
    }
    // An existing output stays as it was.
    writeBytes(out, {1, 2, 3});
    EXPECT_EQ(pvbuild(page + " --set maxSpeed=200 -o " + out).status, 1);
    EXPECT_EQ(readBytes(out), (Bytes{1, 2, 3}));
    const CommandRun missing = pvbuild(page);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "pvbuild: no output file (-o) (try 'pvbuild --help')\n");
}

// --music places the built-in module at the paragraph the calls go to, the
// tune at musicSegment, the page behind them, sets OPT_MUSIC and says so with
// -v; --module takes a module of one's own with --tune as it is.
TEST_F(Pvbuild, MusicPlacesTheModuleAndTheTuneBehindTheViewer) {
    const std::string page = PV_PAGE_DIR "/default.page";
    const std::string out = dir / "OUT.EXE";
    rad::Note note;
    note.note = 1;
    note.octave = 4;
    note.instrument = 1;
    const Bytes tune = radtest::writeTune(radtest::oneLine({note}));
    writeBytes(dir / "t.rad", tune);
    writeBytes(dir / "own.bin", Bytes(40, 0xCB));
    const Bytes builtIn(kMusicModule, kMusicModule + kMusicModuleSize);
    struct Case {
        std::string args;
        const Bytes& module;
        std::string says;
    } cases[] = {
        {"--music " + dir / "t.rad", builtIn, "music module (built-in): paragraph 003Ch"},
        {"--module " + dir / "own.bin" + " --tune " + dir / "t.rad", Bytes(40, 0xCB),
         "music module (" + dir / "own.bin" + "): paragraph 003Ch, 40 bytes"},
    };
    for (const Case& c : cases) {
        const CommandRun run = pvbuild(page + " " + c.args + " -v -o " + out);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        const Bytes exe = readBytes(out);
        const Bytes body(exe.begin() + long(word(exe, mz::HEADER_PARAGRAPHS) * 16), exe.end());
        const size_t moduleAt = layout::pageData;
        ASSERT_GE(body.size(), moduleAt + c.module.size());
        EXPECT_EQ(Bytes(body.begin() + long(moduleAt), body.begin() + long(moduleAt + c.module.size())),
                  c.module) << c.args;
        const size_t tuneAt = word(body, layout::musicSegment) * 16u;
        EXPECT_GE(tuneAt, moduleAt + c.module.size()) << c.args;
        ASSERT_GE(body.size(), tuneAt + tune.size());
        EXPECT_EQ(Bytes(body.begin() + long(tuneAt), body.begin() + long(tuneAt + tune.size())), tune)
            << c.args;
        char tuneLine[64];
        std::snprintf(tuneLine, sizeof tuneLine, ": paragraph %04Xh, %zu bytes", unsigned(tuneAt / 16),
                      tune.size());
        EXPECT_NE(run.out.find(tuneLine), std::string::npos) << run.out;
        EXPECT_GE(word(body, layout::pageSegment) * 16u, tuneAt + tune.size()) << c.args;
        EXPECT_TRUE(body[layout::options] & OPT_MUSIC) << c.args;
        const ImageView view = readImage(exe);
        EXPECT_EQ(view.pageWidth, 80) << "the page still reads back behind them";
    }
}

// A tune that is malformed, does not fit or is given twice is refused with its
// reason before anything is written.
TEST_F(Pvbuild, RefusesATuneItCannotPlace) {
    const std::string out = dir / "OUT.EXE";
    Bytes cut = radtest::writeTune(radtest::oneLine({}));
    cut.pop_back();
    writeBytes(dir / "cut.rad", cut);
    // About 40 KB of tune and a raw page of 32 KB cannot share a segment.
    const Bytes big = radtest::writeTune(radtest::denseTune(16, 64));
    ASSERT_GT(big.size(), 30000u);
    ASSERT_LT(big.size(), 60000u);
    writeBytes(dir / "big.rad", big);
    Bytes cells(2 * 80 * 200);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint8_t(i * 7 + i / 80);
    writeBytes(dir / "page.bin", cells);
    writeBytes(dir / "t.rad", radtest::writeTune(radtest::oneLine({})));
    const std::string page = PV_PAGE_DIR "/default.page";
    struct Case {
        std::string args;
        std::string message;
        int status;
    } cases[] = {
        {page + " --music " + dir / "cut.rad", dir / "cut.rad: ", 1},
        {dir / "page.bin --raw --music " + dir / "big.rad",
         "tune of " + std::to_string(big.size()) + " bytes: does not fit", 1},
        {page + " --music " + dir / "t.rad --tune " + dir / "t.rad",
         "--music and --tune: give the tune once", 2},
        {page + " --music " + dir / "missing.rad", dir / "missing.rad: No such file", 1},
    };
    for (const Case& c : cases) {
        const CommandRun run = pvbuild(c.args + " -o " + out);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.out.rfind("pvbuild: ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_FALSE(exists(out)) << c.args;
    }
    // The same page and tune fit when the page is compressed away.
    EXPECT_EQ(pvbuild(page + " --music " + dir / "big.rad -o " + out).status, 0);
}

TEST_F(Pvbuild, BuildsFromOptionsAndSettingsInOrder) {
    const std::string page = PV_PAGE_DIR "/default.page";
    const std::string out = dir / "OUT.EXE";
    writeText(dir / "s.ini", "maxSpeed=9\n");
    Bytes palette(48);
    for (size_t i = 0; i < 48; ++i) palette[i] = uint8_t(i);
    writeBytes(dir / "p.pal", palette);
    const CommandRun run =
        pvbuild(page + " --settings " + dir / "s.ini" + " --set maxSpeed=7 --palette " +
                dir / "p.pal" + " --raw -o " + out);
    ASSERT_EQ(run.status, 0) << run.out;
    const Bytes exe = readBytes(out);
    const Bytes body(exe.begin() + long(word(exe, mz::HEADER_PARAGRAPHS) * 16), exe.end());
    EXPECT_EQ(body[layout::maxSpeed], 7);  // --set after the settings file
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), body.begin() + layout::palette));
    EXPECT_EQ(body[layout::options], OPT_NO_BLINK);  // raw
    EXPECT_EQ(word(body, layout::charStreamLength), 80u * 38 * 2);
    EXPECT_EQ(pvbuild("--help").status, 0);
}

TEST_F(Pvbuild, TakesPaletteFontAndColourModeFromTheArt) {
    // An XBin page with palette, 8-line font and iCE colours.
    Bytes xb = {'X', 'B', 'I', 'N', 0x1A, 80, 0, 60, 0, 8, 0x01 | 0x02 | 0x08};
    for (int i = 0; i < 48; ++i) xb.push_back(uint8_t(63 - i));
    for (int i = 0; i < 256 * 8; ++i) xb.push_back(uint8_t(i));
    for (int i = 0; i < 80 * 60; ++i) xb.insert(xb.end(), {uint8_t('A' + i % 26), 0x9E});
    writeBytes(dir / "art.xb", xb);
    const std::string out = dir / "OUT.EXE";
    CommandRun run = pvbuild(dir / "art.xb -o " + out);
    ASSERT_EQ(run.status, 0) << run.out;
    Bytes exe = readBytes(out);
    Bytes body(exe.begin() + long(word(exe, mz::HEADER_PARAGRAPHS) * 16), exe.end());
    EXPECT_EQ(body[layout::options] & ~OPT_COMPRESSED, OPT_NO_BLINK | OPT_CUSTOM_FONT);
    EXPECT_EQ(body[layout::cellHeight], 8);
    EXPECT_EQ(word(body, layout::maxRow), 10u);  // 60 rows, 50 on the screen
    EXPECT_EQ(body[layout::palette], 63);
    EXPECT_EQ(body[layout::palette + 47], 16);
    const unsigned font = word(body, layout::fontSegment) * 16;
    EXPECT_EQ(body[font + 0x41 * 8 + 3], (0x41 * 8 + 3) & 0xFF);
    // Settings given by the user win over the art's.
    run = pvbuild(dir / "art.xb --set 'palette=1 2 3' -o " + out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "pvbuild: palette '1 2 3': needs 48 numbers, has 3\n");
    run = pvbuild(dir / "art.xb --set options=OPT_CUSTOM_FONT -o " + out);
    ASSERT_EQ(run.status, 0) << run.out;
    exe = readBytes(out);
    body.assign(exe.begin() + long(word(exe, mz::HEADER_PARAGRAPHS) * 16), exe.end());
    EXPECT_EQ(body[layout::options] & ~OPT_COMPRESSED, OPT_CUSTOM_FONT);

    // ANSI art without iCE blinks; 40 columns are widened to the screen.
    Bytes ans = {'\x1b', '[', '5', ';', '3', '1', 'm'};
    ans.insert(ans.end(), 40, 'r');
    Bytes sauce(128, 0);
    std::memcpy(sauce.data(), "SAUCE00", 7);
    sauce[94] = 1;
    sauce[95] = 1;
    sauce[96] = 40;
    ans.push_back(0x1A);
    ans.insert(ans.end(), sauce.begin(), sauce.end());
    writeBytes(dir / "narrow.ans", ans);
    run = pvbuild(dir / "narrow.ans -o " + out);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "pvbuild: note: " + dir / "narrow.ans" + ": 40 columns widened to 80\n");
    const ImageView view = readImage(readBytes(out));
    EXPECT_EQ(view.pageWidth, 80);
    EXPECT_EQ(view.options & OPT_NO_BLINK, 0);
    EXPECT_EQ(view.destination[2 * 39], 'r');
    EXPECT_EQ(view.destination[2 * 39 + 1], 0x84);
    EXPECT_EQ(view.destination[2 * 40], 0);
    EXPECT_EQ(view.destination[2 * 40 + 1], 0);
    EXPECT_EQ(view.destination[2 * 80], 0);  // row 1 (padding to 25 rows)
}

TEST_F(Pvbuild, ReadsTerminalArtAndSaysWhatItAssumed) {
    // UTF-8 blocks in 24-bit colour, lines of 100 columns each followed by a
    // line break, no SAUCE: a terminal's output.
    std::string art;
    for (int row = 0; row < 200; ++row) {
        art += "\x1b[38;2;250;100;" + std::to_string(row % 3 * 100) + "m";
        for (int i = 0; i < 100; ++i) art += "\u2588";
        art += "\r\n";
    }
    const std::string path = dir / "term.ans";
    writeText(path, art);
    const std::string out = dir / "OUT.EXE";
    CommandRun run = pvbuild("-v " + path + " -o " + out);
    ASSERT_EQ(run.status, 0) << run.out;
    for (const std::string& line : {
             "pvbuild: note: " + path + ": read as UTF-8",
             "pvbuild: note: " + path + ": no width given: taken as 100 columns",
             "pvbuild: note: " + path + ": UTF-8 text is terminal art: wrapped as a terminal does",
             "pvbuild: note: " + path +
                 ": 24-bit colour: the palette is fitted to the art (4 colours, shown exactly)",
             "pvbuild: note: " + path +
                 ": 100 x 200 = 20000 cells; DOSBox shows only the first 16384",
             path + ": read as ans, by its extension",
             path + ": 100 x 200 cells",
             path + ": encoding: UTF-8",
             path + ": width: 100\n",
             path + ": wrap: deferred",
             path + ": palette fit: 4 colours, shown exactly",
         }) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    ImageView view = readImage(readBytes(out));
    EXPECT_EQ(view.pageWidth, 100);
    EXPECT_EQ(view.destination[0], 0xDB);
    EXPECT_EQ(view.destination[2 * (100 * 199 + 99)], 0xDB);  // no empty rows between
    const Palette palette = view.stored.palette();
    const uint8_t fg = view.destination[2 * 100 + 1] & 0x0F;  // row 1: blue 100
    EXPECT_EQ(palette[3 * fg], toDac(250));
    EXPECT_EQ(palette[3 * fg + 1], toDac(100));
    EXPECT_EQ(palette[3 * fg + 2], toDac(100));

    // Read as CP437 with the ANSI.SYS wrap, each block is three characters.
    const std::string threeRows = dir / "three.ans";
    writeText(threeRows, art.substr(0, 3 * art.find('\n') + 3));
    run = pvbuild(threeRows + " --encoding cp437 --wrap ansi -o " + out);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("UTF-8"), std::string::npos) << run.out;
    view = readImage(readBytes(out));
    EXPECT_EQ(view.pageWidth, 300);
    EXPECT_EQ(view.destination[0], 0xE2);
    EXPECT_EQ(view.destination[2 * 300], 0);  // the wrap left row 1 empty

    for (const std::string bad : {"--encoding latin1", "--wrap never"}) {
        run = pvbuild(path + " " + bad + " -o " + out);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.out.find("pvbuild: " + bad + ": must be "), std::string::npos) << run.out;
    }
}

TEST_F(Pvbuild, SaysWhichFormatItReadAndWhy) {
    const std::string out = dir / "OUT.EXE";
    Bytes tundra = {0x18, 'T', 'U', 'N', 'D', 'R', 'A', '2', '4'};
    for (int i = 0; i < 20; ++i) {
        tundra.insert(tundra.end(), {6, 'x', 0, uint8_t(i * 12), 0x80, 0x40, 0, 0, 0, 0});
    }
    writeBytes(dir / "art.pcb", {'@', 'X', '1', 'F', 'h', 'i'});
    writeBytes(dir / "colours.dat", tundra);
    writeBytes(dir / "notes.nfo", {0x1B, '[', '1', 'm', 'b', 'o', 'l', 'd'});
    writeBytes(dir / "plain.dat", {'x'});
    writeBytes(dir / "binary.dat", {'x', 0x00, 0x89, 'P'});
    struct Case {
        std::string args;
        std::vector<std::string> lines;  // each the start of a line of the output
        int status;
    };
    const std::vector<Case> cases = {
        {dir / "art.pcb -v",
         {dir / "art.pcb: read as pcb, by its extension",
          "pvbuild: note: " + dir / "art.pcb: PCBoard: 80 columns (no SAUCE width)",
          "pvbuild: note: " + dir / "art.pcb: PCBoard: blinking colours (no SAUCE record)"},
         0},
        {dir / "art.pcb -v --format txt",
         {dir / "art.pcb: read as txt, as --format says",
          "pvbuild: note: " + dir / "art.pcb: 6 columns widened to 80"},
         0},
        {dir / "colours.dat -v",
         {dir / "colours.dat: read as tnd, by its TUNDRA24 header",
          "pvbuild: warning: " + dir / "colours.dat" +
              ": TundraDraw: 21 colours shown with 16: largest error "},
         0},
        {dir / "notes.nfo -v",
         {dir / "notes.nfo: read as ans, by its extension, and the ANSI escape sequences it holds"},
         0},
        {dir / "plain.dat -v", {dir / "plain.dat: read as txt, by its content, which is text"}, 0},
        {dir / "binary.dat",
         {"pvbuild: " + dir / "binary.dat" + ": cannot tell its format; give --format"},
         2},
    };
    for (const Case& c : cases) {
        const CommandRun run = pvbuild(c.args + " -o " + out);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
        for (const std::string& line : c.lines) {
            EXPECT_NE(("\n" + run.out).find("\n" + line), std::string::npos)
                << c.args << ": no line '" << line << "' in\n"
                << run.out;
        }
    }
    // The fitted palette and the 16 background colours reach the image.
    ASSERT_EQ(pvbuild(dir / "colours.dat -o " + out).status, 0);
    const ImageView view = readImage(readBytes(out));
    EXPECT_EQ(view.options & OPT_NO_BLINK, OPT_NO_BLINK);
    const Page page = readPage(tundra, "tnd");
    const Bytes exe = readBytes(out);
    const Bytes body(exe.begin() + long(word(exe, mz::HEADER_PARAGRAPHS) * 16), exe.end());
    EXPECT_TRUE(
        std::equal(page.palette->begin(), page.palette->end(), body.begin() + layout::palette));
}

// An output whose name DOS cannot hold is written, with a note that gives a
// name it can; a DOS name, in any case and with or without an extension,
// gets none.
TEST_F(Pvbuild, NotesAnOutputNameDosCannotHold) {
    const std::string page = PV_PAGE_DIR "/default.page";
    struct Case {
        const char* name;
        const char* suggestion;  // "" when the name is a DOS name
    };
    const Case cases[] = {
        {"OUT.EXE", ""},
        {"view.exe", ""},
        {"VIEWER", ""},
        {"{ART}~1.$$$", ""},
        {"my-art-pack-viewer.exe", "MY-ART-P.EXE"},
        {"two.dots.exe", "TWO.EXE"},
        {"A B.EXE", "AB.EXE"},
        {"VIEWER.EXEC", "VIEWER.EXE"},
        {".exe", "PAGEVIEW.EXE"},
    };
    for (const Case& c : cases) {
        const std::string out = dir / c.name;
        const CommandRun run = pvbuild(page + " -o '" + out + "'");
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.out;
        EXPECT_TRUE(exists(out)) << c.name;
        if (*c.suggestion) {
            EXPECT_EQ(run.out, std::string("pvbuild: note: ") + c.name +
                                   ": no DOS file name (at most 8 characters, a dot and 3 "
                                   "more); copy it to DOS under one, such as " +
                                   c.suggestion + "\n");
        } else {
            EXPECT_EQ(run.out, "") << c.name;
        }
    }
    // A build refused says nothing of the name.
    const CommandRun refused = pvbuild(page + " --set speed=1 -o " + dir / "much-too-long.exe");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "pvbuild: speed: no such setting (did you mean speeds?)\n");
}

// -v names the palette and the font with where they came from and where the
// font landed, and gives the paragraph of a part only when the image has it.
TEST_F(Pvbuild, VerboseNamesPaletteAndFontAndOnlyThePartsThere) {
    const std::string page = PV_PAGE_DIR "/default.page";
    const std::string out = dir / "OUT.EXE";
    writeBytes(dir / "pal.bin", Bytes(48, 21));
    writeBytes(dir / "f14.fnt", Bytes(256 * 14, 0x18));
    Bytes xb = {'X', 'B', 'I', 'N', 0x1A, 80, 0, 25, 0, 8, 0x01 | 0x02};
    xb.insert(xb.end(), 48 + 256 * 8, 7);
    xb.insert(xb.end(), 2 * 80 * 25, 0x41);
    writeBytes(dir / "art.xb", xb);
    Bytes vga50 = {'x', 0x1A};
    Bytes sauce(128, 0);
    std::memcpy(sauce.data(), "SAUCE00", 7);
    sauce[94] = 1;
    sauce[95] = 1;
    std::memcpy(sauce.data() + 106, "IBM VGA50", 9);
    vga50.insert(vga50.end(), sauce.begin(), sauce.end());
    writeBytes(dir / "vga50.ans", vga50);

    // The font's paragraph as the image stores it.
    auto fontParagraph = [&] {
        const Bytes exe = readBytes(out);
        const Bytes body(exe.begin() + long(word(exe, mz::HEADER_PARAGRAPHS) * 16), exe.end());
        char text[8];
        std::snprintf(text, sizeof text, "%04Xh", unsigned(word(body, layout::fontSegment)));
        return std::string(text);
    };
    struct Case {
        std::string args;
        std::vector<std::string> lines;  // whole lines of the output, "@" for the font's paragraph
        std::vector<std::string> absent;  // what no line may start with
    };
    const std::vector<Case> cases = {
        {page, {"paragraphs: page 003Ch"}, {"palette", "font"}},
        {page + " --palette " + dir / "pal.bin" + " --font " + dir / "f14.fnt",
         {"palette " + dir / "pal.bin" + ": 48 bytes",
          "font " + dir / "f14.fnt" + ": 8x14, paragraph @, 3584 bytes"},
         {}},
        {dir / "art.xb",
         {"palette: the page's own", "font (the page's own): 8x8, paragraph @, 2048 bytes"},
         {}},
        {dir / "vga50.ans",
         {"font 'IBM VGA50' (put together from the fonts built in): 8x8, paragraph @, 2048 "
          "bytes"},
         {"palette"}},
    };
    for (const Case& c : cases) {
        const CommandRun run = pvbuild(c.args + " -v -o " + out);
        ASSERT_EQ(run.status, 0) << c.args << "\n" << run.out;
        const std::string paragraph = fontParagraph();
        const std::string output = "\n" + run.out;
        for (std::string line : c.lines) {
            const size_t at = line.find('@');
            if (at != std::string::npos) line.replace(at, 1, paragraph);
            EXPECT_NE(output.find("\n" + line + "\n"), std::string::npos)
                << c.args << ": no line '" << line << "' in\n" << run.out;
        }
        for (const std::string& start : c.absent) {
            EXPECT_EQ(output.find("\n" + start), std::string::npos) << c.args << "\n" << run.out;
        }
        // The paragraphs line names the font exactly when there is one, and
        // never the music here.
        const size_t line = output.find("\nparagraphs: ");
        ASSERT_NE(line, std::string::npos) << run.out;
        const std::string paragraphs = output.substr(line + 1, output.find('\n', line + 1) - line - 1);
        EXPECT_EQ(paragraphs.find("music"), std::string::npos) << paragraphs;
        EXPECT_EQ(paragraphs.find("font " + paragraph) != std::string::npos,
                  run.out.find("\nfont ") != std::string::npos)
            << paragraphs;
    }
}

// The files beneath a folder, by their paths relative to it.
std::map<std::string, Bytes> filesBeneath(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) {
            files[std::filesystem::relative(e.path(), folder)] = readBytes(e.path());
        }
    }
    return files;
}

// --web writes the page and emulator files as the build staged them, with
// the viewer beside them as -o writes it; written again, it replaces its own
// files and leaves others.
TEST_F(Pvbuild, WebWritesTheViewerBesideThePageThatPlaysIt) {
    const std::string page = PV_PAGE_DIR "/default.page";
    const std::string site = dir / "site";
    const CommandRun run = pvbuild(page + " -v --web " + site + " -o " + dir / "OUT.EXE");
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<std::string, Bytes> expected = filesBeneath(PV_WEB_FILES);
    ASSERT_TRUE(expected.count("index.html"));
    ASSERT_TRUE(expected.count("emulators/wdosbox-x.wasm"));
    ASSERT_TRUE(expected.count("emulators/LICENSE.txt"));
    expected["PAGEVIEW.EXE"] = readBytes(dir / "OUT.EXE");
    EXPECT_EQ(filesBeneath(site), expected);
    EXPECT_NE(run.out.find(site + ": web folder, " + std::to_string(expected.size()) + " files"),
              std::string::npos)
        << run.out;

    writeText(site + "/notes.txt", "mine");
    ASSERT_EQ(pvbuild(page + " --set maxSpeed=8 --web " + site).status, 0);
    ASSERT_EQ(pvbuild(page + " --set maxSpeed=8 -o " + dir / "EIGHT.EXE").status, 0);
    expected["PAGEVIEW.EXE"] = readBytes(dir / "EIGHT.EXE");
    expected["notes.txt"] = {'m', 'i', 'n', 'e'};
    EXPECT_EQ(filesBeneath(site), expected);
}

// What --web cannot write is refused before anything is written, as is a
// pvbuild that cannot find the page's files beside it.
TEST_F(Pvbuild, WebRefusesAFolderItCannotWrite) {
    const std::string page = PV_PAGE_DIR "/default.page";
    writeText(dir / "file", "x");
    std::filesystem::create_directory(dir / "art");
    writeBytes(dir / "art/index.html", readBytes(page));
    // A pvbuild of its own, with no share folder beside its folder.
    std::filesystem::create_directories(dir / "alone/bin");
    std::filesystem::copy_file(PV_PVBUILD, dir / "alone/bin/pvbuild");
    struct Case {
        std::string command;
        std::string message;
        std::string notWritten;
    };
    const std::vector<Case> cases = {
        {"'" PV_PVBUILD "' " + page + " --web " + dir / "file",
         "pvbuild: " + dir / "file" + ": not a folder\n", ""},
        {"'" PV_PVBUILD "' " + page + " --web " + dir / "none/site",
         "pvbuild: " + dir / "none/site" + ": No such file or directory\n", dir / "none"},
        {"'" PV_PVBUILD "' --format page " + dir / "art/index.html --web " + dir / "art",
         "pvbuild: " + dir / "art/index.html" + ": the output would replace the page " +
             dir / "art/index.html" + "\n",
         dir / "art/PAGEVIEW.EXE"},
        {"'" + dir / "alone/bin/pvbuild" + "' " + page + " --web " + dir / "site",
         "pvbuild: the web folder's files: not found in " + dir / "alone/share/" +
             common::PACKAGE_NAME + "/web (a build or installation of pvbuild puts them there)\n",
         dir / "site"},
    };
    for (const Case& c : cases) {
        const CommandRun run = shell(c.command);
        EXPECT_EQ(run.status, 1) << c.command;
        EXPECT_EQ(run.out, c.message) << c.command;
        if (!c.notWritten.empty()) EXPECT_FALSE(exists(c.notWritten)) << c.command;
    }
    EXPECT_EQ(readBytes(dir / "art/index.html"), readBytes(page));
}

}  // namespace
}  // namespace pv
