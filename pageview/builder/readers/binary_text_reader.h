// SPDX-License-Identifier: GPL-2.0-or-later
// binary_text_reader.h -- the reader of BinaryText pages (.bin), raw
// cells row after row.
#pragma once

#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makeBinaryTextReader();

}  // namespace pv
