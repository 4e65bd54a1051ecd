// SPDX-License-Identifier: GPL-2.0-or-later
// The in-memory, fault-injecting Services. Open files hold their inode, so a
// rename over an open file leaves the open handle on the old contents, as on
// POSIX. The read-only rule is the POSIX layer's: no write bit, no open.
#include "hdrcut/host/memory_services.h"

#include <algorithm>
#include <cerrno>

#include "hdrcut/host/messages.h"

namespace hdrcut {

namespace {

constexpr unsigned kWriteBits = 0222;
constexpr std::uint64_t kDevice = 1;
constexpr int kMaxLinkHops = 8;

using HoleMap = std::map<std::uint64_t, std::uint64_t>;

// Takes [start, end) out of the holes: it holds data now.
void fillHoles(HoleMap& holes, std::uint64_t start, std::uint64_t end) {
    auto it = holes.lower_bound(start);
    if (it != holes.begin() && std::prev(it)->second > start) --it;
    while (it != holes.end() && it->first < end) {
        const std::uint64_t holeStart = it->first, holeEnd = it->second;
        it = holes.erase(it);
        if (holeStart < start) holes[holeStart] = start;
        if (holeEnd > end) holes[end] = holeEnd;
    }
}

void addHole(HoleMap& holes, std::uint64_t start, std::uint64_t end) {
    if (start >= end) return;
    fillHoles(holes, start, end);
    auto it = holes.emplace(start, end).first;
    // Merge with the neighbours it touches.
    if (it != holes.begin() && std::prev(it)->second == start) {
        std::prev(it)->second = it->second;
        it = std::prev(holes.erase(it));
    }
    auto next = std::next(it);
    if (next != holes.end() && next->first == it->second) {
        it->second = next->second;
        holes.erase(next);
    }
}

}  // namespace

const char* operationName(Operation operation) {
    switch (operation) {
        case Operation::Open:
            return "open";
        case Operation::Create:
            return "create";
        case Operation::Read:
            return "read";
        case Operation::Write:
            return "write";
        case Operation::Position:
            return "position";
        case Operation::Identify:
            return "identify";
        case Operation::IdentifyPath:
            return "identifyPath";
        case Operation::NextData:
            return "nextData";
        case Operation::Copy:
            return "copy";
        case Operation::SetLength:
            return "setLength";
        case Operation::AdoptAttributes:
            return "adoptAttributes";
        case Operation::Flush:
            return "flush";
        case Operation::Close:
            return "close";
        case Operation::Rename:
            return "rename";
        case Operation::Remove:
            return "remove";
        case Operation::FlushDirectory:
            return "flushDirectory";
    }
    return "?";
}

std::shared_ptr<MemoryServices::Inode> MemoryServices::newInode() {
    auto inode = std::make_shared<Inode>();
    inode->number = nextInode_++;
    return inode;
}

void MemoryServices::addFile(const std::string& path, const Bytes& bytes, unsigned mode) {
    auto inode = newInode();
    inode->data = bytes;
    inode->mode = mode;
    entries_[path] = Entry{Type::File, inode, {}};
}

void MemoryServices::addDirectory(const std::string& path) {
    entries_[path] = Entry{Type::Directory, nullptr, {}};
}

void MemoryServices::addSymlink(const std::string& path, const std::string& target) {
    entries_[path] = Entry{Type::Symlink, nullptr, target};
}

void MemoryServices::addHardLink(const std::string& path, const std::string& existing) {
    entries_[path] = entries_.at(existing);
}

void MemoryServices::addSpecialFile(const std::string& path) {
    entries_[path] = Entry{Type::Special, nullptr, {}};
}

void MemoryServices::punchHole(const std::string& path, std::uint64_t start, std::uint64_t end) {
    Inode& inode = *entries_.at(path).inode;
    end = std::min<std::uint64_t>(end, inode.data.size());
    if (start >= end) return;
    std::fill(inode.data.begin() + static_cast<std::ptrdiff_t>(start),
              inode.data.begin() + static_cast<std::ptrdiff_t>(end), 0);
    addHole(inode.holes, start, end);
}

void MemoryServices::changeFile(const std::string& path, const Bytes& bytes) {
    Inode& inode = *entries_.at(path).inode;
    inode.data = bytes;
    inode.holes.clear();
    ++inode.modified;
    ++inode.changed;
}

void MemoryServices::removeName(const std::string& path) {
    entries_.erase(path);
}

bool MemoryServices::isSymlink(const std::string& path) const {
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.type == Type::Symlink;
}

Bytes MemoryServices::fileBytes(const std::string& path) const {
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.type != Type::File) return {};
    return it->second.inode->data;
}

Ranges MemoryServices::dataRanges(const std::string& path) const {
    Ranges ranges;
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.type != Type::File) return ranges;
    const Inode& inode = *it->second.inode;
    std::uint64_t at = 0;
    for (const auto& [start, end] : inode.holes) {
        if (start > at) ranges.emplace_back(at, start);
        at = end;
    }
    if (at < inode.data.size()) ranges.emplace_back(at, inode.data.size());
    return ranges;
}

unsigned MemoryServices::modeOf(const std::string& path) const {
    auto it = entries_.find(path);
    return it == entries_.end() || !it->second.inode ? 0 : it->second.inode->mode;
}

std::vector<std::string> MemoryServices::names() const {
    std::vector<std::string> all;
    for (const auto& entry : entries_) all.push_back(entry.first);
    return all;
}

bool MemoryServices::flushedBeforeRename(const std::string& path) const {
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.inode && !it->second.inode->renamedDirty;
}

void MemoryServices::fire() {
    std::string line = kInterrupted;
    if (!cleanup_.copy.empty()) {
        entries_.erase(cleanup_.copy);  // a copy already gone counts as removed
        line += cleanup_.removedNote;
    }
    errorLine(line + "\n");
    handles_.clear();  // the process's end closes every file
    throw Interrupted{};
}

void MemoryServices::breakNow() {
    if (breaksHeld_) {
        breakWaiting_ = true;
        return;
    }
    fire();
}

void MemoryServices::releaseBreaks() {
    breaksHeld_ = false;
    if (breakWaiting_) {
        breakWaiting_ = false;
        fire();
    }
}

int MemoryServices::injected(Operation operation) {
    log_.push_back(operation);
    const std::size_t number = log_.size();
    auto action = actions_.find(number);
    if (action != actions_.end()) action->second();
    shortWriteDue_ = false;
    if (fault_.at == 0 || number < fault_.at) return 0;
    if (number > fault_.at && !fault_.fromThenOn) return 0;
    if (fault_.kind == Fault::Kind::ShortWrite) {
        shortWriteDue_ = operation == Operation::Write;
        return 0;
    }
    return fault_.error;
}

MemoryServices::OpenFile* MemoryServices::find(Handle handle) {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
}

std::size_t MemoryServices::usedBytes() const {
    std::size_t used = 0;
    std::vector<const Inode*> seen;
    for (const auto& entry : entries_) {
        const Inode* inode = entry.second.inode.get();
        if (inode && std::find(seen.begin(), seen.end(), inode) == seen.end()) {
            seen.push_back(inode);
            used += inode->data.size();
            for (const auto& [start, end] : inode->holes) used -= end - start;
        }
    }
    return used;
}

FileIdentity MemoryServices::identityOf(const Inode& inode) const {
    FileIdentity id;
    id.device = kDevice;
    id.inode = inode.number;
    id.size = inode.data.size();
    id.modifiedSeconds = inode.modified;
    id.changedSeconds = inode.changed;
    id.links = 0;
    for (const auto& entry : entries_)
        if (entry.second.inode.get() == &inode) ++id.links;
    return id;
}

int MemoryServices::resolve(const std::string& path, const Entry*& entry,
                            std::string& resolved) const {
    resolved = path;
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        auto it = entries_.find(resolved);
        if (it == entries_.end()) return ENOENT;
        if (it->second.type != Type::Symlink) {
            entry = &it->second;
            return 0;
        }
        resolved = it->second.linkTarget;
    }
    return ELOOP;
}

int MemoryServices::open(const std::string& name, Handle& handle, std::string& replaceTarget) {
    if (int error = injected(Operation::Open)) return error;
    const Entry* entry = nullptr;
    std::string path;
    if (int error = resolve(name, entry, path)) return error;
    if (entry->type == Type::Directory) return EISDIR;
    if (entry->type == Type::Special) return kNotARegularFile;
    if ((entry->inode->mode & kWriteBits) == 0) return kNoWritePermission;
    replaceTarget = path;
    handle = nextHandle_++;
    handles_[handle] = OpenFile{entry->inode, 0};
    return 0;
}

int MemoryServices::createExclusive(const std::string& name, Handle& handle) {
    if (int error = injected(Operation::Create)) return error;
    if (entries_.count(name) != 0) return EEXIST;
    auto inode = newInode();
    inode->mode = 0600;
    entries_[name] = Entry{Type::File, inode, {}};
    handle = nextHandle_++;
    handles_[handle] = OpenFile{inode, 0};
    return 0;
}

int MemoryServices::read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (int error = injected(Operation::Read)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    const Bytes& data = file->inode->data;
    if (file->position < data.size()) {
        got = std::min<std::size_t>(size, data.size() - file->position);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(file->position), got, buffer);
        file->position += got;
    }
    return 0;
}

int MemoryServices::store(Inode& inode, std::uint64_t offset, const std::uint8_t* bytes,
                          std::size_t size, std::size_t& stored) {
    Bytes& data = inode.data;
    std::size_t wanted = size;
    int error = 0;
    if (offset + wanted > data.size()) {
        // Bytes over the old end take room; what a write beyond the end skips
        // becomes a hole, which takes none.
        const std::uint64_t room = data.size() - std::min<std::uint64_t>(offset, data.size()) +
                                   (capacity_ - std::min(capacity_, usedBytes()));
        if (wanted > room) {
            wanted = static_cast<std::size_t>(room);
            error = ENOSPC;
        }
        if (offset > data.size()) addHole(inode.holes, data.size(), offset);
        data.resize(std::max<std::uint64_t>(data.size(), offset + wanted));
    }
    std::copy_n(bytes, wanted, data.begin() + static_cast<std::ptrdiff_t>(offset));
    fillHoles(inode.holes, offset, offset + wanted);
    stored = wanted;
    if (wanted > 0) {
        inode.dirty = true;
        ++inode.modified;
        ++inode.changed;
    }
    return error;
}

int MemoryServices::write(Handle handle, const std::uint8_t* buffer, std::size_t size,
                          std::size_t& stored) {
    stored = 0;
    if (int error = injected(Operation::Write)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    const int error =
        store(*file->inode, file->position, buffer, shortWriteDue_ ? size / 2 : size, stored);
    file->position += stored;
    return error;
}

int MemoryServices::position(Handle handle, std::uint64_t offset) {
    if (int error = injected(Operation::Position)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    file->position = offset;
    return 0;
}

int MemoryServices::identify(Handle handle, FileIdentity& identity) {
    if (int error = injected(Operation::Identify)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    identity = identityOf(*file->inode);
    return 0;
}

int MemoryServices::identifyPath(const std::string& path, FileIdentity& identity) {
    if (int error = injected(Operation::IdentifyPath)) return error;
    const Entry* entry = nullptr;
    std::string resolved;
    if (int error = resolve(path, entry, resolved)) return error;
    identity = entry->inode ? identityOf(*entry->inode) : FileIdentity{};
    return 0;
}

int MemoryServices::nextData(Handle handle, std::uint64_t from, std::uint64_t& start,
                             std::uint64_t& end) {
    if (int error = injected(Operation::NextData)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    const Inode& inode = *file->inode;
    start = end = from;
    if (from >= inode.data.size()) return 0;
    auto hole = inode.holes.upper_bound(from);
    if (hole != inode.holes.begin() && std::prev(hole)->second > from) {
        start = std::prev(hole)->second;  // inside a hole: data begins where it ends
        if (start >= inode.data.size()) {
            end = start;
            return 0;
        }
    }
    end = hole == inode.holes.end() ? inode.data.size() : hole->first;
    return 0;
}

int MemoryServices::copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset,
                         std::size_t size, std::size_t& copied) {
    copied = 0;
    if (int error = injected(Operation::Copy)) return error;
    OpenFile* source = find(from);
    OpenFile* target = find(to);
    if (!source || !target) return EBADF;
    const Bytes& data = source->inode->data;
    if (fromOffset >= data.size()) return 0;
    // Through a buffer: source and target may be the same inode.
    const Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(fromOffset),
                      data.begin() + static_cast<std::ptrdiff_t>(
                                         std::min<std::uint64_t>(data.size(), fromOffset + size)));
    return store(*target->inode, toOffset, chunk.data(), chunk.size(), copied);
}

int MemoryServices::setLength(Handle handle, std::uint64_t bytes) {
    if (int error = injected(Operation::SetLength)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    Inode& inode = *file->inode;
    const std::uint64_t old = inode.data.size();
    if (bytes == old) return 0;
    if (bytes > old) {
        addHole(inode.holes, old, bytes);
    } else {
        fillHoles(inode.holes, bytes, old);
    }
    inode.data.resize(bytes);
    ++inode.modified;
    ++inode.changed;
    return 0;
}

int MemoryServices::adoptAttributes(Handle copy, Handle original) {
    if (int error = injected(Operation::AdoptAttributes)) return error;
    OpenFile* to = find(copy);
    OpenFile* from = find(original);
    if (!to || !from) return EBADF;
    to->inode->mode = from->inode->mode;
    ++to->inode->changed;
    return 0;
}

int MemoryServices::flush(Handle handle) {
    if (int error = injected(Operation::Flush)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    file->inode->dirty = false;
    return 0;
}

int MemoryServices::close(Handle handle) {
    const int error = injected(Operation::Close);
    // The descriptor is released even when the close reports an error.
    if (handles_.erase(handle) == 0) return EBADF;
    return error;
}

int MemoryServices::rename(const std::string& from, const std::string& to) {
    if (int error = injected(Operation::Rename)) return error;
    auto it = entries_.find(from);
    if (it == entries_.end()) return ENOENT;
    auto target = entries_.find(to);
    if (target != entries_.end() && target->second.type == Type::Directory) return EISDIR;
    Entry moved = it->second;
    if (moved.inode) moved.inode->renamedDirty = moved.inode->dirty;
    entries_.erase(it);
    entries_[to] = moved;
    return 0;
}

int MemoryServices::remove(const std::string& path) {
    if (int error = injected(Operation::Remove)) return error;
    return entries_.erase(path) == 0 ? ENOENT : 0;
}

int MemoryServices::flushDirectory(const std::string&) {
    return injected(Operation::FlushDirectory);
}

KeyResult MemoryServices::key() {
    ++keyReads_;
    if (answer_.status == KeyStatus::Key) console(std::string(1, static_cast<char>(answer_.key)));
    return answer_;
}

}  // namespace hdrcut
