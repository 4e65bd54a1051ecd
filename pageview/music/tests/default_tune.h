// SPDX-License-Identifier: GPL-2.0-or-later
// default_tune.h -- the tune of the default page's music build
// (pageview/page/default.rad): an A minor round of four chords with bass,
// pads and a lead, written with the test writer; write_default_tune puts it
// in the file.
#pragma once

#include "pageview/music/tests/rad_writer.h"

namespace radtest {

Tune defaultTune();

}  // namespace radtest
