// SPDX-License-Identifier: GPL-2.0-or-later
// settings_file_test.cpp -- settings files: comments, the section, values
// continued on indented lines, and the line of an error named.
#include "pageview/builder/settings/settings_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace pv {
namespace {

// Runs settings text held in strings through readSettingsText: one text that must be taken whole,
// then several that must each fail with an exact message naming origin and line.
TEST(SettingsFile, ReadsFieldsAndNamesTheLineOfAnError) {
    Settings s;
    readSettingsText(
        "# comment\n"
        "[settings]\n"
        "fadeCounter = 12   ; why\n"
        "palette = 1 2 3  4 5 6  7 8 9  10 11 12  13 14 15  16 17 18\n"
        "   19 20 21 22 23 24 25 26 27 28 29 30\n"
        "   31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48\n"
        "speeds = 8, 0, 8, 0\n",
        "test.ini", s);
    EXPECT_EQ(s.get(Field::fadeCounter), 12);
    EXPECT_EQ(s.get(Field::palette, 0), 1);
    // The value's three lines carry 18, 12 and 18 numbers, joined into 48, so entry 47 comes from
    // the last continuation line.
    EXPECT_EQ(s.get(Field::palette, 47), 48);
    EXPECT_EQ(s.values(Field::speeds), (std::vector<int>{8, 0, 8, 0}));
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"fadeCounter = 1\nfadeCount = 2\n", "test.ini:2: fadeCount: no such setting (did you mean fadeCounter?)"},
        {"\n\nmaxSpeed = fast\n", "test.ini:3: maxSpeed 'fast': not a number"},
        {"[viewer]\nmaxSpeed = 1\n", "test.ini:2: [viewer]: unknown section"},
        {"maxSpeed\n", "test.ini:1: not a 'name = value' line"},
    };
    for (const Case& c : cases) {
        Settings t;
        try {
            readSettingsText(c.text, "test.ini", t);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const BuildError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace pv
