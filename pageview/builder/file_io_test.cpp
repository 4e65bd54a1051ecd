// SPDX-License-Identifier: GPL-2.0-or-later
// file_io_test.cpp -- the builder's output written whole or not at all: the
// mode of a replaced file kept, and no temporary file left by a failure.
#include "pageview/builder/file_io.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pageview/builder/build_error.h"
#include "testsupport/temp_dir.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(FileIo, ReplacesWholeOrNotAtAll) {
    const testsupport::TempDir temp("pvbuilder_test");
    const std::string path = temp / "OUT.EXE";
    writeFileReplacing(path, {1, 2, 3});
    EXPECT_EQ(readFile(path), (Bytes{1, 2, 3}));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    writeFileReplacing(path, {4, 5});
    EXPECT_EQ(readFile(path), (Bytes{4, 5}));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A target that cannot be replaced (a directory) leaves no temporary file.
    const std::string sub = temp / "sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::string inner = sub + "/x";
    testsupport::writeText(inner, "x");
    EXPECT_THROW(writeFileReplacing(sub, {9}), BuildError);
    EXPECT_THROW(writeFileReplacing(temp / "missing/OUT.EXE", {9}), BuildError);
    std::vector<std::string> names;
    DIR* d = opendir(temp.path().c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OUT.EXE", "sub"}));
    EXPECT_EQ(readFile(path), (Bytes{4, 5}));
}

}  // namespace
}  // namespace pv
