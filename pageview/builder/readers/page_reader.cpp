// SPDX-License-Identifier: GPL-2.0-or-later
// page_reader.cpp -- a page file with its SAUCE record read.
#include "pageview/builder/readers/page_reader.h"

namespace pv {

ArtFile artFile(const std::vector<uint8_t>& bytes) {
    size_t end = bytes.size();
    std::optional<Sauce> sauce = readSauce(bytes, &end);
    return ArtFile{bytes, std::move(sauce), end};
}

}  // namespace pv
