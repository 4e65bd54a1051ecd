// SPDX-License-Identifier: GPL-2.0-or-later
// xbin_reader.h -- the reader of XBin pages (.xb): a header with the
// page size, the optional palette and font, then the cells.
#pragma once

#include <cstddef>
#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

// The header the XBIN signature opens: signature, width, height, font height, flags.
constexpr size_t kXBinHeaderBytes = 11;

std::unique_ptr<PageReader> makeXBinReader();

}  // namespace pv
