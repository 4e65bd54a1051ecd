// SPDX-License-Identifier: GPL-2.0-or-later
// The host code's folders depend on each other one way: every include of a
// source file (tests aside) is named from the top of the tree and lies in its
// own folder or in one the table lets it use. The products use nothing of
// each other: the builder nothing of the simulator, hdrcut neither of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "testsupport/include_layers.h"

namespace {

namespace fs = std::filesystem;

// The builder's two base headers, which every part of it may include: the
// page every reader makes and the error every part throws.
const std::set<std::string> kBuilderBase = {"pageview/builder/page.h",
                                            "pageview/builder/build_error.h"};

// Each folder (from the top of the tree) and the folders its sources may
// include from besides its own.
const testsupport::IncludeLayers kBelow = {
    {"common", {}},
    {"testsupport", {}},
    {"hdrcut/cases", {"common"}},
    {"hdrcut/host", {"common"}},
    {"pageview/builder/terminal", {}},
    {"pageview/builder/settings", {"common"}},
    {"pageview/builder/palette", {"pageview/builder/settings"}},
    {"pageview/builder/image", {"common", "pageview/builder/settings"}},
    {"pageview/builder/fonts", {"common", "pageview/builder/image"}},
    {"pageview/builder/music", {}},
    {"pageview/builder/readers",
     {"common", "pageview/builder/settings", "pageview/builder/palette",
      "pageview/builder/image", "pageview/builder/fonts"}},
    {"pageview/builder/testing", {"common", "pageview/builder/settings"}},
    {"pageview/builder",
     {"common", "pageview/builder/terminal", "pageview/builder/settings",
      "pageview/builder/palette", "pageview/builder/image", "pageview/builder/fonts",
      "pageview/builder/music", "pageview/builder/readers"}},
};

bool isTest(const fs::path& file) {
    return file.filename().string().find("_test.cpp") != std::string::npos;
}

TEST(Layers, NoIncludeRunsBackUp) {
    const testsupport::IncludeCheck check = testsupport::checkIncludeLayers(
        SOURCE_DIR, kBelow, isTest, [](const std::string& folder, const std::string& header) {
            return folder.rfind("pageview/builder", 0) == 0 && kBuilderBase.count(header) > 0;
        });
    for (const std::string& wrong : check.wrong) ADD_FAILURE() << wrong;
    EXPECT_GT(check.filesRead, kBelow.size());  // the folders were found where they are
}

}  // namespace
