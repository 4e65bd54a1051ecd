// SPDX-License-Identifier: GPL-2.0-or-later
// build_input.h -- what buildImage turns into an image: the page, the settings
// to store, the page data's form, and the font, music module and tune to
// place behind the viewer code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pageview/builder/image/encoder.h"
#include "pageview/builder/page.h"
#include "pageview/builder/settings/settings.h"

namespace pv {

struct BuildInput {
    Page page;
    // What the build stores.  The layout fills the fields isLaidOut (fields.h) names; a
    // font gives cellHeight its glyph height; the chosen encoding gives
    // OPT_COMPRESSED; maxRow follows from the page unless chosen.
    Settings settings;
    Encoding encoding = Encoding::Smaller;
    std::vector<uint8_t> musicModule;  // empty: none; else its entry is at offset 0
    std::vector<uint8_t> tune;         // handed to the module through musicSegment
    std::optional<Font> font;          // placed for OPT_CUSTOM_FONT
};

}  // namespace pv
