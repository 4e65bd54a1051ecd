// SPDX-License-Identifier: GPL-2.0-or-later
// The one reader of numbers typed by users (command lines, settings files,
// page markup): whole unsigned numbers in the forms a caller allows, with
// overflow detected digit by digit, so no value wraps or is cut short.
#pragma once

#include <cstdint>
#include <string_view>

namespace common {

// The written forms a number may take; combine with |.
enum NumberForms : unsigned {
    NUMBER_DECIMAL = 1,     // 31
    NUMBER_HEX_PREFIX = 2,  // 0x1F or 0X1F
    NUMBER_HEX_SUFFIX = 4,  // 1Fh or 1FH
    NUMBER_HEX_BARE = 8,    // 1F, for fields that are hex by definition
};
inline constexpr unsigned NUMBER_ANY = NUMBER_DECIMAL | NUMBER_HEX_PREFIX | NUMBER_HEX_SUFFIX;

struct ParsedNumber {
    enum Status { Ok, NotANumber, TooLarge } status;
    std::uint64_t value;  // meaningful when status is Ok
    explicit operator bool() const { return status == Ok; }
};

// Reads all of `text` (no sign, no white space) as one number of the forms
// allowed; TooLarge when it is a well-formed number above `max`.
ParsedNumber parseNumber(std::string_view text, std::uint64_t max = UINT64_MAX,
                         unsigned forms = NUMBER_DECIMAL);

}  // namespace common
