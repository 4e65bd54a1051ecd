// SPDX-License-Identifier: GPL-2.0-or-later
// bench_art.cpp -- prints how long the builder takes to fit a palette to
// many colours and to read large ANSI art: 24-bit colour in every cell, and
// UTF-8 blocks in terminal lines.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pageview/builder/palette/palette_fit.h"
#include "pageview/builder/readers/registry.h"

namespace {

template <typename F>
double milliseconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main() {
    std::mt19937 random(1);
    for (size_t n : {1000u, 10000u, 65536u}) {
        std::vector<pv::ColourCount> colours;
        for (size_t i = 0; i < n; ++i) {
            colours.push_back(
                {uint8_t(random()), uint8_t(random()), uint8_t(random()), 1 + random() % 9});
        }
        pv::PaletteFit fit;
        const double ms = milliseconds([&] { fit = pv::fitPalette(colours); });
        std::printf("fitPalette, %6zu colours: %8.1f ms (%s)\n", n, ms,
                    pv::describeFit(fit).c_str());
    }
    // 160 x 200 cells, each its own 24-bit colour pair.
    std::string art;
    for (int row = 0; row < 200; ++row) {
        for (int x = 0; x < 160; ++x) {
            art += "\x1b[38;2;" + std::to_string(random() % 256) + ";" +
                   std::to_string(random() % 256) + ";" + std::to_string(random() % 256) +
                   ";48;2;" + std::to_string(random() % 256) + ";" +
                   std::to_string(random() % 256) + ";" + std::to_string(random() % 256) +
                   "m\xe2\x96\x80";
        }
        art += "\r\n";
    }
    const std::vector<uint8_t> bytes(art.begin(), art.end());
    pv::Page page;
    double ms = milliseconds([&] { page = pv::readPage(bytes, "ans"); });
    std::printf("ANSI, 24-bit, %zu bytes: %d x %d cells in %.1f ms\n", bytes.size(), page.width,
                page.height, ms);
    // 80 x 400 cells of UTF-8 shades, 16 colours.
    art.clear();
    for (int row = 0; row < 400; ++row) {
        art += "\x1b[" + std::to_string(30 + row % 8) + "m";
        for (int x = 0; x < 80; ++x) art += x % 2 ? "\xe2\x96\x91" : "\xe2\x96\x93";
        art += "\r\n";
    }
    const std::vector<uint8_t> text(art.begin(), art.end());
    ms = milliseconds([&] { page = pv::readPage(text, "ans"); });
    std::printf("ANSI, UTF-8, %zu bytes: %d x %d cells in %.1f ms\n", text.size(), page.width,
                page.height, ms);
    return 0;
}
