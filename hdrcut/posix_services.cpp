// POSIX system services for the hdrcut command. Every call is checked and
// retried on EINTR; short transfers are continued until done or an error.
#include "posix_services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace hdrcut {

namespace {

constexpr int EXIT_ON_BREAK = 255;
constexpr mode_t TEMPORARY_MODE = 0600;  // nobody else sees the copy before its bits are set
constexpr mode_t PERMISSION_BITS = 07777;
constexpr std::size_t WRITEBACK_HINT_BYTES = 256 * 1024;

// Shared with the SIGINT handler, which may run while the terminal is in
// non-canonical mode.
volatile sig_atomic_t terminalChanged = 0;
struct termios savedTerminal;

// What a break leaves behind while a copy exists, ready to be written from
// the handler (which may only make async-signal-safe calls).
char breakNote[PATH_MAX + 128];
volatile sig_atomic_t breakNoteLength = 0;

void onBreak(int) {
    if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    if (breakNoteLength > 0) {
        const ssize_t ignored = ::write(STDERR_FILENO, breakNote, breakNoteLength);
        (void)ignored;
    }
    _exit(EXIT_ON_BREAK);
}

void noteCopyInTheMaking(const std::string& name) {
    const std::string note =
        "hdrcut: interrupted; the input is unchanged, '" + name + "' holds an unfinished copy\n";
    breakNoteLength = 0;
    if (note.size() > sizeof breakNote) return;
    std::memcpy(breakNote, note.data(), note.size());
    breakNoteLength = static_cast<sig_atomic_t>(note.size());
}

void writeAllTo(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed or broken stream: nothing else to tell it
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void PosixServices::installBreakHandler() {
    struct sigaction action = {};
    action.sa_handler = onBreak;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // A reader that went away must not kill the run between two file steps.
    signal(SIGPIPE, SIG_IGN);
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
    int fd;
    do fd = ::open(replaceTarget.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // a device or pipe has no header to cut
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
                    TEMPORARY_MODE);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    handle = fd;
    noteCopyInTheMaking(name);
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
    // Start writing a large block back now, so that the disk works while the
    // copy goes on and the final fsync has little left to wait for. Only a
    // hint: fsync remains what makes the data durable, and reports errors.
    if (size >= WRITEBACK_HINT_BYTES) {
        const off_t end = lseek(handle, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(size))
            sync_file_range(handle, end - static_cast<off_t>(size), static_cast<off_t>(size),
                            SYNC_FILE_RANGE_WRITE);
    }
    return 0;
}

int PosixServices::position(Handle handle, std::uint64_t offset) {
    if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
    return 0;
}

int PosixServices::length(Handle handle, std::uint64_t& bytes) {
    struct stat st;
    if (fstat(handle, &st) != 0) return errno;
    bytes = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int PosixServices::adoptAttributes(Handle copy, Handle original) {
    struct stat st;
    if (fstat(original, &st) != 0) return errno;
    // Only a privileged process may give a file away; others keep their own.
    if (fchown(copy, st.st_uid, st.st_gid) != 0 && errno != EPERM) return errno;
    if (fchmod(copy, st.st_mode & PERMISSION_BITS) != 0) return errno;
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
    breakNoteLength = 0;  // the copy has taken the input's place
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
    writeAllTo(STDOUT_FILENO, text);
}

void PosixServices::errorLine(const std::string& line) {
    writeAllTo(STDERR_FILENO, line);
}

}  // namespace hdrcut
