// SPDX-License-Identifier: GPL-2.0-or-later
// web_folder.h -- the folder pvbuild --web writes: the built viewer as
// PAGEVIEW.EXE beside a page that plays it in a browser on DOSBox-X, the page
// and emulator files copied from share/<package>/web, where the build tree
// and every installation keep them beside bin/ (pageview/web stages them).
// Errors: throw BuildError "what: why".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

// The name the page loads the viewer by and offers it under (index.js).
inline constexpr char kWebExeName[] = "PAGEVIEW.EXE";

// The page and emulator files: the folder they are read from, and each one's
// path beneath it, in order.
struct WebFiles {
    std::string from;
    std::vector<std::string> files;
};

// share/<package>/web beside the folder of the running program; empty when
// the program's own path cannot be found.
std::string installedWebFolder();
// Every regular file beneath `from`; refuses when the folder is missing or
// holds no index.html.
WebFiles webFiles(const std::string& from);

// Refuses a `dir` that is there and no folder, or is missing with no folder
// to make it in, before any work is done.
void checkWebFolder(const std::string& dir);
// Writes the folder `dir`: made when it is missing (its parent must be
// there), the files and the EXE each replaced only when complete, others
// in it left alone. Returns the bytes written.
uint64_t writeWebFolder(const std::string& dir, const WebFiles& files,
                        const std::vector<uint8_t>& exe);

}  // namespace pv
