// SPDX-License-Identifier: GPL-2.0-or-later
// decode_cases.h -- a table of page data with what the page decoder must make
// of it, shared by the tests of the C++ decoder and of the viewer's own.
// Each case lists the characters and attributes written from destination
// offset 0 and 1 on; every other destination byte keeps what it held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

struct DecodeCase {
    std::string name;
    std::vector<uint8_t> data;  // the page data, from its paragraph on
    bool compressed;
    uint16_t charStreamLength;
    uint16_t attrStreamLength;
    std::vector<uint8_t> chars;  // compressed: bytes at even offsets; raw: all bytes from 0
    std::vector<uint8_t> attrs;  // compressed: bytes at odd offsets
    size_t charBytesRead;        // where the attribute stream begins
    bool withinLimits = true;    // false: data a builder never writes
};

inline std::vector<uint8_t> repeated(uint8_t value, size_t count) {
    return std::vector<uint8_t>(count, value);
}

inline std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<DecodeCase> decodeCases() {
    using V = std::vector<uint8_t>;
    return {
        {"one literal each", {'A', 0x07}, true, 1, 1, {'A'}, {0x07}, 1},
        {"one run each",
         {0xFF, 'B', 3, 0xFF, 0x1E, 3},
         true,
         3,
         3,
         {'B', 'B', 'B'},
         {0x1E, 0x1E, 0x1E},
         3},
        {"run as the last item, 3 left at its marker",
         {'x', 0xFF, 'y', 4, 0x07, 0xFF, 0x0F, 4},
         true,
         4,
         4,
         {'x', 'y', 'y', 'y', 'y'},
         {0x07, 0x0F, 0x0F, 0x0F, 0x0F},
         4},
        // The length stops after the value byte: the count is still read and the
        // next stream starts behind it.
        {"run read whole with 2 left",
         {'x', 0xFF, 'y', 3, 0x70, 0x71, 0x72, 0x73},
         true,
         3,
         4,
         {'x', 'y', 'y', 'y'},
         {0x70, 0x71, 0x72, 0x73},
         4},
        {"0xFF stored as a run of one",
         {0xFF, 0xFF, 1, 0xFF, 0xFF, 1},
         true,
         3,
         3,
         {0xFF},
         {0xFF},
         3},
        {"0xFF as value and count",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF},
         true,
         3,
         3,
         repeated(0xFF, 255),
         repeated(0x00, 255),
         3},
        {"count 0 writes 256",
         {0xFF, 'z', 0, 'q', 0xFF, 0x4E, 0},
         true,
         4,
         3,
         joined({repeated('z', 256), V{'q'}}),
         repeated(0x4E, 256),
         4},
        {"joined runs",
         {0xFF, '-', 255, 0xFF, '-', 45, 0xFF, 0x04, 255, 0xFF, 0x04, 45},
         true,
         6,
         6,
         repeated('-', 300),
         repeated(0x04, 300),
         6},
        {"literals around runs",
         {'a', 'b', 0xFF, 'c', 5, 'd', 0xFF, 7, 8},
         true,
         6,
         3,
         {'a', 'b', 'c', 'c', 'c', 'c', 'c', 'd'},
         repeated(7, 8),
         6},
        {"short attribute stream",
         {'a', 'b', 'c', 'd', 0x1F, 0x2F},
         true,
         4,
         2,
         {'a', 'b', 'c', 'd'},
         {0x1F, 0x2F},
         4},
        {"long attribute stream", {'a', 0x01, 0x02, 0x03}, true, 1, 3, {'a'}, {1, 2, 3}, 1},
        {"raw cells",
         {'H', 0x0A, 'i', 0x0C, 0, 0},
         false,
         6,
         0,
         {'H', 0x0A, 'i', 0x0C, 0, 0},
         {},
         6},
        {"raw odd length copies whole cells",
         {1, 2, 3, 4, 5, 6, 7, 8},
         false,
         7,
         0,
         {1, 2, 3, 4, 5, 6},
         {},
         6},
        {"raw ignores attrStreamLength", {9, 8, 7, 6}, false, 4, 0xFFFF, {9, 8, 7, 6}, {}, 4},
        {"raw 0xFF bytes are cells",
         {0xFF, 0xFF, 0xFF, 0x00},
         false,
         4,
         3,
         {0xFF, 0xFF, 0xFF, 0x00},
         {},
         4},
        // Outside the limits: the decoder stops at the bounds.
        // The pass ends with the marker; the next one starts behind it.
        {"run marker with 1 left",
         {'a', 0xFF, 'b', 3, 0x07, 0x07},
         true,
         2,
         2,
         {'a'},
         {'b', 3},
         2,
         false},
    };
}

}  // namespace pv
