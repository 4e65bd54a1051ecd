// SPDX-License-Identifier: GPL-2.0-or-later
// studio_exports.cpp -- what the studio page asks the WebAssembly builder
// besides its command line: the settings it makes its form from (the
// SettingsBlock's field table: names, values stored now, bit and entry names)
// and how much of a gzip font it needs unpacked. The first returns JSON text
// that lives until the next call. The console fonts that art asks for by
// name are built into the builder, as into pvbuild.
#include <emscripten/emscripten.h>

#include <string>

#include "pageview/builder/fonts/gunzip.h"
#include "pageview/builder/settings/fields.h"
#include "pageview/builder/settings/settings.h"
#include "pageview/builder/settings/settings_text.h"

namespace {

// A JSON string; names and paths here are the builder's own, never a user's.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

template <typename List, typename Item>
std::string array(const List& list, Item item) {
    std::string out = "[";
    for (const auto& x : list) out += (out.size() > 1 ? "," : "") + item(x);
    return out + "]";
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* pvStudioSettingsFields() {
    static std::string json;
    const pv::Settings stored;
    json = array(pv::settingNames(), [&](const std::string& name) {
        const pv::Field field = *pv::fieldNamed(name);
        std::vector<std::string> bits, entries;
        for (const pv::BitInfo& b : pv::layout::kBits) {
            if (b.field == field) bits.emplace_back(b.name);
        }
        for (const pv::EntryInfo& e : pv::layout::kEntries) {
            if (e.field == field) entries.emplace_back(e.name);
        }
        // maxRow follows from the page unless it is set.
        const std::string values =
            field == pv::Field::maxRow
                ? "[\"auto\"]"
                : array(stored.values(field), [](int v) { return std::to_string(v); });
        return "{\"name\":" + quoted(name) + ",\"values\":" + values +
               ",\"bits\":" + array(bits, quoted) + ",\"entries\":" + array(entries, quoted) + "}";
    });
    return json.c_str();
}

// Enough of a font's unpacked bytes to tell whether it is too large.
EMSCRIPTEN_KEEPALIVE size_t pvStudioUnpackLimit() {
    return pv::kMaxGunzipped + 1;
}

}  // extern "C"
