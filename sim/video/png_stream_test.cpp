// SPDX-License-Identifier: GPL-2.0-or-later
// The row-by-row PNG encoder against a decoder that is not ours: pictures that
// make each of the five filters win, and rows that fill several data chunks,
// decode to what was given; wrong row counts and a sink that fails are errors.
#include "sim/video/png_stream.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sim {
namespace {

// Generates pictures from small pixel functions, streams them through PngStream into a byte
// vector, and holds the pixels stb_image decodes against the rows that went in. The same bytes are
// then inflated with zlib to read which filter began each row, and the set gathered over the whole
// table has to hold all five types. A second test drives the error paths with sinks that keep
// nothing.
struct Picture {
    const char* name;
    int width, height;
    uint8_t (*value)(int x, int y, int channel);
};

// The filter byte of each row, read back out of the data chunks.
std::vector<uint8_t> rowFilters(const std::vector<uint8_t>& png, size_t rowBytes) {
    std::vector<uint8_t> deflated;
    // Chunks start after the 8-byte signature. Each is length, type, data and CRC, so the step is
    // 12 plus the length: from IHDR at 8, with 13 data bytes, to 33. The IDAT pieces are joined
    // before inflating because together they are one zlib stream.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 |
                              size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == "IDAT")
            deflated.insert(deflated.end(), png.begin() + long(at) + 8,
                            png.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    // uncompress() needs room for the whole result at once. The largest picture here inflates to
    // 12 x 15001 = 180012 bytes, far below these 16 MiB.
    std::vector<uint8_t> raw(1 << 24);
    uLongf size = uLongf(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &size, deflated.data(), uLong(deflated.size())), Z_OK);
    std::vector<uint8_t> filters;
    for (size_t at = 0; at < size; at += rowBytes + 1) filters.push_back(raw[at]);
    return filters;
}

TEST(PngStream, DecodesToTheRowsGivenWhicheverFilterWins) {
    const Picture pictures[] = {
        {"one pixel", 1, 1, [](int, int, int c) { return uint8_t(40 * c + 7); }},
        {"noise", 61, 17,
         [](int x, int y, int c) {
             // The unsigned factor makes the product wrap at 32 bits; the shift then keeps its top
             // byte.
             return uint8_t((x * 7919 + y * 104729 + c * 31) * 2654435761u >> 24);
         }},
        {"the same ramp on every row", 300, 4, [](int x, int, int c) { return uint8_t(x + c); }},
        {"a diagonal ramp", 90, 30, [](int x, int y, int) { return uint8_t(x + y); }},
        {"each pixel the mean of those left and above", 64, 16,
         [](int x, int y, int c) {
             static const std::vector<uint8_t> table = [] {
                 std::vector<uint8_t> t(64 * 16 * 3);
                 for (int i = 0; i < 64 * 16 * 3; ++i) {
                     const int px = i / 3 % 64, py = i / 3 / 64;
                     // The first row and column are seeds. Elsewhere the Average filter predicts
                     // the byte exactly and leaves 0. Filling in index order means the left and
                     // upper bytes are already there.
                     t[i] = px == 0 || py == 0 ? uint8_t(i * 2654435761u >> 24)
                                               : uint8_t((t[i - 3] + t[i - 64 * 3]) / 2);
                 }
                 return t;
             }();
             return table[(y * 64 + x) * 3 + c];
         }},
        {"smooth waves", 200, 50,
         [](int x, int y, int c) {
             // Stays within 7 to 247, so the cast never wraps and the waves have no jumps.
             return uint8_t(127 + 120 * std::sin(x * 0.05 + c) * std::cos(y * 0.11 - c));
         }},
        {"rows of several data chunks", 5000, 12,
         [](int x, int y, int c) { return uint8_t((x * 131 + y * 71 + c * 17) % 253 ^ x >> 3); }},
    };
    std::set<uint8_t> used;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> png, rows;
        {
            PngStream stream(p.width, p.height, [&](const uint8_t* bytes, size_t size) {
                // The bytes must be copied here: the stream hands out its own buffers and reuses
                // them for later chunks.
                png.insert(png.end(), bytes, bytes + size);
                return true;
            });
            std::vector<uint8_t> row(size_t(p.width) * 3);
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x)
                    for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = p.value(x, y, c);
                ASSERT_TRUE(stream.addRow(row.data())) << stream.error();
                rows.insert(rows.end(), row.begin(), row.end());
            }
            ASSERT_TRUE(stream.finish()) << stream.error();
        }
        int width = 0, height = 0, channels = 0;
        stbi_uc* decoded =
            stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 3);
        ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
        EXPECT_EQ(width, p.width);
        EXPECT_EQ(height, p.height);
        EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + rows.size()), rows);
        stbi_image_free(decoded);
        for (uint8_t f : rowFilters(png, size_t(p.width) * 3)) used.insert(f);
    }
    EXPECT_EQ(used, (std::set<uint8_t>{0, 1, 2, 3, 4})) << "a filter never tried on a picture";
}

TEST(PngStream, RowsThatDoNotMatchTheHeaderAndAFailingSinkAreErrors) {
    const std::vector<uint8_t> row(3 * 4, 0x55);
    auto take = [](const uint8_t*, size_t) { return true; };
    {
        PngStream stream(4, 2, take);
        EXPECT_TRUE(stream.addRow(row.data()));
        // One of two rows is still owed, so finish() fails before it ends the compressed data.
        EXPECT_FALSE(stream.finish());
        EXPECT_EQ(stream.error(), "fewer rows than the picture holds");
    }
    {
        PngStream stream(4, 1, take);
        EXPECT_TRUE(stream.addRow(row.data()));
        EXPECT_FALSE(stream.addRow(row.data()));
        EXPECT_EQ(stream.error(), "more rows than the picture holds");
    }
    // The constructor has already recorded the error, so addRow() returns before it reads the row,
    // whose 12 bytes would not match these widths.
    for (int64_t side : {int64_t(0), kMaxPngDimension + 1}) {
        PngStream stream(side, 1, take);
        EXPECT_FALSE(stream.addRow(row.data()));
        EXPECT_EQ(stream.error(), "a PNG picture is 1 to 2147483647 pixels each way");
    }
    size_t taken = 0;
    // The first two calls, signature and IHDR head, succeed; the third, the IHDR data, is refused
    // inside the constructor. The error sticks, so addRow() and finish() do no more than report
    // failure.
    PngStream stream(4, 1, [&](const uint8_t*, size_t) { return ++taken < 3; });
    stream.addRow(row.data());
    EXPECT_FALSE(stream.finish());
    EXPECT_EQ(stream.error(), "the file does not take its bytes");
}

}  // namespace
}  // namespace sim
