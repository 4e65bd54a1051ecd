// SPDX-License-Identifier: GPL-2.0-or-later
// Support shared by every test binary: a fresh folder under the system's
// temporary directory, removed with its contents however the test ends, and
// whole-file reads and writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
  public:
    // `prefix` names the folder after its test binary; `mode` is set exactly,
    // whatever the umask (0777 for a folder an unprivileged emulator writes).
    // Throws std::system_error when the folder cannot be made.
    explicit TempDir(const std::string& prefix = "test", mode_t mode = 0700);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The whole file; throws std::system_error when it cannot be read.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
// Creates or replaces the file; throws std::system_error on any failure.
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void writeText(const std::filesystem::path& path, const std::string& text);

}  // namespace testsupport
