// SPDX-License-Identifier: GPL-2.0-or-later
// The system services the shortening run uses, as one small interface: the
// POSIX layer (posix_services.h) for the command, an in-memory one that can
// fail any call (memory_services.h) for tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hdrcut {

using Handle = int;

// Error convention of this layer: every file operation returns 0 on success,
// otherwise an errno value naming why it failed, or one of these two, which
// no errno value is.
inline constexpr int kNotARegularFile = -1;  // a pipe, socket or device
inline constexpr int kNoWritePermission = -2;  // no write bit at all, whoever asks

enum class KeyStatus { Key, EndOfInput, Break };

struct KeyResult {
    KeyStatus status;
    std::uint8_t key;  // valid when status is Key
};

// What tells one file from another and one state of a file from the next.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint64_t links = 1;  // names the file has; not part of the comparison
};

// The same file, unchanged: a write or a change of status in between shows.
inline bool sameFileUnchanged(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds && a.changedSeconds == b.changedSeconds &&
           a.changedNanoseconds == b.changedNanoseconds;
}

// What a break (Ctrl-C, SIGTERM, SIGHUP) cleans up before it ends the run with
// exit code 255, while a copy exists. Its line on standard error is
// "hdrcut: interrupted" and one of the notes.
struct BreakCleanup {
    std::string copy;         // the file a break removes; empty: none
    std::string removedNote;  // once the copy is removed
    std::string keptNote;     // instead, when it cannot be removed
};

class Services {
  public:
    virtual ~Services() = default;

    // Differs from run to run; seeds the temporary names.
    virtual std::uint32_t timeOfDay() = 0;

    // Opens an existing regular file that has a write permission bit, for
    // reading and writing. `replaceTarget` receives the path a replacement
    // must be renamed onto: `name` itself, or the file a symbolic link points
    // to, so that the link stays a link.
    virtual int open(const std::string& name, Handle& handle, std::string& replaceTarget) = 0;
    // A new, empty file; EEXIST when anything already has that name.
    virtual int createExclusive(const std::string& name, Handle& handle) = 0;
    // `got` is less than `size` only at the end of the file or on an error.
    virtual int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;
    // `stored` is less than `size` only on an error or a full disk.
    virtual int write(Handle handle, const std::uint8_t* buffer, std::size_t size,
                      std::size_t& stored) = 0;
    // The next read or write starts at `offset` from the start of the file.
    virtual int position(Handle handle, std::uint64_t offset) = 0;
    // The open file's identity, size included.
    virtual int identify(Handle handle, FileIdentity& identity) = 0;
    // The identity of the file that `path` names now (following links).
    virtual int identifyPath(const std::string& path, FileIdentity& identity) = 0;
    // The first run of data at or after `from`: [start, end). A hole reads as
    // zeros and need not be copied. `start == end` when no data follows. The
    // file's position stays where it was.
    virtual int nextData(Handle handle, std::uint64_t from, std::uint64_t& start,
                         std::uint64_t& end) = 0;
    // Copies `size` bytes from `from` at `fromOffset` to `to` at `toOffset`,
    // neither file's position changing. `copied` is less than `size` without
    // an error only where the source ends first.
    virtual int copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset,
                     std::size_t size, std::size_t& copied) = 0;
    // The file ends at `bytes`; what it gains reads as zeros (a hole).
    virtual int setLength(Handle handle, std::uint64_t bytes) = 0;
    // Gives `copy` the owner (where the process may) and permission bits of `original`.
    virtual int adoptAttributes(Handle copy, Handle original) = 0;
    // The file's data reaches the disk.
    virtual int flush(Handle handle) = 0;
    virtual int close(Handle handle) = 0;
    // Atomically puts `from` in the place of `to`, replacing what `to` named.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int remove(const std::string& path) = 0;
    // The directory holding `path` reaches the disk, so a rename in it lasts.
    virtual int flushDirectory(const std::string& path) = 0;

    // A break from now on waits until releaseBreaks, or for ever.
    virtual void holdBreaks() = 0;
    // A break that waited takes effect now.
    virtual void releaseBreaks() = 0;
    // What a break cleans up from now on; called while breaks are held.
    virtual void prepareBreak(const BreakCleanup& cleanup) = 0;

    // One key from standard input, echoed to standard output.
    virtual KeyResult key() = 0;
    // Standard output, unbuffered: visible before the next key is read.
    virtual void console(const std::string& text) = 0;
    // Standard error.
    virtual void errorLine(const std::string& line) = 0;
};

}  // namespace hdrcut
