// SPDX-License-Identifier: GPL-2.0-or-later
// settings_file.cpp -- the settings file through inih, each key handed to
// setSetting so that file and command line accept the same names and values.
#include "pageview/builder/settings/settings_file.h"

#include <ini.h>

#include <cctype>
#include <cstring>
#include <vector>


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
    int line = 0;           // of the line the reader handed out last
    bool indented = false;  // whether that line starts with white space
    std::vector<Entry> entries;
    std::string error;
    int errorLine = 0;
};

// Stops the parse at the first error: the reader hands out no more lines.
int stop(Context* context, int line, const std::string& error) {
    if (context->error.empty()) {
        context->error = error;
        context->errorLine = line;
    }
    return 0;
}

// fgets over the text, counting lines so that each entry knows its own.  The
// parser sees each line whole or not at all: a NUL byte would end its line
// early, and the rest of a line longer than its buffer would come as a line
// of its own, so both stop the reading.
char* readLine(char* buffer, int size, void* stream) {
    auto* context = static_cast<Context*>(stream);
    const std::string& text = *context->text;
    if (!context->error.empty() || context->position >= text.size() || size < 2) return nullptr;
    const int line = ++context->line;
    size_t n = 0;
    bool ended = false;
    while (!ended && context->position < text.size() && n + 1 < size_t(size)) {
        const char c = text[context->position++];
        if (c == '\0') {
            stop(context, line, "a NUL byte");
            return nullptr;
        }
        buffer[n++] = c;
        ended = c == '\n';
    }
    buffer[n] = '\0';
    if (!ended && context->position < text.size()) {
        // A line that just fills the buffer leaves its line end behind.
        if (text[context->position] != '\n') {
            stop(context, line,
                 "longer than " + std::to_string(size - 1) + " characters, the most a line holds");
            return nullptr;
        }
        ++context->position;
    }
    context->indented = std::isspace(static_cast<unsigned char>(buffer[0])) && buffer[0] != '\n';
    return buffer;
}

int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto* context = static_cast<Context*>(user);
    if (!context->error.empty()) return 0;
    const std::string sectionName = section ? section : "";
    if (!sectionName.empty() && sectionName != "settings") {
        return stop(context, context->line, "[" + sectionName + "]: unknown section");
    }
    if (!value) return stop(context, context->line, std::string(name) + ": no value");
    // An indented line continues the value before it, and arrives as a
    // further call with the same name.
    if (context->indented && !context->entries.empty() && context->entries.back().name == name) {
        context->entries.back().value += std::string(" ") + value;
        return 1;
    }
    for (const Entry& entry : context->entries) {
        if (entry.name == name) {
            return stop(context, context->line,
                        entry.name + ": given twice, on lines " + std::to_string(entry.line) +
                            " and " + std::to_string(context->line));
        }
    }
    context->entries.push_back({name, value, context->line});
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

}  // namespace pv
