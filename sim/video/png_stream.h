// SPDX-License-Identifier: GPL-2.0-or-later
// PNG written row by row as the rows come, so that a picture of any height
// holds only one row in memory: the contact sheet's encoder.
// Errors: addRow() and finish() return false once the sink has refused bytes
// or the rows do not match the header; error() says which. Nothing throws.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// The most rows or columns a PNG picture holds.
constexpr int64_t kMaxPngDimension = 0x7FFFFFFF;

class PngStream {
  public:
    // Takes the file's bytes in pieces; false when it cannot take them.
    using Sink = std::function<bool(const uint8_t* bytes, size_t size)>;

    // An RGB picture of 8 bits a channel, 1 to kMaxPngDimension each way; the
    // signature and header go to the sink at once.
    PngStream(int64_t width, int64_t height, Sink sink);
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // The next row, width x 3 bytes, given the filter that suits it best.
    bool addRow(const uint8_t* rgb);
    // After the last row: the end of the compressed data and of the file.
    bool finish();

    const std::string& error() const { return error_; }

  private:
    bool chunk(const char* type, const uint8_t* data, size_t size);
    bool compress(const uint8_t* data, size_t size, bool last);
    bool fail(const std::string& why);

    size_t rowBytes_;
    int64_t height_, rowsLeft_;
    Sink sink_;
    z_stream z_{};
    bool zlibOpen_ = false;
    std::vector<uint8_t> previous_;  // the row before, unfiltered
    std::vector<uint8_t> filtered_;  // each filter's try: type byte and row
    std::vector<uint8_t> idat_;      // compressed data not yet in a chunk
    size_t idatUsed_ = 0;
    std::string error_;
};

}  // namespace sim
