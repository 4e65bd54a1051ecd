// SPDX-License-Identifier: GPL-2.0-or-later
// fuzz_invariant.h -- how the builder's fuzz targets report a broken rule:
// a line on standard error, then abort, which libFuzzer records as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) broken(what);
}

}  // namespace fuzz
