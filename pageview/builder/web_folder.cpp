// SPDX-License-Identifier: GPL-2.0-or-later
// web_folder.cpp -- the web folder's files found beside the program, listed
// and copied, each written through the builder's one way of replacing a file.
#include "pageview/builder/web_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/version.h"
#include "pageview/builder/build_error.h"
#include "pageview/builder/file_io.h"

namespace pv {

namespace fs = std::filesystem;

std::string installedWebFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return "";
    // bin/pvbuild -> share/<package>/web, in the build tree as when installed.
    return (program.parent_path().parent_path() / "share" / common::PACKAGE_NAME / "web").string();
}

WebFiles webFiles(const std::string& from) {
    const std::string what = "the web folder's files";
    if (from.empty()) refuse(what, "the folder of pvbuild itself cannot be found");
    std::error_code error;
    if (!fs::is_regular_file(fs::path(from) / "index.html", error)) {
        refuse(what,
               "not found in " + from + " (a build or installation of pvbuild puts them there)");
    }
    WebFiles files{from, {}};
    for (fs::recursive_directory_iterator it(from, error), end; it != end && !error;
         it.increment(error)) {
        if (it->is_regular_file(error)) {
            files.files.push_back(fs::relative(it->path(), from).string());
        }
    }
    if (error) refuse(from, error.message());
    std::sort(files.files.begin(), files.files.end());
    return files;
}

namespace {

// A folder at `path`, made when missing; anything else there is refused.
void makeFolder(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) refuse(path, "not a folder");
        return;
    }
    if (errno != ENOENT || ::mkdir(path.c_str(), 0777) != 0) refuse(path, std::strerror(errno));
}

}  // namespace

void checkWebFolder(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) refuse(dir, "not a folder");
        return;
    }
    const int why = errno;
    std::string bare = dir;  // "site/" is made as "site" is
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    const fs::path parent = fs::path(bare).parent_path();
    if (why != ENOENT || ::stat(parent.empty() ? "." : parent.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        refuse(dir, std::strerror(why));
    }
}

uint64_t writeWebFolder(const std::string& dir, const WebFiles& files,
                        const std::vector<uint8_t>& exe) {
    makeFolder(dir);
    uint64_t written = 0;
    for (const std::string& name : files.files) {
        fs::path folder = dir;
        for (const fs::path& part : fs::path(name).parent_path()) {
            folder /= part;
            makeFolder(folder.string());
        }
        const std::vector<uint8_t> bytes = readFile((fs::path(files.from) / name).string());
        writeFileReplacing((fs::path(dir) / name).string(), bytes);
        written += bytes.size();
    }
    writeFileReplacing((fs::path(dir) / kWebExeName).string(), exe);
    return written + exe.size();
}

}  // namespace pv
