// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for settings files: any text is taken whole or refused
// with a BuildError that names the file and a line of it; what is taken
// holds only values the reader checks as it reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_invariant.h"
#include "pageview/builder/settings/field_limits.h"
#include "pageview/builder/settings/settings_file.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    pv::Settings settings;
    try {
        pv::readSettingsText(text, "fuzz.ini", settings);
    } catch (const pv::BuildError& e) {
        const std::string message = e.what();
        require(message.rfind("fuzz.ini:", 0) == 0, "the message names the file");
        return 0;
    }
    for (pv::Field field : pv::allFields()) {
        if (!pv::checkedWhenRead(field)) continue;
        const pv::Range range = pv::fixedRange(field);
        for (int value : settings.values(field)) {
            require(value >= range.low && value <= range.high, "a value checked as it is read");
        }
    }
    return 0;
}
