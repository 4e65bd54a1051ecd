// SPDX-License-Identifier: GPL-2.0-or-later
// A PNG encoder over zlib that filters and compresses each row as it comes and
// hands the sink whole chunks (PNG specification, second edition).
#include "sim/video/png_stream.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBitDepth = 8, kColourTypeRgb = 2;
constexpr size_t kHeaderBytes = 13;
constexpr int kChannels = 3;
// The five filter types, in the order of their numbers.
enum Filter : uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilters };
constexpr size_t kIdatBytes = 64 * 1024;  // compressed data per chunk

void putBe32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

PngStream::PngStream(int64_t width, int64_t height, Sink sink)
    : rowBytes_(0), height_(height), rowsLeft_(height), sink_(std::move(sink)) {
    if (width < 1 || height < 1 || width > kMaxPngDimension || height > kMaxPngDimension) {
        fail("a PNG picture is 1 to " + std::to_string(kMaxPngDimension) + " pixels each way");
        return;
    }
    rowBytes_ = size_t(width) * kChannels;
    previous_.assign(rowBytes_, 0);
    filtered_.resize(kFilters * (rowBytes_ + 1));
    idat_.resize(kIdatBytes);
    if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK) {
        fail("cannot start the compressor");
        return;
    }
    zlibOpen_ = true;
    uint8_t header[kHeaderBytes] = {};
    putBe32(header, uint32_t(width));
    putBe32(header + 4, uint32_t(height));
    header[8] = kBitDepth;
    header[9] = kColourTypeRgb;  // compression, filter method and interlace: 0
    if (!sink_(kSignature, sizeof kSignature)) {
        fail("the file does not take its bytes");
        return;
    }
    chunk("IHDR", header, sizeof header);
}

PngStream::~PngStream() {
    if (zlibOpen_) deflateEnd(&z_);
}

bool PngStream::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

bool PngStream::chunk(const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    putBe32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    crc = crc32(crc, data, uInt(size));
    uint8_t tail[4];
    putBe32(tail, uint32_t(crc));
    if (!sink_(head, sizeof head) || (size > 0 && !sink_(data, size)) || !sink_(tail, sizeof tail))
        return fail("the file does not take its bytes");
    return true;
}

bool PngStream::compress(const uint8_t* data, size_t size, bool last) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = uInt(size);
    for (;;) {
        z_.next_out = idat_.data() + idatUsed_;
        z_.avail_out = uInt(idat_.size() - idatUsed_);
        const int status = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) return fail("the compressor failed");
        idatUsed_ = idat_.size() - z_.avail_out;
        if (idatUsed_ == idat_.size()) {
            if (!chunk("IDAT", idat_.data(), idatUsed_)) return false;
            idatUsed_ = 0;
            continue;
        }
        // With room left in the output, zlib has taken all of the input.
        if (last ? status == Z_STREAM_END : z_.avail_in == 0) break;
    }
    if (last && idatUsed_ > 0) {
        if (!chunk("IDAT", idat_.data(), idatUsed_)) return false;
        idatUsed_ = 0;
    }
    return true;
}

bool PngStream::addRow(const uint8_t* rgb) {
    if (!error_.empty()) return false;
    if (rowsLeft_ == 0) return fail("more rows than the picture holds");
    --rowsLeft_;
    // A row like the one before (the gaps of a contact sheet, a thumbnail
    // repeated) is all zeros filtered Up: nothing to try.
    if (rowsLeft_ + 1 < height_ && std::memcmp(rgb, previous_.data(), rowBytes_) == 0) {
        uint8_t* zeros = &filtered_[kUp * (rowBytes_ + 1)];
        zeros[0] = kUp;
        std::memset(zeros + 1, 0, rowBytes_);
        return compress(zeros, rowBytes_ + 1, false);
    }
    // Each filter's try; the one whose bytes, read as signed, sum the least
    // in magnitude usually compresses best. A loop for each, with nothing
    // chosen byte by byte, so that the compiler can vectorise them.
    const size_t n = rowBytes_;
    const uint8_t* __restrict row = rgb;
    const uint8_t* __restrict up = previous_.data();
    std::array<uint8_t* __restrict, kFilters> tries;
    for (int f = kNone; f < kFilters; ++f) {
        tries[f] = &filtered_[f * (n + 1)];
        *tries[f]++ = uint8_t(f);
    }
    // The first pixel has nothing to its left: a and c are 0 there.
    for (size_t i = 0; i < kChannels && i < n; ++i) {
        tries[kNone][i] = tries[kSub][i] = row[i];
        tries[kUp][i] = tries[kPaeth][i] = uint8_t(row[i] - up[i]);
        tries[kAverage][i] = uint8_t(row[i] - up[i] / 2);
    }
    for (size_t i = kChannels; i < n; ++i) tries[kNone][i] = row[i];
    for (size_t i = kChannels; i < n; ++i) tries[kSub][i] = uint8_t(row[i] - row[i - kChannels]);
    for (size_t i = kChannels; i < n; ++i) tries[kUp][i] = uint8_t(row[i] - up[i]);
    for (size_t i = kChannels; i < n; ++i)
        tries[kAverage][i] = uint8_t(row[i] - (row[i - kChannels] + up[i]) / 2);
    for (size_t i = kChannels; i < n; ++i)
        tries[kPaeth][i] = uint8_t(row[i] - paeth(row[i - kChannels], up[i], up[i - kChannels]));
    std::array<uint64_t, kFilters> cost{};
    for (int f = kNone; f < kFilters; ++f) {
        const uint8_t* __restrict bytes = tries[f];
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i) sum += uint64_t(std::abs(int(int8_t(bytes[i]))));
        cost[f] = sum;
    }
    int best = kNone;
    for (int f = kSub; f < kFilters; ++f)
        if (cost[f] < cost[best]) best = f;
    std::memcpy(previous_.data(), rgb, rowBytes_);
    return compress(&filtered_[best * (rowBytes_ + 1)], rowBytes_ + 1, false);
}

bool PngStream::finish() {
    if (!error_.empty()) return false;
    if (rowsLeft_ != 0) return fail("fewer rows than the picture holds");
    return compress(nullptr, 0, true) && chunk("IEND", nullptr, 0);
}

}  // namespace sim
