// SPDX-License-Identifier: GPL-2.0-or-later
// Little-endian words as the PC and its file formats store them: the one
// place the host tools read and write 16- and 32-bit values in byte arrays.
#pragma once

#include <cstdint>

namespace common {

inline std::uint16_t getLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void putLe16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint32_t getLe32(const std::uint8_t* bytes) {
    return getLe16(bytes) | (std::uint32_t{getLe16(bytes + 2)} << 16);
}

inline void putLe32(std::uint8_t* bytes, std::uint32_t value) {
    putLe16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    putLe16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace common
