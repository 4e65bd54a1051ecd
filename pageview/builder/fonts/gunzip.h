// SPDX-License-Identifier: GPL-2.0-or-later
// gunzip.h -- unpacks a gzip-compressed font file. The builder's one use of a
// compression library, in a file of its own: natively zlib (gunzip_zlib.cpp);
// the WebAssembly build has none and takes what its page unpacked with the
// browser's own gzip (gunzip_browser.cpp), the checks and messages here alike.
// Errors: throw BuildError "origin: why".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pv {

// Neither a font file nor what it unpacks to may be larger: no font comes
// near, and a small file that unpacks to gigabytes is refused early.
constexpr size_t kMaxGunzipped = size_t(1) << 22;

// The data of the first gzip member of `bytes` (anything after it is left
// alone). Refuses "too large for a font", "broken gzip data" (also a wrong
// checksum) and "gzip data ends early".
std::vector<uint8_t> gunzip(const std::vector<uint8_t>& bytes, const std::string& origin);

}  // namespace pv
