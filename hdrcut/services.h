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
// otherwise an errno value naming why it failed.
enum class KeyStatus { Key, EndOfInput, Break };

struct KeyResult {
    KeyStatus status;
    std::uint8_t key;  // valid when status is Key
};

class Services {
  public:
    virtual ~Services() = default;

    // Differs from run to run; seeds the temporary names.
    virtual std::uint32_t timeOfDay() = 0;

    // Opens an existing regular file for reading and writing. `replaceTarget`
    // receives the path a replacement must be renamed onto: `name` itself, or
    // the file a symbolic link points to, so that the link stays a link.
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
    virtual int length(Handle handle, std::uint64_t& bytes) = 0;
    // Gives `copy` the owner (where the process may) and permission bits of `original`.
    virtual int adoptAttributes(Handle copy, Handle original) = 0;
    // The file's data reaches the disk.
    virtual int flush(Handle handle) = 0;
    virtual int close(Handle handle) = 0;
    // Atomically puts `from` in the place of `to`, replacing what `to` named.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // The directory holding `path` reaches the disk, so a rename in it lasts.
    virtual int flushDirectory(const std::string& path) = 0;

    // One key from standard input, echoed to standard output.
    virtual KeyResult key() = 0;
    // Standard output, unbuffered: visible before the next key is read.
    virtual void console(const std::string& text) = 0;
    // Standard error.
    virtual void errorLine(const std::string& line) = 0;
};

}  // namespace hdrcut
