// SPDX-License-Identifier: GPL-2.0-or-later
// The studio in headless Chromium: for each set of files and settings chosen
// in its form, what the WebAssembly builder does is what the native pvbuild
// does with the same files and options: the same EXE offered for download,
// byte for byte, the same notes and warnings, the same refusals; and what it
// quotes from a file is shown as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pageview/builder/fonts/font_file.h"
#include "tests/web/web_harness.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace web {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

const std::string kAnsiloveArt = "/usr/share/doc/ansilove/examples/burps/bs-alove.ans";
const std::string kConsoleFonts = "/usr/share/consolefonts";

// The art with one field of its SAUCE record (the last 128 bytes) replaced,
// NUL-padded: the title at 7 (35 bytes), the font name at 106 (22 bytes).
Bytes withSauceField(Bytes art, size_t offset, size_t size, const std::string& text) {
    const size_t record = art.size() - 128;
    std::fill_n(art.begin() + long(record + offset), size, 0);
    std::copy(text.begin(), text.end(), art.begin() + long(record + offset));
    return art;
}
constexpr size_t kSauceTitle = 7, kSauceTitleSize = 35;
constexpr size_t kSauceFont = 106, kSauceFontSize = 22;

// An XBin page of `width` x `height` cells with its palette and an 8x14 font.
Bytes xbin(int width, int height) {
    Bytes b = {'X', 'B', 'I', 'N', 0x1A};
    for (int size : {width, height}) {
        b.push_back(uint8_t(size));
        b.push_back(uint8_t(size >> 8));
    }
    b.push_back(14);    // the font's height
    b.push_back(0x03);  // flags: a palette and a font
    for (int i = 0; i < 48; ++i) b.push_back(uint8_t((i * 7) % 64));
    for (int i = 0; i < 256 * 14; ++i) b.push_back(uint8_t(i * 37 + 11));
    for (int i = 0; i < width * height; ++i) {
        b.push_back(uint8_t(0x20 + i % 95));
        b.push_back(uint8_t(1 + i % 127));
    }
    return b;
}

// BinaryText cells of a page `width` cells wide.
Bytes binaryText(int width, int rows) {
    Bytes b;
    for (int i = 0; i < width * rows; ++i) {
        b.push_back(uint8_t(0xB0 + i % 4));
        b.push_back(uint8_t(i % 0x80));
    }
    return b;
}

Bytes palette(size_t size) {
    Bytes p;
    for (size_t i = 0; i < size; ++i) p.push_back(uint8_t((i * 5 + 3) % 64));
    return p;
}

Bytes gzipped(const Bytes& bytes) {
    TempDir dir("studio_gzip");
    testsupport::writeBytes(dir / "raw", bytes);
    const testsupport::ProcessResult r =
        testsupport::runProcess({"/bin/gzip", "-n", "-c", dir / "raw"});
    if (r.exitCode != 0) throw HarnessError("gzip: " + r.err);
    return Bytes(r.out.begin(), r.out.end());
}

// Art that terminals show: toilet's letters in UTF-8 with colours.
Bytes terminalArt() {
    const testsupport::ProcessResult r = testsupport::runProcess(
        {"/usr/bin/toilet", "-f", "future", "-F", "gay", "-E", "utf8", "Studio"});
    if (r.exitCode != 0) throw HarnessError("toilet: " + r.err);
    return Bytes(r.out.begin(), r.out.end());
}

// A file chosen: its name, and what makes its contents when the test runs.
struct Input {
    std::string name;
    std::function<Bytes()> contents;
};

// One build: the file of each role and the settings typed.
struct Build {
    std::string name;
    Input page;
    std::map<std::string, Input> others;                        // font, palette, music
    std::vector<std::pair<std::string, std::string>> settings;  // field, value
};

void PrintTo(const Build& b, std::ostream* os) {
    *os << b.name;
}

Bytes file(const std::string& path) {
    return testsupport::readBytes(path);
}

std::vector<Build> builds() {
    const auto ansi = [] { return file(kAnsiloveArt); };
    const auto naming = [](const std::string& font) {
        return
            [font] { return withSauceField(file(kAnsiloveArt), kSauceFont, kSauceFontSize, font); };
    };
    const Input page{"default.page", [] { return file(std::string(PAGE_DIR) + "/default.page"); }};
    const Input tune{"default.rad", [] { return file(std::string(PAGE_DIR) + "/default.rad"); }};
    return {
        {"MarkupPage", page, {}, {}},
        {"AnsiWithSauce", {"bs-alove.ans", ansi}, {}, {}},
        // Fonts SAUCE names in code pages beyond 437: put together from the
        // console fonts built into the WebAssembly builder.
        {"AnsiNamingVga852", {"cp852.ans", naming("IBM VGA 852")}, {}, {}},
        {"AnsiNamingEga737", {"cp737.ans", naming("IBM EGA 737")}, {}, {}},
        {"AnsiNamingVga50_866", {"cp866.ans", naming("IBM VGA50 866")}, {}, {}},
        {"XBinWithPaletteAndFont", {"page.xb", [] { return xbin(120, 40); }}, {}, {}},
        {"BinaryTextWide",
         {"wide.bin", [] { return binaryText(160, 60); }},
         {},
         {{"speeds", "0,3,0,1"}}},
        {"TerminalArt", {"studio.ans", terminalArt}, {}, {}},
        {"OwnFontPaletteAndSettings",
         page,
         {{"font",
           {"Lat2-VGA14.psf.gz", [] { return file(kConsoleFonts + "/Lat2-VGA14.psf.gz"); }}},
          {"palette", {"colours.pal", [] { return palette(48); }}}},
         {{"speeds", "0,2,0,3"}, {"maxSpeed", "8"}, {"options", "OPT_NO_BLINK|OPT_MANUAL"}}},
        {"RawFontGzipped",
         page,
         {{"font", {"raw8.fnt.gz", [] { return gzipped(Bytes(256 * 8, 0x5A)); }}}},
         {}},
        // zlib reads the first member and leaves what follows it.
        {"GzipFontWithDataAfterIt",
         page,
         {{"font",
           {"tail.fnt.gz",
            [] {
                Bytes b = gzipped(Bytes(256 * 16, 0x3C));
                b.insert(b.end(), {'m', 'o', 'r', 'e'});
                return b;
            }}}},
         {}},
        {"WithTune", page, {{"music", tune}}, {}},
        // Refusals, each with the native builder's reason.
        {"RefusesAShortPalette",
         page,
         {{"palette", {"short.pal", [] { return palette(47); }}}},
         {}},
        {"RefusesATuneThatIsNone",
         page,
         {{"music", {"noise.rad", [] { return palette(300); }}}},
         {}},
        {"RefusesASettingOutOfRange", page, {}, {{"maxSpeed", "300"}}},
        {"RefusesAMalformedSetting", page, {}, {{"speeds", "1,2"}}},
        {"RefusesAFontThatIsNone", page, {{"font", {"odd.fnt", [] { return palette(100); }}}}, {}},
        {"RefusesBrokenGzip",
         page,
         {{"font",
           {"broken.psf.gz",
            [] { return Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF}; }}}},
         {}},
        {"RefusesTruncatedGzip",
         page,
         {{"font",
           {"cut.psf.gz",
            [] {
                Bytes b = gzipped(file(kConsoleFonts + "/Lat2-VGA16.psf.gz"));
                b.resize(b.size() - 20);
                return b;
            }}}},
         {}},
        {"RefusesArtOfNoFormat",
         {"notes.dat", [] { return Bytes{0, 1, 2, 3, 4, 5, 6, 7}; }},
         {},
         {}},
    };
}

// The order the studio gives its options in, as a user would type them.
const char* const kRoles[][2] = {
    {"font", "--font"}, {"palette", "--palette"}, {"music", "--music"}};

struct Native {
    int status = 0;
    std::vector<std::string> stderrLines;
    std::string stdoutText;
    Bytes exe;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// pvbuild as a user runs it in the folder holding the files.
Native runNative(const Build& b, const std::string& dir) {
    std::vector<std::string> argv = {"/usr/bin/env", "-C", dir, PVBUILD, "-v"};
    for (const auto& [field, value] : b.settings) {
        argv.push_back("--set");
        argv.push_back(field + "=" + value);
    }
    for (const auto& [role, option] : kRoles) {
        const auto it = b.others.find(role);
        if (it == b.others.end()) continue;
        argv.push_back(option);
        argv.push_back(it->second.name);
    }
    argv.push_back(b.page.name);
    argv.push_back("-o");
    argv.push_back("PAGEVIEW.EXE");
    const testsupport::ProcessResult r = testsupport::runProcess(argv);
    Native n{r.exitCode, lines(r.err), r.out, {}};
    if (r.exitCode == 0) n.exe = testsupport::readBytes(dir + "/PAGEVIEW.EXE");
    return n;
}

class StudioBuild : public ::testing::TestWithParam<Build> {};

TEST_P(StudioBuild, IsWhatTheNativeBuilderMakesOfTheSameFiles) {
    const Build& b = GetParam();
    TempDir dir("studio_test");
    // Each role's file in a folder of its own, under the name chosen.
    RunPlan plan;
    plan.site = STUDIO_DIR;
    std::map<std::string, Bytes> contents;
    const auto choose = [&](const std::string& role, const Input& input) {
        contents[input.name] = input.contents();
        fs::create_directories(dir / role);
        testsupport::writeBytes(dir / role + "/" + input.name, contents[input.name]);
        plan.uploads.push_back({"input[name=" + role + "]", {dir / role + "/" + input.name}});
    };
    for (const auto& [role, input] : b.others) choose(role, input);
    choose("page", b.page);
    for (const auto& [field, value] : b.settings)
        plan.fills.push_back({"input[name=set-" + field + "]", value});
    plan.until = Until::Built;
    plan.settleMs = 0;
    const Report rep = run(plan);
    std::printf("web: %s; builder compiled by %s\n", rep.chromium.c_str(), EMCC_VERSION);
    ASSERT_TRUE(rep.ok) << rep.describe();
    for (const Request& q : rep.requests) EXPECT_TRUE(q.local) << q.url;
    EXPECT_TRUE(rep.problems.empty()) << rep.describe();

    // The native builder, on the same files gathered in one folder.
    const std::string native = dir / "native";
    fs::create_directories(native);
    for (const auto& [name, bytes] : contents) testsupport::writeBytes(native + "/" + name, bytes);
    const Native n = runNative(b, native);

    EXPECT_EQ(rep.builderState, n.status == 0 ? "built" : "refused")
        << "native status " << n.status;
    EXPECT_EQ(rep.notes, n.stderrLines);
    if (n.status == 0) {
        EXPECT_EQ(rep.download, n.exe) << "the download differs from the native build";
        EXPECT_EQ(rep.downloadName, "PAGEVIEW.EXE");
        // What -v printed, the quotes from the file included.
        EXPECT_EQ(rep.layout + "\n", n.stdoutText);
    } else {
        EXPECT_TRUE(rep.download.empty());
        EXPECT_FALSE(n.stderrLines.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Web, StudioBuild, ::testing::ValuesIn(builds()),
                         [](const auto& info) { return info.param.name; });

// The studio carries every console font the builder puts a font that art
// names together from: built into its WebAssembly builder, as into pvbuild,
// the same bytes.  The linker leaves runs of zeros out of the data it
// stores (memory starts zeroed): every stretch between them is looked for.
TEST(Studio, CarriesTheConsoleFontsArtAsksForByName) {
    const Bytes wasm = file(std::string(STUDIO_DIR) + "/pvbuild.wasm");
    const Bytes zeros(4, 0);
    constexpr size_t kShortest = 8;  // shorter stretches could be anywhere
    for (const char* name : {"IBM VGA", "IBM VGA50", "IBM EGA", "IBM EGA43"}) {
        const auto named = pv::namedFont(name);
        ASSERT_TRUE(named) << name;
        const std::vector<pv::FontFile> fonts = pv::builtInConsoleFonts(named->height);
        ASSERT_FALSE(fonts.empty()) << name;
        for (const pv::FontFile& font : fonts) {
            size_t stretches = 0, found = 0;
            for (auto at = font.bytes.begin(); at != font.bytes.end();) {
                const auto end = std::search(at, font.bytes.end(), zeros.begin(), zeros.end());
                if (size_t(end - at) >= kShortest) {
                    ++stretches;
                    found += std::search(wasm.begin(), wasm.end(),
                                         std::boyer_moore_searcher(at, end)) != wasm.end();
                }
                at = std::find_if(end, font.bytes.end(), [](uint8_t b) { return b != 0; });
            }
            EXPECT_GT(stretches, 0u) << font.path;
            EXPECT_EQ(found, stretches) << font.path << ": not all of it is in pvbuild.wasm";
        }
    }
}

// A SAUCE title that is markup stays text on the page.
TEST(Studio, ShowsWhatAFileSaysAsText) {
    const std::string title = "<i>x</i><img src=x onerror=f()>";
    TempDir dir("studio_test");
    const std::string art = dir / "markup.ans";
    testsupport::writeBytes(
        art, withSauceField(file(kAnsiloveArt), kSauceTitle, kSauceTitleSize, title));
    RunPlan plan;
    plan.site = STUDIO_DIR;
    plan.uploads = {{"input[name=page]", {art}}};
    plan.until = Until::Built;
    plan.settleMs = 0;
    const Report rep = run(plan);
    ASSERT_TRUE(rep.ok) << rep.describe();
    EXPECT_EQ(rep.builderState, "built");
    EXPECT_NE(rep.layout.find("title '" + title + "'"), std::string::npos) << rep.layout;
    EXPECT_EQ(rep.elementsInText, 0);
    EXPECT_EQ(rep.images, 0);
    EXPECT_TRUE(rep.problems.empty()) << rep.describe();
}

}  // namespace
}  // namespace web
