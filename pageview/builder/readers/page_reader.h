// page_reader.h -- turns page files into Pages: one reader per file format
// behind one interface, chosen by the caller or by the file's name.
// Errors: readers throw BuildError ("what: why") for files they cannot read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pageview/builder/build_error.h"
#include "pageview/builder/page.h"

namespace pv {

// ANSI: how the text is encoded, and when the cursor wraps at the last
// column: at once (as ANSI.SYS does) or when the next character comes (as
// terminals do).  Detect decides by what the file holds.
enum class TextEncoding { Detect, Cp437, Utf8 };
enum class WrapRule { Detect, Ansi, Deferred };

struct ReadOptions {
    std::optional<int> width;  // overrides what the file says or implies
    int tabWidth = 8;          // ANSI: TAB moves to the next multiple of this
    TextEncoding encoding = TextEncoding::Detect;
    WrapRule wrap = WrapRule::Detect;
};

class PageReader {
  public:
    virtual ~PageReader() = default;
    // The format's name as the command line spells it ("bin", "page", ...).
    virtual std::string name() const = 0;
    virtual Page read(const std::vector<uint8_t>& bytes, const ReadOptions& options) const = 0;
    // Whether the format records blinking or iCE colours, so that a page's
    // iceColours is its file's word rather than a default.
    virtual bool hasColourMode() const { return true; }
};

// The reader for a format name ("bin", "page", ...); null when unknown.
std::unique_ptr<PageReader> makePageReader(const std::string& format);
// The format a file name implies by its extension, case-insensitive; "" when none.
std::string formatForFileName(const std::string& path);
struct FormatChoice {
    std::string format;  // "" when nothing tells
    std::string reason;  // "by its extension", "by its SAUCE record (PCBoard)", ...
};
// The format of a file: a specific extension, else the signature its first
// bytes carry, else its SAUCE record's data and file type, else a text
// extension (ANSI when the text holds escape sequences).
FormatChoice chooseFormat(const std::string& path, const std::vector<uint8_t>& bytes);
// The names makePageReader knows.
std::vector<std::string> pageFormats();

}  // namespace pv
