// SPDX-License-Identifier: GPL-2.0-or-later
// Reading input files by the rules every tool's inputs follow: only a regular
// file is read (a folder, a device or a FIFO is refused at once, without
// waiting for a writer), and none larger than the caller's limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common {

// Errors: readFile returns false and puts the reason in *error: the strerror
// text of the call that failed, "not a regular file", or the size against
// the limit ("N bytes, more than the M of any input"). Nothing throws.

// The whole of the regular file `path` into *bytes, when it holds at most
// `maxBytes` (also if it grows while it is read).
bool readFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes,
              std::string* error);

// Whether both paths name one existing file (the same device and inode, so
// also through links and other hard links); false when either does not exist.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace common
