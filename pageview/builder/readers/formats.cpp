// SPDX-License-Identifier: GPL-2.0-or-later
// formats.cpp -- the table of page formats, one row each.  Every fact the
// builder knows about a format before its reader runs is here.
#include "pageview/builder/readers/formats.h"

#include "pageview/builder/readers/ansi_reader.h"
#include "pageview/builder/readers/artworx_reader.h"
#include "pageview/builder/readers/avatar_reader.h"
#include "pageview/builder/readers/binary_text_reader.h"
#include "pageview/builder/readers/icedraw_reader.h"
#include "pageview/builder/readers/markup_reader.h"
#include "pageview/builder/readers/pcboard_reader.h"
#include "pageview/builder/readers/text_reader.h"
#include "pageview/builder/readers/tundra_reader.h"
#include "pageview/builder/readers/xbin_reader.h"

namespace pv {

namespace {

constexpr bool kExtensionDecides = true, kTextExtension = false;
constexpr bool kCarriesSauce = true, kNoSauce = false;
constexpr bool kColourMode = true, kNoColourMode = false;
// The BBS formats say nothing of blinking themselves: the record does, if any.
constexpr uint8_t kBbsSauce =
    kSauceTakesFont | kSauceTakesIceColours | kSauceTakesBlinkingNoted | kSauceTakesLetterSpacing;

}  // namespace

const std::vector<PageFormat>& pageFormats() {
    // Columns: name, title, description, extensions, whether they decide;
    // signature; SAUCE types, whether a record is carried, what is taken
    // from it; colour mode; reader.
    // clang-format off
    static const std::vector<PageFormat> kFormats = {
        // ANSI reads the record's iCE flag itself: it decides how the art's
        // colours become attributes.
        {"ans", "ANSI", "ANSI", {"ans"}, kExtensionDecides,
         std::nullopt,
         {{kSauceCharacter, 1, "ANSi"}, {kSauceCharacter, 2, "ANSiMation"}}, kCarriesSauce,
         kSauceTakesFont | kSauceTakesLetterSpacing, kColourMode, makeAnsiReader},
        {"bin", "BinaryText", "BinaryText", {"bin"}, kExtensionDecides,
         std::nullopt,
         {{kSauceBinaryText, kAnyFileType, "BinaryText"}}, kCarriesSauce,
         kSauceTakesFont | kSauceTakesIceColours | kSauceTakesLetterSpacing, kColourMode,
         makeBinaryTextReader},
        // XBin has its own flags, palette and font, and its header gives the
        // page's size: a record behind the cells is never looked at.
        {"xb", "XBin", "XBin", {"xb", "xbin"}, kExtensionDecides,
         Signature{"XBIN", {"XBIN\x1A"}, kXBinHeaderBytes},
         {{kSauceXBin, kAnyFileType, "XBin"}}, kNoSauce,
         0, kColourMode, makeXBinReader},
        {"adf", "ArtWorx", "ArtWorx", {"adf"}, kExtensionDecides,
         std::nullopt,
         {}, kCarriesSauce,
         kSauceTakesFont | kSauceTakesLetterSpacing, kColourMode, makeArtWorxReader},
        {"idf", "iCE Draw", "iCE Draw", {"idf"}, kExtensionDecides,
         Signature{"iCE Draw", {"\x04" "1.4", "\x04" "1.3"}, kIceDrawHeaderBytes},
         {}, kCarriesSauce,
         kSauceTakesFont | kSauceTakesLetterSpacing, kColourMode, makeIceDrawReader},
        {"tnd", "TundraDraw", "TundraDraw", {"tnd"}, kExtensionDecides,
         Signature{"TUNDRA24", {"\x18TUNDRA24"}, kTundraHeaderBytes},
         {{kSauceCharacter, 8, "TundraDraw"}}, kCarriesSauce,
         kSauceTakesFont | kSauceTakesLetterSpacing, kColourMode, makeTundraReader},
        {"pcb", "PCBoard", "PCBoard", {"pcb"}, kExtensionDecides,
         std::nullopt,
         {{kSauceCharacter, 4, "PCBoard"}}, kCarriesSauce,
         kBbsSauce, kColourMode, makePcBoardReader},
        {"avt", "Avatar", "Avatar", {"avt"}, kExtensionDecides,
         std::nullopt,
         {{kSauceCharacter, 5, "Avatar"}}, kCarriesSauce,
         kBbsSauce, kColourMode, makeAvatarReader},
        {"txt", "text", "plain text in code page 437 or UTF-8", {"txt", "asc", "nfo", "diz"},
         kTextExtension,
         std::nullopt,
         {{kSauceCharacter, 0, "ASCII"}}, kCarriesSauce,
         kSauceTakesFont | kSauceTakesLetterSpacing, kNoColourMode, makeTextReader},
        {"page", "page", "the markup of the default page", {"page"}, kExtensionDecides,
         std::nullopt,
         {}, kNoSauce,
         0, kNoColourMode, makeMarkupReader},
    };
    // clang-format on
    return kFormats;
}

const PageFormat* findFormat(std::string_view name) {
    for (const PageFormat& format : pageFormats()) {
        if (format.name == name) return &format;
    }
    return nullptr;
}

}  // namespace pv
