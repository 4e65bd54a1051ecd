// Drive C: as a host folder under DOS names.
#include "sim/dos_drive.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

namespace sim {

namespace {

constexpr size_t NAME_CHARS = 8, EXTENSION_CHARS = 3;

bool allowedChar(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return false;
    for (char bad : std::string(" \"*+,/:;<=>?[\\]|")) {
        if (c == static_cast<unsigned char>(bad)) return false;
    }
    return true;
}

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

// The host entry in `dir` whose DOS form is `dosName`, or "" when none.
// Symbolic links never match, so no name leads out of the folder.
std::string findEntry(const std::string& dir, const std::string& dosName, bool* isDir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        std::string host = e->d_name;
        if (host == "." || host == "..") continue;
        // Only host names that already are 8.3 names (in any case) are seen:
        // two long host names must never meet in one cut DOS name.
        std::string upper;
        for (char c : host) upper += char(std::toupper(static_cast<unsigned char>(c)));
        if (upper != dosName) continue;
        struct stat st;
        if (lstat((dir + "/" + host).c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        found = host;
        *isDir = S_ISDIR(st.st_mode);
        break;
    }
    closedir(d);
    return found;
}

}  // namespace

DosDrive::DosDrive(std::string hostRoot) : root_(std::move(hostRoot)) {
    if (root_.empty()) root_ = ".";
}

std::string DosDrive::dosComponent(const std::string& component) {
    if (component == "." || component == "..") return component;
    std::string name, ext;
    bool inExt = false;
    for (unsigned char c : component) {
        if (c == '.' && !inExt) {
            inExt = true;
            continue;
        }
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
            dosParts.pop_back();
            continue;
        }
        dosParts.push_back(part);
    }
    if (dosParts.empty()) {
        out.error = DOS_PATH_NOT_FOUND;  // the root itself is no file
        return out;
    }
    std::string hostDir = root_;
    for (size_t i = 0; i < dosParts.size(); ++i) {
        bool isDir = false;
        std::string host = findEntry(hostDir, dosParts[i], &isDir);
        bool last = i + 1 == dosParts.size();
        if (!out.name.empty()) out.name += "\\";
        out.name += dosParts[i];
        if (last) {
            out.exists = !host.empty();
            out.isDirectory = isDir;
            out.hostPath = hostDir + "/" + (host.empty() ? dosParts[i] : host);
            return out;
        }
        if (host.empty() || !isDir) {
            out.error = DOS_PATH_NOT_FOUND;
            return out;
        }
        hostDir += "/" + host;
    }
    return out;
}

namespace {
std::string canonical(const DosDrive& drive, const std::string& dosPath) {
    DosPath p = drive.resolve(dosPath);
    return p.error == DOS_OK ? p.name : dosPath;
}
}  // namespace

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
    if (readOnly_.erase(fromName)) readOnly_.insert(toName);
}

void DosDrive::removed(const std::string& name) {
    readOnly_.erase(name);
}

}  // namespace sim
