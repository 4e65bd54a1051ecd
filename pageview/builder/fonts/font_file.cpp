// SPDX-License-Identifier: GPL-2.0-or-later
// font_file.cpp -- font formats by their magic numbers; anything else of a
// length that is a multiple of 256 is taken as a raw glyph table.  A PSF
// font's Unicode table lists, glyph by glyph, the code points it draws.
#include "pageview/builder/fonts/font_file.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "common/byte_order.h"
#include "pageview/builder/fonts/code_page.h"
#include "pageview/builder/fonts/console_fonts.h"
#include "pageview/builder/fonts/gunzip.h"
#include "pageview/builder/image/image_limits.h"

namespace pv {

namespace {

uint32_t dword(const std::vector<uint8_t>& b, size_t offset) {
    return common::getLe32(b.data() + offset);
}

Font glyphTable(const std::vector<uint8_t>& bytes, size_t offset, size_t height,
                const std::string& origin, size_t glyphs = kGlyphs) {
    if (height < 1 || height > size_t(kMaxGlyphHeight)) {
        refuse(origin, "glyph height " + std::to_string(height) + ", must be from 1 to 32");
    }
    if (offset + kGlyphs * height > bytes.size()) refuse(origin, "fewer than 256 glyphs");
    glyphs = std::min(glyphs, (bytes.size() - offset) / height);
    Font font;
    font.height = int(height);
    font.glyphs.assign(bytes.begin() + long(offset),
                       bytes.begin() + long(offset + glyphs * height));
    return font;
}

// All glyphs of a font file, and the glyph of each code point its Unicode
// table names (sequences of several code points left out).
struct FontGlyphs {
    Font font;  // every glyph, not only the first 256
    std::unordered_map<char32_t, size_t> glyphOf;
    bool hasTable = false;
};

void psf1Table(const std::vector<uint8_t>& b, size_t offset, size_t glyphs, FontGlyphs& out) {
    size_t glyph = 0;
    bool sequence = false;
    for (size_t i = offset; i + 1 < b.size() && glyph < glyphs; i += 2) {
        const char32_t u = common::getLe16(b.data() + i);
        if (u == 0xFFFF) {
            ++glyph;
            sequence = false;
        } else if (u == 0xFFFE) {
            sequence = true;
        } else if (!sequence) {
            out.glyphOf.emplace(u, glyph);
        }
    }
}

void psf2Table(const std::vector<uint8_t>& b, size_t offset, size_t glyphs, FontGlyphs& out) {
    size_t glyph = 0;
    bool sequence = false;
    for (size_t i = offset; i < b.size() && glyph < glyphs;) {
        const uint8_t c = b[i];
        if (c == 0xFF) {
            ++glyph;
            sequence = false;
            ++i;
            continue;
        }
        if (c == 0xFE) {
            sequence = true;
            ++i;
            continue;
        }
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t u = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length && i + k < b.size(); ++k) u = u << 6 | (b[i + k] & 0x3F);
        if (!sequence) out.glyphOf.emplace(u, glyph);
        i += length;
    }
}

FontGlyphs readGlyphs(const std::vector<uint8_t>& input, const std::string& origin) {
    std::vector<uint8_t> bytes = input;
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) bytes = gunzip(bytes, origin);
    FontGlyphs out;
    if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
        // PSF1: magic, mode, bytes per glyph (8 dots wide by definition);
        // mode 01h: 512 glyphs, 02h or 04h: a Unicode table behind them.
        constexpr uint8_t kPsf1Mode512 = 0x01;
        const uint8_t mode = bytes[2];
        const size_t glyphs = mode & kPsf1Mode512 ? 512 : 256;
        if ((mode & kPsf1Mode512) && 4 + 512 * size_t(bytes[3]) > bytes.size()) {
            refuse(origin, "fewer than the 512 glyphs its mode says");
        }
        out.font = glyphTable(bytes, 4, bytes[3], origin, glyphs);
        if (mode & 0x06) {
            out.hasTable = true;
            psf1Table(bytes, 4 + glyphs * bytes[3], glyphs, out);
        }
        return out;
    }
    if (bytes.size() >= 4 && dword(bytes, 0) == 0x864AB572) {
        constexpr uint32_t kPsf2HeaderBytes = 32;
        if (bytes.size() < kPsf2HeaderBytes) refuse(origin, "PSF2 header cut short");
        const uint32_t header = dword(bytes, 8);
        const uint32_t flags = dword(bytes, 12);
        const uint32_t glyphs = dword(bytes, 16);
        const uint32_t perGlyph = dword(bytes, 20);
        const uint32_t height = dword(bytes, 24);
        const uint32_t width = dword(bytes, 28);
        if (header < kPsf2HeaderBytes) {
            refuse(origin, "PSF2 header of " + std::to_string(header) + " bytes, at least 32");
        }
        if (width < 1 || width > 8) {
            refuse(origin, "glyphs " + std::to_string(width) + " dots wide, VGA text has 8");
        }
        if (glyphs < uint32_t(kGlyphs)) refuse(origin, "fewer than 256 glyphs");
        if (perGlyph != height) refuse(origin, "glyph size does not match its height");
        // 64 bits: the header's three counts may multiply past 32.
        if (uint64_t(header) + uint64_t(glyphs) * perGlyph > bytes.size()) {
            refuse(origin, std::to_string(glyphs) + " glyphs of " + std::to_string(perGlyph) +
                               " bytes behind a " + std::to_string(header) +
                               "-byte header, more than the file holds");
        }
        out.font = glyphTable(bytes, header, height, origin, glyphs);
        if (flags & 0x01) {
            out.hasTable = true;
            psf2Table(bytes, size_t(header) + size_t(glyphs) * perGlyph, glyphs, out);
        }
        return out;
    }
    if (bytes.empty() || bytes.size() % kGlyphs != 0) {
        refuse(origin,
               std::to_string(bytes.size()) + " bytes: neither PSF nor a raw table of 256 glyphs");
    }
    out.font = glyphTable(bytes, 0, bytes.size() / kGlyphs, origin);
    return out;
}

// Code points that fonts often draw a CP437 character under instead.
char32_t alternative(char32_t u) {
    switch (u) {
        case 0x25BA:
            return 0x25B6;  // pointer to black triangle
        case 0x25C4:
            return 0x25C0;
        case 0x00A0:
            return 0x0020;  // no-break space
        case 0x2219:
            return 0x00B7;
        case 0x2022:
            return 0x25CF;
        default:
            return 0;
    }
}

std::optional<size_t> glyphFor(const FontGlyphs& f, char32_t u) {
    auto found = f.glyphOf.find(u);
    if (found == f.glyphOf.end() && alternative(u)) found = f.glyphOf.find(alternative(u));
    if (found == f.glyphOf.end()) return std::nullopt;
    return found->second;
}

std::string codePoints(const std::vector<char32_t>& list) {
    std::string text;
    for (char32_t u : list) {
        char name[12];
        std::snprintf(name, sizeof name, "U+%04X", unsigned(u));
        text += (text.empty() ? "" : " ") + std::string(name);
    }
    return text;
}

}  // namespace

Font readFont(const std::vector<uint8_t>& input, const std::string& origin,
              std::vector<std::string>* notes, std::vector<LackingGlyph>* lacking) {
    FontGlyphs f = readGlyphs(input, origin);
    const size_t height = size_t(f.font.height);
    if (!f.hasTable) {
        f.font.glyphs.resize(kGlyphs * height);
        return f.font;
    }
    Font placed;
    placed.height = f.font.height;
    placed.glyphs.assign(kGlyphs * height, 0);
    std::vector<char32_t> missing;
    std::vector<LackingGlyph> gaps;
    bool inOrder = true;  // every character the table names is where CP437 has it
    for (size_t c = 1; c < size_t(kGlyphs); ++c) {
        const std::optional<size_t> glyph = glyphFor(f, kCp437[c]);
        if (!glyph) {
            missing.push_back(kCp437[c]);
            gaps.push_back({uint8_t(c), kCp437[c]});
            continue;
        }
        inOrder = inOrder && *glyph == c;
        std::copy_n(f.font.glyphs.begin() + long(*glyph * height), height,
                    placed.glyphs.begin() + long(c * height));
    }
    if (inOrder) {
        // A font in CP437 order but for the characters its own code page has
        // instead (Cyrillic, say): those keep their glyphs.
        f.font.glyphs.resize(kGlyphs * height);
        if (notes && !missing.empty()) {
            notes->push_back("in CP437 order; " + std::to_string(missing.size()) +
                             " characters of its own code page in place of CP437's kept");
        }
        return f.font;
    }
    if (lacking) lacking->insert(lacking->end(), gaps.begin(), gaps.end());
    if (notes) {
        std::string note = "glyphs placed in CP437 order by the font's Unicode table";
        if (!missing.empty()) {
            note += "; " + std::to_string(missing.size()) +
                    " characters it lacks left empty: " + codePoints(missing);
        }
        notes->push_back(note);
    }
    return placed;
}

std::optional<NamedFont> namedFont(const std::string& sauceName) {
    // Longer names first: "IBM VGA50" also begins with "IBM VGA".
    static const std::pair<const char*, int> kNames[] = {
        {"IBM VGA50", 8}, {"IBM VGA", 16}, {"IBM EGA43", 8}, {"IBM EGA", 14}};
    for (const auto& [prefix, height] : kNames) {
        const std::string p = prefix;
        if (sauceName.compare(0, p.size(), p) != 0) continue;
        const std::string rest = sauceName.substr(p.size());
        if (rest.empty()) return NamedFont{height, 437};
        if (rest.size() < 2 || rest.size() > 5 || rest[0] != ' ' ||
            rest.find_first_not_of("0123456789", 1) != std::string::npos) {
            return std::nullopt;
        }
        return NamedFont{height, std::stoi(rest.substr(1))};
    }
    return std::nullopt;
}

std::vector<FontFile> builtInConsoleFonts(int height) {
    // "<family>-VGA<height>.psf.gz", in the table's order.
    const std::string ending = "-VGA" + std::to_string(height) + ".psf.gz";
    std::vector<FontFile> files;
    for (size_t i = 0; i < kConsoleFontsCount; ++i) {
        const EmbeddedFile& font = kConsoleFonts[i];
        const std::string name = font.name;
        if (name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            files.push_back({name, std::vector<uint8_t>(font.bytes, font.bytes + font.size)});
        }
    }
    return files;
}

Font assembleFont(int height, int codePage, const std::vector<FontFile>& files,
                  std::vector<std::string>& notes, std::vector<LackingGlyph>* lacking) {
    const std::string what = "code page " + std::to_string(codePage);
    const std::optional<std::array<char32_t, 256>> characters = codePageCharacters(codePage);
    if (!characters) refuse(what, "not known");
    std::vector<FontGlyphs> fonts;
    std::vector<std::string> names;
    for (const FontFile& file : files) {
        try {
            FontGlyphs f = readGlyphs(file.bytes, file.path);
            if (f.hasTable && f.font.height == height) {
                fonts.push_back(std::move(f));
                names.push_back(file.path.substr(file.path.find_last_of('/') + 1));
            }
        } catch (const std::exception&) {
            // No font of this kind: the next one may serve.
        }
    }
    if (fonts.empty()) {
        refuse("8x" + std::to_string(height) + " fonts", "none of the console fonts found");
    }
    Font font;
    font.height = height;
    font.glyphs.assign(kGlyphs * size_t(height), 0);
    std::vector<int> taken(fonts.size(), 0);
    std::vector<char32_t> missing;
    for (size_t c = 1; c < size_t(kGlyphs); ++c) {
        const char32_t u = (*characters)[c];
        bool found = false;
        for (size_t k = 0; k < fonts.size() && !found && u != 0; ++k) {
            if (const std::optional<size_t> glyph = glyphFor(fonts[k], u)) {
                std::copy_n(fonts[k].font.glyphs.begin() + long(*glyph * size_t(height)),
                            size_t(height), font.glyphs.begin() + long(c * size_t(height)));
                ++taken[k];
                found = true;
            }
        }
        if (!found && u != 0) {
            missing.push_back(u);
            if (lacking) lacking->push_back({uint8_t(c), u});
        }
    }
    std::string from;
    for (size_t k = 0; k < fonts.size(); ++k) {
        if (taken[k] == 0) continue;
        from += (from.empty() ? "" : ", ") + names[k] + " (" + std::to_string(taken[k]) + ")";
    }
    notes.push_back("8x" + std::to_string(height) + " glyphs in " + what + " order from " + from);
    if (!missing.empty()) {
        notes.push_back(std::to_string(missing.size()) +
                        " characters no font has left empty: " + codePoints(missing));
    }
    return font;
}

}  // namespace pv
