// SPDX-License-Identifier: GPL-2.0-or-later
// text_encoding.h -- the characters of the text formats (ANSI, plain text):
// whether a file is UTF-8, each character's CP437 form read one at a time
// from the file, so that a reader holds nothing beside it, and the messages
// that say what the reading did.  A character without a CP437 form is drawn
// as the one nearest to it in look, else as '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pv {

constexpr uint8_t kNoForm = '?';  // what a character without a CP437 form is drawn as

// Valid UTF-8 in bytes [0, end) with at least one character beyond ASCII.
bool looksLikeUtf8(const std::vector<uint8_t>& bytes, size_t end);

// One character of a text.  A byte of the file (kByte: every byte of CP437
// text, and ASCII in UTF-8) acts as a control code where it is one; the
// others always draw `code`.
struct TextCharacter {
    enum Kind : uint8_t {
        kByte,
        kMapped,    // a character beyond ASCII, in its CP437 form
        kNearest,   // one without a CP437 form, drawn as the nearest
        kUnmapped,  // one without a form or a near one: drawn as kNoForm
        kInvalid,   // a byte that is no UTF-8, drawn as its CP437 character
    };
    uint8_t code;
    Kind kind;
    char32_t codePoint;  // kMapped, kNearest, kUnmapped: the character read
    size_t length;       // bytes it takes
    bool is(uint8_t byte) const { return kind == kByte && code == byte; }
};

// The character at bytes[i], i < end, of text in UTF-8 or (utf8 false) CP437.
TextCharacter textCharacterAt(const std::vector<uint8_t>& bytes, size_t i, size_t end, bool utf8);

// What reading a text as UTF-8 did, for its messages.
struct TextReport {
    size_t mapped = 0, invalid = 0, unmapped = 0;
    std::map<char32_t, size_t> nearest;   // by code point: how often
    std::vector<std::string> unmappedAt;  // where the first few without a form are on the page
    void count(const TextCharacter& c);
    // Where a character drawn as kNoForm landed, 0-based; the first few are named.
    void unmappedOnPage(char32_t codePoint, int column, int row);
};

// The reading's note ("read as UTF-8 ...: N characters given their CP437
// form") and warnings (the nearest forms drawn, the first characters without
// one by their place on the page and how many more, bytes that are no
// UTF-8), each starting with `prefix`.  `detected`: UTF-8 was not asked for.
void reportText(const TextReport& report, bool detected, const std::string& prefix,
                std::vector<std::string>& notes, std::vector<std::string>& warnings);

}  // namespace pv
