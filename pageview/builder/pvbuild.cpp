// SPDX-License-Identifier: GPL-2.0-or-later
// pvbuild.cpp -- the command line of the image builder: turns its arguments
// into a BuildRequest, has the library compose and build the image, writes it
// (and with --web a folder that plays it in a browser) and, with -v, says
// where everything landed.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/number.h"
#include "common/stops.h"
#include "common/version.h"
#include "pageview/builder/build_request.h"
#include "pageview/builder/file_io.h"
#include "pageview/builder/image/image.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/music/rad_load.h"
#include "pageview/builder/music/rad_tune.h"
#include "pageview/builder/readers/formats.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/settings/settings_text.h"
#include "pageview/builder/terminal/terminal_text.h"
#include "pageview/builder/web_folder.h"

namespace {

// Exit codes besides 0; a stop signal ends the process with 128 + its number.
constexpr int kExitFailed = 1, kExitUsage = 2;

constexpr size_t kHelpWidth = 80;
constexpr size_t kHelpIndent = 24;  // where an option's description starts

// The names of the table's formats: "ans, bin, ... or page".
std::string formatNames() {
    std::string names;
    const std::vector<pv::PageFormat>& formats = pv::pageFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ");
        names += formats[i].name;
    }
    return names;
}

// `text` broken into the lines of an option's description, the first
// behind the option's column, none wider than the help.
std::string described(const std::string& option, const std::string& text) {
    std::string out = "  " + option;
    out.resize(kHelpIndent, ' ');
    size_t column = kHelpIndent;
    size_t at = 0;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        const std::string word = text.substr(at, space == std::string::npos ? space : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        if (column > kHelpIndent && column + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(kHelpIndent, ' ');
            column = kHelpIndent;
        } else if (column > kHelpIndent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out + "\n";
}

std::string usageText() {
    const pv::Range dac = pv::fixedRange(pv::Field::palette);
    return "usage: pvbuild [options] PAGE -o OUTPUT.EXE\n"
           "       pvbuild [options] PAGE --web FOLDER [-o OUTPUT.EXE]\n"
           "Builds a PAGEVIEW viewer that shows PAGE.\n"
           "\n"
           "  -o, --output FILE     the image to write (replaced only when complete, through\n"
           "                        a link); never '-' (the image is not written to standard\n"
           "                        output), a folder, device or FIFO, nor one of the inputs\n" +
           described("--web FOLDER", std::string("also write FOLDER (made if missing): a web page, "
                                                 "index.html, that plays the viewer in a browser "
                                                 "on an emulated 80286 and offers it for download "
                                                 "as ") +
                                         pv::kWebExeName +
                                         "; any web server serves it. -o may be left out") +
           described("--format FORMAT", "how to read PAGE: " + formatNames() +
                                            " (default: by its extension, header or SAUCE "
                                            "record; the manual page names the formats)") +
           "  --width N             page width in cells (even, " +
           std::to_string(pv::kMinPageWidth) + " to " + std::to_string(pv::kMaxPageWidth) +
           ")\n"
           "  --tab N               ANSI: tab stops every N columns (default 8)\n"
           "  --encoding ENCODING   ANSI and text: cp437 or utf-8 (default: utf-8 when the\n"
           "                        file is valid UTF-8 beyond ASCII)\n"
           "  --wrap RULE           ANSI: wrap at the last column at once (ansi) or when\n"
           "                        the next character comes (deferred); default: ansi,\n"
           "                        deferred for UTF-8 and terminal-made art without SAUCE\n"
           "  --settings FILE       'field = value' lines, SettingsBlock field names\n"
           "  --set FIELD=VALUE     one field (after any settings file); repeatable\n"
           "  --palette FILE        " +
           std::to_string(pv::Palette().size()) + " bytes: red, green, blue of colours 0-15, " +
           std::to_string(dac.low) + "-" + std::to_string(dac.high) +
           " each\n"
           "  --font FILE           custom font (PSF or 256 x height bytes); sets\n"
           "                        OPT_CUSTOM_FONT\n"
           "  --music TUNE.rad      play a RAD tune (Reality AdLib Tracker 1.0) on an\n"
           "                        AdLib card with the built-in player; sets OPT_MUSIC\n"
           "  --module FILE         a music player module of your own instead; sets\n"
           "                        OPT_MUSIC\n"
           "  --tune FILE           the tune handed to your module, as it is\n"
           "  --raw, --compressed   page data form (default: whichever is smaller)\n"
           "  -v, --verbose         print the format read and why, what was read and where\n"
           "                        everything landed\n"
           "  -h, --help            this text\n"
           "  --version             the version of pvbuild\n"
           "\n"
           "Exit codes: 0 the image was written; 1 the page, a setting or a file could\n"
           "not be used, or the file-size limit or memory ran out (one line on standard\n"
           "error says why); 2 a usage error; 129, 130, 141, 143 or 152 stopped by\n"
           "SIGHUP, SIGINT, SIGPIPE, SIGTERM or the CPU time limit's SIGXCPU (128 + its\n"
           "number). Each file written is replaced only when whole: after any failure\n"
           "or stop OUTPUT is as it was (a --web folder keeps the files written until\n"
           "then, each whole), and no temporary file is left.\n"
           "\n" +
           pv::settingsHelp();
}

struct UsageError {
    std::string message;
};

[[noreturn]] void usage(const std::string& message) {
    throw UsageError{message};
}

// A count given to an option: decimal, at most 65535.
int number(const std::string& option, const std::string& text) {
    constexpr uint64_t kMaxCount = 65535;
    const common::ParsedNumber n = common::parseNumber(text, kMaxCount);
    if (n.status == common::ParsedNumber::TooLarge) {
        usage(option + " '" + text + "': must be at most " + std::to_string(kMaxCount));
    }
    if (!n) usage(option + " '" + text + "': not a number");
    return int(n.value);
}

// DOS's file names: 1 to 8 characters, then a dot and 1 to 3 more or
// nothing, each a letter, a digit, one of these or a byte above 7Fh.
constexpr size_t kDosStem = 8, kDosExtension = 3;
bool isDosNameCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u > 0x7F ||
           std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// The note for an output whose name DOS cannot hold, with a name it can
// (the first characters it takes of each part, in capitals); none for a
// name that is a DOS name already.
std::optional<std::string> dosNameNote(const std::string& output) {
    const std::string name = output.substr(output.find_last_of('/') + 1);
    const size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto valid = [](const std::string& part, size_t most, bool mayBeEmpty) {
        return (mayBeEmpty || !part.empty()) && part.size() <= most &&
               std::all_of(part.begin(), part.end(), isDosNameCharacter);
    };
    if (valid(stem, kDosStem, false) &&
        (dot == std::string::npos || valid(extension, kDosExtension, false))) {
        return std::nullopt;
    }
    auto shortened = [](const std::string& part, size_t most) {
        std::string out;
        for (char c : part) {
            if (out.size() < most && isDosNameCharacter(c)) {
                out += char(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return out;
    };
    std::string suggestion = shortened(stem, kDosStem);
    if (suggestion.empty()) suggestion = "PAGEVIEW";
    const std::string ext =
        shortened(extension.substr(extension.find_last_of('.') + 1), kDosExtension);
    suggestion += "." + (ext.empty() ? std::string("EXE") : ext);
    return name +
           ": no DOS file name (at most 8 characters, a dot and 3 more); copy it to DOS "
           "under one, such as " +
           suggestion;
}

// The option without which the viewer never reads a relocated field (the
// music's paragraph without OPT_MUSIC); 0 for one it always reads.
int optionOf(pv::Field field) {
    switch (field) {
        case pv::Field::musicSegment:
            return pv::OPT_MUSIC;
        case pv::Field::fontSegment:
            return pv::OPT_CUSTOM_FONT;
        default:
            return 0;
    }
}

// Where the image's parts landed: sizes, the page's form, and the paragraph
// that each relocated field of a part the image has names ("page" for
// pageSegment).
void printLayout(const std::string& output, const pv::Image& image) {
    const pv::ImageInfo& info = image.info;
    std::printf("%s: %zu bytes (header %zu, image %zu)\n", pv::terminalText(output).c_str(),
                image.exe.size(), info.headerLength, info.imageLength);
    std::printf("page %d x %d cells (%d rows shown, maxRow %d), %s",
                info.stored.get(pv::Field::pageWidth), info.pageRows, info.rowsShown, info.maxRow,
                info.compressed ? "compressed" : "raw");
    if (info.compressed) {
        std::printf(": character stream %u bytes, attribute stream %u bytes\n",
                    info.charStreamLength, info.attrStreamLength);
    } else {
        std::printf(": %u bytes\n", info.charStreamLength);
    }
    std::string paragraphs;
    const int options = info.stored.get(pv::Field::options);
    for (pv::Field field : pv::allFields()) {
        if (!pv::fieldInfo(field).relocated) continue;
        if (optionOf(field) != 0 && (options & optionOf(field)) == 0) continue;
        std::string name(pv::fieldInfo(field).name);
        const std::string suffix = "Segment";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            name.resize(name.size() - suffix.size());
        }
        char value[8];
        std::snprintf(value, sizeof value, "%04Xh", unsigned(info.stored.get(field)));
        paragraphs += (paragraphs.empty() ? "" : ", ") + name + " " + value;
    }
    std::printf("paragraphs: %s\n", paragraphs.c_str());
}

// Where the palette and the font came from, and where the font landed.
void printPaletteAndFont(const pv::BuildRequest& request, const pv::BuildInput& input,
                         const pv::ImageInfo& info) {
    if (!request.palettePath.empty()) {
        std::printf("palette %s: %zu bytes\n", pv::terminalText(request.palettePath).c_str(),
                    pv::Palette().size());
    } else if (input.page.palette) {
        std::printf("palette: the page's own\n");
    }
    if (!input.font) return;
    std::string source = "(the page's own)";
    if (!request.fontPath.empty()) {
        source = pv::terminalText(request.fontPath);
    } else if (!input.page.font) {
        source = "'" + pv::terminalText(input.page.fontName) +
                 "' (put together from the fonts built in)";
    }
    std::printf("font %s: 8x%d, paragraph %04Xh, %zu bytes\n", source.c_str(), input.font->height,
                unsigned(info.fontSegment), input.font->glyphs.size());
}

// Where the module and its tune landed, when the build has music.
void printMusic(const pv::BuildRequest& request, const pv::BuildInput& input,
                const pv::ImageInfo& info) {
    if (input.musicModule.empty()) return;
    const std::string source =
        request.modulePath.empty() ? "built-in" : pv::terminalText(request.modulePath);
    std::printf("music module (%s): paragraph %04Xh, %zu bytes\n", source.c_str(),
                unsigned(info.moduleSegment), input.musicModule.size());
    if (input.tune.empty()) return;
    const std::string tune =
        pv::terminalText(request.musicPath.empty() ? request.tunePath : request.musicPath);
    std::printf("tune %s: paragraph %04Xh, %zu bytes", tune.c_str(), unsigned(info.tuneSegment),
                input.tune.size());
    if (!request.musicPath.empty()) {
        const pv::rad::TuneInfo rad = pv::rad::parseTune(input.tune);
        std::printf(", %d patterns, %zu orders, %g ticks a second, the busiest about %.1f ms "
                    "on a 6 MHz AT", rad.usedPatterns, rad.tune.orders.size(), rad.tickHz,
                    pv::rad::slowestMilliseconds(pv::rad::tuneLoad(rad.tune).busiestClocks));
    }
    std::printf("\n");
}

int run(int argc, char** argv) {
    pv::BuildRequest request;
    std::string output, web;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("option '" + arg + "' needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        } else if (arg == "--version") {
            std::cout << "pvbuild (" << common::PACKAGE_NAME << ") " << common::PACKAGE_VERSION << "\n";
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            output = value();
            if (output == "-") usage(arg + " -: the image is not written to standard output");
        } else if (arg == "--web") {
            web = value();
        } else if (arg == "--format") {
            request.format = value();
        } else if (arg == "--width") {
            request.readOptions.width = number(arg, value());
        } else if (arg == "--tab") {
            request.readOptions.tabWidth = number(arg, value());
            if (request.readOptions.tabWidth < 1) usage("--tab: must be at least 1");
        } else if (arg == "--encoding") {
            const std::string name = value();
            if (name == "cp437") {
                request.readOptions.encoding = pv::TextEncoding::Cp437;
            } else if (name == "utf-8" || name == "utf8") {
                request.readOptions.encoding = pv::TextEncoding::Utf8;
            } else {
                usage("--encoding " + name + ": must be cp437 or utf-8");
            }
        } else if (arg == "--wrap") {
            const std::string name = value();
            if (name == "ansi") {
                request.readOptions.wrap = pv::WrapRule::Ansi;
            } else if (name == "deferred") {
                request.readOptions.wrap = pv::WrapRule::Deferred;
            } else {
                usage("--wrap " + name + ": must be ansi or deferred");
            }
        } else if (arg == "--settings") {
            request.settingsFiles.push_back(value());
        } else if (arg == "--set") {
            const std::string assignment = value();
            const size_t eq = assignment.find('=');
            if (eq == std::string::npos) usage("--set '" + assignment + "': expected FIELD=VALUE");
            request.assignments.emplace_back(assignment.substr(0, eq), assignment.substr(eq + 1));
        } else if (arg == "--palette") {
            request.palettePath = value();
        } else if (arg == "--font") {
            request.fontPath = value();
        } else if (arg == "--music") {
            request.musicPath = value();
        } else if (arg == "--module") {
            request.modulePath = value();
        } else if (arg == "--tune") {
            request.tunePath = value();
        } else if (arg == "--raw") {
            request.encoding = pv::Encoding::Raw;
        } else if (arg == "--compressed") {
            request.encoding = pv::Encoding::Compressed;
        } else if (arg == "-v" || arg == "--verbose") {
            verbose = true;
        } else if (!arg.empty() && arg[0] == '-') {
            usage("unknown option '" + arg + "'");
        } else if (request.pagePath.empty()) {
            request.pagePath = arg;
        } else {
            usage(arg + ": only one page file");
        }
    }
    if (request.pagePath.empty()) usage("no page file");
    if (!request.musicPath.empty() && !request.tunePath.empty()) {
        usage("--music and --tune: give the tune once");
    }
    if (output.empty() && web.empty()) usage("no output file (-o)");
    if (!request.format.empty() && !pv::findFormat(request.format)) {
        usage("--format " + request.format + ": unknown format");
    }
    // Every file written, each checked against every input.
    std::vector<std::string> outputs;
    if (!output.empty()) outputs.push_back(output);
    pv::WebFiles webFiles;
    if (!web.empty()) {
        webFiles = pv::webFiles(pv::installedWebFolder());
        for (const std::string& name : webFiles.files) outputs.push_back(web + "/" + name);
        outputs.push_back(web + "/" + pv::kWebExeName);
    }
    for (const auto& [role, path] : pv::inputFiles(request)) {
        for (const std::string& written : outputs) {
            if (pv::sameFile(written, path)) {
                pv::refuse(written, "the output would replace the " + role + " " + path);
            }
        }
    }
    // An output that can never be replaced (a folder, a device, a FIFO) is
    // refused before any input is read, as is a web folder that cannot be one.
    if (!web.empty()) pv::checkWebFolder(web);
    for (const std::string& written : outputs) pv::checkOutput(written);

    auto notify = [](pv::NoteKind kind, const std::string& text) {
        std::cerr << "pvbuild: " << (kind == pv::NoteKind::Warning ? "warning: " : "note: ")
                  << pv::terminalText(text) << '\n';
    };

    pv::ComposedBuild build;
    try {
        build = pv::composeFromFiles(request, pv::readFile, notify);
    } catch (const pv::FormatNotTold& e) {
        usage(std::string(e.what()) + "; give --format");
    }
    const pv::BuildInput& input = build.input;
    if (verbose) {
        // Details quote what the file holds (SAUCE fields): never raw on the terminal.
        const std::string page = pv::terminalText(request.pagePath);
        std::printf("%s: read as %s, %s\n", page.c_str(),
                    std::string(build.format.format->name).c_str(),
                    pv::terminalText(build.format.reason).c_str());
        std::printf("%s: %d x %d cells\n", page.c_str(), input.page.width, input.page.height);
        for (const std::string& detail : input.page.details) {
            std::printf("%s: %s\n", page.c_str(), pv::terminalText(detail).c_str());
        }
    }
    const pv::Image image = pv::buildImage(input);
    if (!output.empty()) pv::writeFileReplacing(output, image.exe);
    uint64_t webBytes = 0;
    if (!web.empty()) webBytes = pv::writeWebFolder(web, webFiles, image.exe);
    if (!output.empty()) {
        if (const std::optional<std::string> note = dosNameNote(output)) {
            notify(pv::NoteKind::Note, *note);
        }
    }
    if (verbose) {
        printLayout(output.empty() ? web + "/" + pv::kWebExeName : output, image);
        printPaletteAndFont(request, input, image.info);
        printMusic(request, input, image.info);
        if (!web.empty()) {
            std::printf(
                "%s: web folder, %zu files, %llu bytes: index.html plays the viewer "
                "when a web server serves the folder\n",
                pv::terminalText(web).c_str(), webFiles.files.size() + 1,
                static_cast<unsigned long long>(webBytes));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    common::StopRules stops;
    stops.tool = "pvbuild";
    stops.outOfMemoryExit = kExitFailed;
    common::installStopHandlers(stops);
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "pvbuild: " << pv::terminalText(e.message)
                  << " (try 'pvbuild --help')\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        // Messages quote what files hold: never raw on the terminal.
        std::cerr << "pvbuild: " << pv::terminalText(e.what()) << '\n';
        return kExitFailed;
    }
}
