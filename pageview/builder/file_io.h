// SPDX-License-Identifier: GPL-2.0-or-later
// file_io.h -- the builder's disk access: whole-file reads, and writes that
// never leave a partial file behind, by the rules of common/input_file.h and
// common/output_file.h with the builder's limit on inputs.
// Errors: throw BuildError "path: reason".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

// The largest input file read: far more than any page, font, module or
// settings file the viewer can take, so that a huge file is refused unread.
constexpr uint64_t kMaxInputBytes = uint64_t(1) << 26;

// The whole of a regular file of at most kMaxInputBytes.
std::vector<uint8_t> readFile(const std::string& path);
// Writes bytes to path through a temporary file beside the file it replaces,
// then renames it over that file (which keeps its permission bits); on any
// failure the temporary file is removed and path is left as it was.  A
// symbolic link is followed: the file it names is replaced and the link
// stays.  Anything but a regular file (a folder, a device, a FIFO) is
// refused before writing.
void writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes);
// Refuses, before any work, an output that writeFileReplacing could never
// replace (a folder, a device, a FIFO, a link to a missing file).
void checkOutput(const std::string& path);
// Whether both paths name one existing file (the same device and inode, so
// also through links); false when either does not exist.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace pv
