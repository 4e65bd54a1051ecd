// build_request.cpp -- combining the page file, settings, palette, font,
// music module and tune of a build.
#include "pageview/builder/build_request.h"

#include <algorithm>

#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/music/music_module.h"
#include "pageview/builder/music/rad_tune.h"
#include "pageview/builder/settings/settings_file.h"
#include "pageview/builder/settings/settings_text.h"

namespace pv {

namespace {

// The viewer's rows are an even number of cells, 80 or more.
void fitWidth(BuildInput& input, const BuildRequest& request, const Notify& notify) {
    const int width = input.page.width;
    const int shown = std::max(width + width % 2, kMinPageWidth);
    if (shown == width || request.readOptions.width) return;
    notify(NoteKind::Note, request.pagePath + ": " + std::to_string(width) +
                               " columns widened to " + std::to_string(shown));
    input.page = input.page.widened(shown);
}

// DOSBox 0.74 keeps only the first 16384 cells of video memory.
void noteDosBoxLimit(const Page& page, const BuildRequest& request, const Notify& notify) {
    const long cells = long(page.width) * page.height;
    if (cells <= kDosBoxCells) return;
    notify(NoteKind::Note, request.pagePath + ": " + std::to_string(page.width) + " x " +
                               std::to_string(page.height) + " = " + std::to_string(cells) +
                               " cells; DOSBox shows only the first " +
                               std::to_string(kDosBoxCells) + " (the first " +
                               std::to_string(kDosBoxCells / page.width) + " rows)");
}

// The page file's own palette, colour mode and font, taken as the build's
// first choices.
void takeOverFromPage(BuildInput& input, const PageReader& reader) {
    Settings& settings = input.settings;
    if (input.page.palette) settings.setPalette(*input.page.palette);
    if (reader.hasColourMode()) {
        if (input.page.iceColours) {
            settings.setBits(Field::options, OPT_NO_BLINK);
        } else {
            settings.clearBits(Field::options, OPT_NO_BLINK);
        }
    }
    if (input.page.font) {
        input.font = input.page.font;
        settings.setBits(Field::options, OPT_CUSTOM_FONT);
    }
}

// A font the page asks for by name and the build does not give: the VGA's
// own 8x16 needs nothing; the other IBM fonts and code pages are put
// together from the console fonts; any other is noted.
void takeNamedFont(BuildInput& input, const BuildRequest& request, const ReadFile& readFile,
                   const Notify& notify) {
    const std::string& name = input.page.fontName;
    if (name.empty() || input.font || !request.fontPath.empty()) return;
    const std::string asks = request.pagePath + " asks for the font '" + name + "'";
    const std::string standard = "the standard 8x16 font is used unless --font gives one";
    const std::optional<NamedFont> named = namedFont(name);
    if (!named) {
        notify(NoteKind::Note, asks + ", which is no IBM PC font; " + standard);
        return;
    }
    if (named->height == kStandardCellHeight && named->codePage == 437) return;
    std::vector<std::string> notes;
    try {
        input.font = assembleFont(named->height, named->codePage,
                                  vgaConsoleFonts(request.consoleFontFolder, named->height),
                                  readFile, notes);
    } catch (const BuildError& e) {
        notify(NoteKind::Note, asks + "; " + e.what() + ": " + standard);
        return;
    }
    input.settings.setBits(Field::options, OPT_CUSTOM_FONT);
    for (const std::string& note : notes) notify(NoteKind::Note, asks + ": " + note);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> inputFiles(const BuildRequest& request) {
    std::vector<std::pair<std::string, std::string>> files = {{"page", request.pagePath}};
    for (const std::string& path : request.settingsFiles) files.emplace_back("settings file", path);
    const std::pair<const char*, const std::string*> parts[] = {
        {"palette", &request.palettePath},
        {"font", &request.fontPath},
        {"tune", &request.musicPath},
        {"music module", &request.modulePath},
        {"tune", &request.tunePath}};
    for (const auto& [role, path] : parts) {
        if (!path->empty()) files.emplace_back(role, *path);
    }
    return files;
}

BuildInput composeBuild(const BuildRequest& request, const PageReader& reader,
                        const ReadFile& readFile, const Notify& notify) {
    BuildInput input;
    input.encoding = request.encoding;
    input.page = reader.read(readFile(request.pagePath), request.readOptions);
    fitWidth(input, request, notify);
    for (const std::string& note : input.page.notes) {
        notify(NoteKind::Note, request.pagePath + ": " + note);
    }
    for (const std::string& warning : input.page.warnings) {
        notify(NoteKind::Warning, request.pagePath + ": " + warning);
    }
    noteDosBoxLimit(input.page, request, notify);
    takeOverFromPage(input, reader);
    takeNamedFont(input, request, readFile, notify);

    Settings& settings = input.settings;
    for (const std::string& path : request.settingsFiles) {
        const std::vector<uint8_t> bytes = readFile(path);
        readSettingsText(std::string(bytes.begin(), bytes.end()), path, settings);
    }
    if (!request.palettePath.empty()) {
        const std::vector<uint8_t> bytes = readFile(request.palettePath);
        Palette palette;
        if (bytes.size() != palette.size()) {
            throw BuildError(request.palettePath + ": " + std::to_string(bytes.size()) +
                             " bytes, a palette has " + std::to_string(palette.size()));
        }
        std::copy(bytes.begin(), bytes.end(), palette.begin());
        settings.setPalette(palette);
    }
    if (!request.fontPath.empty()) {
        std::vector<std::string> notes;
        input.font = readFont(readFile(request.fontPath), request.fontPath, &notes);
        for (const std::string& note : notes) {
            notify(NoteKind::Note, request.fontPath + ": " + note);
        }
        settings.setBits(Field::options, OPT_CUSTOM_FONT);
    }
    if (!request.musicPath.empty()) {
        if (!request.tunePath.empty()) {
            throw BuildError(request.musicPath + ": a second tune beside " + request.tunePath);
        }
        input.tune = readFile(request.musicPath);
        try {
            rad::parseTune(input.tune);
        } catch (const rad::TuneError& e) {
            throw BuildError(request.musicPath + ": " + e.what());
        }
        input.musicModule.assign(kMusicModule, kMusicModule + kMusicModuleSize);
        settings.setBits(Field::options, OPT_MUSIC);
    }
    if (!request.modulePath.empty()) {
        input.musicModule = readFile(request.modulePath);
        if (input.musicModule.empty()) throw BuildError(request.modulePath + ": empty module");
        settings.setBits(Field::options, OPT_MUSIC);
    }
    if (!request.tunePath.empty()) input.tune = readFile(request.tunePath);
    for (const auto& [name, value] : request.assignments) setSetting(settings, name, value);
    return input;
}

}  // namespace pv
