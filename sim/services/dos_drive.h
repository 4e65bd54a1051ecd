// SPDX-License-Identifier: GPL-2.0-or-later
// Drive C: of the simulated PC: a host folder seen through DOS 8.3 names.
// Names are matched case-insensitively, long components are cut to 8.3 as DOS
// does, and no path (.., symbolic links, other drives) leads out of the folder:
// every host call works beneath the folder, opening one folder after another
// without following a symbolic link.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/pc/dos_errors.h"

namespace sim {

// DOS's character devices, found by name (with any extension, in any folder).
enum class DosDevice { None, Con, Nul, Aux, Prn };

// Where a DOS path leads on the host.
struct DosPath {
    uint16_t error = DOS_OK;  // DOS_PATH_NOT_FOUND, DOS_INVALID_DRIVE, ... when it leads nowhere
    std::string name;         // canonical DOS name from the root, e.g. "SUB\\FILE.TXT"
    std::string hostPath;     // host file (existing one, or where a new one would go)
    bool exists = false;      // an entry of that name exists (file, folder or other)
    bool isDirectory = false;
    // A symbolic link, FIFO, socket or device node: it exists, and every
    // call on it is "access denied".
    bool special = false;
    // A host file without any write permission bit, or with more than one
    // name (a hard link may lead outside the folder).
    bool hostReadOnly = false;
    DosDevice device = DosDevice::None;
    // Host names of the folders from the root, and of the entry itself.
    std::vector<std::string> hostFolders;
    std::string hostName;
};

// Every method reports failure through DosPath::error; nothing throws.
class DosDrive {
  public:
    explicit DosDrive(std::string hostRoot);

    const std::string& hostRoot() const { return root_; }

    // Resolves a DOS path ("C:\\SUB\\FILE.EXT", "file.ext", "\\x") relative to
    // the root (the current directory of drive C: is always the root). The
    // last component need not exist; every folder before it must.
    DosPath resolve(const std::string& dosPath) const;

    // Host calls beneath the root on a resolved path (error DOS_OK, no
    // device). Each fails with errno set: EACCES for anything but a regular
    // file (or, to write, one with more than one name), ELOOP when a symbolic link took the place of a folder or file.
    // openFile never waits (a FIFO that appeared meanwhile is refused).
    int openFile(const DosPath& p, int flags) const;
    bool removeFile(const DosPath& p) const;
    bool renameFile(const DosPath& from, const DosPath& to) const;

    // The simulator's own read-only attribute, beside the host's write
    // permission (DosPath::hostReadOnly, taken from the mode bits rather than
    // tried, so that it holds when the simulator runs as root). Takes
    // canonical or any DOS spelling of a name.
    void setReadOnly(const std::string& dosPath, bool readOnly);
    bool isReadOnly(const std::string& dosPath) const;
    // Keeps the attribute with the file when it is renamed or deleted.
    void renamed(const std::string& fromName, const std::string& toName);
    void removed(const std::string& name);

    // Cuts one path component to DOS form: upper case, name 8 and extension 3
    // characters; empty when it holds characters DOS does not allow.
    static std::string dosComponent(const std::string& component);

  private:
    int openFolder(const DosPath& p) const;  // the folder p is in, or -1

    std::string root_;
    std::set<std::string> readOnly_;  // canonical names
};

}  // namespace sim
