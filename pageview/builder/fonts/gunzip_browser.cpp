// SPDX-License-Identifier: GPL-2.0-or-later
// gunzip_browser.cpp -- gunzip in the WebAssembly build: the page unpacks
// every gzip font it hands over with the browser's DecompressionStream before
// the build (studio.js) and is asked here for the result by the packed bytes;
// the limits and messages are those of gunzip_zlib.cpp.
#include <emscripten/emscripten.h>

#include <cstdlib>

#include "pageview/builder/build_error.h"
#include "pageview/builder/fonts/gunzip.h"

namespace pv {

namespace {

// The page's outcomes for the packed bytes.
enum Unpacked { kDone = 0, kEndsEarly = 1, kBroken = 2, kNotUnpacked = 3 };

// Asks the page's Module.unpacked(packed): {outcome, bytes} with the data
// unpacked (at most kMaxGunzipped + 1 bytes of it); the bytes land in memory
// from malloc, handed over in *data and *size.
EM_JS(int, unpackedByPage,
      (const uint8_t* packed, size_t packedSize, uint8_t** data, size_t* size), {
    const bytes = HEAPU8.subarray(packed, packed + packedSize);
    const found = Module.unpacked ? Module.unpacked(bytes) : null;
    if (!found) return 3;
    const at = _malloc(Math.max(found.bytes.length, 1));
    HEAPU8.set(found.bytes, at);
    HEAPU32[data >> 2] = at;
    HEAPU32[size >> 2] = found.bytes.length;
    return found.outcome;
});

}  // namespace

std::vector<uint8_t> gunzip(const std::vector<uint8_t>& bytes, const std::string& origin) {
    if (bytes.size() > kMaxGunzipped) refuse(origin, "too large for a font");
    uint8_t* data = nullptr;
    size_t size = 0;
    const int outcome = unpackedByPage(bytes.data(), bytes.size(), &data, &size);
    std::vector<uint8_t> out(data, data + size);
    std::free(data);
    if (outcome == kNotUnpacked) refuse(origin, "gzip data the page did not unpack");
    // As zlib's window by window, the size counts before what follows it.
    if (out.size() > kMaxGunzipped) refuse(origin, "too large for a font");
    if (outcome == kBroken) refuse(origin, "broken gzip data");
    if (outcome == kEndsEarly) refuse(origin, "gzip data ends early");
    return out;
}

}  // namespace pv
