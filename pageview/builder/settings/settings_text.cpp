// SPDX-License-Identifier: GPL-2.0-or-later
// settings_text.cpp -- parsing field values by name, driven by the table of
// fields: its names, its counts of entries and its bit names.
#include "pageview/builder/settings/settings_text.h"

#include <cctype>
#include <climits>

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

// A value of a field with bits: a number, or bit names and numbers joined by
// '|' or '+'.
int bitsValue(Field field, const std::string& text) {
    const std::string prefix = bitPrefix(field);
    if (text.find(prefix) == std::string::npos) return number(field, text);
    int value = 0;
    for (const std::string& item : items(text, "|+")) {
        bool known = false;
        for (const BitInfo& bit : layout::kBits) {
            if (bit.field == field && item == bit.name) {
                value |= bit.mask;
                known = true;
            }
        }
        if (!known) value |= number(field, item);
    }
    return value;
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
    if (!found) refuse(name, "no such setting");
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
    std::string lists, withBits;
    for (Field field : allFields()) {
        const FieldInfo& info = fieldInfo(field);
        if (isLaidOut(field)) continue;
        if (info.count > 1) {
            lists += lists.empty()
                         ? " " + std::string(info.name) + " takes " + std::to_string(info.count) +
                               " numbers"
                         : ", " + std::string(info.name) + " " + std::to_string(info.count);
        }
        if (bitsOf(field)) withBits += (withBits.empty() ? "" : ", ") + std::string(info.name);
    }
    const size_t lastComma = withBits.rfind(", ");
    if (lastComma != std::string::npos) withBits.replace(lastComma, 2, " and ");
    text += lists + "; " + withBits + " also take bit names, as in OPT_NO_BLINK|OPT_MANUAL." +
            "  The page's palette, font and iCE flag, when its file has them, are used" +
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
