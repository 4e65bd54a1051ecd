// SPDX-License-Identifier: GPL-2.0-or-later
// build_request.h -- what one build is made of, as the command line names it,
// and the rules by which the parts combine into the input of buildImage:
// what the page file says about palette, colour mode and font comes first;
// settings files, a palette file, a font file, the music and single
// settings override it, in this order. Music is a RAD tune for the built-in
// player module (checked as it plays it), or a module of one's own with a
// tune it takes as it is.  Every file is read once, before anything is
// composed; composing works on their bytes alone, so that a build is the
// same wherever its bytes come from.
// Errors: throw BuildError "what: why"; files are read through the caller's
// ReadFile, whose own errors pass through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pageview/builder/build_error.h"
#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/image/build_input.h"
#include "pageview/builder/page.h"
#include "pageview/builder/readers/formats.h"
#include "pageview/builder/readers/page_reader.h"
#include "pageview/builder/readers/registry.h"

namespace pv {

struct BuildRequest {
    std::string pagePath;
    std::string format;  // the page's format as --format names it; "" to choose by the file
    ReadOptions readOptions;
    Encoding encoding = Encoding::Smaller;
    std::vector<std::string> settingsFiles;
    std::string palettePath, fontPath;  // "" when not given
    std::string musicPath;              // a RAD tune for the built-in module
    std::string modulePath, tunePath;   // a module of one's own (instead of the built-in one), its tune
    std::vector<std::pair<std::string, std::string>> assignments;  // field, value; in order
};

// Every file the request reads, each with what it is for ("page", "settings
// file", "palette", "font", "music module", "tune"), in the order given.
std::vector<std::pair<std::string, std::string>> inputFiles(const BuildRequest& request);

using ReadFile = std::function<std::vector<uint8_t>(const std::string& path)>;

// The bytes of every file a build reads; a part the request does not name
// is empty.
struct BuildFiles {
    std::vector<uint8_t> page;
    std::vector<std::vector<uint8_t>> settingsFiles;  // as request.settingsFiles
    std::vector<uint8_t> palette, font, music, module, tune;
    // The console fonts that a font the page asks for by name is put
    // together from (consoleFontsFor); none when the build needs none.
    std::vector<FontFile> consoleFonts;
};

// Every file the request names, each read once, in the order inputFiles
// lists them.
BuildFiles readBuildFiles(const BuildRequest& request, const ReadFile& readFile);
// The built-in console fonts for the font `page` asks for by name when the
// build puts that font together; none otherwise.  Nothing is read: the
// fonts are the builder's own (builtInConsoleFonts).
std::vector<FontFile> consoleFontsFor(const BuildRequest& request, const Page& page);

enum class NoteKind { Note, Warning };
// Told, as they arise, what the build changed or could not take over
// ("art.ans: 40 columns widened to 80").
using Notify = std::function<void(NoteKind kind, const std::string& text)>;

// The input of buildImage for the request, from `page` as the registry read
// it in `format` and the bytes of the other files.  A page narrower than the
// screen or of an odd width gets empty columns at the right unless the
// request gives a width.
BuildInput composeBuild(const BuildRequest& request, const Page& page, const PageFormat& format,
                        const BuildFiles& files, const Notify& notify);

// Neither the request nor the page file tells the page's format.
class FormatNotTold : public BuildError {
  public:
    using BuildError::BuildError;
};

struct ComposedBuild {
    BuildInput input;
    FormatChoice format;  // what the page was read as, and why
};

// A build from its files, in order: every file read (readBuildFiles), the
// page's format taken from the request or chosen by the file (throws
// FormatNotTold when neither tells; BuildError for a name the table does not
// know), the page read, the console fonts it needs taken, the build composed.
ComposedBuild composeFromFiles(const BuildRequest& request, const ReadFile& readFile,
                               const Notify& notify);

}  // namespace pv
