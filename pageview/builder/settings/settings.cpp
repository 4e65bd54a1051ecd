// SPDX-License-Identifier: GPL-2.0-or-later
// settings.cpp -- the SettingsBlock values of a build, starting from those the
// viewer's assembly stores (read from the embedded viewer code).
#include "pageview/builder/settings/settings.h"

#include <stdexcept>
#include <string>

#include "pageview/builder/settings/viewer_code.h"

namespace pv {

// Keeps the ints of all fields in one flat array and a mark per field telling whether its value
// was chosen. Reads and writes both go through at(), which checks the index and finds the slot.
// The set overloads end in the indexed one, which leaves the mark; reset reloads the assembled
// values and takes the mark away. Construction is a reset of every field, so nothing starts out
// chosen.
Settings::Settings() {
    for (Field field : allFields()) reset(field);
}

int& Settings::at(Field field, size_t index) {
    const FieldInfo& info = fieldInfo(field);
    if (index >= info.count) {
        throw std::logic_error(std::string(info.name) + " has no entry " + std::to_string(index));
    }
    // A field's entries lie side by side: if its first value sits at 10, index 2 is values_[12].
    return values_[firstValueOf(field) + index];
}

int Settings::get(Field field, size_t index) const {
    return const_cast<Settings*>(this)->at(field, index);
}

std::vector<int> Settings::values(Field field) const {
    std::vector<int> out;
    for (size_t i = 0; i < fieldInfo(field).count; ++i) out.push_back(get(field, i));
    return out;
}

void Settings::set(Field field, int value) {
    if (fieldInfo(field).count != 1) {
        throw std::logic_error(std::string(fieldInfo(field).name) + " has more than one entry");
    }
    set(field, 0, value);
}

void Settings::set(Field field, size_t index, int value) {
    // A bad index throws here, before the mark is set, so a refused write leaves the field as it
    // was.
    at(field, index) = value;
    chosen_.set(static_cast<size_t>(field));
}

void Settings::set(Field field, const std::vector<int>& values) {
    const FieldInfo& info = fieldInfo(field);
    // Compared before the first write, so a list of the wrong length changes no entry.
    if (values.size() != info.count) {
        throw std::logic_error(std::string(info.name) + " has " + std::to_string(info.count) +
                               " entries, not " + std::to_string(values.size()));
    }
    for (size_t i = 0; i < values.size(); ++i) set(field, i, values[i]);
}

void Settings::setBits(Field field, int mask) {
    set(field, get(field) | mask);
}

void Settings::clearBits(Field field, int mask) {
    set(field, get(field) & ~mask);
}

void Settings::reset(Field field) {
    for (size_t i = 0; i < fieldInfo(field).count; ++i) {
        at(field, i) = storedValue(kViewerCode, field, i);
    }
    chosen_.reset(static_cast<size_t>(field));
}

Palette Settings::palette() const {
    Palette palette{};
    // The cast keeps the low eight bits: 300 would come out as 44.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(get(Field::palette, i));
    return palette;
}

void Settings::setPalette(const Palette& palette) {
    for (size_t i = 0; i < palette.size(); ++i) set(Field::palette, i, palette[i]);
}

const Palette kDefaultPalette = Settings().palette();

}  // namespace pv
