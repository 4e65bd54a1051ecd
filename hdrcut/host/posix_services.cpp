// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX system services for the hdrcut command. Every call is checked and
// retried on EINTR; short transfers are continued until done or an error.
// Breaks (SIGINT, SIGTERM, SIGHUP) remove the unfinished copy and exit 255,
// through common/stops.h as every tool's stops.
#include "hdrcut/host/posix_services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/stops.h"
#include "hdrcut/host/shorten.h"

namespace hdrcut {

namespace {

constexpr mode_t kTemporaryMode = 0600;  // nobody else sees the copy before its bits are set
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kWriteBits = 0222;
constexpr std::size_t kWritebackHintBytes = 256 * 1024;
constexpr std::size_t kFallbackBufferBytes = 1 << 20;

// Shared with the break handler, which may run while the terminal is in
// non-canonical mode.
volatile sig_atomic_t terminalChanged = 0;
struct termios savedTerminal;

// What a break cleans up. Changed only while breaks are held; never
// destroyed, so that a break during the process's exit still finds it.
common::StopCleanup& breakCleanup = *new common::StopCleanup;

void writeAllTo(int fd, const char* text, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed or broken stream: nothing else to tell it
        done += static_cast<std::size_t>(n);
    }
}

void restoreTerminal() {
    if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

// Why a file of this kind and mode is not opened: only a regular file with a
// write permission bit is, whatever the process's privileges.
int refusal(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return kNotARegularFile;
    if ((st.st_mode & kWriteBits) == 0) return kNoWritePermission;
    return 0;
}

FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modifiedSeconds = st.st_mtim.tv_sec;
    id.modifiedNanoseconds = st.st_mtim.tv_nsec;
    id.changedSeconds = st.st_ctim.tv_sec;
    id.changedNanoseconds = st.st_ctim.tv_nsec;
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    return id;
}

// copy_file_range is missing, or refuses this pair of files: read and write.
bool copyRangeUnavailable(int error) {
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

}  // namespace

void PosixServices::installBreakHandler() {
    common::StopRules rules;
    rules.tool = "hdrcut";
    rules.signalExit = kExitBreak;
    rules.outOfMemoryExit = kExitFailed;
    // A reader that went away must not kill the run between two file steps.
    rules.pipeStops = false;
    // The run's own failures keep the copy (the DOS program's rule); a write
    // past the file-size limit, or the CPU time limit, is the system stopping
    // it, and takes the copy with it.
    rules.limitExit = kExitFailed;
    rules.beforeExit = restoreTerminal;
    common::installStopHandlers(rules);
}

std::uint32_t PosixServices::timeOfDay() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint32_t>(now.tv_sec) * 1000003u ^
           static_cast<std::uint32_t>(now.tv_nsec) ^ static_cast<std::uint32_t>(getpid()) << 16;
}

int PosixServices::open(const std::string& name, Handle& handle, std::string& replaceTarget) {
    struct stat link;
    if (lstat(name.c_str(), &link) != 0) return errno;
    replaceTarget = name;
    if (S_ISLNK(link.st_mode)) {
        // Replace the file the link names, not the link.
        char resolved[PATH_MAX];
        if (realpath(name.c_str(), resolved) == nullptr) return errno;
        replaceTarget = resolved;
    }
    // Looked at before it is opened: opening a device or a pipe may have
    // effects of its own, or wait for a writer.
    struct stat st;
    if (stat(replaceTarget.c_str(), &st) != 0) return errno;
    if (int error = refusal(st)) return error;
    int fd;
    do fd = ::open(replaceTarget.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // And again once open, in case another file took the name in between.
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if ((error = refusal(st)) == 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

int PosixServices::createExclusive(const std::string& name, Handle& handle) {
    int fd;
    do
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    kTemporaryMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    handle = fd;
    return 0;
}

int PosixServices::read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(handle, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int PosixServices::write(Handle handle, const std::uint8_t* buffer, std::size_t size,
                         std::size_t& stored) {
    stored = 0;
    while (stored < size) {
        const ssize_t n = ::write(handle, buffer + stored, size - stored);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        stored += static_cast<std::size_t>(n);
    }
    return 0;
}

int PosixServices::position(Handle handle, std::uint64_t offset) {
    if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
    return 0;
}

int PosixServices::identify(Handle handle, FileIdentity& identity) {
    struct stat st;
    if (fstat(handle, &st) != 0) return errno;
    identity = identityOf(st);
    return 0;
}

int PosixServices::identifyPath(const std::string& path, FileIdentity& identity) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    identity = identityOf(st);
    return 0;
}

int PosixServices::nextData(Handle handle, std::uint64_t from, std::uint64_t& start,
                            std::uint64_t& end) {
    // Looking for data moves the file's position; it is put back.
    const off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0) return errno;
    int error = 0;
    const off_t data = lseek(handle, static_cast<off_t>(from), SEEK_DATA);
    if (data >= 0) {
        const off_t hole = lseek(handle, data, SEEK_HOLE);
        if (hole < 0) error = errno;
        start = static_cast<std::uint64_t>(data);
        end = static_cast<std::uint64_t>(hole);
    } else if (errno == ENXIO) {  // only a hole, or nothing, from here to the end
        start = end = from;
    } else if (errno == EINVAL || errno == EOPNOTSUPP) {
        start = from;  // holes unknown to this file system: all of it is data
        end = UINT64_MAX;
    } else {
        error = errno;
    }
    if (lseek(handle, position, SEEK_SET) < 0 && error == 0) error = errno;
    return error;
}

int PosixServices::copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset,
                        std::size_t size, std::size_t& copied) {
    copied = 0;
    while (copied < size) {
        const std::size_t wanted = size - copied;
        if (copyRange_) {
            // In the kernel, without a trip through this process's memory.
            loff_t in = static_cast<loff_t>(fromOffset + copied);
            loff_t out = static_cast<loff_t>(toOffset + copied);
            const ssize_t n = copy_file_range(from, &in, to, &out, wanted, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && copied == 0 && copyRangeUnavailable(errno)) {
                copyRange_ = false;
                continue;
            }
            if (n < 0) return errno;
            if (n == 0) break;  // the source ended
            copied += static_cast<std::size_t>(n);
            continue;
        }
        // No larger than the chunks asked for: a small file needs a small buffer.
        const std::size_t bufferBytes = std::min(wanted, kFallbackBufferBytes);
        if (buffer_.size() < bufferBytes) buffer_.resize(bufferBytes);
        const ssize_t n = pread(from, buffer_.data(), std::min(wanted, buffer_.size()),
                                static_cast<off_t>(fromOffset + copied));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        for (ssize_t stored = 0; stored < n;) {
            const ssize_t m = pwrite(to, buffer_.data() + stored, static_cast<std::size_t>(n - stored),
                                     static_cast<off_t>(toOffset + copied) + stored);
            if (m < 0 && errno == EINTR) continue;
            if (m < 0) return errno;
            if (m == 0) return ENOSPC;
            stored += m;
        }
        copied += static_cast<std::size_t>(n);
    }
    // Start writing a large chunk back now, so that the disk works while the
    // copy goes on and the final fsync has little left to wait for. Only a
    // hint: fsync remains what makes the data durable, and reports errors.
    if (copied >= kWritebackHintBytes)
        sync_file_range(to, static_cast<off_t>(toOffset), static_cast<off_t>(copied),
                        SYNC_FILE_RANGE_WRITE);
    return 0;
}

int PosixServices::setLength(Handle handle, std::uint64_t bytes) {
    if (ftruncate(handle, static_cast<off_t>(bytes)) != 0) return errno;
    return 0;
}

int PosixServices::adoptAttributes(Handle copy, Handle original) {
    struct stat st;
    if (fstat(original, &st) != 0) return errno;
    // Only a privileged process may give a file away; others keep their own.
    if (fchown(copy, st.st_uid, st.st_gid) != 0 && errno != EPERM) return errno;
    if (fchmod(copy, st.st_mode & kPermissionBits) != 0) return errno;
    return 0;
}

int PosixServices::flush(Handle handle) {
    // A failed fsync is final: the kernel may have dropped the data already.
    if (fsync(handle) != 0) return errno;
    return 0;
}

int PosixServices::close(Handle handle) {
    // Never retried: on Linux the descriptor is gone even when close fails.
    if (::close(handle) != 0) return errno;
    return 0;
}

int PosixServices::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    breakCleanup.forget();  // the copy has taken the input's place
    return 0;
}

int PosixServices::remove(const std::string& path) {
    if (unlink(path.c_str()) != 0) return errno;
    return 0;
}

int PosixServices::flushDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return error;
}

void PosixServices::holdBreaks() {
    common::holdStops();
}

void PosixServices::releaseBreaks() {
    common::releaseStops();
}

void PosixServices::prepareBreak(const BreakCleanup& cleanup) {
    common::StopsHeld held;
    breakCleanup = cleanup.copy.empty()
                       ? common::StopCleanup()
                       : common::StopCleanup(cleanup.copy, cleanup.removedNote, cleanup.keptNote);
}

KeyResult PosixServices::key() {
    const bool terminal = isatty(STDIN_FILENO);
    if (terminal && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        struct termios raw = savedTerminal;
        // One key without Enter and without the terminal's own echo; ISIG
        // stays on so Ctrl-C still raises SIGINT.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminalChanged = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::uint8_t byte = 0;
    ssize_t n;
    do n = ::read(STDIN_FILENO, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = 0;
    }
    if (n != 1) return {KeyStatus::EndOfInput, 0};
    console(std::string(1, static_cast<char>(byte)));
    return {KeyStatus::Key, byte};
}

void PosixServices::console(const std::string& text) {
    writeAllTo(STDOUT_FILENO, text.data(), text.size());
}

void PosixServices::errorLine(const std::string& line) {
    writeAllTo(STDERR_FILENO, line.data(), line.size());
}

}  // namespace hdrcut
