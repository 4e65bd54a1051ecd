// SPDX-License-Identifier: GPL-2.0-or-later
// terminal_text.h -- text from input files made safe to show on a terminal:
// a file's SAUCE fields, font names or markup must not be able to move the
// user's cursor, retitle the window or answer back through escape sequences.
#pragma once

#include <string>

namespace pv {

// `text` with every control character (C0, DEL and C1, as a byte or in UTF-8)
// and every byte that is not part of well-formed UTF-8 written as \xHH; all
// else, printable UTF-8 included, stays as it is.
std::string terminalText(const std::string& text);

}  // namespace pv
