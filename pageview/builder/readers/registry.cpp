// SPDX-License-Identifier: GPL-2.0-or-later
// registry.cpp -- choosing a page file's format, and reading it: the checks
// and the SAUCE record's requests that every reader would otherwise repeat.
#include "pageview/builder/readers/registry.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "pageview/builder/readers/text_encoding.h"

namespace pv {

namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kEscape = 0x1B;

// The length test comes first, so the comparison cannot run past `end`; callers keep `end` within
// the vector. The cast lets opening characters of 0x80 and above match where char is signed.
bool opensWith(const std::vector<uint8_t>& bytes, size_t end, std::string_view opening) {
    return end >= opening.size() && std::equal(opening.begin(), opening.end(), bytes.begin(),
                                               [](char a, uint8_t b) { return uint8_t(a) == b; });
}

// A signature may list several openings, and one match is enough.
bool hasSignature(const Signature& signature, const std::vector<uint8_t>& bytes, size_t end) {
    return std::any_of(signature.opening.begin(), signature.opening.end(),
                       [&](std::string_view opening) { return opensWith(bytes, end, opening); });
}

// The format a SAUCE record names, null when none that is read here.
const SauceType* typeOfSauce(const Sauce& sauce, const PageFormat** format) {
    // Table order decides: the first matching entry wins, so one with kAnyFileType hides later
    // entries of the same data type. *format is written only on a match.
    for (const PageFormat& f : pageFormats()) {
        for (const SauceType& type : f.sauceTypes) {
            if (sauce.dataType == type.dataType &&
                (type.fileType == kAnyFileType || sauce.fileType == type.fileType)) {
                *format = &f;
                return &type;
            }
        }
    }
    return nullptr;
}

// Text files often carry ANSI colour codes: an escape sequence before the 1Ah.
bool holdsEscapeSequences(const ArtFile& file) {
    // Written as i + 1 < dataEnd because dataEnd - 1 would wrap round for an empty file; it also
    // keeps the look at the byte after an ESC inside the data.
    for (size_t i = 0; i + 1 < file.dataEnd; ++i) {
        if (file.bytes[i] == kEndOfFile) break;
        if (file.bytes[i] == kEscape && file.bytes[i + 1] == '[') return true;
    }
    return false;
}

// Whether the art is text: valid UTF-8, ASCII included, with no control
// codes but line ends, tabs, form feeds and escapes before the 1Ah.
bool isText(const ArtFile& file) {
    // When there is no 1Ah, find returns the end of its range, so this becomes dataEnd.
    const size_t end =
        size_t(std::find(file.bytes.begin(), file.bytes.begin() + long(file.dataEnd), kEndOfFile) -
               file.bytes.begin());
    // Empty data is not text, so an empty file with an unknown extension gets no format.
    if (end == 0) return false;
    for (size_t i = 0; i < end; ++i) {
        const uint8_t c = file.bytes[i];
        if ((c < 0x20 || c == 0x7F) && c != '\t' && c != '\n' && c != '\r' && c != '\f' &&
            c != kEscape) {
            return false;
        }
    }
    // looksLikeUtf8 is false for pure ASCII, hence the second test.
    return looksLikeUtf8(file.bytes, end) ||
           std::all_of(file.bytes.begin(), file.bytes.begin() + long(end),
                       [](uint8_t c) { return c < 0x80; });
}

// What the record asks that the format takes, on the page the reader made.
void applySauce(const PageFormat& format, const std::optional<Sauce>& sauce, Page& page) {
    const std::string title(format.title);
    // Replaces what the reader set, even when the record's font field is blank.
    if (sauce && (format.sauceTakes & kSauceTakesFont)) page.fontName = sauce->fontName;
    // Without a record the reader's own iceColours stays; the note appears only for formats that
    // ask for it.
    if (format.sauceTakes & kSauceTakesIceColours) {
        if (sauce) {
            page.iceColours = sauce->iceColours();
        } else if (format.sauceTakes & kSauceTakesBlinkingNoted) {
            page.notes.push_back(title + ": blinking colours (no SAUCE record)");
        }
    }
    if (sauce && (format.sauceTakes & kSauceTakesLetterSpacing) && sauce->nineDotLetters()) {
        page.warnings.push_back(title +
                                ": its SAUCE record asks for 9-dot letter spacing; the viewer's "
                                "characters are 8 dots wide");
    }
}

}  // namespace

const PageFormat* formatForFileName(const std::string& path) {
    // A dot before the last slash belongs to a directory: "a.b/readme" has its dot at 1 and slash
    // at 3, so no extension. A leading dot does count, so ".motd" gives "motd".
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string ext = path.substr(dot + 1);
    // Takes unsigned char because tolower is undefined for negative values, which a plain char
    // from a non-ASCII name can have.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const PageFormat& format : pageFormats()) {
        const auto& names = format.extensions;
        if (std::find(names.begin(), names.end(), ext) != names.end()) return &format;
    }
    return nullptr;
}

FormatChoice chooseFormat(const std::string& path, const ArtFile& file) {
    const PageFormat* byName = formatForFileName(path);
    if (byName && byName->extensionDecides) return {byName, "by its extension"};
    // The whole file is searched here, while readPage checks again within the art's data only, so
    // a format chosen here can still be refused there.
    for (const PageFormat& format : pageFormats()) {
        if (format.signature && hasSignature(*format.signature, file.bytes, file.bytes.size())) {
            return {&format, "by its " + std::string(format.signature->name) + " header"};
        }
    }
    // A record that names no type in the table falls through to the extension.
    if (file.sauce) {
        const PageFormat* format = nullptr;
        if (const SauceType* type = typeOfSauce(*file.sauce, &format)) {
            return {format, "by its SAUCE record (" + std::string(type->name) + ")"};
        }
    }
    if (!byName) {
        // A name no format has (.ansi, .logo, .motd, none at all): what it holds.
        if (file.sauce) return {};
        // Tested before isText, which accepts ESC and would otherwise claim ANSI art as plain
        // text.
        if (holdsEscapeSequences(file)) {
            return {findFormat("ans"), "by its content, the ANSI escape sequences it holds"};
        }
        if (isText(file)) return {findFormat("txt"), "by its content, which is text"};
        return {};
    }
    // Reached when the extension is known but does not decide alone, and neither signature nor
    // record matched. Escape sequences then outrank the extension.
    if (holdsEscapeSequences(file)) {
        return {findFormat("ans"), "by its extension, and the ANSI escape sequences it holds"};
    }
    return {byName, "by its extension"};
}

Page readPage(const ArtFile& file, const PageFormat& format, const ReadOptions& options) {
    // For a format that carries no SAUCE, the record is dropped and the data runs to the last
    // byte, so trailing bytes that resemble a record stay part of the art.
    const ArtFile own =
        format.carriesSauce ? file : ArtFile{file.bytes, std::nullopt, file.bytes.size()};
    // Measured against dataEnd, so a record or its comments cannot count towards the header's
    // length.
    if (format.signature && (own.dataEnd < format.signature->headerBytes ||
                             !hasSignature(*format.signature, own.bytes, own.dataEnd))) {
        refuse(std::string(format.title), "no " + std::string(format.signature->name) + " header");
    }
    // The reader builds a fresh Page, so the record's requests must come after it. They use
    // own.sauce, which is empty for formats without SAUCE.
    Page page = format.makeReader()->read(own, options);
    applySauce(format, own.sauce, page);
    return page;
}

Page readPage(const std::vector<uint8_t>& bytes, std::string_view format,
              const ReadOptions& options) {
    const PageFormat* known = findFormat(format);
    if (!known) throw std::invalid_argument("no page format " + std::string(format));
    return readPage(artFile(bytes), *known, options);
}

}  // namespace pv
