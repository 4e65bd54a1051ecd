// SPDX-License-Identifier: GPL-2.0-or-later
// field_limits.h -- the range every value of a SettingsBlock field lies in,
// whatever the page: the limits of the image that bind a field alone.
// Errors: checkRange throws BuildError naming the value and the range
// ("fadeCounter 65: must be from 1 to 64").
#pragma once

#include <string>

#include "pageview/builder/build_error.h"
#include "pageview/builder/settings/fields.h"

namespace pv {

struct Range {
    long low, high;
};

// The range every value of `field` lies in whatever the page: its own limit,
// the bits it has, or what its width holds.
Range fixedRange(Field field);
// Whether setSetting refuses a value out of the fixed range as it reads it,
// as well as buildImage.
bool checkedWhenRead(Field field);

// "name value: must be from low to high" unless the value lies in the range.
void checkRange(const std::string& name, long value, long low, long high);
void checkRange(const std::string& name, long value, const Range& range);

}  // namespace pv
