// file_io.cpp -- whole-file reads and replace-by-rename writes on POSIX.
#include "pageview/builder/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "pageview/builder/build_error.h"

namespace pv {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw BuildError(path + ": " + std::strerror(error));
}

// What path names, when it exists and is not a regular file: the refusal
// of it as an output.
const char* notAFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a file";
    if (S_ISFIFO(st.st_mode)) return "a FIFO, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return nullptr;
}

}  // namespace

std::vector<uint8_t> readFile(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before
    // fstat could refuse it; on a regular file the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) fail(path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        fail(path, e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw BuildError(path + ": not a regular file");
    }
    if (uint64_t(st.st_size) > kMaxInputBytes) {
        ::close(fd);
        throw BuildError(path + ": " + std::to_string(st.st_size) + " bytes, more than the " +
                         std::to_string(kMaxInputBytes) + " of any input");
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(st.st_size));
    uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            fail(path, e);
        }
        if (n == 0) break;
        // A file that grows while it is read stops at the limit too.
        if (bytes.size() + size_t(n) > kMaxInputBytes) {
            ::close(fd);
            throw BuildError(path + ": more than the " + std::to_string(kMaxInputBytes) +
                             " bytes of any input");
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

void writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The file to replace: a link's target, so that the link stays a link.
    std::string target = path;
    struct stat old;
    bool replacing = ::lstat(path.c_str(), &old) == 0;
    if (replacing && S_ISLNK(old.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) {
            if (errno == ENOENT) throw BuildError(path + ": a link to a missing file");
            fail(path, errno);
        }
        target = resolved;
        replacing = ::stat(target.c_str(), &old) == 0;
    }
    if (replacing) {
        if (const char* why = notAFile(old)) throw BuildError(path + ": " + why);
    }
    // The temporary name has a length of its own: any name the file system
    // takes for the target can be written.
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::random_device seed;
    std::mt19937 random(seed());
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + ".pvbuild-" + std::to_string(100000 + random() % 900000) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) fail(path, errno);
    }
    if (fd < 0) fail(path, EEXIST);
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(path, error);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        done += size_t(n);
    }
    // A file being replaced keeps its permission bits.
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) abandon(errno);
    if (::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        fail(path, e);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        fail(path, e);
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace pv
