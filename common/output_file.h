// SPDX-License-Identifier: GPL-2.0-or-later
// The one way every tool replaces an output file: written under a temporary
// name beside the file it replaces, flushed to disk, renamed over it, and the
// folder flushed, so that the path holds the old file or the whole new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/stops.h"

namespace common {

// The rules:
// - A symbolic link is followed to the file it names, which is replaced; the
//   link stays a link. A link to a missing file is refused.
// - Only a regular file is replaced: a folder, a device, a FIFO or a socket
//   at the path (or where a link leads) is refused before anything is done.
// - The replacement keeps the permission bits of the file it replaces; a new
//   file gets those of any new file (0666 less the umask).
// - The temporary name has a length of its own, so any name the folder takes
//   can be written.
// - A stop (common/stops.h) removes the temporary file and names the path in
//   its line: "'PATH' is unchanged", or "is not written" for a new file.
//
// Errors: every function and method returns false on failure and keeps the
// reason in error() (or *error): a refusal ("a FIFO, not a file", "a link to
// a missing file") or the strerror text of the call that failed. After a
// failure nothing more is written and the temporary file is removed; the
// path is as it was, unless the reason says it was replaced but its folder
// could not be flushed. Nothing throws.

// Checks `path` against the rules without writing anything, so that a tool
// can refuse an output before it starts its work. A path where nothing is yet
// passes (whether its folder takes a new file shows when it is opened).
bool checkReplaceable(const std::string& path, std::string* error);

class OutputFile {
  public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the path, then creates the temporary file beside the file it
    // will replace; false when the rules refuse it or the folder does not
    // take a new file.
    bool open();
    bool write(const void* data, size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    // Moves where the next write lands to `offset` from the start, for the
    // formats that fill in a header once their data is known (a WAV's
    // sizes, an MP4's index); the bytes written stay where they are.
    bool seek(uint64_t offset);
    // Flushes, gives the copy the mode of the file it replaces, renames it
    // over that file and flushes the folder.
    bool commit();

    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

  private:
    bool flush();
    bool writeAll(const char* data, size_t size);
    bool fail(int err);
    bool refuse(const std::string& why);
    void discard();

    std::string path_;
    std::string target_;  // the file replaced: path_, or the file a link there names
    std::string tempPath_;
    std::string error_;
    std::vector<char> buffer_;
    StopCleanup cleanup_;  // while the temporary file exists
    int fd_ = -1;
    bool failed_ = false;
};

// The whole file at once: open, write, commit.
bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes,
                        std::string* error);

}  // namespace common
