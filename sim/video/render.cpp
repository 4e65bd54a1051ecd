// SPDX-License-Identifier: GPL-2.0-or-later
// Text-mode picture of a VGA snapshot, scan line by scan line as the CRTC
// fetches it, drawn bigger by the nearest pixel, and PNG output of single
// frames and of contact sheets.
#include "sim/video/render.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>

#include "common/output_file.h"
#include "sim/video/font.h"
#include "sim/video/png_stream.h"

namespace sim {

namespace {

constexpr uint8_t ATTR_MODE_P54_SELECT = 0x80;  // colour select bits 0-1 replace palette bits 4-5
constexpr uint8_t MAX_SCAN_DOUBLE = 0x80;       // CRTC 09h bit 7: every scan line twice
constexpr uint8_t MAX_SCAN_MASK = 0x1F;
constexpr uint8_t ROW_SCAN_MASK = 0x1F;
constexpr int kCellDots = 8;
constexpr uint16_t kCellIndexMask = 0x7FFF;  // 32768 cells in the 64 KB

using Rgb = std::array<uint8_t, 3>;

uint8_t scale6to8(uint8_t v) {
    return static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63);
}

Rgb dacColour(const Snapshot& s, unsigned index) {
    index &= s.state.dacMask;
    const uint8_t* e = index < 64 ? &s.state.dac[index * 3] : &s.dacUpper[(index - 64) * 3];
    return {scale6to8(e[0]), scale6to8(e[1]), scale6to8(e[2])};
}

// The DAC entry an attribute colour 0-15 reaches through the palette registers.
unsigned paletteIndex(const FrameState& st, unsigned colour) {
    const unsigned p = st.attrPalette[colour & 0x0F];
    if (st.attrMode & ATTR_MODE_P54_SELECT) {
        return (p & 0x0F) | (st.colorSelect & 0x0F) << 4;
    }
    return (p & 0x3F) | (st.colorSelect & 0x0C) << 4;
}

uint8_t byteAt(const std::vector<uint8_t>& v, size_t i) {
    return i < v.size() ? v[i] : 0;
}

void drawText(std::vector<uint8_t>& img, int width, int height, int x0, int y0,
              const std::string& text, Rgb colour) {
    const Font& font = romFont8x16();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<uint8_t>(text[i]);
        for (int r = 0; r < font.height; ++r) {
            const uint8_t bits = font.glyphs[ch * font.height + r];
            for (int d = 0; d < kCellDots; ++d) {
                const int x = x0 + static_cast<int>(i) * kCellDots + d, y = y0 + r;
                if (!(bits & (0x80 >> d)) || x < 0 || y < 0 || x >= width || y >= height) continue;
                std::copy(colour.begin(), colour.end(), img.begin() + (y * width + x) * 3);
            }
        }
    }
}

}  // namespace

std::vector<uint8_t> renderRgb(const Snapshot& s) {
    const FrameState& st = s.state;
    std::vector<uint8_t> img(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
    std::array<Rgb, 16> colours;
    for (unsigned c = 0; c < 16; ++c) colours[c] = dacColour(s, paletteIndex(st, c));
    const Rgb border = dacColour(s, st.overscan);

    const unsigned maxLine = st.maxScanLine & MAX_SCAN_MASK;
    const bool doubleScan = (st.maxScanLine & MAX_SCAN_DOUBLE) != 0;
    const unsigned pan = st.pixelPanning & 0x0F;
    const unsigned shift = st.nineDot ? (pan >= 8 ? 0 : pan + 1) : (pan & 7);
    const unsigned rowWidth = 2u * st.rowOffset;

    // The row scan counter starts at the preset value and runs (modulo 32)
    // until it matches the maximum scan line; only then does the row advance.
    unsigned line = st.presetRowScan & ROW_SCAN_MASK;
    unsigned rowStart = st.startAddress;
    for (int y = 0; y < kScreenHeight; ++y) {
        uint8_t* out = &img[static_cast<size_t>(y) * kScreenWidth * 3];
        if (!st.displayEnabled || y > st.verticalDisplayEnd) {
            for (int x = 0; x < kScreenWidth; ++x)
                std::copy(border.begin(), border.end(), out + x * 3);
        } else {
            for (int x = 0; x < kScreenWidth; ++x) {
                const unsigned xs = x + shift;
                const unsigned cell = (rowStart + xs / kCellDots) & kCellIndexMask;
                const uint8_t ch = byteAt(s.cells, cell * 2);
                const uint8_t at = byteAt(s.cells, cell * 2 + 1);
                const uint8_t bits = byteAt(s.font, ch * 32u + line);
                unsigned bg = at >> 4;
                if (st.blink) bg &= 7;
                const bool on = (bits & (0x80 >> (xs % kCellDots))) != 0;
                const Rgb& c = colours[on ? (at & 0x0F) : bg];
                std::copy(c.begin(), c.end(), out + x * 3);
            }
        }
        if (doubleScan && (y & 1) == 0) continue;
        if (line == maxLine) {
            line = 0;
            rowStart += rowWidth;
        } else {
            line = (line + 1) & ROW_SCAN_MASK;
        }
    }
    return img;
}

std::vector<uint8_t> resizeNearest(const std::vector<uint8_t>& rgb, int width, int height,
                                   int newWidth, int newHeight) {
    // The source pixel under the centre of each new one: (2n + 1) / 2 of a
    // new pixel, in source pixels. At a whole-number scale every source
    // pixel becomes a block of equal ones.
    auto source = [](int n, int from, int to) {
        return int((2 * int64_t(n) + 1) * from / (2 * int64_t(to)));
    };
    std::vector<int> column(static_cast<size_t>(newWidth));
    for (int x = 0; x < newWidth; ++x) column[x] = source(x, width, newWidth) * 3;
    std::vector<uint8_t> out(static_cast<size_t>(newWidth) * newHeight * 3);
    const size_t rowBytes = static_cast<size_t>(newWidth) * 3;
    int previous = -1;
    for (int y = 0; y < newHeight; ++y) {
        uint8_t* row = &out[y * rowBytes];
        const int from = source(y, height, newHeight);
        if (from == previous) {
            std::copy(row - rowBytes, row, row);
            continue;
        }
        const uint8_t* in = &rgb[static_cast<size_t>(from) * width * 3];
        for (int x = 0; x < newWidth; ++x) std::copy(in + column[x], in + column[x] + 3, row + x * 3);
        previous = from;
    }
    return out;
}

std::vector<uint8_t> shapePicture(const std::vector<uint8_t>& rgb, PictureShape shape) {
    if (shape.scale == 1 && !shape.monitorAspect) return rgb;
    return resizeNearest(rgb, kScreenWidth, kScreenHeight, shape.width(), shape.height());
}

namespace {

std::vector<uint8_t> encodeRgb(const std::vector<uint8_t>& rgb, int width, int height) {
    std::vector<uint8_t> png;
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* bytes = static_cast<const uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 3, rgb.data(), width * 3)) png.clear();
    return png;
}

bool writeBytes(const std::vector<uint8_t>& png, const std::string& path, std::string* error) {
    if (png.empty()) {
        if (error) *error = "the picture cannot be encoded";
        return false;
    }
    return common::writeFileReplacing(path, png, error);
}

}  // namespace

std::vector<uint8_t> encodePng(const Snapshot& snapshot, PictureShape shape) {
    return encodeRgb(shapePicture(renderRgb(snapshot), shape), shape.width(), shape.height());
}

bool writePng(const Snapshot& snapshot, const std::string& path, std::string* error,
              PictureShape shape) {
    return writeBytes(encodePng(snapshot, shape), path, error);
}

namespace {

constexpr int kLabelH = 16, kGap = 4;
constexpr Rgb kSheetBackground = {0x30, 0x30, 0x30}, kLabel = {0xFF, 0xFF, 0xFF};

// A sheet's layout at scale 1: thumbnails at half the picture's shape, each
// with its label below it, kGap pixels apart and around.
struct SheetLayout {
    explicit SheetLayout(PictureShape shape)
        : thumbW(PictureShape{1, shape.monitorAspect}.width() / 2),
          thumbH(PictureShape{1, shape.monitorAspect}.height() / 2),
          tileW(thumbW + kGap),
          tileH(thumbH + kLabelH + kGap) {}
    int thumbW, thumbH, tileW, tileH;
};

// Each thumbnail pixel is the mean of a 2x2 block of the picture.
std::vector<uint8_t> thumbnail(const Snapshot& shot, PictureShape shape) {
    const PictureShape unscaled{1, shape.monitorAspect};
    const SheetLayout layout(shape);
    const std::vector<uint8_t> img = shapePicture(renderRgb(shot), unscaled);
    const int pictureW = unscaled.width();
    std::vector<uint8_t> thumb(static_cast<size_t>(layout.thumbW) * layout.thumbH * 3);
    for (int y = 0; y < layout.thumbH; ++y) {
        for (int x = 0; x < layout.thumbW; ++x) {
            for (int c = 0; c < 3; ++c) {
                const auto px = [&](int dx, int dy) {
                    return img[((2 * y + dy) * pictureW + 2 * x + dx) * 3 + c];
                };
                thumb[(y * layout.thumbW + x) * 3 + c] =
                    static_cast<uint8_t>((px(0, 0) + px(1, 0) + px(0, 1) + px(1, 1) + 2) / 4);
            }
        }
    }
    return thumb;
}

// The sheet, a row of thumbnails at a time, into `sink`: laid out at scale 1,
// each of its rows then drawn `shape.scale` times as wide and as high.
bool drawContactSheet(const SheetFrames& labelled, int columns, PictureShape shape,
                      const PngStream::Sink& sink, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (labelled.empty() || columns < 1) return refuse("no frames for the contact sheet");
    const SheetSize size = contactSheetSize(labelled.size(), columns, shape);
    if (size.width > kMaxSheetWidth)
        return refuse("the contact sheet would be " + std::to_string(size.width) +
                      " pixels wide, more than " + std::to_string(kMaxSheetWidth));
    const SheetLayout layout(shape);
    columns = static_cast<int>(std::min<size_t>(size_t(columns), labelled.size()));
    const int width = columns * layout.tileW + kGap, scale = shape.scale;
    PngStream png(size.width, size.height, sink);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> band(rowBytes * layout.tileH), scaled(rowBytes * scale);
    auto emit = [&](const uint8_t* row) {
        if (scale == 1) return png.addRow(row);
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < scale; ++k)
                std::copy_n(row + x * 3, 3, &scaled[(static_cast<size_t>(x) * scale + k) * 3]);
        bool ok = true;
        for (int k = 0; k < scale; ++k) ok = png.addRow(scaled.data()) && ok;
        return ok;
    };
    auto clear = [&] {
        for (size_t i = 0; i < band.size(); i += 3)
            std::copy(kSheetBackground.begin(), kSheetBackground.end(), &band[i]);
    };
    clear();
    for (int y = 0; y < kGap; ++y) emit(band.data());
    const Snapshot* drawn = nullptr;  // the snapshot `thumb` shows
    std::vector<uint8_t> thumb;
    for (size_t first = 0; first < labelled.size(); first += size_t(columns)) {
        clear();
        for (size_t n = first; n < labelled.size() && n < first + size_t(columns); ++n) {
            const Snapshot* shot = labelled[n].second;
            if (shot != drawn) {
                thumb = thumbnail(*shot, shape);
                drawn = shot;
            }
            const int x0 = kGap + static_cast<int>(n - first) * layout.tileW;
            for (int y = 0; y < layout.thumbH; ++y)
                std::copy_n(&thumb[static_cast<size_t>(y) * layout.thumbW * 3], layout.thumbW * 3,
                            &band[y * rowBytes + static_cast<size_t>(x0) * 3]);
            const std::string label = labelled[n].first.substr(0, layout.thumbW / kCellDots);
            drawText(band, width, layout.tileH, x0, layout.thumbH, label, kLabel);
        }
        for (int y = 0; y < layout.tileH; ++y) emit(&band[y * rowBytes]);
    }
    if (!png.finish()) return refuse(png.error());
    return true;
}

}  // namespace

SheetSize contactSheetSize(size_t frames, int columns, PictureShape shape) {
    const SheetLayout layout(shape);
    const int64_t across = std::min<int64_t>(std::max(columns, 1), int64_t(frames));
    const int64_t down = across == 0 ? 0 : (int64_t(frames) + across - 1) / across;
    return {(across * layout.tileW + kGap) * shape.scale,
            (down * layout.tileH + kGap) * shape.scale};
}

std::vector<uint8_t> encodeContactSheet(const SheetFrames& labelled, int columns,
                                        PictureShape shape) {
    std::vector<uint8_t> png;
    const auto append = [&png](const uint8_t* bytes, size_t size) {
        png.insert(png.end(), bytes, bytes + size);
        return true;
    };
    if (!drawContactSheet(labelled, columns, shape, append, nullptr)) png.clear();
    return png;
}

bool writeContactSheet(const SheetFrames& labelled, int columns, const std::string& path,
                       std::string* error, PictureShape shape) {
    common::OutputFile out(path);
    const auto toFile = [&out](const uint8_t* bytes, size_t size) {
        return out.write(bytes, size);
    };
    std::string why;
    if (!out.open() || !drawContactSheet(labelled, columns, shape, toFile, &why) || !out.commit()) {
        if (error) *error = out.error().empty() ? why : out.error();
        return false;
    }
    return true;
}

}  // namespace sim
