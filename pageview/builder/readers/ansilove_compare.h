// SPDX-License-Identifier: GPL-2.0-or-later
// ansilove_compare.h -- for tests: has Debian's ansilove draw an art file and
// compares its picture, cell by cell, with the page a reader made of the same
// file: each cell's dots in the page's foreground, the rest in its
// background, in the page's palette and in its font (or the standard one).
#pragma once

#include <string>

#include "pageview/builder/page.h"

namespace pv {

struct AnsiloveComparison {
    int columns = 0, rows = 0;    // of ansilove's picture, in cells of 8 x 16 dots
    long cells = 0;               // compared: those the page and the picture share
    long colourMismatches = 0;    // cells showing a colour that is neither of the cell's
    long shapeMismatches = 0;     // cells whose dots differ from the glyph's
    std::string firstDifference;  // "row 3 column 7: ..." of the first such cell
    bool sameSize(const Page& page) const { return columns == page.width && rows == page.height; }
    bool identical(const Page& page) const {
        return sameSize(page) && colourMismatches == 0 && shapeMismatches == 0;
    }
};

// The 8 x 16 font ansilove draws pages without a font of their own in, as
// read off its picture of the 256 characters.
Font ansiloveFont(const std::string& workDir);

// `tolerance`: the largest 8-bit RGB distance between a dot and the colour
// it is taken for.  `standardFont` draws pages without a font of their own.
AnsiloveComparison compareWithAnsilove(const std::string& file, const Page& page,
                                       const Font& standardFont, const std::string& workDir,
                                       double tolerance = 20);

}  // namespace pv
