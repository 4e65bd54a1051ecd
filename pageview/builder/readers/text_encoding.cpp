// SPDX-License-Identifier: GPL-2.0-or-later
// text_encoding.cpp -- UTF-8 read a character at a time into CP437, and the
// messages of what that reading did.
#include "pageview/builder/readers/text_encoding.h"

#include <cstdio>

#include "pageview/builder/fonts/code_page.h"

namespace pv {

namespace {

constexpr size_t kNamedPlaces = 20;  // characters without a form named by their place
constexpr size_t kNamedNearest = 8;  // kinds of nearest forms named

// The code point at bytes[i] and its length; 0 when no valid UTF-8 starts there.
size_t utf8At(const std::vector<uint8_t>& bytes, size_t i, size_t end, char32_t& codePoint) {
    // Needs i < end. On a return of 0, codePoint may be unset or half built, so callers must check
    // the length first.
    const uint8_t b = bytes[i];
    size_t length;
    char32_t min;
    if (b < 0x80) {
        codePoint = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this many bytes; the check at the end uses it
        // to reject overlong forms, such as C0 80 for 0.
        length = 2, min = 0x80, codePoint = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, min = 0x800, codePoint = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, codePoint = b & 0x07;
    } else {
        return 0;
    }
    // A character cut off by `end` is invalid, even if its remaining bytes lie beyond.
    if (i + length > end) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
    }
    // Besides overlong forms, surrogates and values past 10FFFF are not valid UTF-8.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::string codePointName(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
    return text;
}

}  // namespace

bool looksLikeUtf8(const std::vector<uint8_t>& bytes, size_t end) {
    bool beyondAscii = false;
    for (size_t i = 0; i < end;) {
        char32_t c;
        const size_t length = utf8At(bytes, i, end, c);
        // One bad sequence settles it, so a mostly UTF-8 file with a single stray byte is taken as
        // CP437 when the encoding is detected.
        if (length == 0) return false;
        beyondAscii = beyondAscii || length > 1;
        i += length;
    }
    return beyondAscii;
}

TextCharacter textCharacterAt(const std::vector<uint8_t>& bytes, size_t i, size_t end, bool utf8) {
    // Only bytes returned here can act as control codes, since is() requires kByte.
    if (!utf8 || bytes[i] < 0x80) return {bytes[i], TextCharacter::kByte, bytes[i], 1};
    char32_t c;
    const size_t length = utf8At(bytes, i, end, c);
    // Takes a single byte, so reading resumes at the next one: E2 82 41 gives two invalid bytes
    // and then a plain 'A'.
    if (length == 0) return {bytes[i], TextCharacter::kInvalid, 0, 1};
    // The exact form is tried before the nearest, so kNearest means that no exact one exists.
    if (const std::optional<uint8_t> cp = cp437FromUnicode(c)) {
        return {*cp, TextCharacter::kMapped, c, length};
    }
    if (const std::optional<uint8_t> cp = cp437Nearest(c)) {
        return {*cp, TextCharacter::kNearest, c, length};
    }
    return {kNoForm, TextCharacter::kUnmapped, c, length};
}

void TextReport::count(const TextCharacter& c) {
    switch (c.kind) {
        case TextCharacter::kMapped:
            ++mapped;
            break;
        case TextCharacter::kNearest:
            ++nearest[c.codePoint];
            break;
        case TextCharacter::kUnmapped:
            ++unmapped;
            break;
        case TextCharacter::kInvalid:
            ++invalid;
            break;
        // Plain bytes are not counted, so the totals cover only what lies beyond ASCII.
        case TextCharacter::kByte:
            break;
    }
}

void TextReport::unmappedOnPage(char32_t codePoint, int column, int row) {
    // Only the list of places stops growing; count() goes on raising unmapped, and reportText
    // takes the difference.
    if (unmappedAt.size() >= kNamedPlaces) return;
    unmappedAt.push_back(codePointName(codePoint) + " at row " + std::to_string(row + 1) +
                         ", column " + std::to_string(column + 1));
}

void reportText(const TextReport& report, bool detected, const std::string& prefix,
                std::vector<std::string>& notes, std::vector<std::string>& warnings) {
    std::string note = prefix + "read as UTF-8";
    if (detected) note += " (valid UTF-8 beyond ASCII)";
    notes.push_back(note + ": " + std::to_string(report.mapped) +
                    " characters given their CP437 form");
    if (!report.nearest.empty()) {
        size_t total = 0;
        std::string named;
        size_t kinds = 0;
        // The map is ordered by code point, so the kinds named are the lowest code points, not the
        // most frequent.
        for (const auto& [codePoint, count] : report.nearest) {
            total += count;
            // Kinds past the limit still add to total and kinds: with 10 kinds, 8 are named and
            // "and 2 more" follows.
            if (kinds++ >= kNamedNearest) continue;
            // Dereferenced unchecked: this relies on nearest holding only code points for which
            // textCharacterAt got a value from cp437Nearest.
            const uint8_t drawn = *cp437Nearest(codePoint);
            named += (named.empty() ? "" : ", ") + codePointName(codePoint) + " as " +
                     codePointName(kCp437[drawn]) + " (" + std::to_string(count) + ")";
        }
        if (kinds > kNamedNearest)
            named += " and " + std::to_string(kinds - kNamedNearest) + " more";
        warnings.push_back(prefix + std::to_string(total) +
                           " characters without a CP437 form drawn as the nearest one: " + named);
    }
    for (const std::string& where : report.unmappedAt) {
        warnings.push_back(prefix + where + " has no CP437 form: shown as '?'");
    }
    // With 25 unmapped characters, 20 are named above and this reports 5 more. The comparison also
    // keeps the unsigned subtraction from wrapping.
    if (report.unmapped > report.unmappedAt.size()) {
        warnings.push_back(prefix + std::to_string(report.unmapped - report.unmappedAt.size()) +
                           " more characters without a CP437 form shown as '?'");
    }
    if (report.invalid > 0) {
        warnings.push_back(prefix + std::to_string(report.invalid) +
                           " bytes that are no UTF-8 read as CP437");
    }
}

}  // namespace pv
