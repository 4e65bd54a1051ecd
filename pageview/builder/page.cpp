// SPDX-License-Identifier: GPL-2.0-or-later
// page.cpp -- blank and widened pages.
#include "pageview/builder/page.h"

#include <algorithm>

namespace pv {

Page Page::blank(int width, int height) {
    Page page;
    page.width = width;
    page.height = height;
    page.cells.assign(2 * size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
    return page;
}

Page Page::widened(int newWidth) const {
    if (newWidth <= width) return *this;
    Page wide = *this;
    wide.width = newWidth;
    wide.cells.assign(2 * size_t(newWidth) * size_t(std::max(height, 0)), 0);
    for (int row = 0; row < height; ++row) {
        std::copy(cells.begin() + long(2 * size_t(row) * size_t(width)),
                  cells.begin() + long(2 * size_t(row + 1) * size_t(width)),
                  wide.cells.begin() + long(2 * size_t(row) * size_t(newWidth)));
    }
    return wide;
}

}  // namespace pv
