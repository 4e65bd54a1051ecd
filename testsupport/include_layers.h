// SPDX-License-Identifier: GPL-2.0-or-later
// include_layers.h -- the one-way includes of a tree's folders, checked: each
// folder's sources (tests aside) may include from the folder itself and from
// the folders a table names, every include rooted at the top of the tree.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// Each folder (from the top of the tree) and the folders its sources may
// include from besides its own.
using IncludeLayers = std::map<std::string, std::set<std::string>>;

struct IncludeCheck {
    size_t filesRead = 0;
    std::vector<std::string> wrong;  // "folder/file.cpp includes #include ..."
};

// Reads every .h and .cpp of each folder of `layers` under `top` for which
// `isTest` is false. An include is wrong unless the folder of the file it
// names is the including folder, one the table lets it use, or `alsoAllowed`
// (given the including folder and the header as written) says yes.
IncludeCheck checkIncludeLayers(
    const std::filesystem::path& top, const IncludeLayers& layers,
    const std::function<bool(const std::filesystem::path&)>& isTest,
    const std::function<bool(const std::string& folder, const std::string& header)>&
        alsoAllowed = {});

}  // namespace testsupport
