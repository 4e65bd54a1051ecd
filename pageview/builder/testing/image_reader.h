// SPDX-License-Identifier: GPL-2.0-or-later
// image_reader.h -- for tests: reads back the SettingsBlock and the page of a
// built image through the field table and the page decoder's model.  Not part
// of pvbuild.
// Errors: throws BuildError "image: why" for a file that is no viewer image.
#pragma once

#include <cstdint>
#include <vector>

#include "pageview/builder/settings/settings.h"
#include "pageview/builder/testing/page_decoder.h"

namespace pv {

struct ImageView {
    Settings stored;  // every field as stored (segments before relocation)
    uint8_t options = 0;
    uint16_t pageSegment = 0, pageWidth = 0, maxRow = 0;
    uint16_t charStreamLength = 0, attrStreamLength = 0;
    std::vector<uint8_t> destination;  // 65536 bytes, decoded page from 0, zero elsewhere
    DecodeStats stats;
};

ImageView readImage(const std::vector<uint8_t>& exe);

}  // namespace pv
