// SPDX-License-Identifier: GPL-2.0-or-later
// file_io.cpp -- the common readers and writers of files, their failures
// turned into the builder's BuildError.
#include "pageview/builder/file_io.h"

#include "common/input_file.h"
#include "common/output_file.h"
#include "pageview/builder/build_error.h"

namespace pv {

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!common::readFile(path, kMaxInputBytes, &bytes, &why)) throw BuildError(path + ": " + why);
    return bytes;
}

void writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string why;
    if (!common::writeFileReplacing(path, bytes, &why)) throw BuildError(path + ": " + why);
}

void checkOutput(const std::string& path) {
    std::string why;
    if (!common::checkReplaceable(path, &why)) throw BuildError(path + ": " + why);
}

bool sameFile(const std::string& a, const std::string& b) {
    return common::sameFile(a, b);
}

}  // namespace pv
