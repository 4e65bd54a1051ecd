// file_io.h -- the builder's disk access: whole-file reads, and writes that
// never leave a partial file behind (a temporary file beside the target,
// renamed over it once complete).
// Errors: throw BuildError "path: reason".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

std::vector<uint8_t> readFile(const std::string& path);
// Writes bytes to path through a temporary file in the same directory, then
// renames it over path (which keeps its permission bits); on any failure the
// temporary file is removed and path is left as it was.
void writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace pv
