// SPDX-License-Identifier: GPL-2.0-or-later
// Locating a view in a page: the page is expanded into one colour index per
// pixel, the screenshot into one id per distinct RGB value, and each position
// is tested first on a sparse grid of pixels (which rejects almost all wrong
// positions at once) and then on every pixel.
#include "tests/dosbox/page_picture.h"

#include <algorithm>
#include <map>

namespace dosbox {

namespace {

constexpr int kCellDots = 8;
constexpr int kScreenWidth = 80 * kCellDots;
constexpr uint8_t kAny = 0xFF;  // page pixel that may show either colour

}  // namespace

int PageModel::colourAt(int x, int y) const {
    int h = font.height;
    size_t cell = (static_cast<size_t>(y / h) * width + x / kCellDots) * 2;
    uint8_t ch = cells[cell];
    uint8_t attr = cells[cell + 1];
    bool on = font.row(ch, y % h) & (0x80 >> (x % kCellDots));
    if (blink && (attr & 0x80)) return on ? -1 : (attr >> 4) & 7;
    return on ? attr & 0x0F : attr >> 4;
}

bool showsDac(uint32_t rgb, uint8_t red, uint8_t green, uint8_t blue) {
    auto near = [](uint32_t shown, uint8_t six) {
        int exact = six * 255 / 63;
        int v = static_cast<int>(shown & 0xFF);
        return v <= exact + 1 && v >= exact - 8;
    };
    return near(rgb >> 16, red) && near(rgb >> 8, green) && near(rgb, blue);
}

Located locateView(const Image& image, const PageModel& page, int maxColumn, int maxScanLine) {
    return locateView(image, page, ViewRange{0, maxColumn, 0, maxScanLine});
}

Located locateView(const Image& image, const PageModel& page, const ViewRange& range) {
    if (image.width != kScreenWidth) {
        throw HarnessError("locateView: the screenshot is " + std::to_string(image.width) +
                           " dots wide, not 640 (8-dot cells)");
    }
    const int pageDots = page.width * kCellDots;
    const int pageLines = page.rows * page.font.height;
    std::vector<uint8_t> pageColour(static_cast<size_t>(pageDots) * pageLines);
    for (int y = 0; y < pageLines; ++y) {
        for (int x = 0; x < pageDots; ++x) {
            int c = page.colourAt(x, y);
            pageColour[static_cast<size_t>(y) * pageDots + x] = c < 0 ? kAny : uint8_t(c);
        }
    }
    std::map<uint32_t, int> ids;
    std::vector<uint32_t> rgbOf;
    std::vector<uint16_t> shot(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t rgb = image.pixel(x, y);
            auto [it, added] = ids.emplace(rgb, static_cast<int>(rgbOf.size()));
            if (added) rgbOf.push_back(rgb);
            shot[static_cast<size_t>(y) * image.width + x] = static_cast<uint16_t>(it->second);
        }
    }

    // Fits when no colour index is seen as two different RGB values.
    auto fits = [&](int dot, int scanLine, std::array<int, 16>& seen) {
        seen.fill(-1);
        auto check = [&](int x, int y) {
            int py = scanLine + y;
            int px = dot + x;
            if (py >= pageLines || px >= pageDots) return true;
            uint8_t c = pageColour[static_cast<size_t>(py) * pageDots + px];
            if (c == kAny) return true;
            int id = shot[static_cast<size_t>(y) * image.width + x];
            if (seen[c] < 0) seen[c] = id;
            return seen[c] == id;
        };
        for (int y = 3; y < image.height; y += 13) {
            for (int x = 1; x < image.width; x += 7) {
                if (!check(x, y)) return false;
            }
        }
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (!check(x, y)) return false;
            }
        }
        return true;
    };

    const int lastColumn = std::min(range.lastColumn, page.width - 80);
    const int firstColumn = std::max(range.firstColumn, 0);
    const int firstScanLine = std::max(range.firstScanLine, 0);
    Located result;
    std::array<int, 16> seen;
    const int lastPan = range.everyDot ? kCellDots - 1 : 0;
    for (int scanLine = firstScanLine; scanLine <= range.lastScanLine; ++scanLine) {
        for (int dot = firstColumn * kCellDots; dot <= lastColumn * kCellDots + lastPan; ++dot) {
            if (dot % kCellDots > lastPan || !fits(dot, scanLine, seen)) continue;
            if (result.match) {
                result.unique = false;
                return result;
            }
            ViewMatch m;
            m.column = dot / kCellDots;
            m.panX = dot % kCellDots;
            m.scanLine = scanLine;
            for (int i = 0; i < 16; ++i) {
                m.colours[i] = seen[i] < 0 ? int64_t{-1} : int64_t{rgbOf[seen[i]]};
            }
            result.match = m;
            result.unique = true;
        }
    }
    return result;
}

}  // namespace dosbox
