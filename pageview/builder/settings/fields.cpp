// SPDX-License-Identifier: GPL-2.0-or-later
// fields.cpp -- lookups in the generated table of SettingsBlock fields.
#include "pageview/builder/settings/fields.h"

#include "common/byte_order.h"

namespace pv {

// Turns field names into fields and fields into names, bit masks and places in an image, all from
// the generated layout tables. storedValue() and storeValue() work out the same address, so a
// value is read back from where it was written. Lookups by name or entry walk a table from start
// to end.
std::optional<Field> fieldNamed(std::string_view name) {
    for (Field field : allFields()) {
        if (fieldInfo(field).name == name) return field;
    }
    return std::nullopt;
}

std::string valueName(Field field, size_t index) {
    const FieldInfo& info = fieldInfo(field);
    std::string name(info.name);
    if (info.count == 1) return name;
    name += "[" + std::to_string(index) + "]";
    for (const EntryInfo& entry : layout::kEntries) {
        if (entry.field == field && entry.index == index) {
            name += " (" + std::string(entry.name) + ")";
        }
    }
    return name;
}

uint8_t bitsOf(Field field) {
    uint8_t bits = 0;
    for (const BitInfo& bit : layout::kBits) {
        if (bit.field == field) bits |= bit.mask;
    }
    return bits;
}

int storedValue(const uint8_t* image, Field field, size_t index) {
    const FieldInfo& info = fieldInfo(field);
    // Widths are in bits: entry 2 of a 16-bit field lies 2 * (16 / 8) = 4 bytes past its offset.
    // The index isn't checked here.
    const uint8_t* value = image + info.offset + index * (info.width / 8);
    return info.width == 16 ? common::getLe16(value) : *value;
}

void storeValue(uint8_t* image, Field field, size_t index, int value) {
    const FieldInfo& info = fieldInfo(field);
    uint8_t* place = image + info.offset + index * (info.width / 8);
    if (info.width == 16) {
        common::putLe16(place, uint16_t(value));
    } else {
        *place = uint8_t(value);
    }
}

}  // namespace pv
