// SPDX-License-Identifier: GPL-2.0-or-later
// Temporary folders and whole-file helpers for tests; see temp_dir.h.
#include "testsupport/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix, mode_t mode) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
    if (::chmod(path_.c_str(), mode) != 0) {
        const int error = errno;
        fs::remove(path_);
        throw std::system_error(error, std::generic_category(), "chmod " + path_);
    }
}

TempDir::~TempDir() {
    std::error_code ignored;  // a folder left behind is no reason to fail a test
    fs::remove_all(path_, ignored);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::system_error(errno, std::generic_category(), "read " + path.string());
    return text;
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    const std::string text = readText(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), "write " + path.string());
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    writeText(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace testsupport
