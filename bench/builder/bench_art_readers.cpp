// SPDX-License-Identifier: GPL-2.0-or-later
// bench_art_readers.cpp -- prints the time the TundraDraw, iCE Draw, PCBoard
// and Avatar readers take on pages of 80 x 409 cells (the most the viewer
// holds), and the colour error of the palette fit on pages of many colours.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pageview/builder/readers/registry.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kRows = 409;  // 80 x 409 cells: the largest page of 80 columns
constexpr int kCells = 80 * kRows;

double millisecondsToRead(const std::string& format, const Bytes& file, pv::Page* page) {
    constexpr int kRounds = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) *page = pv::readPage(file, format);
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / kRounds;
}

void putRgb(Bytes& file, uint32_t rgb) {
    file.insert(file.end(), {0, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
}

// A TundraDraw page whose cells take their colours from `colour(cell)`.
template <typename Colour>
Bytes tundraPage(Colour colour) {
    Bytes file = {0x18, 'T', 'U', 'N', 'D', 'R', 'A', '2', '4'};
    for (int cell = 0; cell < kCells; ++cell) {
        file.insert(file.end(), {6, 0xDC});
        putRgb(file, colour(cell, 0));
        putRgb(file, colour(cell, 1));
    }
    return file;
}

void tundra(const char* what, const Bytes& file) {
    pv::Page page;
    const double ms = millisecondsToRead("tnd", file, &page);
    std::printf("tnd  %-44s %8.1f ms  %s\n", what, ms,
                page.warnings.empty() ? "(16 or fewer colours: exact)"
                                      : page.warnings[0].substr(12).c_str());
}

}  // namespace

int main() {
    std::mt19937 random(1);
    tundra("16 random colours", tundraPage([&](int, int) { return random() % 16 * 0x0F0D0B; }));
    tundra("a gradient of hue and value", tundraPage([](int cell, int side) {
               const double h = (cell % 80) / 80.0 * 6, v = 0.3 + 0.7 * (cell / 80) / kRows;
               const double f = h - std::floor(h), k = side ? 0.5 : 1.0;
               const double rgb[6][3] = {{1, f, 0},     {1 - f, 1, 0}, {0, 1, f},
                                         {0, 1 - f, 1}, {f, 0, 1},     {1, 0, 1 - f}};
               const double* c = rgb[int(h) % 6];
               return uint32_t(c[0] * v * k * 255) << 16 | uint32_t(c[1] * v * k * 255) << 8 |
                      uint32_t(c[2] * v * k * 255);
           }));
    tundra("65536 random colours",
           tundraPage([&](int, int) { return uint32_t(random() & 0xFFFFFF); }));
    tundra("40 colours on 90% of cells, 1000 rare", tundraPage([&](int cell, int side) {
               if (random() % 10 != 0) return uint32_t((cell * 7 + side) % 40) * 0x060503;
               return uint32_t(random() % 1000) * 0x010307;
           }));

    Bytes idf = {4, '1', '.', '4', 0, 0, 0, 0, 79, 0, 0, 0};
    for (int cell = 0; cell < kCells; cell += 8)
        idf.insert(idf.end(), {1, 0, 8, 0, uint8_t(cell), 7});
    idf.resize(idf.size() + 4096 + 48);
    Bytes pcb, avt;
    for (int cell = 0; cell < kCells; ++cell) {
        if (cell % 4 == 0) {
            const char* hex = "0123456789ABCDEF";
            pcb.insert(pcb.end(), {'@', 'X', uint8_t(hex[cell / 4 % 16]), uint8_t(hex[cell % 16])});
            avt.insert(avt.end(), {0x16, 0x01, uint8_t(cell / 4)});
        }
        pcb.push_back(uint8_t('a' + cell % 26));
        avt.push_back(uint8_t('a' + cell % 26));
    }
    pv::Page page;
    std::printf("idf  %-44s %8.1f ms\n", "runs of 8 cells", millisecondsToRead("idf", idf, &page));
    std::printf("pcb  %-44s %8.1f ms\n", "@X code every 4 cells",
                millisecondsToRead("pcb", pcb, &page));
    std::printf("avt  %-44s %8.1f ms\n", "^V^A every 4 cells",
                millisecondsToRead("avt", avt, &page));
    return 0;
}
