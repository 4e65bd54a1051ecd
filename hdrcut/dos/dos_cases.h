// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers every test binary of HDRCUT.EXE shares (in the simulator, DOSBox and
// DOSBox-X): reading a DOS directory back from the host and comparing it with
// a case's expected files (DOS names ignore case).
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hdrcut/cases/cases.h"
#include "testsupport/temp_dir.h"

namespace hdrcut::dos {

inline std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

inline std::string text(const cases::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every regular file of a folder, keyed by its upper-cased name.
inline std::map<std::string, std::string> readFolder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files[upper(entry.path().filename().string())] = testsupport::readText(entry.path());
    return files;
}

inline std::map<std::string, std::string> expectedFolder(
    const std::vector<cases::NamedFile>& files) {
    std::map<std::string, std::string> out;
    for (const auto& f : files) out[upper(f.name)] = text(f.bytes);
    return out;
}

// Equal byte strings, or where they first differ: binary files printed whole
// would bury the report.
inline std::string byteDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    std::ostringstream out;
    out << actual.size() << " bytes, expected " << expected.size() << ", first difference at "
        << at;
    return out.str();
}

// Empty when the folder holds exactly the expected files; otherwise says what
// differs, file by file (a leftover temporary file shows as unexpected).
inline std::string folderDifferences(const std::map<std::string, std::string>& expected,
                                     const std::map<std::string, std::string>& actual) {
    std::ostringstream out;
    for (const auto& [name, bytes] : expected) {
        auto it = actual.find(name);
        if (it == actual.end()) {
            out << name << " is missing; ";
        } else if (it->second != bytes) {
            out << name << ": " << byteDifference(bytes, it->second) << "; ";
        }
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name)) out << name << " is unexpected (" << bytes.size() << " bytes); ";
    return out.str();
}

}  // namespace hdrcut::dos
