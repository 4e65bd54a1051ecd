// The in-memory, fault-injecting Services. Open files hold their inode, so a
// rename over an open file leaves the open handle on the old contents, as on POSIX.
#include "memory_services.h"

#include <algorithm>
#include <cerrno>

namespace hdrcut {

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
        case Operation::Length:
            return "length";
        case Operation::AdoptAttributes:
            return "adoptAttributes";
        case Operation::Flush:
            return "flush";
        case Operation::Close:
            return "close";
        case Operation::Rename:
            return "rename";
        case Operation::FlushDirectory:
            return "flushDirectory";
    }
    return "?";
}

void MemoryServices::addFile(const std::string& path, const Bytes& bytes, unsigned mode) {
    auto inode = std::make_shared<Inode>();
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

bool MemoryServices::isSymlink(const std::string& path) const {
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.type == Type::Symlink;
}

Bytes MemoryServices::fileBytes(const std::string& path) const {
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.type != Type::File) return {};
    return it->second.inode->data;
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

int MemoryServices::injected(Operation operation) {
    log_.push_back(operation);
    const std::size_t number = log_.size();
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
        }
    }
    return used;
}

int MemoryServices::open(const std::string& name, Handle& handle, std::string& replaceTarget) {
    if (int error = injected(Operation::Open)) return error;
    std::string path = name;
    for (int hops = 0; hops < 8; ++hops) {
        auto it = entries_.find(path);
        if (it == entries_.end()) return ENOENT;
        if (it->second.type == Type::Directory) return EISDIR;
        if (it->second.type == Type::Symlink) {
            path = it->second.linkTarget;
            continue;
        }
        if ((it->second.inode->mode & 0200) == 0) return EACCES;
        replaceTarget = path;
        handle = nextHandle_++;
        handles_[handle] = OpenFile{it->second.inode, 0};
        return 0;
    }
    return ELOOP;
}

int MemoryServices::createExclusive(const std::string& name, Handle& handle) {
    if (int error = injected(Operation::Create)) return error;
    if (entries_.count(name) != 0) return EEXIST;
    auto inode = std::make_shared<Inode>();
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

int MemoryServices::write(Handle handle, const std::uint8_t* buffer, std::size_t size,
                          std::size_t& stored) {
    stored = 0;
    if (int error = injected(Operation::Write)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    Bytes& data = file->inode->data;
    std::size_t wanted = shortWriteDue_ ? size / 2 : size;
    int error = 0;
    if (file->position + wanted > data.size()) {
        // The gap up to the position is filled with zeros, and counts too.
        const std::uint64_t room = data.size() + (capacity_ - std::min(capacity_, usedBytes()));
        if (file->position + wanted > room) {
            wanted = file->position >= room ? 0 : static_cast<std::size_t>(room - file->position);
            error = ENOSPC;
        }
        data.resize(std::max<std::uint64_t>(data.size(), file->position + wanted));
    }
    std::copy_n(buffer, wanted, data.begin() + static_cast<std::ptrdiff_t>(file->position));
    file->position += wanted;
    stored = wanted;
    if (wanted > 0) file->inode->dirty = true;
    return error;
}

int MemoryServices::position(Handle handle, std::uint64_t offset) {
    if (int error = injected(Operation::Position)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    file->position = offset;
    return 0;
}

int MemoryServices::length(Handle handle, std::uint64_t& bytes) {
    if (int error = injected(Operation::Length)) return error;
    OpenFile* file = find(handle);
    if (!file) return EBADF;
    bytes = file->inode->data.size();
    return 0;
}

int MemoryServices::adoptAttributes(Handle copy, Handle original) {
    if (int error = injected(Operation::AdoptAttributes)) return error;
    OpenFile* to = find(copy);
    OpenFile* from = find(original);
    if (!to || !from) return EBADF;
    to->inode->mode = from->inode->mode;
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

int MemoryServices::flushDirectory(const std::string&) {
    return injected(Operation::FlushDirectory);
}

KeyResult MemoryServices::key() {
    ++keyReads_;
    if (answer_.status == KeyStatus::Key) console(std::string(1, static_cast<char>(answer_.key)));
    return answer_;
}

}  // namespace hdrcut
