// settings_file.cpp -- the settings file through inih, each key handed to
// setSetting so that file and command line accept the same names and values.
#include "settings_file.h"

#include <ini.h>

#include <cstring>
#include <vector>

#include "file_io.h"

namespace pv {

namespace {

struct Entry {
    std::string name;
    std::string value;
    int line;
};

struct Context {
    const std::string* text;
    size_t position = 0;
    int line = 0;  // of the line the reader handed out last
    std::vector<Entry> entries;
    std::string error;
    int errorLine = 0;
};

// fgets over the text, counting lines so that each entry knows its own.
char* readLine(char* buffer, int size, void* stream) {
    auto* context = static_cast<Context*>(stream);
    const std::string& text = *context->text;
    if (context->position >= text.size() || size < 2) return nullptr;
    size_t n = 0;
    while (context->position < text.size() && n + 1 < size_t(size)) {
        const char c = text[context->position++];
        buffer[n++] = c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    ++context->line;
    return buffer;
}

int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto* context = static_cast<Context*>(user);
    if (!context->error.empty()) return 0;
    const std::string sectionName = section ? section : "";
    if (!sectionName.empty() && sectionName != "settings") {
        context->error = "[" + sectionName + "]: unknown section";
        context->errorLine = context->line;
        return 0;
    }
    if (!value) {
        context->error = std::string(name) + ": no value";
        context->errorLine = context->line;
        return 0;
    }
    // A multi-line value arrives as further calls with the same name.
    if (!context->entries.empty() && context->entries.back().name == name &&
        context->entries.back().line != context->line) {
        context->entries.back().value += std::string(" ") + value;
    } else {
        context->entries.push_back({name, value, context->line});
    }
    return 1;
}

}  // namespace

void readSettingsText(const std::string& text, const std::string& origin, Settings& settings) {
    Context context;
    context.text = &text;
    const int result = ini_parse_stream(readLine, &context, onEntry, &context);
    if (!context.error.empty()) {
        throw BuildError(origin + ":" + std::to_string(context.errorLine) + ": " + context.error);
    }
    if (result > 0) {
        throw BuildError(origin + ":" + std::to_string(result) + ": not a 'name = value' line");
    }
    if (result < 0) throw BuildError(origin + ": cannot be parsed");
    for (const Entry& entry : context.entries) {
        try {
            setSetting(settings, entry.name, entry.value);
        } catch (const BuildError& e) {
            throw BuildError(origin + ":" + std::to_string(entry.line) + ": " + e.what());
        }
    }
}

void readSettingsFile(const std::string& path, Settings& settings) {
    const std::vector<uint8_t> bytes = readFile(path);
    readSettingsText(std::string(bytes.begin(), bytes.end()), path, settings);
}

}  // namespace pv
