// SPDX-License-Identifier: GPL-2.0-or-later
// avatar_reader.h -- the reader of Avatar screens (.avt): text with
// ^V command sequences and repeats.
#pragma once

#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makeAvatarReader();

}  // namespace pv
