// Services over an in-memory file system that can fail any file operation:
// the seam through which the run is tested and fuzzed. Behaves as POSIX does
// for an unprivileged user (read-only files refuse a read-write open).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services.h"

namespace hdrcut {

enum class Operation {
    Open,
    Create,
    Read,
    Write,
    Position,
    Length,
    AdoptAttributes,
    Flush,
    Close,
    Rename,
    FlushDirectory,
};
const char* operationName(Operation operation);

struct Fault {
    enum class Kind {
        Error,       // the operation fails with `error`
        ShortWrite,  // a write stores half of what it was given, without an error; other
                     // operations are not affected
    };
    Kind kind = Kind::Error;
    int error = 0;
    std::size_t at = 0;       // the 1-based number of the file operation that fails; 0: none
    bool fromThenOn = false;  // every later file operation fails as well
};

using Bytes = std::vector<std::uint8_t>;

class MemoryServices : public Services {
  public:
    // The file system. Paths are plain keys ("DIR/NAME.EXE"); a link's target
    // is another key.
    void addFile(const std::string& path, const Bytes& bytes, unsigned mode = 0644);
    void addDirectory(const std::string& path);
    void addSymlink(const std::string& path, const std::string& target);
    bool exists(const std::string& path) const { return entries_.count(path) != 0; }
    bool isSymlink(const std::string& path) const;
    // The bytes of a regular file (not following links); empty when there is none.
    Bytes fileBytes(const std::string& path) const;
    unsigned modeOf(const std::string& path) const;
    std::vector<std::string> names() const;  // every entry, sorted

    // What the run will meet.
    void setSeed(std::uint32_t seed) { seed_ = seed; }
    void setAnswer(KeyResult answer) { answer_ = answer; }
    void setFault(const Fault& fault) { fault_ = fault; }
    // Total bytes all files may hold; a write beyond it stores what fits.
    void setDiskCapacity(std::size_t bytes) { capacity_ = bytes; }

    // What the run did.
    const std::string& output() const { return output_; }
    const std::vector<std::string>& errorLines() const { return errorLines_; }
    const std::vector<Operation>& operations() const { return log_; }
    std::size_t openHandles() const { return handles_.size(); }
    int keyReads() const { return keyReads_; }
    // Whether every byte written to this file was flushed before its last rename.
    bool flushedBeforeRename(const std::string& path) const;

    std::uint32_t timeOfDay() override { return seed_; }
    int open(const std::string& name, Handle& handle, std::string& replaceTarget) override;
    int createExclusive(const std::string& name, Handle& handle) override;
    int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
    int write(Handle handle, const std::uint8_t* buffer, std::size_t size,
              std::size_t& stored) override;
    int position(Handle handle, std::uint64_t offset) override;
    int length(Handle handle, std::uint64_t& bytes) override;
    int adoptAttributes(Handle copy, Handle original) override;
    int flush(Handle handle) override;
    int close(Handle handle) override;
    int rename(const std::string& from, const std::string& to) override;
    int flushDirectory(const std::string& path) override;
    KeyResult key() override;
    void console(const std::string& text) override { output_ += text; }
    void errorLine(const std::string& line) override { errorLines_.push_back(line); }

  private:
    struct Inode {
        Bytes data;
        unsigned mode = 0644;
        bool dirty = false;  // written since the last flush
        bool renamedDirty = false;
    };
    enum class Type { File, Directory, Symlink };
    struct Entry {
        Type type;
        std::shared_ptr<Inode> inode;
        std::string linkTarget;
    };
    struct OpenFile {
        std::shared_ptr<Inode> inode;
        std::uint64_t position = 0;
    };

    // Counts the operation; returns the error it is to fail with, or 0.
    int injected(Operation operation);
    OpenFile* find(Handle handle);
    std::size_t usedBytes() const;

    std::map<std::string, Entry> entries_;
    std::map<Handle, OpenFile> handles_;
    Handle nextHandle_ = 5;
    std::uint32_t seed_ = 1;
    KeyResult answer_{KeyStatus::EndOfInput, 0};
    Fault fault_;
    bool shortWriteDue_ = false;
    std::size_t capacity_ = SIZE_MAX;
    std::string output_;
    std::vector<std::string> errorLines_;
    std::vector<Operation> log_;
    int keyReads_ = 0;
};

}  // namespace hdrcut
