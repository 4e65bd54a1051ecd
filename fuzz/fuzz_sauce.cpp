// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the SAUCE record: the data end never lies past the
// record, and the text fields are no longer than their places in it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_invariant.h"
#include "pageview/builder/readers/sauce.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    std::size_t end = 0;
    const std::optional<pv::Sauce> sauce = pv::readSauce(file, &end);
    if (!sauce) {
        require(end == size, "no record, all data");
        return 0;
    }
    require(size >= pv::kSauceRecordBytes && end <= size - pv::kSauceRecordBytes,
            "the data ends before the record");
    require(sauce->title.size() <= 35 && sauce->author.size() <= 20 && sauce->group.size() <= 20 &&
                sauce->fontName.size() <= 22,
            "text fields within their places");
    for (const std::string* field :
         {&sauce->title, &sauce->author, &sauce->group, &sauce->fontName})
        require(field->find('\0') == std::string::npos, "text fields end at a NUL");
    return 0;
}
