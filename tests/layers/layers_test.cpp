// SPDX-License-Identifier: GPL-2.0-or-later
// The host code's folders depend on each other one way: every include of a
// source file (tests aside) is named from the top of the tree and lies in its
// own folder or in one the table lets it use. The products use nothing of
// each other: the builder nothing of the simulator, hdrcut neither of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// The builder's two base headers, which every part of it may include: the
// page every reader makes and the error every part throws.
const std::set<std::string> kBuilderBase = {"pageview/builder/page.h",
                                            "pageview/builder/build_error.h"};

// Each folder (from the top of the tree) and the folders its sources may
// include from besides its own.
const std::map<std::string, std::set<std::string>> kBelow = {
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

bool isBuilder(const std::string& folder) { return folder.rfind("pageview/builder", 0) == 0; }

TEST(Layers, NoIncludeRunsBackUp) {
    const fs::path top = SOURCE_DIR;
    const std::regex include(R"re(^#include "([^"]+)")re");
    size_t looked = 0;
    for (const auto& [folder, below] : kBelow) {
        for (const auto& entry : fs::directory_iterator(top / folder)) {
            const fs::path file = entry.path();
            if (file.extension() != ".h" && file.extension() != ".cpp") continue;
            if (isTest(file)) continue;
            ++looked;
            std::ifstream in(file);
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, m, include)) continue;
                const std::string header = m[1].str();
                // Rooted at the top of the tree, so that the folder shows.
                const std::string from = fs::path(header).parent_path().string();
                const bool base = isBuilder(folder) && kBuilderBase.count(header);
                EXPECT_TRUE(from == folder || below.count(from) || base)
                    << fs::relative(file, top).string() << " includes " << line;
            }
        }
    }
    EXPECT_GT(looked, kBelow.size());  // the folders were found where they are
}

}  // namespace
