// SPDX-License-Identifier: GPL-2.0-or-later
// markup_reader.h -- the reader of the attribute-markup pages
// (.page) the default page is written in.
#pragma once

#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makeMarkupReader();

}  // namespace pv
