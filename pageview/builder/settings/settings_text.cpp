// SPDX-License-Identifier: GPL-2.0-or-later
// settings_text.cpp -- parsing field values by name, driven by the table of
// fields: its names, its counts of entries and its bit names.
#include "pageview/builder/settings/settings_text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "common/number.h"
#include "pageview/builder/settings/field_limits.h"

namespace pv {

namespace {

// The one field whose stored value may also be left to the page.
constexpr Field kAutoField = Field::maxRow;
constexpr const char* kAuto = "auto";

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Splits at white space and at any of `separators`, dropping empty items.
std::vector<std::string> items(const std::string& text, const std::string& separators) {
    std::vector<std::string> out;
    std::string item;
    for (char c : text) {
        if (separators.find(c) != std::string::npos ||
            std::isspace(static_cast<unsigned char>(c))) {
            if (!item.empty()) out.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) out.push_back(item);
    return out;
}

// A number for `field`; anything larger than an int holds is refused with
// the range the field's values must lie in.
int number(Field field, const std::string& text) {
    const std::string name(fieldInfo(field).name);
    const common::ParsedNumber parsed =
        common::parseNumber(trimmed(text), INT_MAX, common::NUMBER_ANY);
    if (parsed.status == common::ParsedNumber::TooLarge) {
        const Range range = fixedRange(field);
        refuse(name + " '" + text + "'",
               "must be from " + std::to_string(range.low) + " to " + std::to_string(range.high));
    }
    if (!parsed) refuse(name + " '" + text + "'", "not a number");
    return int(parsed.value);
}

// The common prefix of a field's bit names ("OPT_"), or "" when it has none.
std::string bitPrefix(Field field) {
    for (const BitInfo& bit : layout::kBits) {
        if (bit.field == field) return std::string(bit.name.substr(0, bit.name.find('_') + 1));
    }
    return "";
}

// The names of a field's bits, in the table's order: "A, B and C".
std::string bitNames(Field field) {
    std::vector<std::string> names;
    for (const BitInfo& bit : layout::kBits) {
        if (bit.field == field) names.emplace_back(bit.name);
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// What could only be meant as a bit's name: a letter or '_' first, then
// letters, digits and '_' ("1Fh" and "0x10" are numbers).
bool looksLikeName(const std::string& text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) {
        return false;
    }
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// One item of a field with bits: a bit's name or a number.
int bitItem(Field field, const std::string& item) {
    for (const BitInfo& bit : layout::kBits) {
        if (bit.field == field && item == bit.name) return bit.mask;
    }
    if (!common::parseNumber(item, INT_MAX, common::NUMBER_ANY) && looksLikeName(item)) {
        const std::string name(fieldInfo(field).name);
        refuse(name + " '" + item + "'", "no such bit; " + name + " has " + bitNames(field));
    }
    return number(field, item);
}

// A value of a field with bits: a number, or bit names and numbers joined by
// '|' or '+'.
int bitsValue(Field field, const std::string& text) {
    const std::string prefix = bitPrefix(field);
    if (text.find(prefix) == std::string::npos && !looksLikeName(trimmed(text))) {
        return number(field, text);
    }
    int value = 0;
    for (const std::string& item : items(text, "|+")) value |= bitItem(field, item);
    return value;
}

// The edits (insertions, deletions, substitutions) between two names, case
// not counted.
size_t distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            const size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

// "no such setting", with the settable field nearest to `name` when one is
// near enough to be what was meant (a third of its letters wrong at most).
std::string noSuchSetting(const std::string& name) {
    const std::string* nearest = nullptr;
    size_t best = SIZE_MAX;
    for (const std::string& candidate : settingNames()) {
        const size_t d = distance(name, candidate);
        if (d < best) best = d, nearest = &candidate;
    }
    if (!nearest || best > std::max<size_t>(1, nearest->size() / 3)) return "no such setting";
    return "no such setting (did you mean " + *nearest + "?)";
}

}  // namespace

const std::vector<std::string>& settingNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (Field field : allFields()) {
            if (!isLaidOut(field)) out.emplace_back(fieldInfo(field).name);
        }
        return out;
    }();
    return names;
}

void setSetting(Settings& settings, const std::string& name, const std::string& value) {
    const std::optional<Field> found = fieldNamed(name);
    if (!found) refuse(name, noSuchSetting(name));
    const Field field = *found;
    const FieldInfo& info = fieldInfo(field);
    if (isLaidOut(field)) refuse(name, "set by the builder from the page and the layout");
    if (field == kAutoField && value == kAuto) {
        settings.reset(field);
        return;
    }
    std::vector<int> values;
    if (info.count == 1) {
        values.push_back(bitsOf(field) ? bitsValue(field, value) : number(field, value));
    } else {
        for (const std::string& item : items(value, ",")) values.push_back(number(field, item));
        if (values.size() != info.count) {
            refuse(name + " '" + value + "'", "needs " + std::to_string(info.count) +
                                                  " numbers, has " + std::to_string(values.size()));
        }
    }
    if (checkedWhenRead(field)) {
        for (size_t i = 0; i < values.size(); ++i) {
            checkRange(valueName(field, i), values[i], fixedRange(field));
        }
    }
    settings.set(field, values);
}

std::string settingsHelp() {
    std::string text = "Fields:";
    for (const std::string& name : settingNames()) text += " " + name;
    text += ".  Numbers are decimal, 0x1F or 1Fh;";
    std::string lists, bits;
    for (Field field : allFields()) {
        const FieldInfo& info = fieldInfo(field);
        if (isLaidOut(field)) continue;
        if (info.count > 1) {
            lists += lists.empty()
                         ? " " + std::string(info.name) + " takes " + std::to_string(info.count) +
                               " numbers"
                         : ", " + std::string(info.name) + " " + std::to_string(info.count);
        }
        if (!bitsOf(field)) continue;
        bits += (bits.empty() ? " " : "; ") + std::string(info.name);
        for (const BitInfo& bit : layout::kBits) {
            if (bit.field == field) bits += " " + std::string(bit.name);
        }
    }
    text += lists + ".  Bits by name or number, joined by | or + as in OPT_NO_BLINK|OPT_MANUAL:" +
            bits + ".  The page's palette, font and iCE flag, when its file has them, are used" +
            " unless settings or options replace them.";

    // Lines of at most 79 columns, broken at spaces.
    constexpr size_t kColumns = 79;
    std::string wrapped;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.size();
        if (end - start > kColumns) {
            end = text.rfind(' ', start + kColumns);
            while (end > start && text[end - 1] == ' ') --end;
        }
        wrapped += text.substr(start, end - start) + "\n";
        start = end;
        while (start < text.size() && text[start] == ' ') ++start;
    }
    return wrapped;
}

}  // namespace pv
