// SPDX-License-Identifier: GPL-2.0-or-later
// viewer_code.h -- the assembled viewer (code, messages, stored SettingsBlock,
// padded to the paragraph of the page data), embedded at build time so that
// pvbuild needs no file beside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {
extern const uint8_t kViewerCode[];
extern const size_t kViewerCodeSize;
}  // namespace pv
