// SPDX-License-Identifier: GPL-2.0-or-later
// The GIF89a stream through giflib's encoder: a global colour table of the
// first picture's colours, a local table for a rectangle with colours
// outside it, pictures left in place (each drawn over the one before) and
// a loop for ever.
#include "sim/video/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace sim {

namespace {

constexpr int GIF_MAX_COLOURS = 256;
constexpr int GIF_COLOUR_RESOLUTION = 8;  // bits of each of red, green and blue
constexpr int GIF_MAX_DELAY_CS = 0xFFFF;  // a delay is a 16-bit count
constexpr int GCB_BYTES = 4;
// The application extension players read a loop count from.
constexpr char LOOP_APPLICATION[] = "NETSCAPE2.0";
constexpr int LOOP_APPLICATION_BYTES = 11;
constexpr unsigned char LOOP_FOR_EVER[] = {1, 0, 0};  // sub-block 1, count 0

uint32_t colourAt(const std::vector<uint8_t>& rgb, size_t pixel) {
    return uint32_t(rgb[pixel * 3]) << 16 | uint32_t(rgb[pixel * 3 + 1]) << 8 | rgb[pixel * 3 + 2];
}

// A colour table: the colours in order of appearance, and their indices.
struct Palette {
    std::vector<uint32_t> colours;
    std::unordered_map<uint32_t, uint8_t> index;

    // False when a 257th colour comes.
    bool add(uint32_t colour) {
        if (index.count(colour)) return true;
        if (colours.size() == GIF_MAX_COLOURS) return false;
        index.emplace(colour, uint8_t(colours.size()));
        colours.push_back(colour);
        return true;
    }
    // giflib's table: a power of two entries, at least 2.
    ColorMapObject* map() const {
        int size = 2;
        while (size < int(colours.size())) size *= 2;
        std::vector<GifColorType> entries(size_t(size), GifColorType{0, 0, 0});
        for (size_t i = 0; i < colours.size(); ++i)
            entries[i] = {GifByteType(colours[i] >> 16), GifByteType(colours[i] >> 8),
                          GifByteType(colours[i])};
        return GifMakeMapObject(size, entries.data());
    }
};

// The smallest rectangle holding every pixel in which two pictures differ;
// empty (w = 0) when they are equal.
struct Rectangle {
    int x = 0, y = 0, w = 0, h = 0;
};

Rectangle changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width,
                  int height) {
    int left = width, right = -1, top = height, bottom = -1;
    const size_t rowBytes = size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        const uint8_t* ra = &a[y * rowBytes];
        const uint8_t* rb = &b[y * rowBytes];
        if (std::equal(ra, ra + rowBytes, rb)) continue;
        top = std::min(top, y);
        bottom = y;
        int x = 0;
        while (x < left && std::equal(ra + x * 3, ra + x * 3 + 3, rb + x * 3)) ++x;
        left = std::min(left, x);
        x = width - 1;
        while (x > right && std::equal(ra + x * 3, ra + x * 3 + 3, rb + x * 3)) --x;
        right = std::max(right, x);
    }
    if (bottom < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

int writeToFile(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* file = static_cast<common::OutputFile*>(gif->UserData);
    return file->write(bytes, size_t(count)) ? count : 0;
}

}  // namespace

struct GifAnimation::Writer {
    GifFileType* gif = nullptr;
    Palette global;
    std::vector<GifPixelType> line;
};

GifAnimation::GifAnimation(common::OutputFile& file, int width, int height, double framesPerSecond)
    : file_(file), width_(width), height_(height), framesPerSecond_(framesPerSecond) {}

GifAnimation::~GifAnimation() {
    if (writer_ && writer_->gif) {
        int ignored;
        EGifCloseFile(writer_->gif, &ignored);
    }
    delete writer_;
}

bool GifAnimation::fail(const std::string& why) {
    if (!failed_) error_ = file_.error().empty() ? why : file_.error();
    failed_ = true;
    return false;
}

int GifAnimation::centiseconds(uint64_t frame) const {
    return int(std::llround(double(frame - firstFrame_) * 100.0 / framesPerSecond_));
}

bool GifAnimation::start(const std::vector<uint8_t>& rgb) {
    writer_ = new Writer;
    writer_->line.resize(size_t(width_));
    uint32_t previous = ~0u;
    for (size_t p = 0; p < size_t(width_) * size_t(height_); ++p) {
        const uint32_t c = colourAt(rgb, p);
        if (c != previous && !writer_->global.add(c))
            return fail("a picture has more than 256 colours");
        previous = c;
    }
    int error = 0;
    writer_->gif = EGifOpen(&file_, writeToFile, &error);
    if (!writer_->gif) return fail(GifErrorString(error));
    EGifSetGifVersion(writer_->gif, true);
    ColorMapObject* map = writer_->global.map();
    const bool ok =
        map &&
        EGifPutScreenDesc(writer_->gif, width_, height_, GIF_COLOUR_RESOLUTION, 0, map) ==
            GIF_OK &&
        EGifPutExtensionLeader(writer_->gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
        EGifPutExtensionBlock(writer_->gif, LOOP_APPLICATION_BYTES, LOOP_APPLICATION) == GIF_OK &&
        EGifPutExtensionBlock(writer_->gif, sizeof LOOP_FOR_EVER, LOOP_FOR_EVER) == GIF_OK &&
        EGifPutExtensionTrailer(writer_->gif) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok) return fail(GifErrorString(writer_->gif->Error));
    shown_.assign(rgb.size(), 0);
    return true;
}

bool GifAnimation::add(uint64_t frame, const std::vector<uint8_t>& rgb) {
    if (failed_) return false;
    if (rgb.size() != size_t(width_) * size_t(height_) * 3)
        return fail("a picture of the wrong size");
    if (pictures_ == 0) {
        firstFrame_ = frame;
        if (!start(rgb)) return false;
        pending_ = rgb;
        pendingCs_ = 0;
        pictures_ = 1;
        return true;
    }
    if (rgb == pending_) return true;
    const int cs = centiseconds(frame);
    if (cs - pendingCs_ < GIF_SHORTEST_DELAY_CS) return true;
    if (!writePending(cs - pendingCs_)) return false;
    pending_ = rgb;
    pendingCs_ = cs;
    ++pictures_;
    return true;
}

bool GifAnimation::finish(uint64_t endFrame) {
    if (failed_ || pictures_ == 0) return fail("no picture to write");
    const int delay = std::max(centiseconds(endFrame) - pendingCs_, GIF_SHORTEST_DELAY_CS);
    if (!writePending(delay)) return false;
    int error = 0;
    const int closed = EGifCloseFile(writer_->gif, &error);
    writer_->gif = nullptr;
    return closed == GIF_OK || fail(GifErrorString(error));
}

// The pending picture as the rectangle that changed since the pictures
// written before, shown for `delayCs`; a delay longer than a GIF holds is
// made up of pictures that change nothing.
bool GifAnimation::writePending(int delayCs) {
    Rectangle r = changed(shown_, pending_, width_, height_);
    GifFileType* gif = writer_->gif;
    while (true) {
        if (r.w == 0) r = {0, 0, 1, 1};  // a GIF image holds at least one pixel
        // Runs of one colour are long in text: each pixel is looked up only
        // when its colour differs from the one before.
        Palette local;
        bool fitsGlobal = true;
        uint32_t previous = ~0u;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                const uint32_t c = colourAt(pending_, size_t(y) * width_ + x);
                if (c == previous) continue;
                previous = c;
                if (!local.add(c)) return fail("a picture has more than 256 colours");
                fitsGlobal = fitsGlobal && writer_->global.index.count(c);
            }
        const Palette& palette = fitsGlobal ? writer_->global : local;
        // A remainder shorter than the shortest delay is taken from this piece.
        int piece = delayCs;
        if (piece > GIF_MAX_DELAY_CS)
            piece = piece - GIF_MAX_DELAY_CS < GIF_SHORTEST_DELAY_CS
                        ? GIF_MAX_DELAY_CS - GIF_SHORTEST_DELAY_CS
                        : GIF_MAX_DELAY_CS;
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, piece, NO_TRANSPARENT_COLOR};
        GifByteType extension[GCB_BYTES];
        EGifGCBToExtension(&gcb, extension);
        ColorMapObject* map = fitsGlobal ? nullptr : local.map();
        bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, GCB_BYTES, extension) == GIF_OK &&
                  EGifPutImageDesc(gif, r.x, r.y, r.w, r.h, false, map) == GIF_OK;
        if (map) GifFreeMapObject(map);
        previous = ~0u;
        GifPixelType index = 0;
        for (int y = r.y; ok && y < r.y + r.h; ++y) {
            for (int x = 0; x < r.w; ++x) {
                const uint32_t c = colourAt(pending_, size_t(y) * width_ + r.x + x);
                if (c != previous) index = palette.index.at(c);
                previous = c;
                writer_->line[size_t(x)] = index;
            }
            ok = EGifPutLine(gif, writer_->line.data(), r.w) == GIF_OK;
        }
        if (!ok) return fail(GifErrorString(gif->Error));
        delayCs -= gcb.DelayTime;
        if (delayCs <= 0) break;
        r = {};
    }
    shown_ = pending_;
    return true;
}

}  // namespace sim
