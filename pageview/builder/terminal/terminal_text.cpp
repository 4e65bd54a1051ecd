// SPDX-License-Identifier: GPL-2.0-or-later
// terminal_text.cpp -- escaping control characters and stray bytes for the
// terminal, with UTF-8 validated sequence by sequence.
#include "pageview/builder/terminal/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace pv {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
size_t sequenceLength(const std::string& text, size_t at) {
    auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(at);
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string terminalText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&](uint8_t b) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    };
    for (size_t at = 0; at < text.size();) {
        const uint8_t lead = uint8_t(text[at]);
        const size_t length = sequenceLength(text, at);
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        const bool c1 = length == 2 && lead == 0xC2 && uint8_t(text[at + 1]) <= 0x9F;
        if (length == 0 || lead < 0x20 || lead == 0x7F || c1) {
            const size_t bad = length == 0 ? 1 : length;
            for (size_t i = 0; i < bad; ++i) escape(uint8_t(text[at + i]));
            at += bad;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

}  // namespace pv
