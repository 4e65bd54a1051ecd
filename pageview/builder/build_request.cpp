// SPDX-License-Identifier: GPL-2.0-or-later
// build_request.cpp -- reading the files of a build, and combining the page,
// settings, palette, font, music module and tune.
#include "pageview/builder/build_request.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/music/music_module.h"
#include "pageview/builder/music/rad_load.h"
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

// A tune whose busiest tick takes the slowest PC the viewer runs on longer
// than a frame of the viewer leaves it.
void noteTuneLoad(const rad::Tune& tune, const std::string& path, const Notify& notify) {
    const rad::TuneLoad load = rad::tuneLoad(tune);
    const double ms = rad::slowestMilliseconds(load.busiestClocks);
    if (ms <= rad::kFrameBudgetMs) return;
    char text[320];
    std::snprintf(text, sizeof text,
                  ": its busiest tick (tick %ld) may take the player %.1f ms on a 6 MHz AT, "
                  "more than the %.1f ms a frame of the viewer leaves it: on such a PC the "
                  "scrolling may skip frames and the tune lose ticks where it is that busy",
                  load.busiestTick, ms, rad::kFrameBudgetMs);
    notify(NoteKind::Warning, path + text);
}

// The page file's own palette, colour mode and font, taken as the build's
// first choices.
void takeOverFromPage(BuildInput& input, const PageFormat& format) {
    Settings& settings = input.settings;
    if (input.page.palette) settings.setPalette(*input.page.palette);
    if (format.colourMode) {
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

// The font the page asks for by name that the build puts together from the
// console fonts: none when the page brings a font, the request gives one, the
// name is no IBM PC font's, or the font is the VGA's own 8x16 (which needs
// nothing).
std::optional<NamedFont> fontToPutTogether(const BuildRequest& request, const Page& page) {
    if (page.fontName.empty() || page.font || !request.fontPath.empty()) return std::nullopt;
    const std::optional<NamedFont> named = namedFont(page.fontName);
    if (!named || (named->height == kStandardCellHeight && named->codePage == 437)) {
        return std::nullopt;
    }
    return named;
}

// A font the page asks for by name and the build does not give: the VGA's
// own 8x16 needs nothing; the other IBM fonts and code pages are put
// together from the console fonts; any other is noted.
void takeNamedFont(BuildInput& input, const BuildRequest& request,
                   const std::vector<FontFile>& consoleFonts, const Notify& notify,
                   std::vector<LackingGlyph>& lacking) {
    const std::string& name = input.page.fontName;
    if (name.empty() || input.font || !request.fontPath.empty()) return;
    const std::string asks = request.pagePath + " asks for the font '" + name + "'";
    const std::string standard = "the standard 8x16 font is used unless --font gives one";
    if (!namedFont(name)) {
        notify(NoteKind::Note, asks + ", which is no IBM PC font; " + standard);
        return;
    }
    const std::optional<NamedFont> named = fontToPutTogether(request, input.page);
    if (!named) return;
    std::vector<std::string> notes;
    try {
        input.font = assembleFont(named->height, named->codePage, consoleFonts, notes, &lacking);
    } catch (const BuildError& e) {
        notify(NoteKind::Note, asks + "; " + e.what() + ": " + standard);
        return;
    }
    input.settings.setBits(Field::options, OPT_CUSTOM_FONT);
    for (const std::string& note : notes) notify(NoteKind::Note, asks + ": " + note);
}

// A font that lacks characters the page uses leaves their cells blank: how
// many, character by character, the most used first.
void warnOfLackingGlyphs(const Page& page, const std::vector<LackingGlyph>& lacking,
                         const BuildRequest& request, const Notify& notify) {
    constexpr size_t kNamed = 8;
    std::array<long, 256> uses{};
    for (size_t i = 0; i < page.cells.size(); i += 2) ++uses[page.cells[i]];
    std::vector<std::pair<long, char32_t>> blank;  // cells, code point
    for (const LackingGlyph& gap : lacking) {
        if (uses[gap.character] > 0) blank.emplace_back(uses[gap.character], gap.codePoint);
    }
    if (blank.empty()) return;
    std::stable_sort(blank.begin(), blank.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string list;
    for (size_t k = 0; k < std::min(blank.size(), kNamed); ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", unsigned(blank[k].second));
        list += (k == 0 ? "" : ", ") + std::string(name) + " in " + std::to_string(blank[k].first) +
                (blank[k].first == 1 ? " cell" : " cells");
    }
    if (blank.size() > kNamed) list += " and " + std::to_string(blank.size() - kNamed) + " more";
    notify(NoteKind::Warning, request.pagePath + ": the font lacks " +
                                  std::to_string(blank.size()) +
                                  " characters the page uses, which show blank: " + list);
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

BuildFiles readBuildFiles(const BuildRequest& request, const ReadFile& readFile) {
    BuildFiles files;
    files.page = readFile(request.pagePath);
    for (const std::string& path : request.settingsFiles) {
        files.settingsFiles.push_back(readFile(path));
    }
    const std::pair<const std::string*, std::vector<uint8_t>*> parts[] = {
        {&request.palettePath, &files.palette}, {&request.fontPath, &files.font},
        {&request.musicPath, &files.music},     {&request.modulePath, &files.module},
        {&request.tunePath, &files.tune}};
    for (const auto& [path, bytes] : parts) {
        if (!path->empty()) *bytes = readFile(*path);
    }
    return files;
}

std::vector<FontFile> consoleFontsFor(const BuildRequest& request, const Page& page) {
    const std::optional<NamedFont> named = fontToPutTogether(request, page);
    if (!named) return {};
    return builtInConsoleFonts(named->height);
}

BuildInput composeBuild(const BuildRequest& request, const Page& page, const PageFormat& format,
                        const BuildFiles& files, const Notify& notify) {
    BuildInput input;
    input.encoding = request.encoding;
    input.page = page;
    fitWidth(input, request, notify);
    for (const std::string& note : input.page.notes) {
        notify(NoteKind::Note, request.pagePath + ": " + note);
    }
    for (const std::string& warning : input.page.warnings) {
        notify(NoteKind::Warning, request.pagePath + ": " + warning);
    }
    noteDosBoxLimit(input.page, request, notify);
    takeOverFromPage(input, format);
    std::vector<LackingGlyph> lacking;  // of the font the build takes
    takeNamedFont(input, request, files.consoleFonts, notify, lacking);

    Settings& settings = input.settings;
    for (size_t i = 0; i < request.settingsFiles.size(); ++i) {
        const std::vector<uint8_t>& bytes = files.settingsFiles.at(i);
        readSettingsText(std::string(bytes.begin(), bytes.end()), request.settingsFiles[i],
                         settings);
    }
    if (!request.palettePath.empty()) {
        const std::vector<uint8_t>& bytes = files.palette;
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
        lacking.clear();
        input.font = readFont(files.font, request.fontPath, &notes, &lacking);
        for (const std::string& note : notes) {
            notify(NoteKind::Note, request.fontPath + ": " + note);
        }
        settings.setBits(Field::options, OPT_CUSTOM_FONT);
    }
    warnOfLackingGlyphs(input.page, lacking, request, notify);
    if (!request.musicPath.empty()) {
        if (!request.tunePath.empty()) {
            throw BuildError(request.musicPath + ": a second tune beside " + request.tunePath);
        }
        input.tune = files.music;
        rad::TuneInfo tune;
        try {
            tune = rad::parseTune(input.tune);
        } catch (const rad::TuneError& e) {
            throw BuildError(request.musicPath + ": " + e.what());
        }
        noteTuneLoad(tune.tune, request.musicPath, notify);
        input.musicModule.assign(kMusicModule, kMusicModule + kMusicModuleSize);
        settings.setBits(Field::options, OPT_MUSIC);
    }
    if (!request.modulePath.empty()) {
        input.musicModule = files.module;
        if (input.musicModule.empty()) throw BuildError(request.modulePath + ": empty module");
        settings.setBits(Field::options, OPT_MUSIC);
    }
    if (!request.tunePath.empty()) input.tune = files.tune;
    for (const auto& [name, value] : request.assignments) setSetting(settings, name, value);
    return input;
}

ComposedBuild composeFromFiles(const BuildRequest& request, const ReadFile& readFile,
                               const Notify& notify) {
    FormatChoice choice{nullptr, "as --format says"};
    if (!request.format.empty()) {
        choice.format = findFormat(request.format);
        if (!choice.format) refuse("--format " + request.format, "unknown format");
    }
    BuildFiles files = readBuildFiles(request, readFile);
    const ArtFile art = artFile(files.page);
    if (!choice.format) choice = chooseFormat(request.pagePath, art);
    if (!choice.format) throw FormatNotTold(request.pagePath + ": cannot tell its format");
    const Page page = readPage(art, *choice.format, request.readOptions);
    files.consoleFonts = consoleFontsFor(request, page);
    return {composeBuild(request, page, *choice.format, files, notify), choice};
}

}  // namespace pv
