// SPDX-License-Identifier: GPL-2.0-or-later
// sauce.h -- the SAUCE record that text-art editors append to their files:
// where the art's data ends, and the width, colour mode and font it asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pv {

// Data types of the record, and the letter-spacing bits of its flags.
constexpr uint8_t kSauceCharacter = 1;  // ASCII, ANSI, PCBoard, Avatar, TundraDraw ...
constexpr uint8_t kSauceBinaryText = 5;
constexpr uint8_t kSauceXBin = 6;
constexpr uint8_t kSauceLetterSpacing = 0x06, kSauceNineDots = 0x04;

struct Sauce {
    uint8_t dataType = 0;  // kSauceCharacter, kSauceBinaryText, kSauceXBin, ...
    uint8_t fileType = 0;  // for BinaryText: width / 2
    uint16_t tInfo1 = 0;   // character types: width (0 = 80)
    uint16_t tInfo2 = 0;   // character types: lines (not to be trusted)
    uint8_t tFlags = 0;    // bit 0: iCE colours; bits 1-2: letter spacing
    std::string title, author, group;
    std::string fontName;  // TInfoS
    bool iceColours() const { return (tFlags & 0x01) != 0; }
    bool nineDotLetters() const { return (tFlags & kSauceLetterSpacing) == kSauceNineDots; }
    // The width the record gives character art, 0 when it gives none.
    int characterWidth() const { return dataType == kSauceCharacter ? tInfo1 : 0; }
    // The width it gives BinaryText, 0 when it gives none.
    int binaryTextWidth() const {
        return dataType == kSauceBinaryText && fileType > 1 ? 2 * fileType : 0;
    }
};

constexpr size_t kSauceRecordBytes = 128;

// The record at the end of a file, if there is one.  dataEnd is where the art
// ends: before any comment block and before the one 1Ah in front of them.
std::optional<Sauce> readSauce(const std::vector<uint8_t>& bytes, size_t* dataEnd);

}  // namespace pv
