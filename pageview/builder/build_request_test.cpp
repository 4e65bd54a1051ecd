// SPDX-License-Identifier: GPL-2.0-or-later
// build_request_test.cpp -- how the parts of a build combine: the page file's
// palette, colour mode and font first, then settings files, a palette file, a
// font file, the music and single settings; the notes a build gives;
// and the refusals of parts that cannot be used.  Files come from memory.
#include "pageview/builder/build_request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "pageview/builder/music/music_module.h"
#include "pageview/builder/music/rad_load.h"
#include "pageview/builder/music/rad_tune.h"
#include "pageview/music/tests/default_tune.h"
#include "pageview/music/tests/rad_writer.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Palette paletteOf(uint8_t first) {
    Palette palette{};
    palette[0] = first;
    return palette;
}

// A request for the page "art" with the files of `files`, and what came of it:
// the files read and composed as composeFromFiles does, with `page` as the
// page read in a format with a colour mode of its own (BinaryText) or
// without one (plain text).
struct Composed {
    BuildInput input;
    std::vector<std::pair<NoteKind, std::string>> notes;
};

Composed compose(const Page& page, bool colourMode, BuildRequest request,
                 const std::map<std::string, Bytes>& files, bool consoleFonts = true) {
    request.pagePath = "art";
    std::map<std::string, Bytes> all = files;
    all["art"] = {};
    const ReadFile readFile = [&](const std::string& path) {
        const auto found = all.find(path);
        if (found == all.end()) throw BuildError(path + ": No such file or directory");
        return found->second;
    };
    BuildFiles read = readBuildFiles(request, readFile);
    if (consoleFonts) read.consoleFonts = consoleFontsFor(request, page);
    Composed out;
    out.input = composeBuild(request, page, *findFormat(colourMode ? "bin" : "txt"), read,
                             [&](NoteKind kind, const std::string& note) {
                                 out.notes.emplace_back(kind, note);
                             });
    return out;
}

std::string palette48(int first) {
    std::string values = std::to_string(first);
    for (int i = 1; i < 48; ++i) values += " 1";
    return values;
}

TEST(ComposeBuild, LaterPartsOverrideThePageFile) {
    Page art = Page::blank(80, 25);
    art.palette = paletteOf(10);
    art.iceColours = true;
    art.font = Font{8, Bytes(256 * 8, 0x81)};
    const Bytes fontFile(256 * 14, 0x3C);
    const Palette filePalette = paletteOf(30);
    const Bytes paletteFile(filePalette.begin(), filePalette.end());
    const int stored = Settings().get(Field::options);
    ASSERT_TRUE(stored & OPT_NO_BLINK) << "the cases expect the stored options to have it";

    struct Case {
        const char* what;
        bool iceColours, colourMode;
        std::vector<std::string> settingsFiles;
        std::string palettePath, fontPath, modulePath;
        std::vector<std::pair<std::string, std::string>> assignments;
        int palette0;
        int options;  // OPT_NO_BLINK, OPT_CUSTOM_FONT and OPT_MUSIC of the result
        int fontHeight;
    };
    const int NB = OPT_NO_BLINK, CF = OPT_CUSTOM_FONT, MU = OPT_MUSIC;
    const Case cases[] = {
        {"the page's palette, iCE flag and font", true, true, {}, "", "", "", {}, 10, NB | CF, 8},
        {"no iCE in a format that has the flag blinks", false, true, {}, "", "", "", {}, 10, CF, 8},
        {"a format without the flag keeps the stored one",
         false,
         false,
         {},
         "",
         "",
         "",
         {},
         10,
         NB | CF,
         8},
        {"a settings file over the page", true, true, {"s.ini"}, "", "", "", {}, 20, CF, 8},
        {"a palette file over the settings file",
         true,
         true,
         {"s.ini"},
         "p.pal",
         "",
         "",
         {},
         30,
         CF,
         8},
        {"a single setting over the palette file",
         true,
         true,
         {},
         "p.pal",
         "",
         "",
         {{"palette", palette48(40)}},
         40,
         NB | CF,
         8},
        {"a font file over the page's font", true, true, {}, "", "f.fnt", "", {}, 10, NB | CF, 14},
        {"options set after the font clear its bit",
         true,
         true,
         {},
         "",
         "f.fnt",
         "",
         {{"options", "OPT_NO_BLINK"}},
         10,
         NB,
         14},
        {"a music module sets its bit", true, true, {}, "", "", "m.bin", {}, 10, NB | CF | MU, 8},
    };
    for (const Case& c : cases) {
        Page page = art;
        page.iceColours = c.iceColours;
        BuildRequest request;
        request.settingsFiles = c.settingsFiles;
        request.palettePath = c.palettePath;
        request.fontPath = c.fontPath;
        request.modulePath = c.modulePath;
        request.assignments = c.assignments;
        const std::map<std::string, Bytes> files = {
            {"s.ini", text("palette = " + palette48(20) + "\noptions = OPT_CUSTOM_FONT\n")},
            {"p.pal", paletteFile},
            {"f.fnt", fontFile},
            {"m.bin", Bytes{0xCB}},
        };
        const Composed result = compose(page, c.colourMode, request, files);
        const Settings& s = result.input.settings;
        EXPECT_EQ(s.get(Field::palette, 0), c.palette0) << c.what;
        EXPECT_EQ(s.get(Field::options) & (NB | CF | MU), c.options) << c.what;
        ASSERT_TRUE(result.input.font) << c.what;
        EXPECT_EQ(result.input.font->height, c.fontHeight) << c.what;
        EXPECT_EQ(result.input.musicModule.empty(), c.modulePath.empty()) << c.what;
        EXPECT_TRUE(result.notes.empty()) << c.what;
    }
}

TEST(ComposeBuild, TakesTheTuneAndTheEncodingAsGiven) {
    BuildRequest request;
    request.modulePath = "m.bin";
    request.tunePath = "t.bin";
    request.encoding = Encoding::Raw;
    const Composed result = compose(Page::blank(80, 25), true, request,
                                    {{"m.bin", Bytes{0xCB}}, {"t.bin", Bytes{1, 2, 3}}});
    EXPECT_EQ(result.input.tune, (Bytes{1, 2, 3}));
    EXPECT_EQ(result.input.encoding, Encoding::Raw);
    EXPECT_FALSE(result.input.font);
}

TEST(ComposeBuild, WidensNarrowArtAndNotesWhatItCannotTakeOver) {
    using Notes = std::vector<std::pair<NoteKind, std::string>>;
    struct Case {
        const char* what;
        int width;
        std::optional<int> widthGiven;
        std::string fontName;
        bool fontFile;
        std::vector<std::string> warnings;
        int widthAfter;
        Notes notes;
        bool noConsoleFonts = false;  // a build that has none to put a font together from
    };
    const std::string asks = "art asks for the font '";
    const std::string unless = "the standard 8x16 font is used unless --font gives one";
    const Case cases[] = {
        {"40 columns",
         40,
         {},
         "",
         false,
         {},
         80,
         {{NoteKind::Note, "art: 40 columns widened to 80"}}},
        {"an odd width",
         81,
         {},
         "",
         false,
         {},
         82,
         {{NoteKind::Note, "art: 81 columns widened to 82"}}},
        {"a width given is kept", 40, 40, "", false, {}, 40, {}},
        {"the reader's warnings, after the widening",
         40,
         {},
         "",
         false,
         {"dropped a byte"},
         80,
         {{NoteKind::Note, "art: 40 columns widened to 80"},
          {NoteKind::Warning, "art: dropped a byte"}}},
        {"a font asked for by name",
         80,
         {},
         "Topaz",
         false,
         {},
         80,
         {{NoteKind::Note, asks + "Topaz', which is no IBM PC font; " + unless}}},
        {"the 8x50 font without console fonts",
         80,
         {},
         "IBM VGA50",
         false,
         {},
         80,
         {{NoteKind::Note,
           asks + "IBM VGA50'; 8x8 fonts: none of the console fonts found: " + unless}},
         true},
        {"the standard font", 80, {}, "IBM VGA", false, {}, 80, {}},
        {"a font given instead", 80, {}, "Topaz", true, {}, 80, {}},
    };
    for (const Case& c : cases) {
        Page page = Page::blank(c.width, 25);
        page.fontName = c.fontName;
        page.warnings = c.warnings;
        BuildRequest request;
        request.readOptions.width = c.widthGiven;
        if (c.fontFile) request.fontPath = "f.fnt";
        const Composed result =
            compose(page, true, request, {{"f.fnt", Bytes(256 * 16, 0)}}, !c.noConsoleFonts);
        EXPECT_EQ(result.input.page.width, c.widthAfter) << c.what;
        EXPECT_EQ(result.notes, c.notes) << c.what;
    }
}

// What the tune checker says of `bytes`.
std::string tuneError(const Bytes& bytes) {
    try {
        rad::parseTune(bytes);
    } catch (const rad::TuneError& e) {
        return e.what();
    }
    return "accepted";
}

// --music gives a checked RAD tune to the built-in module; a module of one's
// own takes its place and gets the tune as it is.
TEST(ComposeBuild, MusicIsATuneForTheBuiltInModuleUnlessOneIsGiven) {
    rad::Note note;
    note.note = 1;
    note.octave = 4;
    note.instrument = 1;
    const Bytes tune = radtest::writeTune(radtest::oneLine({note}));
    const Bytes builtIn(kMusicModule, kMusicModule + kMusicModuleSize);
    struct Case {
        const char* what;
        std::string modulePath;
        Bytes module;
    } cases[] = {
        {"the built-in module", "", builtIn},
        {"a module of one's own", "m.bin", Bytes{0xCB}},
    };
    for (const Case& c : cases) {
        BuildRequest request;
        request.musicPath = "t.rad";
        request.modulePath = c.modulePath;
        const Composed result = compose(Page::blank(80, 25), true, request,
                                        {{"t.rad", tune}, {"m.bin", Bytes{0xCB}}});
        EXPECT_EQ(result.input.musicModule, c.module) << c.what;
        EXPECT_EQ(result.input.tune, tune) << c.what;
        EXPECT_TRUE(result.input.settings.get(Field::options) & OPT_MUSIC) << c.what;
    }
    EXPECT_GT(builtIn.size(), 1000u) << "the assembled player, not a stand-in";
}

// A tune whose busiest tick is more than the slowest PC can play in a frame
// is built, with a warning that names the tick and its time there; the
// default page's tune, whose busiest tick is half that, goes without one.
TEST(ComposeBuild, WarnsOfATuneTooBusyForTheSlowestMachine) {
    const rad::Tune busy = radtest::breakingTune(15, true);
    BuildRequest request;
    request.musicPath = "busy.rad";
    const Composed warned =
        compose(Page::blank(80, 25), true, request, {{"busy.rad", radtest::writeTune(busy)}});
    ASSERT_EQ(warned.notes.size(), 1u);
    EXPECT_EQ(warned.notes[0].first, NoteKind::Warning);
    const double ms = rad::slowestMilliseconds(rad::tuneLoad(busy).busiestClocks);
    EXPECT_GT(ms, rad::kFrameBudgetMs);
    char figure[16];
    std::snprintf(figure, sizeof figure, "%.1f ms", ms);
    for (const std::string& part : {std::string("busy.rad: its busiest tick (tick 2)"), std::string(figure),
                                   std::string("6 MHz AT"), std::string("skip frames")})
        EXPECT_NE(warned.notes[0].second.find(part), std::string::npos) << warned.notes[0].second;
    request.musicPath = "default.rad";
    const Composed quiet = compose(Page::blank(80, 25), true, request,
                                   {{"default.rad", radtest::writeTune(radtest::defaultTune())}});
    EXPECT_TRUE(quiet.notes.empty());
}

TEST(ComposeBuild, RefusesPartsItCannotUse) {
    Bytes cutTune = radtest::writeTune(radtest::oneLine({}));
    cutTune.resize(cutTune.size() - 1);
    struct Case {
        const char* what;
        BuildRequest request;
        std::string message;
    };
    auto with = [](auto change) {
        BuildRequest request;
        change(request);
        return request;
    };
    const Case cases[] = {
        {"a palette of 47 bytes", with([](BuildRequest& r) { r.palettePath = "short.pal"; }),
         "short.pal: 47 bytes, a palette has 48"},
        {"an empty module", with([](BuildRequest& r) { r.modulePath = "empty.bin"; }),
         "empty.bin: empty module"},
        {"a tune cut short", with([](BuildRequest& r) { r.musicPath = "cut.rad"; }),
         "cut.rad: " + tuneError(cutTune)},
        {"a tune that is no RAD tune", with([](BuildRequest& r) { r.musicPath = "empty.bin"; }),
         "empty.bin: " + tuneError({})},
        {"two tunes", with([](BuildRequest& r) {
             r.musicPath = "t.rad";
             r.tunePath = "empty.bin";
         }),
         "t.rad: a second tune beside empty.bin"},
        {"a bad settings file", with([](BuildRequest& r) { r.settingsFiles = {"bad.ini"}; }),
         "bad.ini:2: fadeCount: no such setting (did you mean fadeCounter?)"},
        {"a bad single setting", with([](BuildRequest& r) {
             r.assignments = {{"speeds", "1"}};
         }),
         "speeds '1': needs 4 numbers, has 1"},
        {"a file that is not there", with([](BuildRequest& r) { r.fontPath = "none.fnt"; }),
         "none.fnt: No such file or directory"},
    };
    const std::map<std::string, Bytes> files = {
        {"short.pal", Bytes(47, 1)},
        {"empty.bin", {}},
        {"bad.ini", text("fadeCounter = 1\nfadeCount = 2\n")},
        {"cut.rad", cutTune},
        {"t.rad", radtest::writeTune(radtest::oneLine({}))},
    };
    for (const Case& c : cases) {
        try {
            compose(Page::blank(80, 25), true, c.request, files);
            ADD_FAILURE() << "accepted " << c.what;
        } catch (const BuildError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

}  // namespace
}  // namespace pv
