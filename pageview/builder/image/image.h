// SPDX-License-Identifier: GPL-2.0-or-later
// image.h -- builds PAGEVIEW images: a page, its settings, an optional font and
// music module laid out behind the assembled viewer code, with the MZ header
// and its relocation table.
// Errors: buildImage throws BuildError "what: why" (build_error.h) for the
// first limit (image_limits.h) its input breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pageview/builder/build_error.h"
#include "pageview/builder/image/build_input.h"
#include "pageview/builder/settings/settings.h"

namespace pv {

// Where things landed; paragraphs and offsets relative to the image start.
struct ImageInfo {
    size_t headerLength = 0;  // bytes of MZ header in front of the image
    size_t imageLength = 0;
    bool compressed = false;
    int pageRows = 0;   // after padding to the rows the screen shows
    int rowsShown = 0;  // 400 / cell height of the font in use
    int maxRow = 0;
    uint16_t pageSegment = 0, musicSegment = 0, fontSegment = 0, tuneSegment = 0;
    uint16_t moduleSegment = 0;  // the module's entry, where the calls go
    uint16_t charStreamLength = 0, attrStreamLength = 0;
    std::vector<uint16_t> relocations;  // image offsets of the relocated words, ascending
    Settings stored;                    // the SettingsBlock as the image holds it
};

struct Image {
    std::vector<uint8_t> exe;  // the whole file: header then image
    ImageInfo info;
};

// Validates every limit and lays the image out.
Image buildImage(const BuildInput& input);

}  // namespace pv
