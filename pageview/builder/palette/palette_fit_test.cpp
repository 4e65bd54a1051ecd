// SPDX-License-Identifier: GPL-2.0-or-later
// palette_fit_test.cpp -- the palette fit: exact for 16 colours or fewer at
// the DAC's precision, weighted by the counts beyond that, and every colour
// mapped to the entry nearest to it.
#include "pageview/builder/palette/palette_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pv {
namespace {

std::array<uint8_t, 3> entry(const PaletteFit& fit, size_t e) {
    return {fit.palette[3 * e], fit.palette[3 * e + 1], fit.palette[3 * e + 2]};
}
std::array<uint8_t, 3> dacOf(const ColourCount& c) {
    return {toDac(c.red), toDac(c.green), toDac(c.blue)};
}

// 16 colours far apart from each other: the corners of the cube and 8 more.
std::vector<ColourCount> spread(uint64_t count) {
    std::vector<ColourCount> colours;
    for (int i = 0; i < 16; ++i) {
        colours.push_back(
            {uint8_t(i & 1 ? 255 : 0), uint8_t(i & 2 ? 255 : 0), uint8_t(i & 4 ? 255 : 0), count});
        if (i >= 8)
            colours.back() = {uint8_t(i & 1 ? 200 : 60), uint8_t(i & 2 ? 200 : 60),
                              uint8_t(i & 4 ? 200 : 60), count};
    }
    return colours;
}

TEST(PaletteFit, ShowsSixteenColoursOrFewerExactly) {
    struct Case {
        const char* name;
        std::vector<ColourCount> colours;
        int distinct;
    };
    std::vector<ColourCount> repeated = spread(5);
    repeated.push_back(repeated[3]);
    // Differs from colour 1 in the two bits the DAC drops.
    std::vector<ColourCount> belowDac = spread(5);
    belowDac.push_back({254, 1, 0, 7});
    const std::vector<Case> cases = {
        {"one colour", {{12, 200, 99, 1}}, 1},
        {"three colours, one never shown", {{0, 0, 0, 4}, {255, 85, 85, 0}, {170, 170, 170, 9}}, 3},
        {"sixteen", spread(3), 16},
        {"a colour given twice", repeated, 16},
        {"seventeen that the DAC makes sixteen", belowDac, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaletteFit fit = fitPalette(c.colours);
        EXPECT_TRUE(fit.exact);
        EXPECT_EQ(fit.distinct, c.distinct);
        EXPECT_EQ(fit.used, c.distinct);
        EXPECT_EQ(fit.meanError, 0);
        ASSERT_EQ(fit.mapping.size(), c.colours.size());
        for (size_t i = 0; i < c.colours.size(); ++i) {
            EXPECT_EQ(entry(fit, fit.mapping[i]), dacOf(c.colours[i])) << "colour " << i;
        }
        EXPECT_NE(describeFit(fit).find("shown exactly"), std::string::npos);
    }
}

TEST(PaletteFit, GivesTheEntriesToTheColoursMostCellsShow) {
    // 16 colours in many cells, and beside each a near one in few cells: the
    // many keep their colour, the few go to their neighbour.
    std::vector<ColourCount> colours = spread(1000);
    for (int i = 0; i < 16; ++i) {
        ColourCount near = colours[size_t(i)];
        near.red = uint8_t(near.red > 128 ? near.red - 12 : near.red + 12);
        near.count = 2;
        colours.push_back(near);
    }
    const PaletteFit fit = fitPalette(colours);
    EXPECT_FALSE(fit.exact);
    EXPECT_EQ(fit.distinct, 32);
    EXPECT_EQ(fit.used, 16);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(entry(fit, fit.mapping[i]), dacOf(colours[i])) << "colour " << i;
        EXPECT_EQ(fit.mapping[i + 16], fit.mapping[i]) << "colour " << i + 16;
    }
    EXPECT_GT(fit.maxError, 3);
    EXPECT_LT(fit.meanError, 0.1);
    EXPECT_NE(describeFit(fit).find("32 colours fitted to 16"), std::string::npos);

    // Seventeen far apart, one of them in a single cell: that one is the
    // colour that loses its own entry.
    std::vector<ColourCount> seventeen = spread(50);
    seventeen.push_back({128, 0, 128, 1});
    const PaletteFit weighted = fitPalette(seventeen);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(entry(weighted, weighted.mapping[i]), dacOf(seventeen[i]));
    EXPECT_NE(entry(weighted, weighted.mapping[16]), dacOf(seventeen[16]));
}

TEST(PaletteFit, MapsEveryColourToItsNearestEntry) {
    // A gradient of 4096 colours, with counts that vary: every mapping is to
    // the nearest entry, the fit is the same when repeated, and its error
    // lies well within what 16 entries can reach in such a cube.
    std::vector<ColourCount> colours;
    for (int r = 0; r < 16; ++r) {
        for (int g = 0; g < 16; ++g) {
            for (int b = 0; b < 16; ++b) {
                colours.push_back({uint8_t(r * 17), uint8_t(g * 17), uint8_t(b * 17),
                                   uint64_t(1 + (r * 7 + g * 3 + b) % 11)});
            }
        }
    }
    const PaletteFit fit = fitPalette(colours);
    EXPECT_EQ(fit.used, 16);
    auto d2 = [&](const ColourCount& c, size_t e) {
        const auto p = entry(fit, e);
        const double dr = c.red - fromDac(p[0]), dg = c.green - fromDac(p[1]),
                     db = c.blue - fromDac(p[2]);
        return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    };
    for (size_t i = 0; i < colours.size(); ++i) {
        const ColourCount dac = {fromDac(toDac(colours[i].red)), fromDac(toDac(colours[i].green)),
                                 fromDac(toDac(colours[i].blue)), 0};
        for (size_t e = 0; e < 16; ++e) ASSERT_LE(d2(dac, fit.mapping[i]), d2(dac, e)) << i;
    }
    EXPECT_LT(fit.meanError, 60);
    EXPECT_GT(fit.meanError, 10);
    const PaletteFit again = fitPalette(colours);
    EXPECT_EQ(again.palette, fit.palette);
    EXPECT_EQ(again.mapping, fit.mapping);
}

}  // namespace
}  // namespace pv
