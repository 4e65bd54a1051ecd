// SPDX-License-Identifier: GPL-2.0-or-later
// reader_test_support.h -- for the readers' tests: a file given as text, read
// as its format through the registry, and the character and attribute of a
// cell of the page read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pageview/builder/readers/registry.h"

namespace pv {

inline std::vector<uint8_t> text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline Page readAs(const std::string& format, const std::vector<uint8_t>& bytes,
                   ReadOptions options = {}) {
    return readPage(bytes, format, options);
}

inline Page ansi(const std::string& s, ReadOptions options = {}) {
    return readAs("ans", text(s), options);
}

inline uint8_t ch(const Page& p, int x, int y) {
    return p.cells[2 * (size_t(y) * size_t(p.width) + size_t(x))];
}
inline uint8_t at(const Page& p, int x, int y) {
    return p.cells[2 * (size_t(y) * size_t(p.width) + size_t(x)) + 1];
}

}  // namespace pv
