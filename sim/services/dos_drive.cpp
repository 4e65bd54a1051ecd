// SPDX-License-Identifier: GPL-2.0-or-later
// Drive C: as a host folder under DOS names.
#include "sim/services/dos_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace sim {

namespace {

// Finds files of one host folder by DOS names and does the host's side of opening, deleting and
// renaming. resolve() brings a path to canonical 8.3 form, walks the folders and describes what it
// found in a DosPath. openFile(), removeFile() and renameFile() take that result but walk from the
// root again and repeat their checks, as the host may have changed in between. Below the root,
// steps go from one open folder to the next without following symbolic links. Read-only marks are
// a separate set of canonical names.
constexpr size_t NAME_CHARS = 8, EXTENSION_CHARS = 3;

// The dot passes here because dosComponent() deals with it. Bytes from 80h up pass too.
bool allowedChar(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return false;
    for (char bad : std::string(" \"*+,/:;<=>?[\\]|")) {
        if (c == static_cast<unsigned char>(bad)) return false;
    }
    return true;
}

// Both slashes separate, and empty pieces vanish: "\GAMES\\SAVE/X" gives GAMES, SAVE and X. A
// leading slash thus makes no difference, and every path starts at the root of the drive.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

struct HostEntry {
    std::string name;  // empty: none
    mode_t mode = 0;
    nlink_t links = 0;
};

// The host entry in the folder `dirFd` whose DOS form is `dosName`. Entries
// are looked at, never followed: a symbolic link is found as what it is.
HostEntry findEntry(int dirFd, const std::string& dosName) {
    HostEntry found;
    // closedir() closes the descriptor it lists, so it gets a copy and the caller keeps dirFd. The
    // copy shares its read position with the original: search a descriptor once only, as resolve()
    // does, or the second search starts where the first stopped.
    int listFd = ::dup(dirFd);
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        return found;
    }
    while (dirent* e = readdir(d)) {
        std::string host = e->d_name;
        if (host == "." || host == "..") continue;
        // Only host names that already are 8.3 names (in any case) are seen:
        // two long host names must never meet in one cut DOS name.
        std::string upper;
        for (char c : host) upper += char(std::toupper(static_cast<unsigned char>(c)));
        if (upper != dosName) continue;
        struct stat st;
        // The entry may have vanished since it was listed; it is then passed over.
        if (::fstatat(dirFd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        found.name = host;
        found.mode = st.st_mode;
        found.links = st.st_nlink;
        // If the host has both a.txt and A.TXT, the one listed first is used.
        break;
    }
    closedir(d);
    return found;
}

// The device a name stands for: its name part, whatever the extension.
DosDevice deviceNamed(const std::string& dosName) {
    // "NUL.TXT" gives NUL. Without a dot, find() returns npos and the whole name is the stem.
    std::string stem = dosName.substr(0, dosName.find('.'));
    if (stem == "CON") return DosDevice::Con;
    if (stem == "NUL") return DosDevice::Nul;
    if (stem == "AUX") return DosDevice::Aux;
    if (stem == "PRN") return DosDevice::Prn;
    return DosDevice::None;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Opening fails on a symbolic link or on anything that is not a folder. The root is opened without
// O_NOFOLLOW, so it may itself be a link.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

DosDrive::DosDrive(std::string hostRoot) : root_(std::move(hostRoot)) {
    if (root_.empty()) root_ = ".";
}

// Cuts to eight and three characters in upper case: "longfilename.text" becomes LONGFILE.TEX and
// "readme." becomes README. An empty result marks an invalid name, such as ".txt" or "a.b.c".
std::string DosDrive::dosComponent(const std::string& component) {
    if (component == "." || component == "..") return component;
    std::string name, ext;
    bool inExt = false;
    for (unsigned char c : component) {
        if (c == '.' && !inExt) {
            inExt = true;
            continue;
        }
        // Tested before the cut, so a bad character makes the name invalid even past the eighth
        // place.
        if (!allowedChar(c) || c == '.') return "";
        char u = char(std::toupper(c));
        if (!inExt) {
            if (name.size() < NAME_CHARS) name += u;
        } else if (ext.size() < EXTENSION_CHARS) {
            ext += u;
        }
    }
    if (name.empty()) return "";
    return ext.empty() ? name : name + "." + ext;
}

// Works on the text first, then on the host. A missing last part is no error but exists = false,
// which lets a file be created; a missing folder on the way is an error.
DosPath DosDrive::resolve(const std::string& dosPath) const {
    DosPath out;
    std::string path = dosPath;
    if (path.size() >= 2 && path[1] == ':') {
        if (std::toupper(static_cast<unsigned char>(path[0])) != 'C') {
            out.error = DOS_INVALID_DRIVE;
            return out;
        }
        path = path.substr(2);
    }
    std::vector<std::string> dosParts;
    for (const std::string& raw : splitPath(path)) {
        std::string part = dosComponent(raw);
        if (part.empty()) {
            out.error = DOS_PATH_NOT_FOUND;
            return out;
        }
        if (part == ".") continue;
        if (part == "..") {
            // The root has no parent: the path leads nowhere.
            if (dosParts.empty()) {
                out.error = DOS_PATH_NOT_FOUND;
                return out;
            }
            // Steps back in the text alone, so "NOSUCH\..\A.TXT" means A.TXT whether or not NOSUCH
            // exists.
            dosParts.pop_back();
            continue;
        }
        dosParts.push_back(part);
    }
    if (dosParts.empty()) {
        out.error = DOS_PATH_NOT_FOUND;  // the root itself is no file
        return out;
    }
    Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        out.error = DOS_PATH_NOT_FOUND;
        return out;
    }
    std::string hostDir = root_;
    for (size_t i = 0; i < dosParts.size(); ++i) {
        HostEntry host = findEntry(dir.fd, dosParts[i]);
        bool last = i + 1 == dosParts.size();
        if (!out.name.empty()) out.name += "\\";
        out.name += dosParts[i];
        if (last) {
            // Only the last part can be a device, and the folders before it must exist.
            out.device = deviceNamed(dosParts[i]);
            // When nothing was found the mode is 0, so the type tests below all come out false.
            out.exists = !host.name.empty();
            out.isDirectory = S_ISDIR(host.mode);
            out.special = out.exists && !S_ISREG(host.mode) && !S_ISDIR(host.mode);
            // A file with other names may be one outside the folder as well.
            out.hostReadOnly = S_ISREG(host.mode) &&
                               ((host.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || host.links > 1);
            // A new file gets its DOS name in upper case; an existing one keeps the host's
            // spelling, which later calls need on a case-sensitive host.
            out.hostName = host.name.empty() ? dosParts[i] : host.name;
            out.hostPath = hostDir + "/" + out.hostName;
            return out;
        }
        // A symbolic link to a folder has the mode of a link, so it ends the path here.
        if (host.name.empty() || !S_ISDIR(host.mode)) {
            out.error = DOS_PATH_NOT_FOUND;
            return out;
        }
        Fd next(::openat(dir.fd, host.name.c_str(), FOLDER_FLAGS));
        if (next.fd < 0) {
            out.error = DOS_PATH_NOT_FOUND;
            return out;
        }
        // After the swap, next holds the parent folder and closes it at the end of this round.
        std::swap(dir.fd, next.fd);
        hostDir += "/" + host.name;
        out.hostFolders.push_back(host.name);
    }
    return out;
}

// Returns a descriptor the caller must close, or -1 with errno from the step that failed.
int DosDrive::openFolder(const DosPath& p) const {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& folder : p.hostFolders) {
        if (fd < 0) break;
        int next = ::openat(fd, folder.c_str(), FOLDER_FLAGS);
        // close() may change errno, so the value from openat() is kept across it.
        int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

int DosDrive::openFile(const DosPath& p, int flags) const {
    Fd dir(openFolder(p));
    if (dir.fd < 0) return -1;
    // Not blocking: opening a FIFO for reading would wait for a writer.
    int fd =
        ::openat(dir.fd, p.hostName.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    // Examines the file actually opened, not the name, which could have changed since resolve(). A
    // file with several links is refused for writing, since the change would show under its other
    // names too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writes && st.st_nlink > 1)) {
        ::close(fd);
        // Set after close(), which could overwrite it.
        errno = EACCES;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool DosDrive::removeFile(const DosPath& p) const {
    Fd dir(openFolder(p));
    if (dir.fd < 0) return false;
    struct stat st;
    if (::fstatat(dir.fd, p.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Only regular files are deleted; a link, folder or FIFO under the name stays.
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    return ::unlinkat(dir.fd, p.hostName.c_str(), 0) == 0;
}

bool DosDrive::renameFile(const DosPath& from, const DosPath& to) const {
    Fd a(openFolder(from)), b(openFolder(to));
    if (a.fd < 0 || b.fd < 0) return false;
    struct stat st;
    if (::fstatat(a.fd, from.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    // The new name must not exist, not even as a link that appeared meanwhile.
    if (::fstatat(b.fd, to.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    // renameat() silently replaces an existing target, so the test for the new name has to come
    // first.
    return ::renameat(a.fd, from.hostName.c_str(), b.fd, to.hostName.c_str()) == 0;
}

namespace {
// A file need not exist to be marked, as resolve() accepts a missing last part. A path that does
// not resolve is kept as spelled, and then matches only that spelling.
std::string canonical(const DosDrive& drive, const std::string& dosPath) {
    DosPath p = drive.resolve(dosPath);
    return p.error == DOS_OK ? p.name : dosPath;
}
}  // namespace

// "c:\data\a.txt" and "DATA\A.TXT" set the same mark, DATA\A.TXT, provided the folder exists. The
// host's permissions are not changed.
void DosDrive::setReadOnly(const std::string& dosPath, bool readOnly) {
    std::string name = canonical(*this, dosPath);
    if (readOnly)
        readOnly_.insert(name);
    else
        readOnly_.erase(name);
}

bool DosDrive::isReadOnly(const std::string& dosPath) const {
    return readOnly_.count(canonical(*this, dosPath)) != 0;
}

void DosDrive::renamed(const std::string& fromName, const std::string& toName) {
    // erase() returns how many names it removed, so the new name is marked only if the old one
    // was.
    if (readOnly_.erase(fromName)) readOnly_.insert(toName);
}

void DosDrive::removed(const std::string& name) {
    // Without this, a new file created under the same name would inherit the mark.
    readOnly_.erase(name);
}

}  // namespace sim
