// SPDX-License-Identifier: GPL-2.0-or-later
// gunzip_zlib.cpp -- gunzip through zlib, a window of 16 KB at a time, the
// output counted against the limit as it grows.
#include <zlib.h>

#include "pageview/builder/build_error.h"
#include "pageview/builder/fonts/gunzip.h"

namespace pv {

std::vector<uint8_t> gunzip(const std::vector<uint8_t>& bytes, const std::string& origin) {
    // zlib counts its input in 32 bits; no font comes near either limit.
    if (bytes.size() > kMaxGunzipped) refuse(origin, "too large for a font");
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) refuse(origin, "cannot start gzip");
    std::vector<uint8_t> out;
    uint8_t buffer[16384];
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    int status;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&z);
            refuse(origin, "broken gzip data");
        }
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (out.size() > kMaxGunzipped) {
            inflateEnd(&z);
            refuse(origin, "too large for a font");
        }
    } while (status != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    if (status != Z_STREAM_END) refuse(origin, "gzip data ends early");
    return out;
}

}  // namespace pv
