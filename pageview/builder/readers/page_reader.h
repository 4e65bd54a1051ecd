// SPDX-License-Identifier: GPL-2.0-or-later
// page_reader.h -- what every page reader is: handed a page file (its bytes
// and the SAUCE record the registry read at its end) and the read options,
// it gives back the Page the file draws.  Readers only read: the registry
// (registry.h) chooses the format, checks its signature and applies what the
// SAUCE record asks once the reader is done.
// Errors: readers throw BuildError ("what: why") for files they cannot read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pageview/builder/build_error.h"
#include "pageview/builder/page.h"
#include "pageview/builder/readers/sauce.h"

namespace pv {

// How the text of a stream format is encoded, and when the cursor wraps at
// the last column: at once, as ANSI.SYS does (Ansi), or when the next
// character comes, as terminals do (Deferred).  Detect leaves it to the
// reader, which decides by what the file holds; a screen is always given a
// rule that is decided.
enum class TextEncoding { Detect, Cp437, Utf8 };
enum class WrapRule { Detect, Ansi, Deferred };

struct ReadOptions {
    std::optional<int> width;  // overrides what the file says or implies
    int tabWidth = 8;          // ANSI: TAB moves to the next multiple of this
    TextEncoding encoding = TextEncoding::Detect;
    WrapRule wrap = WrapRule::Detect;
};

// A page file as a reader sees it.  For a format that carries a SAUCE record
// the art ends at dataEnd, before the record, its comments and the 1Ah in
// front of them; a format that carries none sees every byte as its own.
struct ArtFile {
    const std::vector<uint8_t>& bytes;
    std::optional<Sauce> sauce;
    size_t dataEnd;
};

// The file with its SAUCE record read, if it has one.
ArtFile artFile(const std::vector<uint8_t>& bytes);

class PageReader {
  public:
    virtual ~PageReader() = default;
    // The registry has checked the signature and header length of a format
    // that has them (formats.h) before it calls this.
    virtual Page read(const ArtFile& file, const ReadOptions& options) const = 0;
};

}  // namespace pv
