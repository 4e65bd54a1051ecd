// SPDX-License-Identifier: GPL-2.0-or-later
// The output file: replaces its path only when complete, through links, with
// the old file's mode, for any name the folder takes; refuses what is no file
// before doing anything; and on any failure leaves the old file and no
// temporary file behind.
#include "common/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

class OutputFileTest : public ::testing::Test {
  protected:
    testsupport::TempDir folder{"output_file_test"};
    const std::string dir = folder.path();
    const std::string path = dir + "/out.png";
    void SetUp() override { std::ofstream(path) << "old good file"; }
};

TEST_F(OutputFileTest, CommitReplacesTheFileAndLeavesNothingElse) {
    common::OutputFile out(path);
    ASSERT_TRUE(out.open());
    const std::string big(200000, 'x');  // more than one buffer's worth
    ASSERT_TRUE(out.write(big));
    ASSERT_TRUE(out.write("end"));
    EXPECT_EQ(slurp(path), "old good file");  // nothing shows before the commit
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(slurp(path), big + "end");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.png"});
}

// A header filled in after its data (as a WAV's sizes are): the bytes
// rewritten land where the seek says, whether or not they are still in the
// buffer, and writing on after them overwrites rather than inserts.
TEST_F(OutputFileTest, SeekRewritesBytesAlreadyWritten) {
    common::OutputFile out(path);
    ASSERT_TRUE(out.open());
    const std::string big(200000, 'x');
    ASSERT_TRUE(out.write("HEAD----"));
    ASSERT_TRUE(out.write(big));  // past the buffer: on the disk already
    ASSERT_TRUE(out.write("tail"));  // still in the buffer
    ASSERT_TRUE(out.seek(4));
    ASSERT_TRUE(out.write("SIZE"));
    ASSERT_TRUE(out.seek(8 + big.size() + 2));
    ASSERT_TRUE(out.write("IL!"));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(slurp(path), "HEADSIZE" + big + "taIL!");
}

TEST_F(OutputFileTest, AbandonedFileLeavesTheOldOne) {
    {
        common::OutputFile out(path);
        ASSERT_TRUE(out.open());
        ASSERT_TRUE(out.write("half"));
    }
    EXPECT_EQ(slurp(path), "old good file");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.png"});
}

TEST_F(OutputFileTest, FolderThatDoesNotExistFailsWithItsReason) {
    std::string error;
    EXPECT_FALSE(common::writeFileReplacing(dir + "/none/out.png", {1, 2, 3}, &error));
    EXPECT_EQ(error, "No such file or directory");
}

// A real full disk for an unprivileged process: the file size limit makes
// write fail with EFBIG once the file would grow past it.
TEST_F(OutputFileTest, FullDiskKeepsTheOldFile) {
    for (size_t size : {size_t(5000), size_t(300000)}) {  // fails at commit / in a write
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            bool ok = common::writeFileReplacing(path, std::vector<uint8_t>(size, 7), &error);
            _exit(!ok && error == "File too large" ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << size;
        EXPECT_EQ(slurp(path), "old good file") << size;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"out.png"}) << size;
    }
}

// A link is written through: the file it names is replaced (its temporary
// file beside it, in its own folder), and the link stays a link.
TEST_F(OutputFileTest, ALinkIsWrittenThroughAndStaysALink) {
    ASSERT_EQ(mkdir((dir + "/pictures").c_str(), 0755), 0);
    const std::string target = dir + "/pictures/shot.png";
    std::ofstream(target) << "old picture";
    ASSERT_EQ(symlink("pictures/shot.png", (dir + "/link.png").c_str()), 0);
    std::string error;
    ASSERT_TRUE(common::writeFileReplacing(dir + "/link.png", {'n', 'e', 'w'}, &error)) << error;
    EXPECT_TRUE(S_ISLNK(statOf(dir + "/link.png").st_mode));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(entries(dir + "/pictures"), std::vector<std::string>{"shot.png"});
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"link.png", "out.png", "pictures"}));
}

// The replacement keeps the permission bits of the file it replaces; a new
// file gets those of any new file.
TEST_F(OutputFileTest, AReplacedFileKeepsItsMode) {
    for (mode_t mode : {mode_t(0640), mode_t(0755), mode_t(0600)}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(common::writeFileReplacing(path, {1}, &error)) << error;
        EXPECT_EQ(statOf(path).st_mode & 07777, mode);
    }
    const mode_t old = umask(027);
    std::string error;
    EXPECT_TRUE(common::writeFileReplacing(dir + "/new.png", {1}, &error)) << error;
    umask(old);
    EXPECT_EQ(statOf(dir + "/new.png").st_mode & 07777, 0640u);
}

// The temporary name does not grow with the output's: the longest name the
// folder takes can be written, and one longer fails with its reason.
TEST_F(OutputFileTest, AnyNameTheFolderTakesCanBeWritten) {
    const long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 16);
    for (size_t length : {size_t(nameMax), size_t(nameMax) - 1}) {
        const std::string name = dir + "/" + std::string(length, 'n');
        std::string error;
        EXPECT_TRUE(common::writeFileReplacing(name, {'x'}, &error)) << length << ": " << error;
        EXPECT_EQ(slurp(name), "x") << length;
    }
    std::string error;
    EXPECT_FALSE(common::writeFileReplacing(dir + "/" + std::string(size_t(nameMax) + 1, 'n'),
                                            {'x'}, &error));
    EXPECT_EQ(error, "File name too long");
}

// What is no file is refused, with its reason, before anything is done:
// checkReplaceable says so, open() creates nothing, and the node is as it
// was. A device is a copy of /dev/null where this process may make one.
TEST_F(OutputFileTest, WhatIsNoFileIsRefusedBeforeAnything) {
    const std::string folder = dir + "/folder", fifo = dir + "/fifo", socketPath = dir + "/socket";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string device = dir + "/null";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(symlink("fifo", (dir + "/to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir + "/dangling").c_str()), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder, "a folder, not a file"},         {fifo, "a FIFO, not a file"},
        {device, "a device, not a file"},         {socketPath, "not a regular file"},
        {dir + "/to-fifo", "a FIFO, not a file"}, {dir + "/dangling", "a link to a missing file"},
    };
    const std::vector<std::string> before = entries(dir);
    for (const auto& c : cases) {
        const struct stat old = statOf(c.path);
        std::string error;
        EXPECT_FALSE(common::checkReplaceable(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
        common::OutputFile out(c.path);
        EXPECT_FALSE(out.open()) << c.path;
        EXPECT_EQ(out.error(), c.reason) << c.path;
        EXPECT_FALSE(out.write("x"));
        EXPECT_FALSE(out.commit());
        const struct stat now = statOf(c.path);
        EXPECT_EQ(now.st_ino, old.st_ino) << c.path;
        EXPECT_EQ(now.st_mode, old.st_mode) << c.path;
        EXPECT_EQ(entries(dir), before) << c.path;
    }
    close(sock);
    std::string error;
    EXPECT_TRUE(common::checkReplaceable(path, &error)) << error;
    EXPECT_TRUE(common::checkReplaceable(dir + "/not-yet.png", &error)) << error;
}

}  // namespace
