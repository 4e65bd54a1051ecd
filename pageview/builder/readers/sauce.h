// sauce.h -- the SAUCE record that text-art editors append to their files:
// where the art's data ends, and the width, colour mode and font it asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pv {

struct Sauce {
    uint8_t dataType = 0;  // 1 character, 5 BinaryText, 6 XBin
    uint8_t fileType = 0;  // for BinaryText: width / 2
    uint16_t tInfo1 = 0;   // character types: width (0 = 80)
    uint16_t tInfo2 = 0;   // character types: lines (not to be trusted)
    uint8_t tFlags = 0;    // bit 0: iCE colours
    std::string title, author, group;
    std::string fontName;  // TInfoS
    bool iceColours() const { return (tFlags & 0x01) != 0; }
};

constexpr size_t kSauceRecordBytes = 128;

// The record at the end of a file, if there is one.  dataEnd is where the art
// ends: before any comment block and before the one 1Ah in front of them.
std::optional<Sauce> readSauce(const std::vector<uint8_t>& bytes, size_t* dataEnd);

}  // namespace pv
