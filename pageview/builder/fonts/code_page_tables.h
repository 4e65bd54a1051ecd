// SPDX-License-Identifier: GPL-2.0-or-later
// code_page_tables.h -- the upper halves (80h-FFh) of the code pages the
// builder knows besides 437, as Unicode: generated at build time from the C
// library's converters by gen_code_pages, in the order of their numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {

struct CodePageTable {
    int codePage;
    char16_t upper[128];  // 0 where the code page defines nothing
};

extern const CodePageTable kCodePageTables[];
extern const size_t kCodePageTableCount;

}  // namespace pv
