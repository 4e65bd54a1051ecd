// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-file reads of regular files on POSIX, refusing the rest unopened or
// unread.
#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common {

namespace {

constexpr size_t READ_BYTES = 64 * 1024;

}  // namespace

bool readFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes,
              std::string* error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before
    // fstat could refuse it; on a regular file the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    auto refuse = [&](const std::string& why) {
        ::close(fd);
        *error = why;
        return false;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
    if (uint64_t(st.st_size) > maxBytes) {
        return refuse(std::to_string(st.st_size) + " bytes, more than the " +
                      std::to_string(maxBytes) + " of any input");
    }
    bytes->clear();
    bytes->reserve(size_t(st.st_size));
    uint8_t buffer[READ_BYTES];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(std::strerror(errno));
        if (n == 0) break;
        if (bytes->size() + size_t(n) > maxBytes) {
            return refuse("more than the " + std::to_string(maxBytes) + " bytes of any input");
        }
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace common
