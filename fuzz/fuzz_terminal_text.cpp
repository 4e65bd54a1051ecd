// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the escaping of file text for the terminal: whatever
// the bytes, what comes out holds no control character, raw or in UTF-8, and
// is well-formed UTF-8 that escaping leaves as it is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_invariant.h"
#include "pageview/builder/terminal/terminal_text.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = pv::terminalText(text);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(shown[i]);
        require(b >= 0x20 && b != 0x7F, "no C0 control or DEL");
        require(
            !(b == 0xC2 && i + 1 < shown.size() && static_cast<std::uint8_t>(shown[i + 1]) <= 0x9F),
            "no C1 control in UTF-8");
    }
    // Any byte outside well-formed UTF-8 would be escaped again.
    require(pv::terminalText(shown) == shown, "escaped text is well-formed and left as it is");
    require(shown.size() >= size, "nothing dropped");
    return 0;
}
