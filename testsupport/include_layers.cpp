// SPDX-License-Identifier: GPL-2.0-or-later
// include_layers.cpp -- reads the include lines of each folder's sources.
#include "testsupport/include_layers.h"

#include <fstream>
#include <regex>

namespace testsupport {

namespace fs = std::filesystem;

// Lists the quoted includes that reach into a folder the table does not grant. For each table
// entry it reads the sources lying directly in that folder, without entering subfolders, and lets
// an include pass if its folder is the same one, is in the entry's set, or is accepted by
// alsoAllowed.
IncludeCheck checkIncludeLayers(
    const fs::path& top, const IncludeLayers& layers,
    const std::function<bool(const fs::path&)>& isTest,
    const std::function<bool(const std::string&, const std::string&)>& alsoAllowed) {
    IncludeCheck check;
    // Matches only at the start of a line, so indented and angle-bracket includes are not looked
    // at.
    const std::regex include(R"re(^#include "([^"]+)")re");
    for (const auto& [folder, below] : layers) {
        for (const auto& entry : fs::directory_iterator(top / folder)) {
            const fs::path file = entry.path();
            if (file.extension() != ".h" && file.extension() != ".cpp") continue;
            if (isTest(file)) continue;
            ++check.filesRead;
            std::ifstream in(file);
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, m, include)) continue;
                const std::string header = m[1].str();
                // Rooted at the top of the tree, so that the folder shows.
                const std::string from = fs::path(header).parent_path().string();
                // For "testsupport/process.h" from is "testsupport"; a bare "process.h" gives an
                // empty from, which fails here unless the table lists it.
                if (from == folder || below.count(from)) continue;
                if (alsoAllowed && alsoAllowed(folder, header)) continue;
                check.wrong.push_back(fs::relative(file, top).string() + " includes " + line);
            }
        }
    }
    return check;
}

}  // namespace testsupport
