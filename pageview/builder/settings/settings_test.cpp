// SPDX-License-Identifier: GPL-2.0-or-later
// settings_test.cpp -- the settings values and their text form: fields set by
// name from the generated table, the forms of numbers and bit names, numbers
// too large for any field, and the help text against the names accepted.
#include "pageview/builder/settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>

#include "pageview/builder/build_error.h"
#include "pageview/builder/settings/settings_text.h"
#include "pageview/builder/settings/viewer_code.h"

namespace pv {
namespace {

// The tests here hand text to setSetting and read the outcome back through Settings, or compare
// the refusal word for word. This helper turns a BuildError into its message, and its "accepted"
// matches none of the expected messages, so a value wrongly let through shows up as a mismatch.
// setSetting stores only after all its checks, so one Settings can serve many refusals in a row.
// Later tests cover reset and check the help text against the same field table that drives the
// parsing.
std::string refusal(Settings& s, const std::string& name, const std::string& value) {
    try {
        setSetting(s, name, value);
    } catch (const BuildError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(Settings, SetsFieldsByName) {
    Settings s;
    setSetting(s, "fadeCounter", "0x20");
    // Two sixteens make 32; below, 1Fh is 16 + 15 = 31.
    EXPECT_EQ(s.get(Field::fadeCounter), 32);
    setSetting(s, "maxSpeed", "1Fh");
    EXPECT_EQ(s.get(Field::maxSpeed), 31);
    // Commas and white space both separate, and empty items are dropped, so the comma and space
    // after 1 do not count as an extra entry.
    setSetting(s, "speeds", "1, 2 3,4");
    EXPECT_EQ(s.values(Field::speeds), (std::vector<int>{1, 2, 3, 4}));
    setSetting(s, "options", "OPT_NO_BLINK | OPT_MANUAL");
    EXPECT_EQ(s.get(Field::options), OPT_NO_BLINK | OPT_MANUAL);
    // Without the OPT_ prefix or the look of a name, the text is read as one plain number.
    setSetting(s, "options", "5");
    EXPECT_EQ(s.get(Field::options), 5);
    setSetting(s, "maxRow", "7");
    EXPECT_EQ(s.get(Field::maxRow), 7);
    EXPECT_TRUE(s.chosen(Field::maxRow));
    // "auto" goes to reset, which takes back the mark that the 7 left.
    setSetting(s, "maxRow", "auto");
    EXPECT_FALSE(s.chosen(Field::maxRow));
    std::string palette;
    // Gives 0 to 47, so each entry equals its index; the trailing space adds no 49th item.
    for (int i = 0; i < 48; ++i) palette += std::to_string(i) + " ";
    setSetting(s, "palette", palette);
    EXPECT_EQ(s.get(Field::palette, 47), 47);
    setSetting(s, "panY", "300");  // range-checked when the image is built
    EXPECT_EQ(s.get(Field::panY), 300);

    // Suggestions ignore case and allow a third of the candidate's letters to be wrong, at least
    // one. "speed" is one edit from "speeds", which allows two; "pace" is two edits from "panY",
    // which allows one, so nothing is suggested. Among joined bits only the failing item is
    // quoted, but "1 2" has no bit name in it and is refused as a whole.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"speed", "1"}, "speed: no such setting (did you mean speeds?)"},
        {{"fadecounter", "1"}, "fadecounter: no such setting (did you mean fadeCounter?)"},
        {{"pace", "1"}, "pace: no such setting"},
        {{"pageSegment", "1"}, "pageSegment: set by the builder from the page and the layout"},
        {{"fadeCounter", "12x"}, "fadeCounter '12x': not a number"},
        {{"fadeCounter", ""}, "fadeCounter '': not a number"},
        {{"speeds", "1 2 3"}, "speeds '1 2 3': needs 4 numbers, has 3"},
        {{"palette", "1 2"}, "palette '1 2': needs 48 numbers, has 2"},
        {{"options", "OPT_FAST"},
         "options 'OPT_FAST': no such bit; options has OPT_COMPRESSED, OPT_MUSIC, "
         "OPT_NO_BLINK, OPT_MANUAL and OPT_CUSTOM_FONT"},
        {{"options", "NO_BLINK"},
         "options 'NO_BLINK': no such bit; options has OPT_COMPRESSED, OPT_MUSIC, "
         "OPT_NO_BLINK, OPT_MANUAL and OPT_CUSTOM_FONT"},
        {{"options", "OPT_MANUAL|12x"}, "options '12x': not a number"},
        {{"options", "1 2"}, "options '1 2': not a number"},
    };
    for (const auto& [args, message] : refused) {
        EXPECT_EQ(refusal(s, args[0], args[1]), message);
    }
    Settings p;
    std::string high(palette);
    // The leading "0" becomes "64", one above the highest palette value. The count stays 48, so
    // only the range check made while reading can refuse it.
    high.replace(0, 1, "64");
    EXPECT_THROW(setSetting(p, "palette", high), BuildError);
}

// Numbers are read whole, with overflow detected: what no int holds is
// refused with the range the field's values must lie in, never wrapped.
TEST(Settings, RefusesNumbersTooLargeForAnyFieldByTheFieldsRange) {
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    };
    // 0x80000000 is 2147483648, one more than INT_MAX, and 0x100000000 would wrap to 0 in 32 bits.
    // For joined or listed values the message quotes just the oversized item.
    const Case cases[] = {
        {"fadeCounter", "0x100000000", "fadeCounter '0x100000000': must be from 1 to 64"},
        {"fadeCounter", "100000000h", "fadeCounter '100000000h': must be from 1 to 64"},
        {"firstColumn", "99999999999", "firstColumn '99999999999': must be from 0 to 65535"},
        {"panY", "0x80000000", "panY '0x80000000': must be from 0 to 255"},
        {"options", "OPT_MANUAL|0x1000000000", "options '0x1000000000': must be from 0 to 31"},
        {"speeds", "1,2,3,0xFFFFFFFFF", "speeds '0xFFFFFFFFF': must be from 0 to 128"},
    };
    for (const Case& c : cases) {
        Settings s;
        EXPECT_EQ(refusal(s, c.name, c.value), c.message) << c.name << " = " << c.value;
    }
    // The largest number read reaches validation unchanged.
    Settings s;
    // Far outside the field's 1 to 64, yet stored, because for this field that range is applied
    // here only to numbers no int can hold.
    setSetting(s, "fadeCounter", "2147483647");
    EXPECT_EQ(s.get(Field::fadeCounter), INT_MAX);
}

// Every field with bits takes their names, alone or joined with numbers.
TEST(Settings, TakesBitNamesForEveryFieldWithBits) {
    struct Case {
        const char* name;
        const char* value;
        int expected;
    };
    // Items are combined with OR, so their order does not matter, and the spaces around '+' are
    // dropped as separators.
    const Case cases[] = {
        {"keyState", "KEY_UP|KEY_DOWN", KEY_UP | KEY_DOWN},
        {"runState", "RUN_MUSIC", RUN_MUSIC},
        {"options", "OPT_MANUAL + 0x10", OPT_MANUAL | 0x10},
        {"options", "OPT_CUSTOM_FONT|OPT_MUSIC|OPT_COMPRESSED",
         OPT_CUSTOM_FONT | OPT_MUSIC | OPT_COMPRESSED},
    };
    for (const Case& c : cases) {
        Settings s;
        setSetting(s, c.name, c.value);
        // The optional can be dereferenced because setSetting has just accepted the same name; an
        // unknown one would have thrown.
        EXPECT_EQ(s.get(*fieldNamed(c.name)), c.expected) << c.name << " = " << c.value;
    }
    // A bit of another field is no name here; the refusal lists this one's.
    Settings s;
    // KEY_UP is recognised first, but the refusal of the second item comes before anything is
    // stored.
    EXPECT_EQ(refusal(s, "keyState", "KEY_UP|OPT_MANUAL"),
              "keyState 'OPT_MANUAL': no such bit; keyState has KEY_LEFT, KEY_RIGHT, KEY_UP "
              "and KEY_DOWN");
    EXPECT_EQ(refusal(s, "runState", "RUN_FAST"),
              "runState 'RUN_FAST': no such bit; runState has RUN_QUIT and RUN_MUSIC");
    // Numbers in every form stay numbers beside the names.
    setSetting(s, "options", "OPT_MANUAL|1Fh");
    // 0x1F already contains the OPT_MANUAL bit, so OR leaves it at 31, where adding the two would
    // give more.
    EXPECT_EQ(s.get(Field::options), 0x1F);
}

TEST(Settings, ResetReturnsToTheAssembledValue) {
    Settings s;
    // Read from a fresh Settings instead of written as a number, so the test holds when the
    // assembled default changes.
    const int stored = s.get(Field::maxSpeed);
    s.set(Field::maxSpeed, stored + 1);
    EXPECT_TRUE(s.chosen(Field::maxSpeed));
    s.reset(Field::maxSpeed);
    EXPECT_EQ(s.get(Field::maxSpeed), stored);
    EXPECT_FALSE(s.chosen(Field::maxSpeed));
    // speeds has entries 0 to 3, so 4 is the first index past the end. The next two calls break
    // the count rule: one value, then three, for a field of four.
    EXPECT_THROW(s.get(Field::speeds, 4), std::logic_error);
    EXPECT_THROW(s.set(Field::speeds, 1), std::logic_error);
    EXPECT_THROW(s.set(Field::speeds, std::vector<int>{1, 2, 3}), std::logic_error);
}

// The help text names exactly the fields setSetting takes.
TEST(SettingsHelp, NamesEveryFieldThatCanBeSet) {
    const std::string help = settingsHelp();
    const std::string start = "Fields: ";
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // help text begins.
    ASSERT_EQ(help.rfind(start, 0), 0u) << help;
    // The names run up to the first full stop, and the length leaves out the prefix already
    // skipped.
    std::string listed = help.substr(start.size(), help.find('.') - start.size());
    for (char& c : listed) {
        if (c == '\n') c = ' ';
    }
    std::istringstream words(listed);
    std::vector<std::string> names;
    for (std::string word; words >> word;) names.push_back(word);
    // Compares order as well as content, so the help must list the names as settingNames gives
    // them.
    EXPECT_EQ(names, settingNames());
    for (Field field : allFields()) {
        const std::string name(fieldInfo(field).name);
        Settings s;
        // "0" may be refused for other reasons, such as too few numbers for palette. Only the "set
        // by the builder" wording marks a field as not settable, so the rest of the message is
        // ignored.
        const std::string message = refusal(s, name, "0");
        const bool settable = message.find("set by the builder") == std::string::npos;
        EXPECT_EQ(settable, std::find(names.begin(), names.end(), name) != names.end()) << name;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    // Each field's bits, every one of them by name, behind the field.
    std::string flat = help;
    // Wrapping puts a line end where a space was; turning it back lets a field and its bits match
    // even when they straddle two lines.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    for (Field field : allFields()) {
        if (!bitsOf(field)) continue;
        std::string expected(fieldInfo(field).name);
        // Builds the run in table order, for example "runState RUN_QUIT RUN_MUSIC", so a missing
        // or reordered bit name fails the search.
        for (const BitInfo& bit : layout::kBits) {
            if (bit.field == field) expected += " " + std::string(bit.name);
        }
        EXPECT_NE(flat.find(expected), std::string::npos) << expected << "\n" << help;
    }
}

}  // namespace
}  // namespace pv
