// studio_exports.cpp -- what the studio page asks the WebAssembly builder
// besides its command line: the settings it makes its form from (the
// SettingsBlock's field table: names, values stored now, bit and entry names)
// and the console fonts the builder may look for, and where. Each returns
// JSON text that lives until the next call.
#include <emscripten/emscripten.h>

#include <string>

#include "build_request.h"
#include "fields.h"
#include "font_file.h"
#include "settings.h"
#include "settings_text.h"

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
        return "{\"name\":" + quoted(name) +
               ",\"values\":" + array(stored.values(field), [](int v) { return std::to_string(v); }) +
               ",\"bits\":" + array(bits, quoted) + ",\"entries\":" + array(entries, quoted) + "}";
    });
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* pvStudioConsoleFonts() {
    static std::string json;
    const std::string folder = pv::BuildRequest().consoleFontFolder;
    std::vector<std::string> files;
    for (int height : {8, 14, 16}) {
        for (const std::string& path : pv::vgaConsoleFonts(folder, height)) {
            files.push_back(path.substr(folder.size() + 1));
        }
    }
    json = "{\"folder\":" + quoted(folder) + ",\"files\":" + array(files, quoted) + "}";
    return json.c_str();
}

}  // extern "C"
