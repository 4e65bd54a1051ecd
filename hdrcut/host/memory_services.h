// SPDX-License-Identifier: GPL-2.0-or-later
// Services over an in-memory file system that can fail any file operation,
// change files behind the run's back and send it breaks: the seam through
// which the run is tested and fuzzed. Files may have holes, as on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hdrcut/host/services.h"

namespace hdrcut {

enum class Operation {
    Open,
    Create,
    Read,
    Write,
    Position,
    Identify,
    IdentifyPath,
    NextData,
    Copy,
    SetLength,
    AdoptAttributes,
    Flush,
    Close,
    Rename,
    Remove,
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
// [start, end) byte ranges, in order.
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Thrown where a break ends the run, as the process's exit would.
struct Interrupted {};

class MemoryServices : public Services {
  public:
    // The file system. Paths are plain keys ("DIR/NAME.EXE"); a link's target
    // is another key.
    void addFile(const std::string& path, const Bytes& bytes, unsigned mode = 0644);
    void addDirectory(const std::string& path);
    void addSymlink(const std::string& path, const std::string& target);
    // Another name of the file at `existing`.
    void addHardLink(const std::string& path, const std::string& existing);
    // A pipe, socket or device: no regular file.
    void addSpecialFile(const std::string& path);
    // The range of the file reads as zeros and holds no data.
    void punchHole(const std::string& path, std::uint64_t start, std::uint64_t end);
    // What someone else does meanwhile: a write to the file under `path`
    // (its new contents), or the removal of the name.
    void changeFile(const std::string& path, const Bytes& bytes);
    void removeName(const std::string& path);
    bool exists(const std::string& path) const { return entries_.count(path) != 0; }
    bool isSymlink(const std::string& path) const;
    // The bytes of a regular file (not following links); empty when there is none.
    Bytes fileBytes(const std::string& path) const;
    // Where that file holds data, holes left out.
    Ranges dataRanges(const std::string& path) const;
    unsigned modeOf(const std::string& path) const;
    std::vector<std::string> names() const;  // every entry, sorted

    // What the run will meet.
    void setSeed(std::uint32_t seed) { seed_ = seed; }
    void setAnswer(KeyResult answer) { answer_ = answer; }
    void setFault(const Fault& fault) { fault_ = fault; }
    // Total bytes all files may hold, holes not counted; a write beyond it
    // stores what fits.
    void setDiskCapacity(std::size_t bytes) { capacity_ = bytes; }
    // Runs `action` as the file operation of that 1-based number begins.
    void atOperation(std::size_t number, std::function<void()> action) {
        actions_[number] = std::move(action);
    }
    // A break arrives: held, it waits; otherwise it cleans up as prepared,
    // writes its line and throws Interrupted.
    void breakNow();

    // What the run did.
    const std::string& output() const { return output_; }
    const std::vector<std::string>& errorLines() const { return errorLines_; }
    const std::vector<Operation>& operations() const { return log_; }
    std::size_t openHandles() const { return handles_.size(); }
    int keyReads() const { return keyReads_; }
    bool breaksHeld() const { return breaksHeld_; }
    // Whether every byte written to this file was flushed before its last rename.
    bool flushedBeforeRename(const std::string& path) const;

    std::uint32_t timeOfDay() override { return seed_; }
    int open(const std::string& name, Handle& handle, std::string& replaceTarget) override;
    int createExclusive(const std::string& name, Handle& handle) override;
    int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
    int write(Handle handle, const std::uint8_t* buffer, std::size_t size,
              std::size_t& stored) override;
    int position(Handle handle, std::uint64_t offset) override;
    int identify(Handle handle, FileIdentity& identity) override;
    int identifyPath(const std::string& path, FileIdentity& identity) override;
    int nextData(Handle handle, std::uint64_t from, std::uint64_t& start,
                 std::uint64_t& end) override;
    int copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset,
             std::size_t size, std::size_t& copied) override;
    int setLength(Handle handle, std::uint64_t bytes) override;
    int adoptAttributes(Handle copy, Handle original) override;
    int flush(Handle handle) override;
    int close(Handle handle) override;
    int rename(const std::string& from, const std::string& to) override;
    int remove(const std::string& path) override;
    int flushDirectory(const std::string& path) override;
    void holdBreaks() override { breaksHeld_ = true; }
    void releaseBreaks() override;
    void prepareBreak(const BreakCleanup& cleanup) override { cleanup_ = cleanup; }
    KeyResult key() override;
    void console(const std::string& text) override { output_ += text; }
    void errorLine(const std::string& line) override { errorLines_.push_back(line); }

  private:
    struct Inode {
        Bytes data;
        std::map<std::uint64_t, std::uint64_t> holes;  // start -> end, disjoint, within data
        unsigned mode = 0644;
        std::uint64_t number = 0;
        std::int64_t modified = 0;  // counters standing in for the two times
        std::int64_t changed = 0;
        bool dirty = false;  // written since the last flush
        bool renamedDirty = false;
    };
    enum class Type { File, Directory, Symlink, Special };
    struct Entry {
        Type type;
        std::shared_ptr<Inode> inode;
        std::string linkTarget;
    };
    struct OpenFile {
        std::shared_ptr<Inode> inode;
        std::uint64_t position = 0;
    };

    std::shared_ptr<Inode> newInode();
    // Stores `size` bytes at `offset`, as far as the disk has room.
    int store(Inode& inode, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size,
              std::size_t& stored);
    void fire();
    FileIdentity identityOf(const Inode& inode) const;
    // Follows links from `path`; the entry found and its path, or an errno value.
    int resolve(const std::string& path, const Entry*& entry, std::string& resolved) const;
    // Counts the operation; returns the error it is to fail with, or 0.
    int injected(Operation operation);
    OpenFile* find(Handle handle);
    std::size_t usedBytes() const;

    std::map<std::string, Entry> entries_;
    std::map<Handle, OpenFile> handles_;
    Handle nextHandle_ = 5;
    std::uint64_t nextInode_ = 1;
    std::map<std::size_t, std::function<void()>> actions_;
    bool breaksHeld_ = false;
    bool breakWaiting_ = false;
    BreakCleanup cleanup_;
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
