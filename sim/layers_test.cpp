// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's folders depend on each other one way, as the PC is built:
// every include of a source file (tests and the machine's stand-in aside) is
// named from the top of the tree and lies in its own folder or one below it,
// so nothing below the machine includes sim/machine.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/include_layers.h"

namespace {

namespace fs = std::filesystem;

// Each folder (from the top of the tree) and the folders its sources may
// include from besides its own.
const testsupport::IncludeLayers BELOW = {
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
    const testsupport::IncludeCheck check =
        testsupport::checkIncludeLayers(SOURCE_DIR, BELOW, isTestOnly);
    for (const std::string& wrong : check.wrong) ADD_FAILURE() << wrong;
    EXPECT_GT(check.filesRead, BELOW.size());  // the folders were found where they are
}

}  // namespace
