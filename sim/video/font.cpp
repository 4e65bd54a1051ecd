// SPDX-License-Identifier: GPL-2.0-or-later
// PSF console font reading (PSF1 and PSF2, plain or gzip) and the ROM font.
#include "sim/video/font.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/byte_order.h"
#include "sim/video/rom_font.h"

namespace sim {

namespace {

constexpr uint8_t PSF1_MAGIC0 = 0x36, PSF1_MAGIC1 = 0x04;
constexpr uint8_t PSF1_MODE512 = 0x01;
constexpr size_t PSF1_HEADER = 4;
constexpr uint32_t PSF2_MAGIC = 0x864AB572;
constexpr size_t PSF2_HEADER_MIN = 32;
constexpr uint8_t GZIP_MAGIC0 = 0x1F, GZIP_MAGIC1 = 0x8B;
constexpr size_t kMaxFontBytes = 16 * 1024 * 1024;

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return common::getLe32(&d[at]);
}

bool gunzip(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, std::string& error) {
    z_stream z{};
    // 16 + MAX_WBITS: expect a gzip wrapper.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        error = "cannot start the decompressor";
        return false;
    }
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    out.clear();
    uint8_t buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (out.size() > kMaxFontBytes) {
            rc = Z_MEM_ERROR;
            break;
        }
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            rc = Z_DATA_ERROR;  // the stream ended before its end marker
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        error = "corrupt gzip data";
        return false;
    }
    return true;
}

}  // namespace

bool parsePsf(const std::vector<uint8_t>& raw, Font& font, std::string& error) {
    std::vector<uint8_t> unpacked;
    const std::vector<uint8_t>* data = &raw;
    if (raw.size() >= 2 && raw[0] == GZIP_MAGIC0 && raw[1] == GZIP_MAGIC1) {
        if (!gunzip(raw, unpacked, error)) return false;
        data = &unpacked;
    }
    const std::vector<uint8_t>& d = *data;
    size_t header = 0;
    uint64_t count = 0, height = 0, bytesPerGlyph = 0;
    if (d.size() >= PSF1_HEADER && d[0] == PSF1_MAGIC0 && d[1] == PSF1_MAGIC1) {
        header = PSF1_HEADER;
        count = (d[2] & PSF1_MODE512) ? 512 : 256;
        height = bytesPerGlyph = d[3];
    } else if (d.size() >= PSF2_HEADER_MIN && le32(d, 0) == PSF2_MAGIC) {
        header = le32(d, 8);
        count = le32(d, 16);
        bytesPerGlyph = le32(d, 20);
        height = le32(d, 24);
        const uint32_t width = le32(d, 28);
        if (width != 8) {
            error = "glyphs are " + std::to_string(width) + " dots wide, not 8";
            return false;
        }
        if (header < PSF2_HEADER_MIN) {
            error = "header too short";
            return false;
        }
    } else {
        error = "not a PSF font";
        return false;
    }
    if (height == 0 || height > 32 || bytesPerGlyph != height || count == 0) {
        error = "unsupported glyph size";
        return false;
    }
    if (header + count * bytesPerGlyph > d.size()) {
        error = "glyph data truncated";
        return false;
    }
    font.height = static_cast<int>(height);
    font.count = static_cast<int>(count);
    font.glyphs.assign(d.begin() + static_cast<std::ptrdiff_t>(header),
                       d.begin() + static_cast<std::ptrdiff_t>(header + count * bytesPerGlyph));
    return true;
}

bool loadPsfFile(const std::string& path, Font& font, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = path + ": cannot open";
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > kMaxFontBytes) {
            error = path + ": too large for a font";
            return false;
        }
    }
    if (std::ferror(f.get())) {
        error = path + ": read error";
        return false;
    }
    if (!parsePsf(data, font, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

namespace {

// console-data's def2_8x16 has the IBM VGA ROM's 8x16 shapes in code page 437
// order but for these five glyphs; here they are as the ROM draws them (the
// character generator dumped from an IBM VGA, as collected by the romfont
// project: '-' is 8 dots wide, '0' has a dotted middle, '@' starts a row
// lower, and the ROM's ae ligature and upper integral).
struct RomGlyph {
    uint8_t code;
    uint8_t rows[16];
};
const RomGlyph kRomGlyphs[] = {
    {0x2D, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x30, {0x00, 0x00, 0x38, 0x6C, 0xC6, 0xC6, 0xD6, 0xD6, 0xC6, 0xC6, 0x6C, 0x38, 0x00, 0x00, 0x00, 0x00}},
    {0x40, {0x00, 0x00, 0x00, 0x7C, 0xC6, 0xC6, 0xDE, 0xDE, 0xDE, 0xDC, 0xC0, 0x7C, 0x00, 0x00, 0x00, 0x00}},
    {0x91, {0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x76, 0x36, 0x7E, 0xD8, 0xD8, 0x6E, 0x00, 0x00, 0x00, 0x00}},
    {0xF4, {0x00, 0x00, 0x0E, 0x1B, 0x1B, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
};

}  // namespace

const Font& romFont8x16() {
    static const Font font = [] {
        Font f;
        std::string error;
        const std::vector<uint8_t> psf(kRomFontPsf, kRomFontPsf + kRomFontPsfSize);
        if (!parsePsf(psf, f, error)) throw std::runtime_error("rom font built in: " + error);
        if (f.height != 16 || f.count < 256) {
            throw std::runtime_error("rom font built in: not an 8x16 font of 256 glyphs");
        }
        f.count = 256;
        f.glyphs.resize(256 * 16);
        for (const RomGlyph& g : kRomGlyphs) std::copy(g.rows, g.rows + 16, f.glyphs.begin() + g.code * 16);
        return f;
    }();
    return font;
}

}  // namespace sim
