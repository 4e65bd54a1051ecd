// SPDX-License-Identifier: GPL-2.0-or-later
// fields.h -- the SettingsBlock's fields, bits and named entries as settings.inc
// declares them (the table generated into viewer_layout.h from the assembler's
// map), and the lookups the builder makes in that table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pageview/builder/settings/viewer_layout.h"

namespace pv {

using layout::BitInfo;
using layout::EntryInfo;
using layout::Field;
using layout::FieldInfo;

inline constexpr size_t kFieldCount = layout::kFields.size();

constexpr const FieldInfo& fieldInfo(Field field) {
    return layout::kFields[static_cast<size_t>(field)];
}

// Every field, in block order.
constexpr std::array<Field, kFieldCount> allFields() {
    std::array<Field, kFieldCount> fields{};
    for (size_t i = 0; i < kFieldCount; ++i) fields[i] = static_cast<Field>(i);
    return fields;
}

// Where a field's values begin among all values of the block, counted in
// values (not bytes); kValueCount values in all.
constexpr size_t firstValueOf(Field field) {
    size_t first = 0;
    for (size_t i = 0; i < static_cast<size_t>(field); ++i) first += layout::kFields[i].count;
    return first;
}
inline constexpr size_t kValueCount =
    firstValueOf(Field(kFieldCount - 1)) + layout::kFields[kFieldCount - 1].count;

// Red, green and blue of the 16 colours, 6-bit DAC values: the palette field.
using Palette = std::array<uint8_t, fieldInfo(Field::palette).count>;

// Whether buildImage fills the field from the page and the layout, whatever
// the settings say (the paragraphs, pageWidth and the stream lengths).
constexpr bool isLaidOut(Field field) {
    return fieldInfo(field).laidOut;
}

// The field of that name, if there is one.
std::optional<Field> fieldNamed(std::string_view name);
// A value as messages name it: "fadeCounter", "palette[47]", "speeds[1] (right)".
std::string valueName(Field field, size_t index);
// The masks of the field's bits together; 0 for a field without bits.
uint8_t bitsOf(Field field);

// Entry `index` of a field in an image (offset 0 = image offset 0), in the
// field's width, little-endian.
int storedValue(const uint8_t* image, Field field, size_t index);
void storeValue(uint8_t* image, Field field, size_t index, int value);  // cut to the width

}  // namespace pv
