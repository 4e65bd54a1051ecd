// SPDX-License-Identifier: GPL-2.0-or-later
// Viewer builds for the emulator tests: the default build read through the
// builder library, custom ones made by running pvbuild, and the fade-in check.
#include "tests/dosbox/viewer_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "pageview/builder/file_io.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/settings/settings_file.h"
#include "tests/dosbox/dosbox_harness.h"
#include "testsupport/temp_dir.h"

#ifndef PAGEVIEW_EXE
#error "PAGEVIEW_EXE, PVBUILD, DEFAULT_PAGE and DEFAULT_SETTINGS must be defined"
#endif

namespace dosbox {

ViewerBuild defaultBuild(const Font& romFont) {
    ViewerBuild b;
    b.exe = PAGEVIEW_EXE;
    auto bytes = pv::readFile(DEFAULT_PAGE);
    pv::BuildInput input;
    input.page = pv::readPage(bytes, "page");
    pv::readSettingsText(testsupport::readText(DEFAULT_SETTINGS), DEFAULT_SETTINGS,
                         input.settings);
    input.encoding = pv::Encoding::Compressed;
    pv::Image image = pv::buildImage(input);
    b.page.width = input.page.width;
    b.page.rows = input.page.height;
    b.page.cells = input.page.cells;
    b.page.font = romFont;
    b.page.blink = !(input.settings.get(pv::Field::options) & pv::OPT_NO_BLINK);
    b.maxRow = image.info.maxRow;
    b.palette = input.settings.palette();
    const std::vector<int> speeds = input.settings.values(pv::Field::speeds);
    std::copy(speeds.begin(), speeds.end(), b.speeds.begin());
    b.maxSpeed = input.settings.get(pv::Field::maxSpeed);
    return b;
}

namespace {

constexpr int kCustomCellHeight = 14;

// Glyphs unlike the ROM's: each scan line of the ROM 8x16 glyph mirrored left
// to right, 14 lines of it.
Font mirroredFont(const Font& rom) {
    Font f;
    f.height = kCustomCellHeight;
    for (int ch = 0; ch < 256; ++ch) {
        for (int line = 0; line < kCustomCellHeight; ++line) {
            uint8_t v = rom.row(ch, line + 1), m = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (v & (1 << bit)) m |= static_cast<uint8_t>(0x80 >> bit);
            }
            f.glyphs.push_back(m);
        }
    }
    return f;
}

std::string joinedNumbers(const std::array<int, 4>& values) {
    std::string s;
    for (int v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

}  // namespace

ViewerBuild customBuild(const std::string& dir, const CustomPage& custom, const Font& romFont) {
    ViewerBuild b;
    b.page.width = custom.width;
    b.page.rows = custom.rows;
    b.page.font = custom.ownFont ? mirroredFont(romFont) : romFont;
    b.page.blink = true;  // a raw page file carries no iCE flag
    uint32_t seed = 12345;
    for (int n = 0; n < custom.width * custom.rows; ++n) {
        seed = seed * 1103515245u + 12345u;
        b.page.cells.push_back(static_cast<uint8_t>(0x21 + (seed >> 16) % 94));
        b.page.cells.push_back(static_cast<uint8_t>(seed >> 24));
    }
    for (int i = 0; i < 16; ++i) {
        b.palette[3 * i] = static_cast<uint8_t>((i * 4 + 3) % 64);
        b.palette[3 * i + 1] = static_cast<uint8_t>(63 - i * 3);
        b.palette[3 * i + 2] = static_cast<uint8_t>((i * 11 + 20) % 64);
    }
    b.maxRow = custom.rows - kScreenLines / b.page.font.height;
    b.speeds = custom.speeds;
    b.maxSpeed = custom.maxSpeed;
    testsupport::writeText(dir + "/" + "page.bin",
                           std::string(b.page.cells.begin(), b.page.cells.end()));
    testsupport::writeText(dir + "/" + "palette.bin",
                           std::string(b.palette.begin(), b.palette.end()));
    b.exe = dir + "/CUSTOM.EXE";
    std::string cmd = std::string(PVBUILD) + " --format bin --width " +
                      std::to_string(custom.width) + " --palette " + dir + "/palette.bin" +
                      " --set maxRow=" + std::to_string(b.maxRow) +
                      " --set 'speeds=" + joinedNumbers(custom.speeds) + "'" +
                      " --set maxSpeed=" + std::to_string(custom.maxSpeed) +
                      " --set fadeCounter=" + std::to_string(custom.fadeCounter);
    if (custom.ownFont) {
        testsupport::writeText(dir + "/" + "font.bin",
                               std::string(b.page.font.glyphs.begin(), b.page.font.glyphs.end()));
        cmd += " --font " + dir + "/font.bin";
    }
    cmd += " " + dir + "/page.bin -o " + b.exe + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    int status = p ? ::pclose(p) : -1;
    if (status != 0) throw HarnessError("pvbuild failed: " + cmd + "\n" + out);
    return b;
}

bool showsFinalColour(const ViewerBuild& b, int i, int64_t rgb) {
    auto c = [&](int k) { return static_cast<uint8_t>(b.palette[3 * i + k] * 63 >> 6); };
    return rgb >= 0 && showsDac(static_cast<uint32_t>(rgb), c(0), c(1), c(2));
}

std::string describe(const Located& at) {
    if (!at.match) return "nowhere";
    return "column " + std::to_string(at.match->column) + " (+" + std::to_string(at.match->panX) +
           " dots), scan line " + std::to_string(at.match->scanLine) +
           (at.unique ? "" : " (not unique)");
}

int expectFadeIn(const ViewerBuild& b, const std::vector<SeenView>& views) {
    std::vector<const SeenView*> seen;
    for (auto& v : views) {
        if (v.at.match && v.at.unique) seen.push_back(&v);
    }
    EXPECT_GE(seen.size(), 3u) << "the page was located in too few pictures (" << views.size()
                               << " taken)";
    if (seen.size() < 3) return 0;
    int brighter = 0;
    for (size_t k = 1; k < seen.size(); ++k) {
        const auto& was = seen[k - 1]->at.match->colours;
        const auto& now = seen[k]->at.match->colours;
        bool anyUp = false;
        for (int i = 0; i < 16; ++i) {
            if (was[i] < 0 || now[i] < 0) continue;
            for (int shift : {16, 8, 0}) {
                int a = static_cast<int>(was[i] >> shift & 0xFF);
                int c = static_cast<int>(now[i] >> shift & 0xFF);
                EXPECT_LE(a, c) << "colour " << i << " grew darker between pictures at "
                                << seen[k - 1]->ms << " and " << seen[k]->ms << " ms";
                anyUp |= c > a;
            }
        }
        brighter += anyUp;
    }
    EXPECT_GE(brighter, 2) << "the colours did not grow brighter in steps";
    std::printf(
        "fade-in: %zu pictures from %.0f ms, %zu located from %.0f ms, %d of them brighter "
        "than the one before\n",
        views.size(), views.front().ms, seen.size(), seen.front()->ms, brighter);
    const auto& last = seen.back()->at.match->colours;
    for (int i = 0; i < 16; ++i) {
        if (last[i] < 0) continue;
        EXPECT_TRUE(showsFinalColour(b, i, last[i]))
            << "colour " << i << " ends as " << std::hex << last[i];
    }
    const auto& first = seen.front()->at.match->colours;
    bool dimmer = false;
    for (int i = 0; i < 16; ++i) dimmer |= first[i] >= 0 && !showsFinalColour(b, i, first[i]);
    EXPECT_TRUE(dimmer) << "the first located picture already had the final colours";
    return brighter;
}

}  // namespace dosbox
