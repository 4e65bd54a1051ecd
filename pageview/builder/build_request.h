// build_request.h -- what one build is made of, as the command line names it,
// and the rules by which the parts combine into the input of buildImage:
// what the page file says about palette, colour mode and font comes first;
// settings files, a palette file, a font file, the music and single
// settings override it, in this order. Music is a RAD tune for the built-in
// player module (checked as it plays it), or a module of one's own with a
// tune it takes as it is.
// Errors: throw BuildError "what: why"; files are read through the caller's
// ReadFile, whose own errors pass through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pageview/builder/image/build_input.h"
#include "pageview/builder/readers/page_reader.h"

namespace pv {

struct BuildRequest {
    std::string pagePath;
    ReadOptions readOptions;
    Encoding encoding = Encoding::Smaller;
    std::vector<std::string> settingsFiles;
    std::string palettePath, fontPath;  // "" when not given
    std::string musicPath;              // a RAD tune for the built-in module
    std::string modulePath, tunePath;   // a module of one's own (instead of the built-in one), its tune
    std::vector<std::pair<std::string, std::string>> assignments;  // field, value; in order
    // Where the VGA-style console fonts are that fonts named by the page are
    // put together from.
    std::string consoleFontFolder = "/usr/share/consolefonts";
};

// Every file the request reads, each with what it is for ("page", "settings
// file", "palette", "font", "music module", "tune"), in the order given.
std::vector<std::pair<std::string, std::string>> inputFiles(const BuildRequest& request);

using ReadFile = std::function<std::vector<uint8_t>(const std::string& path)>;

enum class NoteKind { Note, Warning };
// Told, as they arise, what the build changed or could not take over
// ("art.ans: 40 columns widened to 80").
using Notify = std::function<void(NoteKind kind, const std::string& text)>;

// The input of buildImage for the request, with the page read by `reader`.
// A page narrower than the screen or of an odd width gets empty columns at
// the right unless the request gives a width.
BuildInput composeBuild(const BuildRequest& request, const PageReader& reader,
                        const ReadFile& readFile, const Notify& notify);

}  // namespace pv
