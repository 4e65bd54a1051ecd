// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's folders depend on each other one way, as the PC is built:
// every include of a source file (tests and the machine's stand-in aside) is
// named from the top of the tree and lies in its own folder or one below it,
// so nothing below the machine includes sim/machine.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each folder (from the top of the tree) and the folders its sources may
// include from besides its own.
const std::map<std::string, std::set<std::string>> BELOW = {
    {"common", {}},
    {"sim/pc", {}},
    {"sim/cpu", {"sim/pc", "common"}},
    {"sim/video", {"sim/pc", "common"}},
    {"sim/devices", {"sim/pc", "sim/video", "common"}},
    {"sim/services", {"sim/pc", "sim/cpu", "sim/video", "sim/devices", "common"}},
    {"sim", {"sim/pc", "sim/cpu", "sim/video", "sim/devices", "sim/services", "common"}},
    {"sim/pcsim",
     {"sim", "sim/pc", "sim/cpu", "sim/video", "sim/devices", "sim/services", "common"}},
};

bool isTestOnly(const fs::path& file) {
    const std::string name = file.filename().string();
    return name.find("_test.cpp") != std::string::npos || name == "fake_machine.h" ||
           name == "animation_decode.h";
}

TEST(SimLayers, NoIncludeRunsBackUp) {
    const fs::path top = SOURCE_DIR;
    const std::regex include(R"re(^#include "([^"]+)")re");
    size_t looked = 0;
    for (const auto& [folder, below] : BELOW) {
        for (const auto& entry : fs::directory_iterator(top / folder)) {
            const fs::path file = entry.path();
            if (file.extension() != ".h" && file.extension() != ".cpp") continue;
            if (isTestOnly(file)) continue;
            ++looked;
            std::ifstream in(file);
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, m, include)) continue;
                // Rooted at the top of the tree, so that the folder shows.
                const std::string from = fs::path(m[1].str()).parent_path().string();
                EXPECT_TRUE(from == folder || below.count(from))
                    << fs::relative(file, top).string() << " includes " << line;
            }
        }
    }
    EXPECT_GT(looked, BELOW.size());  // the folders were found where they are
}

}  // namespace
