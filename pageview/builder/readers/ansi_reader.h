// SPDX-License-Identifier: GPL-2.0-or-later
// ansi_reader.h -- the reader of ANSI art (.ans), the byte stream
// an ANSI.SYS console or a terminal draws.
#pragma once

#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makeAnsiReader();

}  // namespace pv
