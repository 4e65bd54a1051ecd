// SPDX-License-Identifier: GPL-2.0-or-later
// icedraw_reader.h -- the reader of iCE Draw pages (.idf): a header,
// run-length coded cells, then the font and the colours.
#pragma once

#include <cstddef>
#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

// The header the signature opens: signature and version, then the page's corners.
constexpr size_t kIceDrawHeaderBytes = 12;

std::unique_ptr<PageReader> makeIceDrawReader();

}  // namespace pv
