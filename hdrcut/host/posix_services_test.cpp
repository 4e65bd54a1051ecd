// SPDX-License-Identifier: GPL-2.0-or-later
// The POSIX services on their own, where the run's tests cannot see them:
// the exclusive create, what the open refuses, the link it resolves, the
// identity of a file, holes and the copy between two files.
#include "hdrcut/host/posix_services.h"

#include "testsupport/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace hdrcut {
namespace {

namespace fs = std::filesystem;

// Runs a real PosixServices against files in a temporary directory and checks both the returned
// codes and what is then on disk. The helpers turn a short name into a path there and write or
// read whole files without going through the services, so a fault in one service cannot hide
// itself in the check. googletest builds a new fixture for every test, so no test inherits
// another's fallback state in sys_. Handles are plain descriptors that sys_ does not track, so a
// test that opens one closes it itself.
class PosixServicesTest : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_ / name; }
    void make(const std::string& name, const std::string& text) const {
        testsupport::writeText(path(name), text);
    }
    std::string contents(const std::string& name) const { return testsupport::readText(path(name)); }

    testsupport::TempDir dir_{"hdrcut-posix"};
    PosixServices sys_;
};

TEST_F(PosixServicesTest, CreateNeverTouchesWhatExists) {
    make("TAKEN.TMP", "keep me");
    Handle h = -1;
    EXPECT_EQ(sys_.createExclusive(path("TAKEN.TMP"), h), EEXIST);
    EXPECT_EQ(contents("TAKEN.TMP"), "keep me");
    // Not through a link either, even one that points nowhere yet.
    fs::create_symlink("ELSEWHERE", path("LINK.TMP"));
    // O_EXCL makes the link itself count as an existing name, so open fails without following it
    // and ELSEWHERE is not created.
    EXPECT_EQ(sys_.createExclusive(path("LINK.TMP"), h), EEXIST);
    EXPECT_FALSE(fs::exists(path("ELSEWHERE")));

    ASSERT_EQ(sys_.createExclusive(path("NEW.TMP"), h), 0);
    struct stat st;
    ASSERT_EQ(fstat(h, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // private until its bits are set
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(sys_.close(h), 0);
}

TEST_F(PosixServicesTest, OpenTakesRegularFilesWithAWriteBitOnly) {
    fs::create_directory(path("DIR.EXE"));
    // The mode includes write bits so that the refusal comes from the file's kind, not from its
    // permissions.
    ASSERT_EQ(mkfifo(path("FIFO.EXE").c_str(), 0666), 0);
    // open resolves the link first and then looks at the device behind it, so a link is no way
    // round the check for regular files.
    fs::create_symlink("/dev/null", path("NULL.EXE"));
    make("RO.EXE", "MZ");
    ASSERT_EQ(chmod(path("RO.EXE").c_str(), 0444), 0);
    const struct {
        const char* name;
        int error;
    } cases[] = {
        {"DIR.EXE", EISDIR},
        {"FIFO.EXE", kNotARegularFile},  // and no wait for a writer
        {"NULL.EXE", kNotARegularFile},
        {"RO.EXE", kNoWritePermission},   // whoever runs this, root too
        {"NONE.EXE", ENOENT},
    };
    for (const auto& c : cases) {
        Handle h = -1;
        std::string target;
        EXPECT_EQ(sys_.open(path(c.name), h, target), c.error) << c.name;
    }
}

TEST_F(PosixServicesTest, IdentityTellsFilesAndTheirChangesApart) {
    make("PROG.EXE", "MZ0123");
    Handle h = -1;
    std::string target;
    ASSERT_EQ(sys_.open(path("PROG.EXE"), h, target), 0);
    FileIdentity opened, named;
    ASSERT_EQ(sys_.identify(h, opened), 0);
    ASSERT_EQ(sys_.identifyPath(path("PROG.EXE"), named), 0);
    EXPECT_TRUE(sameFileUnchanged(opened, named));
    EXPECT_EQ(opened.size, 6u);
    EXPECT_EQ(opened.links, 1u);

    // The temporary stream is destroyed at the end of this statement, which writes the text out
    // and closes the file before identify looks. The size goes from 6 to 10, so the difference
    // shows even if the timestamps are too coarse to move.
    std::ofstream(path("PROG.EXE"), std::ios::app) << "more";
    FileIdentity now;
    ASSERT_EQ(sys_.identify(h, now), 0);
    EXPECT_FALSE(sameFileUnchanged(opened, now));

    // Same text and length as the appended file, 10 bytes, so size cannot tell the two apart. Both
    // files exist at once before the rename, so their inode numbers must differ.
    make("OTHER.EXE", "MZ0123more");
    fs::rename(path("OTHER.EXE"), path("PROG.EXE"));
    ASSERT_EQ(sys_.identifyPath(path("PROG.EXE"), named), 0);
    EXPECT_NE(named.inode, opened.inode);
    EXPECT_FALSE(sameFileUnchanged(now, named));
    EXPECT_EQ(sys_.close(h), 0);
}

// Writes `bytes` at `offset` of the file.
void writeAt(const std::string& file, std::uint64_t offset, const std::string& bytes) {
    // Without O_TRUNC, a second call on the same file keeps what the first one wrote. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST_F(PosixServicesTest, NextDataSkipsHolesAndCopyLeavesPositionsAlone) {
    constexpr std::uint64_t kMib = 1 << 20;
    const std::string block(4096, 'd');
    writeAt(path("SPARSE.EXE"), 0, block);
    writeAt(path("SPARSE.EXE"), kMib, block);
    // Extends the file to 2 MiB without writing. Data now lies at [0, 4096) and [1 MiB, 1 MiB +
    // 4096), with a hole after each.
    ASSERT_EQ(truncate(path("SPARSE.EXE").c_str(), 2 * kMib), 0);
    Handle h = -1;
    std::string target;
    ASSERT_EQ(sys_.open(path("SPARSE.EXE"), h, target), 0);
    std::uint64_t start = 0, end = 0;
    ASSERT_EQ(sys_.nextData(h, 0, start, end), 0);
    EXPECT_EQ(start, 0u);
    // The exact end needs a file system that reports holes in blocks of 4096 bytes or finer; where
    // SEEK_DATA is refused, nextData gives UINT64_MAX instead.
    EXPECT_EQ(end, 4096u);
    ASSERT_EQ(sys_.nextData(h, 4096, start, end), 0);
    EXPECT_EQ(start, kMib);
    EXPECT_EQ(end, kMib + 4096);
    ASSERT_EQ(sys_.nextData(h, kMib + 4096, start, end), 0);
    EXPECT_EQ(start, end);  // only the hole up to the end is left

    Handle copy = -1;
    ASSERT_EQ(sys_.createExclusive(path("COPY.TMP"), copy), 0);
    std::size_t copied = 0;
    // Takes the last 96 bytes of the second data block, 4000 to 4095, and puts them at 10 to 105
    // of the copy.
    ASSERT_EQ(sys_.copy(h, kMib + 4000, copy, 10, 96, copied), 0);
    EXPECT_EQ(copied, 96u);
    // Starts 50 bytes before the end and asks for 200, so 50 zeros from the hole land at 106 to
    // 155.
    ASSERT_EQ(sys_.copy(h, 2 * kMib - 50, copy, 106, 200, copied), 0);
    EXPECT_EQ(copied, 50u);  // the source ends first
    EXPECT_EQ(lseek(copy, 0, SEEK_CUR), 0);
    std::uint8_t byte = 0;
    std::size_t got = 0;
    ASSERT_EQ(sys_.read(h, &byte, 1, got), 0);  // the input's position: still at 0
    EXPECT_EQ(byte, 'd');
    EXPECT_EQ(sys_.close(copy), 0);
    EXPECT_EQ(sys_.close(h), 0);
    // Bytes 0 to 9 were never written and read as zeros, which gives 10 + 96 + 50 = 156 bytes in
    // all.
    EXPECT_EQ(contents("COPY.TMP"),
              std::string(10, '\0') + std::string(96, 'd') + std::string(50, '\0'));
}

TEST_F(PosixServicesTest, OpenOfALinkNamesTheFileToReplace) {
    fs::create_directory(path("real"));
    make("real/PROG.EXE", "MZ");
    fs::create_symlink("real/PROG.EXE", path("LINK.EXE"));
    Handle h = -1;
    std::string target;
    ASSERT_EQ(sys_.open(path("LINK.EXE"), h, target), 0);
    // Compared as files, not as text: realpath also resolves any link in the temporary directory's
    // own path, so the strings may differ.
    EXPECT_TRUE(fs::equivalent(target, path("real/PROG.EXE")));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(sys_.close(h), 0);

    make("PLAIN.EXE", "MZ");
    ASSERT_EQ(sys_.open(path("PLAIN.EXE"), h, target), 0);
    EXPECT_EQ(target, path("PLAIN.EXE"));
    EXPECT_EQ(sys_.close(h), 0);
}

TEST_F(PosixServicesTest, ReadsWritesAndPositionsAsAsked) {
    make("DATA.EXE", "0123456789");
    Handle h = -1;
    std::string target;
    ASSERT_EQ(sys_.open(path("DATA.EXE"), h, target), 0);
    std::uint8_t buffer[16] = {};
    std::size_t got = 0;
    ASSERT_EQ(sys_.read(h, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(got, 10u);  // all there is, then the end
    ASSERT_EQ(sys_.read(h, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(sys_.position(h, 20), 0);  // beyond the end: reads deliver nothing
    ASSERT_EQ(sys_.read(h, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(sys_.position(h, 2), 0);
    std::size_t stored = 0;
    const std::uint8_t ab[] = {'a', 'b'};
    // Overwrites '2' and '3' in place; the size stays 10 because the write ends before the old
    // end, and the earlier seek to 20 added nothing.
    ASSERT_EQ(sys_.write(h, ab, 2, stored), 0);
    EXPECT_EQ(stored, 2u);
    FileIdentity identity;
    ASSERT_EQ(sys_.identify(h, identity), 0);
    EXPECT_EQ(identity.size, 10u);
    EXPECT_EQ(sys_.close(h), 0);
    EXPECT_EQ(contents("DATA.EXE"), "01ab456789");
}

TEST_F(PosixServicesTest, RenameReplacesAndTheDirectoryFlushes) {
    make("OLD.EXE", "old");
    make("NEW.TMP", "new");
    EXPECT_EQ(sys_.rename(path("NEW.TMP"), path("OLD.EXE")), 0);
    EXPECT_EQ(contents("OLD.EXE"), "new");
    EXPECT_FALSE(fs::exists(path("NEW.TMP")));
    EXPECT_EQ(sys_.flushDirectory(path("OLD.EXE")), 0);
    // flushDirectory opens the part before the last slash, here a directory that does not exist,
    // so the error comes from that open.
    EXPECT_EQ(sys_.flushDirectory(path("missing/OLD.EXE")), ENOENT);
}

}  // namespace
}  // namespace hdrcut
