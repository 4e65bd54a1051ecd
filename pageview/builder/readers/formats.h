// SPDX-License-Identifier: GPL-2.0-or-later
// formats.h -- the one table of page formats: for each, its name on the
// command line, its extensions, the signature its files open with, the SAUCE
// data and file types that name it, what the registry takes over from a SAUCE
// record after the reader, and the reader itself.  The registry, --format,
// --help, -v and the manual page's list of formats all read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

// The bytes a file of the format opens with (any one of them), and the
// header they open: the registry refuses a file shorter than the header, so
// that a reader finds it whole.
struct Signature {
    std::string_view name;  // as -v names it: "XBIN"
    std::vector<std::string_view> opening;
    size_t headerBytes;
};

constexpr int kAnyFileType = -1;
// A SAUCE data type and file type (kAnyFileType: every one) that name the format.
struct SauceType {
    uint8_t dataType;
    int fileType;
    std::string_view name;  // as -v names it: "ANSi", "BinaryText"
};

// What the registry takes over from a SAUCE record once the reader is done.
enum SauceTakes : uint8_t {
    kSauceTakesFont = 0x01,           // the font it names, for the build to put together
    kSauceTakesIceColours = 0x02,     // its iCE flag is the page's colour mode
    kSauceTakesBlinkingNoted = 0x04,  // and without a record, a note that the page blinks
    kSauceTakesLetterSpacing = 0x08,  // a warning when it asks for letters 9 dots wide
};

struct PageFormat {
    std::string_view name;         // as --format spells it: "ans"
    std::string_view title;        // as messages name it: "TundraDraw"
    std::string_view description;  // as the manual page lists it: "plain text in code page 437"
    std::vector<std::string_view> extensions;  // lower case, without the dot
    // Whether the extension alone decides; a text extension only counts
    // after the signatures and the SAUCE record have had their say.
    bool extensionDecides;
    std::optional<Signature> signature;
    std::vector<SauceType> sauceTypes;
    bool carriesSauce;  // false: the reader reads every byte, a record at the end included
    uint8_t sauceTakes;
    // Whether the format records blinking or iCE colours, so that a page's
    // iceColours is its file's word rather than a default.
    bool colourMode;
    std::unique_ptr<PageReader> (*makeReader)();
};

// Every format, in the order --help and the manual page list them.
const std::vector<PageFormat>& pageFormats();
// The format of that name; null when there is none.
const PageFormat* findFormat(std::string_view name);

}  // namespace pv
