// SPDX-License-Identifier: GPL-2.0-or-later
// Reading input files: a regular file whole, up to the caller's limit; a
// folder, FIFO or device refused at once; and two names for one file told.
#include "common/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace {

TEST(InputFile, ReadsARegularFileUpToTheLimit) {
    testsupport::TempDir dir{"input_file_test"};
    const std::string file = dir / "page.ans";
    testsupport::writeText(file, "12345");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    const struct {
        std::string path;
        uint64_t limit;
        const char* error;  // "" when it is read
    } cases[] = {
        {file, 5, ""},
        {file, 4, "5 bytes, more than the 4 of any input"},
        {dir / "fifo", 100, "not a regular file"},  // and not waiting for a writer
        {dir / "folder", 100, "not a regular file"},
        {"/dev/zero", 100, "not a regular file"},
        {dir / "missing", 100, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(common::readFile(c.path, c.limit, &bytes, &error), *c.error == '\0') << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        if (*c.error == '\0') EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "12345");
    }
}

TEST(InputFile, SameFileThroughLinksAndOtherNames) {
    testsupport::TempDir dir{"input_file_test"};
    const std::string file = dir / "a.ini", other = dir / "b.ini";
    testsupport::writeText(file, "x");
    testsupport::writeText(other, "x");
    ASSERT_EQ(symlink("a.ini", (dir / "link").c_str()), 0);
    ASSERT_EQ(link(file.c_str(), (dir / "hard").c_str()), 0);
    EXPECT_TRUE(common::sameFile(file, dir / "link"));
    EXPECT_TRUE(common::sameFile(dir / "hard", file));
    EXPECT_FALSE(common::sameFile(file, other));  // the same bytes, another file
    EXPECT_FALSE(common::sameFile(file, dir / "missing"));
}

}  // namespace
