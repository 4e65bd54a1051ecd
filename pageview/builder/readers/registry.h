// SPDX-License-Identifier: GPL-2.0-or-later
// registry.h -- page files read as their format: the format chosen from the
// file's extension, signature or SAUCE record by the table (formats.h), the
// record read once, the reader run, and what the record asks (font, iCE
// colours, letter spacing) applied to the page after it.
// Errors: readPage throws BuildError ("what: why") for files it cannot read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pageview/builder/page.h"
#include "pageview/builder/readers/formats.h"
#include "pageview/builder/readers/page_reader.h"

namespace pv {

// The format a file name implies by its extension, case-insensitive; null
// when none.
const PageFormat* formatForFileName(const std::string& path);

struct FormatChoice {
    const PageFormat* format = nullptr;  // null when nothing tells
    std::string reason;                  // "by its extension", "by its SAUCE record (PCBoard)", ...
};
// The format of a file: an extension that decides, else the signature its
// first bytes carry, else its SAUCE record's data and file type, else a text
// extension (ANSI when the text holds escape sequences); else, for a name
// no format has and no SAUCE record, its content: ANSI when it holds escape
// sequences, plain text when it is text in UTF-8 (or ASCII).
FormatChoice chooseFormat(const std::string& path, const ArtFile& file);

// The page `file` holds, read as `format`: the signature checked, then the
// reader, then what the SAUCE record asks that the format takes.
Page readPage(const ArtFile& file, const PageFormat& format, const ReadOptions& options);
// The same for the bytes of a whole file and a format's name; a name the
// table does not know is a programming error (std::invalid_argument).
Page readPage(const std::vector<uint8_t>& bytes, std::string_view format,
              const ReadOptions& options = {});

}  // namespace pv
