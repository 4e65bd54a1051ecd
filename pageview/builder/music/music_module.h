// SPDX-License-Identifier: GPL-2.0-or-later
// music_module.h -- the assembled AdLib music player module (pageview/music),
// embedded at build time: what pvbuild --music places behind the viewer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {
extern const uint8_t kMusicModule[];
extern const size_t kMusicModuleSize;
}  // namespace pv
