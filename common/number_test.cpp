// SPDX-License-Identifier: GPL-2.0-or-later
// The number reader: the forms each caller allows, and values that do not fit.
#include "common/number.h"

#include <gtest/gtest.h>

namespace common {
namespace {

struct Case {
    const char* text;
    std::uint64_t max;
    unsigned forms;
    ParsedNumber::Status status;
    std::uint64_t value;
};

class ParseNumberTest : public testing::TestWithParam<Case> {};

TEST_P(ParseNumberTest, ReadsTheWholeTextOrSaysWhy) {
    const Case& c = GetParam();
    const ParsedNumber n = parseNumber(c.text, c.max, c.forms);
    EXPECT_EQ(n.status, c.status) << c.text;
    if (c.status == ParsedNumber::Ok) {
        EXPECT_EQ(n.value, c.value) << c.text;
    }
}

constexpr std::uint64_t U64 = UINT64_MAX;
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseNumberTest,
    testing::Values(
        Case{"0", U64, NUMBER_DECIMAL, ParsedNumber::Ok, 0},
        Case{"65535", 65535, NUMBER_DECIMAL, ParsedNumber::Ok, 65535},
        Case{"65536", 65535, NUMBER_DECIMAL, ParsedNumber::TooLarge, 0},
        Case{"0x1F", U64, NUMBER_ANY, ParsedNumber::Ok, 31},
        Case{"0X1f", U64, NUMBER_ANY, ParsedNumber::Ok, 31},
        Case{"1Fh", U64, NUMBER_ANY, ParsedNumber::Ok, 31},
        Case{"FFH", U64, NUMBER_ANY, ParsedNumber::Ok, 255},
        Case{"1F", U64, NUMBER_ANY, ParsedNumber::NotANumber, 0},
        Case{"1F", U64, NUMBER_HEX_BARE, ParsedNumber::Ok, 31},
        Case{"0x1F", U64, NUMBER_DECIMAL, ParsedNumber::NotANumber, 0},
        Case{"1Fh", U64, NUMBER_DECIMAL, ParsedNumber::NotANumber, 0},
        Case{"", U64, NUMBER_ANY, ParsedNumber::NotANumber, 0},
        Case{"0x", U64, NUMBER_ANY, ParsedNumber::NotANumber, 0},
        Case{"h", U64, NUMBER_ANY, ParsedNumber::NotANumber, 0},
        Case{"-1", U64, NUMBER_ANY, ParsedNumber::NotANumber, 0},
        Case{"+1", U64, NUMBER_ANY, ParsedNumber::NotANumber, 0},
        Case{" 1", U64, NUMBER_ANY, ParsedNumber::NotANumber, 0},
        Case{"1 ", U64, NUMBER_ANY, ParsedNumber::NotANumber, 0},
        Case{"12a", U64, NUMBER_DECIMAL, ParsedNumber::NotANumber, 0}));

INSTANTIATE_TEST_SUITE_P(
    Overflow, ParseNumberTest,
    testing::Values(
        // Nine hex digits once fitted a long and were cut to an int by the caller.
        Case{"0x100000001", 64, NUMBER_ANY, ParsedNumber::TooLarge, 0},
        Case{"0x100000001", U64, NUMBER_ANY, ParsedNumber::Ok, 0x100000001ull},
        Case{"18446744073709551615", U64, NUMBER_DECIMAL, ParsedNumber::Ok, U64},
        Case{"18446744073709551616", U64, NUMBER_DECIMAL, ParsedNumber::TooLarge, 0},
        Case{"0xFFFFFFFFFFFFFFFF", U64, NUMBER_ANY, ParsedNumber::Ok, U64},
        Case{"0x10000000000000000", U64, NUMBER_ANY, ParsedNumber::TooLarge, 0},
        Case{"000000000000000000000000000065", 65, NUMBER_DECIMAL, ParsedNumber::Ok, 65},
        Case{"9", 8, NUMBER_DECIMAL, ParsedNumber::TooLarge, 0},
        Case{"1", 0, NUMBER_DECIMAL, ParsedNumber::TooLarge, 0},
        // A malformed number stays malformed even past the limit.
        Case{"999x", 8, NUMBER_DECIMAL, ParsedNumber::NotANumber, 0}));

}  // namespace
}  // namespace common
