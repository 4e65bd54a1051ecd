// SPDX-License-Identifier: GPL-2.0-or-later
// tundra_reader.h -- the reader of TundraDraw pages (.tnd): characters
// and 24-bit colour commands on an 80-column page.
#pragma once

#include <cstddef>
#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

// The header: the version byte 24, then "TUNDRA24".
constexpr size_t kTundraHeaderBytes = 9;

std::unique_ptr<PageReader> makeTundraReader();

}  // namespace pv
