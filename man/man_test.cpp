// SPDX-License-Identifier: GPL-2.0-or-later
// Each tool's manual page and its --help name the same options (pvbuild's
// also its formats and the settings' bits), and every page builds into a
// manual page that man can show, with none of its markup left as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace {

using Options = std::set<std::string>;

// The options of a --help text: the first column of every line that starts,
// after indentation, with a dash ("  -o, --output FILE   what it does").
Options helpOptions(const std::string& help) {
    Options found;
    std::istringstream lines(help);
    std::string line;
    const std::regex option(R"((^|[ ,])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || start == 0 || line[start] != '-') continue;
        const size_t gap = line.find("  ", start);
        const std::string column = line.substr(start, gap == std::string::npos ? gap : gap - start);
        for (std::sregex_iterator m(column.begin(), column.end(), option), end; m != end; ++m) {
            found.insert((*m)[2]);
        }
    }
    return found;
}

// The options of a manual page's source: the bold names in the item lines of
// its OPTIONS section ("*-o*, *--output* _FILE_").
Options manOptions(const std::string& source) {
    Options found;
    std::istringstream lines(source);
    std::string line;
    bool inOptions = false;
    const std::regex option(R"(\*(--?[A-Za-z0-9][A-Za-z0-9-]*)\*)");
    while (std::getline(lines, line)) {
        if (line.rfind("# ", 0) == 0) inOptions = line == "# OPTIONS";
        if (!inOptions || line.empty() || line[0] != '*') continue;
        for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m) {
            found.insert((*m)[1]);
        }
    }
    return found;
}

struct Tool {
    const char* name;
    const char* path;
};

class ManualPage : public testing::TestWithParam<Tool> {};

TEST_P(ManualPage, NamesExactlyTheOptionsOfHelp) {
    const Tool& tool = GetParam();
    const testsupport::ProcessResult help = testsupport::runProcess({tool.path, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::string source =
        testsupport::readText(std::string(MAN_BUILD_DIR) + "/" + tool.name + ".1.scd");
    const Options inHelp = helpOptions(help.out);
    const Options inMan = manOptions(source);
    EXPECT_FALSE(inHelp.empty()) << help.out;
    for (const std::string& o : inHelp) EXPECT_TRUE(inMan.count(o)) << o << " is missing from the page";
    for (const std::string& o : inMan) EXPECT_TRUE(inHelp.count(o)) << o << " is missing from --help";
}

// The exit codes of a manual page's source: the numbers in the item lines of
// its EXIT STATUS section ("*129*, *130*").
Options manExitCodes(const std::string& source) {
    Options found;
    std::istringstream lines(source);
    std::string line;
    bool inStatus = false;
    const std::regex code(R"(\*([0-9]+)\*)");
    while (std::getline(lines, line)) {
        if (line.rfind("# ", 0) == 0) inStatus = line == "# EXIT STATUS";
        if (!inStatus || line.empty() || line[0] != '*') continue;
        for (std::sregex_iterator m(line.begin(), line.end(), code), end; m != end; ++m)
            found.insert((*m)[1]);
    }
    return found;
}

// Every exit code the page names is in the exit-code paragraph of --help.
TEST_P(ManualPage, NamesTheExitCodesOfHelp) {
    const Tool& tool = GetParam();
    const testsupport::ProcessResult help = testsupport::runProcess({tool.path, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const size_t start = help.out.find("xit codes");
    ASSERT_NE(start, std::string::npos) << help.out;
    const std::string paragraph = help.out.substr(start, help.out.find("\n\n", start) - start);
    Options inHelp;
    const std::regex number(R"(\b[0-9]+\b)");
    for (std::sregex_iterator m(paragraph.begin(), paragraph.end(), number), end; m != end; ++m)
        inHelp.insert(m->str());
    const Options inMan = manExitCodes(
        testsupport::readText(std::string(MAN_BUILD_DIR) + "/" + tool.name + ".1.scd"));
    EXPECT_GE(inMan.size(), 3u);
    for (const std::string& code : inMan)
        EXPECT_TRUE(inHelp.count(code)) << code << " is missing from --help: " << paragraph;
}

TEST_P(ManualPage, IsAManualPageOfItsTool) {
    const Tool& tool = GetParam();
    const std::string page = testsupport::readText(std::string(MAN_BUILD_DIR) + "/" + tool.name + ".1");
    const std::string title = std::string(".TH \"") + tool.name + "\" \"1\"";
    EXPECT_NE(page.find(title), std::string::npos) << page.substr(0, 200);
    EXPECT_NE(page.find(".SH NAME"), std::string::npos);
    EXPECT_NE(page.find(".SH SYNOPSIS"), std::string::npos);
    EXPECT_NE(page.find(".SH EXIT STATUS"), std::string::npos);
}

// The formats pvbuild --help lists for --format ("how to read PAGE: ans, bin
// ... or page (default ...") and those the manual page sets in bold in that
// option's paragraph are the same, and pvbuild knows each of them.
TEST(PvbuildManualPage, NamesTheFormatsOfHelp) {
    const testsupport::ProcessResult help = testsupport::runProcess({PVBUILD_PATH, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::string listed = help.out.substr(help.out.find("how to read PAGE:") + 17);
    listed = std::regex_replace(listed.substr(0, listed.find(" (")), std::regex(R"(\s+)"), " ");
    Options inHelp;
    const std::regex name(R"([a-z]+)");
    for (std::sregex_iterator m(listed.begin(), listed.end(), name), end; m != end; ++m) {
        if (m->str() != "or") inHelp.insert(m->str());
    }
    const std::string source =
        testsupport::readText(std::string(MAN_BUILD_DIR) + "/pvbuild.1.scd");
    const size_t item = source.find("*--format* _FORMAT_");
    ASSERT_NE(item, std::string::npos);
    const std::string paragraph = source.substr(item, source.find("\n\n", item) - item);
    Options inMan;
    const std::regex bold(R"(\*([a-z]+)\*)");
    for (std::sregex_iterator m(paragraph.begin(), paragraph.end(), bold), end; m != end; ++m) {
        inMan.insert((*m)[1]);
    }
    EXPECT_GE(inHelp.size(), 2u) << listed;
    EXPECT_EQ(inHelp, inMan);
    for (const std::string& format : inHelp) {
        const testsupport::ProcessResult run = testsupport::runProcess(
            {PVBUILD_PATH, "--format", format, "/nonexistent/page", "-o", "/nonexistent/OUT.EXE"});
        EXPECT_EQ(run.exitCode, 1) << format << ": " << run.err;
    }
}

// The page's DESCRIPTION names the formats its --format item names, each by
// the same description ("*ans* (ANSI)": "ANSI"), from the same one table.
TEST(PvbuildManualPage, DescribesEveryFormatItsOptionsName) {
    const std::string source =
        testsupport::readText(std::string(MAN_BUILD_DIR) + "/pvbuild.1.scd");
    const size_t item = source.find("*--format* _FORMAT_");
    const size_t description = source.find("# DESCRIPTION");
    ASSERT_NE(item, std::string::npos);
    ASSERT_NE(description, std::string::npos);
    const std::string paragraph = source.substr(item, source.find("\n\n", item) - item);
    std::string described = source.substr(description, source.find("\n\n", description + 15) -
                                                           description);
    std::replace(described.begin(), described.end(), '\n', ' ');
    const std::regex format(R"(\*[a-z]+\* \(([^)]*)\))");
    size_t formats = 0;
    for (std::sregex_iterator m(paragraph.begin(), paragraph.end(), format), end; m != end; ++m) {
        ++formats;
        EXPECT_NE(described.find((*m)[1].str()), std::string::npos) << (*m)[1] << "\n" << described;
    }
    EXPECT_GE(formats, 10u) << paragraph;
}

// Every bit name pvbuild --help lists for the settings ("keyState KEY_LEFT
// ...") the manual page's SETTINGS section names too.
TEST(PvbuildManualPage, NamesTheBitsOfHelp) {
    const testsupport::ProcessResult help = testsupport::runProcess({PVBUILD_PATH, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::string text = help.out.substr(help.out.find("Fields:"));
    const std::string source =
        testsupport::readText(std::string(MAN_BUILD_DIR) + "/pvbuild.1.scd");
    const size_t section = source.find("# SETTINGS");
    ASSERT_NE(section, std::string::npos);
    const std::string settings = source.substr(section, source.find("\n# ", section + 1) - section);
    Options inHelp;
    const std::regex bit(R"(\b(KEY|RUN|OPT)_[A-Z_]+\b)");
    for (std::sregex_iterator m(text.begin(), text.end(), bit), end; m != end; ++m) {
        inHelp.insert(m->str());
    }
    EXPECT_GE(inHelp.size(), 11u) << text;
    for (const std::string& name : inHelp) {
        EXPECT_TRUE(std::regex_search(settings, std::regex("\\b" + name + "\\b"))) << name;
    }
}

// What scdoc leaves of its markup when it does not read it as such (an
// underscore or asterisk inside a word): in the text of a built page, a word
// with an underscore is a constant's name (OPT_MANUAL), and no asterisk shows.
TEST_P(ManualPage, ShowsNoMarkupAsText) {
    const Tool& tool = GetParam();
    std::istringstream page(
        testsupport::readText(std::string(MAN_BUILD_DIR) + "/" + tool.name + ".1"));
    const std::regex escapes(R"(\\f[BIRP]|\\&)");  // font changes, zero-width marks
    const std::regex word(R"([^\s]*_[^\s]*)");
    const std::regex constant(R"([(]?[A-Z0-9]+(_[A-Z0-9]+)+([|][A-Z0-9_]+)*[).,;:]*)");
    std::string line;
    while (std::getline(page, line)) {
        if (line.rfind(".", 0) == 0 && line.rfind(".\\&", 0) != 0) continue;  // a request
        const std::string text = std::regex_replace(line, escapes, "");
        for (std::sregex_iterator m(text.begin(), text.end(), word), end; m != end; ++m) {
            EXPECT_TRUE(std::regex_match(m->str(), constant)) << m->str() << " in: " << line;
        }
        EXPECT_EQ(text.find('*'), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ManualPage,
                         testing::Values(Tool{"hdrcut", HDRCUT_PATH}, Tool{"pvbuild", PVBUILD_PATH},
                                         Tool{"pcsim", PCSIM_PATH}),
                         [](const testing::TestParamInfo<Tool>& info) { return std::string(info.param.name); });

}  // namespace
