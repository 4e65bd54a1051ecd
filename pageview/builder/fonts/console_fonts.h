// SPDX-License-Identifier: GPL-2.0-or-later
// console_fonts.h -- the VGA-style console fonts built into the builder, as
// the build machine's console-setup-linux has them (fonts/console_fonts.cmake
// names them, in the order they are searched): what builtInConsoleFonts
// (font_file.h) hands out, so that no font is read at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {

// One file built in: its name ("Uni2-VGA16.psf.gz") and its bytes, unpacked
// (a PSF font), so that no build needs a gzip for them.
struct EmbeddedFile {
    const char* name;
    const uint8_t* bytes;
    size_t size;
};

// Generated: every family for height 8, then 14, then 16.
extern const EmbeddedFile kConsoleFonts[];
extern const size_t kConsoleFontsCount;

}  // namespace pv
