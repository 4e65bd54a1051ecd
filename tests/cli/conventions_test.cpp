// SPDX-License-Identifier: GPL-2.0-or-later
// One set of command-line conventions for hdrcut, pvbuild and pcsim: help on
// standard output with exit 0, the version, and usage errors that name the
// problem on standard error and exit 2. (hdrcut's dialogue also puts its
// usage text on standard output, as HDRCUT.EXE does.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/version.h"
#include "testsupport/process.h"

namespace {

struct Tool {
    const char* name;
    const char* path;
    bool usageOnStdoutWithErrors;  // the DOS program's dialogue
};

const Tool TOOLS[] = {
    {"hdrcut", HDRCUT_PATH, true},
    {"pvbuild", PVBUILD_PATH, false},
    {"pcsim", PCSIM_PATH, false},
};

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(Conventions, HelpAndVersionGoToStandardOutputWithExitZero) {
    for (const Tool& tool : TOOLS) {
        SCOPED_TRACE(tool.name);
        std::string help;
        for (const char* option : {"-h", "--help"}) {
            const testsupport::ProcessResult r = testsupport::runProcess({tool.path, option});
            EXPECT_EQ(r.exitCode, 0) << option;
            EXPECT_EQ(r.err, "") << option;
            EXPECT_NE(r.out.find("usage"), std::string::npos) << option << ": " << r.out;
            if (help.empty()) help = r.out;
            EXPECT_EQ(r.out, help) << "-h and --help differ";
        }
        const testsupport::ProcessResult v = testsupport::runProcess({tool.path, "--version"});
        EXPECT_EQ(v.exitCode, 0);
        EXPECT_EQ(v.err, "");
        EXPECT_EQ(v.out, std::string(tool.name) + " (" + common::PACKAGE_NAME + ") " +
                             common::PACKAGE_VERSION + "\n");
    }
}

TEST(Conventions, UsageErrorsNameTheProblemOnStandardErrorAndExitTwo) {
    const struct {
        std::vector<std::string> args;
        const char* named;  // what the one line on standard error must name
    } cases[] = {
        {{}, ""},
        {{"--no-such-option"}, "--no-such-option"},
        {{"-Z"}, "-Z"},
    };
    for (const Tool& tool : TOOLS) {
        for (const auto& c : cases) {
            std::vector<std::string> argv = {tool.path};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(std::string(tool.name) + " " + (c.args.empty() ? "(no arguments)" : c.args[0]));
            const testsupport::ProcessResult r = testsupport::runProcess(argv);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(firstLine(r.err).rfind(std::string(tool.name) + ": ", 0), 0u) << r.err;
            EXPECT_NE(firstLine(r.err).find(c.named), std::string::npos) << r.err;
            const std::string hint = std::string(" (try '") + tool.name + " --help')";
            const std::string line = firstLine(r.err);
            EXPECT_TRUE(line.size() > hint.size() &&
                        line.compare(line.size() - hint.size(), hint.size(), hint) == 0)
                << "the line does not end with the pointer to --help: " << r.err;
            if (tool.usageOnStdoutWithErrors) {
                EXPECT_EQ(firstLine(r.out), "header shortener utility for MZ type .EXE files.\r");
            } else {
                EXPECT_EQ(r.out, "");
            }
        }
    }
}

}  // namespace
