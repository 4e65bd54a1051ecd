// SPDX-License-Identifier: GPL-2.0-or-later
// PAGEVIEW.EXE builds as the emulator tests see them: the file to run and
// the page, font, palette and limits it must show (the default build, and
// custom ones made with pvbuild), and the check on a run's located views
// that every emulator shares: the fade-in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pageview/builder/image/image.h"
#include "tests/dosbox/page_picture.h"

namespace dosbox {

constexpr int kScreenLines = 400;

// A viewer build and what it must show.
struct ViewerBuild {
    std::string exe;  // host path of the PAGEVIEW.EXE to run
    PageModel page;   // the page as video memory holds it
    int maxRow = 0;
    pv::Palette palette{};
    std::array<int, 4> speeds{};  // stored left, right, up, down
    int maxSpeed = 0;

    int maxColumn() const { return page.width - 80; }
    int maxScanLine() const { return maxRow * page.font.height; }
};

// The default build, shown with `romFont` (the viewer loads the ROM font).
ViewerBuild defaultBuild(const Font& romFont);

// A custom build: a pseudo-random page of printable characters in every
// attribute (blinking ones included), a palette of its own (no two colours
// alike, none of the standard ones) and, with `ownFont`, 8x14 glyphs unlike
// the ROM's (`romFont` mirrored left to right).
struct CustomPage {
    int width = 160;
    int rows = 100;
    bool ownFont = true;
    std::array<int, 4> speeds = {0, 2, 0, 3};
    int maxSpeed = 15;
    int fadeCounter = 64;
};

// Builds the custom viewer with pvbuild into the folder `dir`.
ViewerBuild customBuild(const std::string& dir, const CustomPage& custom, const Font& romFont);

// The colour attribute colour i shows once the fade-in has ended: the fade
// stops at factor 63 of 64.
bool showsFinalColour(const ViewerBuild& b, int i, int64_t rgb);

// Where a located view is, for failure messages.
std::string describe(const Located& at);

// One picture of a run and where the page was found in it.
struct SeenView {
    double ms = 0;  // when the picture was taken
    Located at;
};

// The fade-in: over successive located views the colours of the page grow
// brighter (never darker), through several steps, to the final palette.
// Prints what it saw; returns the number of views brighter than the one
// before.
int expectFadeIn(const ViewerBuild& b, const std::vector<SeenView>& views);

}  // namespace dosbox
