// SPDX-License-Identifier: GPL-2.0-or-later
// Number reading with overflow detection; see number.h.
#include "common/number.h"

namespace common {

namespace {

int digitValue(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d >= 0 && unsigned(d) < base ? d : -1;
}

}  // namespace

ParsedNumber parseNumber(std::string_view text, std::uint64_t max, unsigned forms) {
    unsigned base = 10;
    std::string_view digits = text;
    if ((forms & NUMBER_HEX_PREFIX) && digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if ((forms & NUMBER_HEX_SUFFIX) && digits.size() > 1 &&
               (digits.back() == 'h' || digits.back() == 'H')) {
        base = 16;
        digits.remove_suffix(1);
    } else if (forms & NUMBER_HEX_BARE) {
        base = 16;
    } else if (!(forms & NUMBER_DECIMAL)) {
        return {ParsedNumber::NotANumber, 0};
    }
    if (digits.empty()) return {ParsedNumber::NotANumber, 0};

    std::uint64_t value = 0;
    bool tooLarge = false;
    for (char c : digits) {
        const int d = digitValue(c, base);
        if (d < 0) return {ParsedNumber::NotANumber, 0};
        // Once past max, keep checking the digits: "99x" is no number at all.
        if (!tooLarge && (unsigned(d) > max || value > (max - unsigned(d)) / base)) tooLarge = true;
        if (!tooLarge) value = value * base + unsigned(d);
    }
    if (tooLarge) return {ParsedNumber::TooLarge, 0};
    return {ParsedNumber::Ok, value};
}

}  // namespace common
