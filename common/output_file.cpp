// SPDX-License-Identifier: GPL-2.0-or-later
// Outputs written beside the file they replace under a temporary name and
// renamed over it once every byte has reached the disk (POSIX).
#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace common {

namespace {

constexpr size_t BUFFER_BYTES = 64 * 1024;
constexpr int TEMP_NAME_TRIES = 100;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask
constexpr mode_t PERMISSION_BITS = 07777;
// ".output-" + 6 digits + ".tmp": far shorter than any folder's name limit.
constexpr unsigned TEMP_NUMBER_FIRST = 100000, TEMP_NUMBERS = 900000;

// The refusal of what `st` describes as an output, or nullptr for a file.
const char* notAFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a file";
    if (S_ISFIFO(st.st_mode)) return "a FIFO, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return nullptr;
}

// The file an output at `path` replaces: path itself, or the file a link
// there names. False, with the reason, when the rules refuse it.
bool resolveTarget(const std::string& path, std::string* target, std::string* error) {
    *target = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return true;  // a new file; its folder answers at open
    if (S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) {
            *error = errno == ENOENT ? "a link to a missing file" : std::strerror(errno);
            return false;
        }
        *target = resolved;
        if (::stat(resolved, &st) != 0) {
            *error = std::strerror(errno);
            return false;
        }
    }
    if (const char* why = notAFile(st)) {
        *error = why;
        return false;
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// fsync that takes "not supported here" (some file systems' folders) as done.
int flushToDisk(int fd) {
    return ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
}

}  // namespace

bool checkReplaceable(const std::string& path, std::string* error) {
    std::string target, why;
    if (resolveTarget(path, &target, &why)) return true;
    if (error) *error = why;
    return false;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::fail(int err) {
    return refuse(std::strerror(err));
}

bool OutputFile::refuse(const std::string& why) {
    if (!failed_) error_ = why;
    failed_ = true;
    discard();
    return false;
}

void OutputFile::discard() {
    StopsHeld held;  // the file and its cleanup go together
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    cleanup_.forget();
}

bool OutputFile::open() {
    if (failed_) return false;
    std::string why;
    if (!resolveTarget(path_, &target_, &why)) return refuse(why);
    // Beside the file replaced, so that the rename cannot cross file systems.
    const std::string folder = folderOf(target_);
    std::random_device seed;
    std::mt19937 random(seed());
    // What a stop leaves at the path: the old file, or nothing yet.
    struct stat st;
    const std::string left =
        "; '" + path_ + (::stat(target_.c_str(), &st) == 0 ? "' is unchanged" : "' is not written");
    // Held from before the file exists until a stop knows to remove it.
    StopsHeld held;
    for (int n = 0; n < TEMP_NAME_TRIES; ++n) {
        const std::string candidate = folder + ".output-" +
                                      std::to_string(TEMP_NUMBER_FIRST + random() % TEMP_NUMBERS) +
                                      ".tmp";
        const int fd = ::open(candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, NEW_FILE_MODE);
        if (fd >= 0) {
            fd_ = fd;
            tempPath_ = candidate;
            cleanup_ = StopCleanup(candidate, left,
                                   left + ", '" + candidate + "' holds an unfinished copy");
            return true;
        }
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

bool OutputFile::write(const void* data, size_t size) {
    if (failed_ || fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    // Large pieces go straight to the file instead of through the buffer.
    if (size >= BUFFER_BYTES) return flush() && writeAll(p, size);
    buffer_.insert(buffer_.end(), p, p + size);
    return buffer_.size() < BUFFER_BYTES || flush();
}

bool OutputFile::seek(uint64_t offset) {
    if (failed_ || fd_ < 0) return false;
    if (offset > uint64_t(std::numeric_limits<off_t>::max())) return fail(EINVAL);
    if (!flush()) return false;
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) return fail(errno);
    return true;
}

bool OutputFile::flush() {
    if (!writeAll(buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
}

bool OutputFile::writeAll(const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(ENOSPC);
        done += size_t(n);
    }
    return true;
}

bool OutputFile::commit() {
    if (failed_ || fd_ < 0) return false;
    if (!flush()) return false;
    // The file replaced as it is now (a long run may have passed since
    // open): it keeps its permission bits, and must still be a file.
    struct stat old;
    if (::stat(target_.c_str(), &old) == 0) {
        if (const char* why = notAFile(old)) return refuse(why);
        if (::fchmod(fd_, old.st_mode & PERMISSION_BITS) != 0) return fail(errno);
    }
    // A full disk may first show at fsync or close.
    if (int err = flushToDisk(fd_)) return fail(err);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    {
        // Renamed and no longer a stop's to remove, in one step.
        StopsHeld held;
        if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return fail(errno);
        tempPath_.clear();
        cleanup_.forget();
    }
    // The rename itself reaches the disk with the folder.
    const std::string folder = folderOf(target_);
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int err = dir < 0 ? errno : flushToDisk(dir);
    if (dir >= 0) ::close(dir);
    if (err)
        return refuse(std::string("replaced, but its folder could not be flushed to disk: ") +
                      std::strerror(err));
    return true;
}

bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes,
                        std::string* error) {
    OutputFile out(path);
    const bool ok = out.open() && out.write(bytes.data(), bytes.size()) && out.commit();
    if (!ok && error) *error = out.error();
    return ok;
}

}  // namespace common
