// SPDX-License-Identifier: GPL-2.0-or-later
// pcboard_reader.h -- the reader of PCBoard BBS screens (.pcb): text
// with @X attribute codes and the board's macros.
#pragma once

#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makePcBoardReader();

}  // namespace pv
