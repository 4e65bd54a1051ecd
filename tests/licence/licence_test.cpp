// SPDX-License-Identifier: GPL-2.0-or-later
// Every source file of the tree names its licence in an SPDX line at its
// head: CC0-1.0 for each file the viewer and the music player module are
// assembled from (what pvbuild places in every image it writes), as NASM's
// dependency lists give them, and GPL-2.0-or-later for everything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kProject = "GPL-2.0-or-later";
const std::string kCarried = "CC0-1.0";

// The files NASM read for each program of the list (make's dependency form:
// "target: \" then one file a line).
std::set<fs::path> carriedFiles() {
    std::set<fs::path> files;
    std::stringstream list(CARRIED_DEPFILES);
    std::string depfile;
    while (std::getline(list, depfile, '|')) {
        std::ifstream in(depfile);
        EXPECT_TRUE(in) << depfile;
        std::string word;
        in >> word;  // the program itself
        while (in >> word) {
            if (word != "\\") files.insert(fs::weakly_canonical(word));
        }
    }
    return files;
}

// Whether a file is source the project writes: code, build rules, scripts,
// manual pages.
bool isSource(const fs::path& file, const fs::path& top) {
    static const std::set<std::string> kExtensions = {
        ".cpp", ".h", ".in", ".asm", ".inc", ".cmake", ".js", ".mjs", ".html", ".css",
        ".sh", ".py", ".scd", ".supp"};
    const std::string relative = fs::relative(file, top).string();
    return kExtensions.count(file.extension().string()) ||
           file.filename() == "CMakeLists.txt" || relative.rfind("scripts/", 0) == 0 ||
           relative == ".ci/run";
}

// Folders that hold no source of the project's own: build trees, npm's
// packages, fuzzers' corpora, git's store, the first run's outputs.
bool isForeign(const fs::path& dir, const fs::path& top) {
    const std::string name = dir.filename().string();
    return name == ".git" || name == "node_modules" || fs::exists(dir / "CMakeCache.txt") ||
           dir == top / "fuzz" / "corpus" || dir == top / "out";
}

std::string licenceOf(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    const std::string tag = "SPDX-License-Identifier: ";
    for (int i = 0; i < 3 && std::getline(in, line); ++i) {
        const size_t at = line.find(tag);
        if (at == std::string::npos) continue;
        // The identifier ends where the line or its comment does (" -->").
        const std::string rest = line.substr(at + tag.size());
        return rest.substr(0, rest.find_first_of(" \t"));
    }
    return "";
}

TEST(Licence, EverySourceFileNamesItsLicenceAtItsHead) {
    const fs::path top = fs::weakly_canonical(SOURCE_DIR);
    const std::set<fs::path> carried = carriedFiles();
    ASSERT_FALSE(carried.empty());
    size_t looked = 0, carriedSeen = 0;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_directory() && isForeign(it->path(), top)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !isSource(it->path(), top)) continue;
        ++looked;
        const bool isCarried = carried.count(fs::weakly_canonical(it->path())) > 0;
        carriedSeen += isCarried;
        EXPECT_EQ(licenceOf(it->path()), isCarried ? kCarried : kProject)
            << fs::relative(it->path(), top).string();
    }
    EXPECT_EQ(carriedSeen, carried.size());  // every carried file lies in the tree
    EXPECT_GT(looked, carried.size());
}

}  // namespace
