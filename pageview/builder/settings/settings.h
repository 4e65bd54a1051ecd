// SPDX-License-Identifier: GPL-2.0-or-later
// settings.h -- the values a build stores in the SettingsBlock, field by field
// as the viewer's assembly lays the block out.  A fresh Settings holds the
// values assembled into the viewer, so settings.inc is the one home of the
// stored defaults.  Values are int so that any number a user gives reaches
// validation (image_limits.h) and is refused there by name; nothing here checks a
// range.  Asking for an entry a field does not have is a programming error
// (std::logic_error).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <vector>

#include "pageview/builder/settings/fields.h"

namespace pv {

class Settings {
  public:
    // The values assembled into the viewer; no field chosen yet.
    Settings();

    int get(Field field, size_t index = 0) const;
    std::vector<int> values(Field field) const;

    // Each of these makes the field chosen.
    void set(Field field, int value);  // a field of one value
    void set(Field field, size_t index, int value);
    void set(Field field, const std::vector<int>& values);  // every entry, in order
    void setBits(Field field, int mask);
    void clearBits(Field field, int mask);

    // Whether the field was set since it was last stored or reset: maxRow
    // follows from the page unless it is chosen.
    bool chosen(Field field) const { return chosen_[static_cast<size_t>(field)]; }
    // Back to the assembled value, not chosen.
    void reset(Field field);

    // The palette entries, each cut to a byte (validation refuses any above 63).
    Palette palette() const;
    void setPalette(const Palette& palette);

  private:
    int& at(Field field, size_t index);

    std::array<int, kValueCount> values_{};  // every field's values, in block order
    std::bitset<kFieldCount> chosen_;
};

// The palette assembled into the viewer: the standard VGA text colours.
extern const Palette kDefaultPalette;

}  // namespace pv
