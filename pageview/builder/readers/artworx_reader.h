// SPDX-License-Identifier: GPL-2.0-or-later
// artworx_reader.h -- the reader of ArtWorx pages (.adf): palette and
// font, then BinaryText cells 80 columns wide.
#pragma once

#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makeArtWorxReader();

}  // namespace pv
