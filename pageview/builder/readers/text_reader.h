// SPDX-License-Identifier: GPL-2.0-or-later
// text_reader.h -- the reader of plain text in code page 437 (.txt,
// .asc, .nfo, .diz).
#pragma once

#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makeTextReader();

}  // namespace pv
