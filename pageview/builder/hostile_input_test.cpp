// SPDX-License-Identifier: GPL-2.0-or-later
// hostile_input_test.cpp -- the builder's readers and files on input made to
// hurt: sizes declared or reached far beyond the page limits (refused before
// the cells are allocated), broken font headers and settings files, and
// outputs that are links, inputs, folders, devices or FIFOs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pageview/builder/file_io.h"
#include "pageview/builder/fonts/font_file.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/settings/settings_file.h"
#include "pageview/builder/terminal/terminal_text.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

// The largest single allocation while `tracking` is on: the readers must
// refuse an oversized page before they ask for its cells.
namespace {
bool tracking = false;
size_t largestAllocation = 0;
}  // namespace

// Never inlined: g++ would otherwise see free() meet a pointer from new.
[[gnu::noinline]] void* operator new(size_t size) {
    if (tracking && size > largestAllocation) largestAllocation = size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
// Every other form too, so that no allocation meets a release of another
// allocator (the address sanitizer checks that they pair).
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (tracking && size > largestAllocation) largestAllocation = size;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes repeated(const std::string& s, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i) all += s;
    return text(all);
}

Bytes xbinHeader(uint16_t width, uint16_t height, uint8_t flags) {
    return {'X',
            'B',
            'I',
            'N',
            0x1A,
            uint8_t(width),
            uint8_t(width >> 8),
            uint8_t(height),
            uint8_t(height >> 8),
            16,
            flags};
}

// An ANSI file whose SAUCE record gives `width` columns.
Bytes ansiOfWidth(uint16_t width, const std::string& body) {
    Bytes bytes = text(body);
    Bytes record(128, 0);
    std::memcpy(record.data(), "SAUCE00", 7);
    record[94] = 1;
    record[95] = 1;
    record[96] = uint8_t(width);
    record[97] = uint8_t(width >> 8);
    bytes.push_back(0x1A);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

struct ReadResult {
    std::string refusal;  // "accepted" when the reader delivered a page
    size_t largestAllocation;
};

ReadResult readTracked(const std::string& format, const Bytes& bytes, ReadOptions options) {
    ReadResult result{"accepted", 0};
    largestAllocation = 0;
    tracking = true;
    try {
        readPage(bytes, format, options);
    } catch (const BuildError& e) {
        result.refusal = e.what();
    }
    tracking = false;
    result.largestAllocation = largestAllocation;
    return result;
}

TEST(HostileInput, PageSizesBeyondTheLimitsAreRefusedBeforeTheCellsExist) {
    struct Case {
        const char* what;
        std::string format;
        Bytes bytes;
        ReadOptions options;
        std::string refusal;
    };
    ReadOptions wide;
    wide.width = 600;
    ReadOptions narrow;
    narrow.width = 2;
    const Case cases[] = {
        {"XBin 65535 x 65535",
         "xb",
         xbinHeader(65535, 65535, 0x00),
         {},
         "page width 65535: must be from 1 to 510"},
        {"XBin 510 x 65535, compressed",
         "xb",
         xbinHeader(510, 65535, 0x04),
         {},
         "page 510 x 65535: 33422850 cells, at most 32768"},
        {"XBin 40 x 500, shown 80 wide",
         "xb",
         xbinHeader(40, 500, 0x04),
         {},
         "page 80 x 500: 40000 cells, at most 32768"},
        {"page @width 99999",
         "page",
         text("@width 99999\n0|x\n"),
         {},
         "line 1: width 99999 above 510"},
        {"page @height 99999",
         "page",
         text("@width 80\n@height 99999\n"),
         {},
         "line 2: height 99999 above 409"},
        {"page row 99999",
         "page",
         text("@width 80\n99999|x\n"),
         {},
         "line 2: row 99999, a page has at most 409 rows"},
        {"page row 409",
         "page",
         text("@width 80\n409|x\n"),
         {},
         "line 2: row 409, a page has at most 409 rows"},
        {"page rows given again and again",
         "page",
         text("@width 80\n" + std::string(100000, '#').replace(0, 1, "0|{c:41*80}\n0|x\n")),
         {},
         "line 3: row 0 given twice"},
        {"page repeated characters",
         "page",
         text("@width 80\n0|" + std::string(20000, 'x').replace(0, 12, "{c:41*99999}") + "\n"),
         {},
         "line 2: more than 510 cells, wider than any page"},
        {"page of one long line",
         "page",
         text("@width 80\n0|" + std::string(1 << 20, 'x') + "\n"),
         {},
         "line 2: more than 510 cells, wider than any page"},
        {"page --width 600", "page", text("0|x\n"), wide, "page width 600: must be from 1 to 510"},
        {"ANSI SAUCE width 4096",
         "ans",
         ansiOfWidth(4096, "x"),
         {},
         "page width 4096: must be from 1 to 510"},
        {"ANSI SAUCE width 65535",
         "ans",
         ansiOfWidth(65535, "x"),
         {},
         "page width 65535: must be from 1 to 510"},
        {"ANSI drawing below the last row",
         "ans",
         text("\x1b[3999Bx"),
         {},
         "page 80 x 4000: 320000 cells, at most 32768"},
        {"ANSI line feeds past the last row",
         "ans",
         repeated("x\n", 500),
         {},
         "page 80 x 500: 40000 cells, at most 32768"},
        {"BinaryText of 2 columns, shown 80 wide", "bin", Bytes(2000, 0x41), narrow,
         "page 80 x 500: 40000 cells, at most 32768"},
        {"BinaryText --width 600", "bin", Bytes(4000, 0x41), wide,
         "page width 600: must be from 1 to 510"},
    };
    for (const Case& c : cases) {
        const ReadResult r = readTracked(c.format, c.bytes, c.options);
        EXPECT_EQ(r.refusal, c.refusal) << c.what;
        // Nothing near the cells of the declared page: at most the file's
        // own size a few times over and the cells of the largest page (the
        // ANSI screen keeps a few bytes of colour ids per cell, and a vector
        // may grow to twice what it holds).
        EXPECT_LE(r.largestAllocation, 4 * c.bytes.size() + 16 * size_t(kMaxCells)) << c.what;
    }
}

TEST(HostileInput, PagesAtTheLimitsAreStillRead) {
    ReadOptions options;
    options.width = 510;
    Bytes xb = xbinHeader(510, 64, 0x00);
    xb.resize(xb.size() + 2 * 510 * 64, 0x41);
    EXPECT_EQ(readTracked("xb", xb, {}).refusal, "accepted");
    EXPECT_EQ(readTracked("ans", ansiOfWidth(510, "\x1b[63Bx"), {}).refusal, "accepted");
    EXPECT_EQ(readTracked("ans", repeated("x\n", 409), {}).refusal, "accepted");
    EXPECT_EQ(readTracked("page", text("@width 80\n@height 409\n408|{c:41*80}\n"), {}).refusal,
              "accepted");
    EXPECT_EQ(readTracked("bin", Bytes(2 * 510 * 64, 0x41), options).refusal, "accepted");
}

// A PSF2 header: header size, glyph count, bytes per glyph, height, width.
Bytes psf2(uint32_t header, uint32_t glyphs, uint32_t perGlyph, uint32_t height, uint32_t width) {
    Bytes b = {0x72, 0xB5, 0x4A, 0x86};
    for (uint32_t v : {0u, header, 0u, glyphs, perGlyph, height, width}) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    return b;
}

Bytes padded(Bytes b, size_t size) {
    b.resize(size, 0x55);
    return b;
}

TEST(HostileInput, FontHeadersThatDoNotMatchTheirFileAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string refusal;
    };
    const Case cases[] = {
        {"header size 0", padded(psf2(0, 256, 16, 16, 8), 32 + 4096),
         "f: PSF2 header of 0 bytes, at least 32"},
        {"header size 31", padded(psf2(31, 256, 16, 16, 8), 32 + 4096),
         "f: PSF2 header of 31 bytes, at least 32"},
        {"header past the end", padded(psf2(0xFFFFFFF0, 256, 16, 16, 8), 32 + 4096),
         "f: 256 glyphs of 16 bytes behind a 4294967280-byte header, more than the file holds"},
        {"more glyphs than the file holds", padded(psf2(32, 512, 16, 16, 8), 32 + 4096),
         "f: 512 glyphs of 16 bytes behind a 32-byte header, more than the file holds"},
        {"a count that overflows 32 bits", padded(psf2(32, 0x10000001, 16, 16, 8), 32 + 4096),
         "f: 268435457 glyphs of 16 bytes behind a 32-byte header, more than the file holds"},
        {"glyph size not its height", padded(psf2(32, 256, 32, 16, 8), 32 + 8192),
         "f: glyph size does not match its height"},
        {"glyphs no dots wide", padded(psf2(32, 256, 0, 0, 0), 32 + 4096),
         "f: glyphs 0 dots wide, VGA text has 8"},
        {"header cut short", padded(psf2(32, 256, 16, 16, 8), 20), "f: PSF2 header cut short"},
        {"PSF1 of 512 glyphs holding 256", padded({0x36, 0x04, 0x01, 16}, 4 + 4096),
         "f: fewer than the 512 glyphs its mode says"},
        {"gzip data beyond any font", padded({0x1F, 0x8B, 0x08, 0x00}, (1 << 22) + 1),
         "f: too large for a font"},
    };
    for (const Case& c : cases) {
        std::string refusal = "accepted";
        try {
            readFont(c.bytes, "f");
        } catch (const BuildError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal) << c.what;
    }
    EXPECT_EQ(readFont(padded(psf2(40, 256, 16, 16, 8), 40 + 4096), "f").glyphs, Bytes(4096, 0x55));
}

TEST(HostileInput, SettingsFilesNameTheLinesOfWhatTheyCannotTake) {
    struct Case {
        const char* what;
        std::string text;
        std::string refusal;
    };
    const std::string longest(199, ' ');
    const Case cases[] = {
        {"a repeated key", "maxSpeed = 1\n# note\nfadeCounter = 2\nmaxSpeed = 3\n",
         "s.ini:4: maxSpeed: given twice, on lines 1 and 4"},
        {"a repeated key on the next line", "maxSpeed = 1\nmaxSpeed = 3\n",
         "s.ini:2: maxSpeed: given twice, on lines 1 and 2"},
        {"a NUL byte",
         "maxSpeed = 1\nfadeCounter = 2" + std::string(1, '\0') + "\nspeedShift = 1\n",
         "s.ini:2: a NUL byte"},
        {"an overlong line", "maxSpeed = 1\n\nfadeCounter = 2" + std::string(300, ' ') + "\n",
         "s.ini:3: longer than 199 characters, the most a line holds"},
        {"an overlong comment", "#" + std::string(500, 'x') + "\nmaxSpeed = 1\n",
         "s.ini:1: longer than 199 characters, the most a line holds"},
        // A line that just fills the buffer counts once: the error after it
        // names its own line.
        {"a full line, then an error", "#" + longest.substr(1) + "\nmaxSpeed = x\n",
         "s.ini:2: maxSpeed 'x': not a number"},
    };
    for (const Case& c : cases) {
        Settings settings;
        std::string refusal = "accepted";
        try {
            readSettingsText(c.text, "s.ini", settings);
        } catch (const BuildError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal) << c.what;
    }
    // An indented line still continues the value before it.
    Settings settings;
    readSettingsText("speeds = 1, 2\n  3, 4\nmaxSpeed = 5\n", "s.ini", settings);
    EXPECT_EQ(settings.values(Field::speeds), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(settings.get(Field::maxSpeed), 5);
}

using testsupport::readBytes;
using testsupport::writeBytes;
using testsupport::writeText;

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

testsupport::ProcessResult pvbuild(std::vector<std::string> args) {
    args.insert(args.begin(), PV_PVBUILD);
    return testsupport::runProcess(args);
}

// A folder holding one of every input a build reads.
class Outputs : public ::testing::Test {
  protected:
    void SetUp() override {
        writeText(page, "@width 80\n0|hello\n");
        writeText(settings, "maxSpeed = 9\n");
        writeBytes(palette, Bytes(48, 7));
        writeBytes(font, Bytes(256 * 16, 0x18));
        writeBytes(music, Bytes{0xCB});
        writeBytes(tune, Bytes{1, 2, 3});
        for (const std::string* path : {&page, &settings, &palette, &font, &music, &tune})
            inputs.push_back({*path, readBytes(*path)});
    }
    std::vector<std::string> everyInput() const {
        return {page, "--settings", settings, "--palette", palette, "--font",
                font, "--module",   music,    "--tune",    tune};
    }
    void expectInputsUnchanged(const std::string& what) const {
        for (const auto& [path, bytes] : inputs) EXPECT_EQ(readBytes(path), bytes) << what;
    }
    testsupport::TempDir dir{"pvbuilder_test"};
    const std::string page = dir / "p.page", settings = dir / "s.ini", palette = dir / "p.pal",
                      font = dir / "f.fnt", music = dir / "m.bin", tune = dir / "t.bin";
    std::vector<std::pair<std::string, Bytes>> inputs;
};

TEST_F(Outputs, AnOutputThatIsAnInputOrNoFileIsRefusedAndNothingChanges) {
    ASSERT_EQ(symlink("p.page", (dir / "page-link").c_str()), 0);
    ASSERT_EQ(link(settings.c_str(), (dir / "settings-name").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    const std::vector<std::string> before = namesIn(dir.path());
    struct Case {
        std::string output;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {page, page + ": the output would replace the page " + page, 1},
        {dir / "page-link", dir / "page-link: the output would replace the page " + page, 1},
        {dir / "settings-name",
         dir / "settings-name: the output would replace the settings file " + settings, 1},
        {palette, palette + ": the output would replace the palette " + palette, 1},
        {font, font + ": the output would replace the font " + font, 1},
        {music, music + ": the output would replace the music module " + music, 1},
        {tune, tune + ": the output would replace the tune " + tune, 1},
        {dir / "folder", dir / "folder: a folder, not a file", 1},
        {"/dev/null", "/dev/null: a device, not a file", 1},
        {dir / "fifo", dir / "fifo: a FIFO, not a file", 1},
        {dir / "dangling", dir / "dangling: a link to a missing file", 1},
        {"-",
         "-o -: the image is not written to standard output (try 'pvbuild --help')",
         2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = everyInput();
        args.insert(args.end(), {"-o", c.output});
        const testsupport::ProcessResult run = pvbuild(args);
        EXPECT_EQ(run.exitCode, c.status) << c.output;
        EXPECT_EQ(run.err, "pvbuild: " + c.message + "\n") << c.output;
        expectInputsUnchanged(c.output);
        EXPECT_EQ(namesIn(dir.path()), before) << c.output;
    }
    struct stat st;
    ASSERT_EQ(lstat((dir / "page-link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Such an output is refused before any work: even with a page that
    // cannot be read, the output is what the message names.
    for (const char* node : {"folder", "fifo", "dangling"}) {
        const testsupport::ProcessResult run =
            pvbuild({dir / "missing.page", "-o", dir / node});
        EXPECT_EQ(run.exitCode, 1) << node;
        EXPECT_EQ(run.err.rfind("pvbuild: " + std::string(dir / node) + ": ", 0), 0u) << run.err;
    }
}

TEST_F(Outputs, ALinkIsWrittenThroughAndStaysALink) {
    ASSERT_EQ(mkdir((dir / "images").c_str(), 0755), 0);
    const std::string target = dir / "images/VIEW.EXE";
    writeBytes(target, Bytes{1, 2, 3});
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("images/VIEW.EXE", (dir / "view-link").c_str()), 0);
    const testsupport::ProcessResult run = pvbuild({page, "-o", dir / "view-link"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat st;
    ASSERT_EQ(lstat((dir / "view-link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const Bytes image = readBytes(target);
    ASSERT_GE(image.size(), 2u);
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'Z');
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The temporary file lay beside the target and is gone.
    EXPECT_EQ(namesIn(dir / "images"), (std::vector<std::string>{"VIEW.EXE"}));
}

TEST_F(Outputs, AnyNameTheFileSystemTakesCanBeWritten) {
    const long nameMax = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 16);
    for (const size_t length : {size_t(nameMax), size_t(nameMax) - 1, size_t(1)}) {
        const std::string name(length, 'n');
        const testsupport::ProcessResult run = pvbuild({page, "-o", dir / name});
        EXPECT_EQ(run.exitCode, 0) << length << ": " << run.err;
        EXPECT_EQ(readBytes(dir / name).at(0), 'M') << length;
        std::remove((dir / name).c_str());
    }
    EXPECT_EQ(namesIn(dir.path()).size(), inputs.size());
}

// What --help and the manual page say of -o, and what pvbuild does.
TEST(OutputOption, HelpAndManualPageSayAlikeThatStandardOutputIsNoOutput) {
    const testsupport::ProcessResult help = pvbuild({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const size_t o = help.out.find("  -o, --output FILE");
    ASSERT_NE(o, std::string::npos);
    const std::string helpItem = help.out.substr(o, help.out.find("\n  --", o) - o);
    const std::string manual = testsupport::readText(PV_MANUAL_SOURCE);
    const size_t m = manual.find("*-o*, *--output* _FILE_");
    ASSERT_NE(m, std::string::npos);
    const std::string manItem = manual.substr(m, manual.find("\n\n", m) - m);
    auto flat = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\t', ' ');
        text.erase(std::unique(text.begin(), text.end(),
                               [](char a, char b) { return a == ' ' && b == ' '; }),
                   text.end());
        return text;
    };
    EXPECT_NE(flat(helpItem).find("never '-' (the image is not written to standard output)"),
              std::string::npos)
        << helpItem;
    EXPECT_NE(flat(manItem).find("never *-* (the image is not written to standard output)"),
              std::string::npos)
        << manItem;
    for (const char* kind : {"folder", "device", "FIFO", "link"}) {
        EXPECT_NE(helpItem.find(kind), std::string::npos) << kind;
        EXPECT_NE(manItem.find(kind), std::string::npos) << kind;
    }
    const testsupport::ProcessResult dash = pvbuild({PV_PAGE_DIR "/default.page", "-o", "-"});
    EXPECT_EQ(dash.exitCode, 2);
    EXPECT_TRUE(dash.out.empty());
}

TEST(TerminalText, EscapesControlsAndStrayBytesAndKeepsUtf8) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"IBM VGA50", "IBM VGA50"},
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"del\x7f", "del\\x7F"},
        {"\x9b"
         "2J",
         "\\x9B2J"},  // a raw C1 CSI
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},  // the same CSI in UTF-8
        {"caf\xc3\xa9 \xe2\x96\x91 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x96\x91 \xf0\x9f\x8e\xb5"},
        {"\xc2\xa0", "\xc2\xa0"},  // U+00A0 is printable
        {"\x82"
         "t\xe9",
         "\\x82t\\xE9"},                               // CP437 bytes are no UTF-8
        {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xe2\x96", "\\xE2\\x96"},                    // cut short at the end
    };
    for (const Case& c : cases) EXPECT_EQ(terminalText(c.text), c.shown) << c.shown;
}

TEST_F(Outputs, TextFromFilesReachesTheTerminalEscaped) {
    // A SAUCE font name that would retitle the terminal's window.
    Bytes ans = text("x");
    ans.push_back(0x1A);
    Bytes record(128, 0);
    std::memcpy(record.data(), "SAUCE00", 7);
    record[94] = 1;
    const std::string font = "\x1b]2;owned\x07";
    std::memcpy(record.data() + 106, font.data(), font.size());
    ans.insert(ans.end(), record.begin(), record.end());
    writeBytes(dir / "art.ans", ans);
    writeText(dir / "bad.page", "@width 80\n@\x1b[2Jx 1\n");
    writeText(dir / "bad.ini", "\x1b[31m = 1\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{dir / "art.ans"},
         "pvbuild: note: " + dir / "art.ans" +
             " asks for the font '\\x1B]2;owned\\x07', which is no IBM PC font; the standard 8x16 font is"
             " used unless --font gives one\n"},
        {{dir / "bad.page"}, "pvbuild: line 2: unknown directive @\\x1B[2Jx\n"},
        {{page, "--settings", dir / "bad.ini"},
         "pvbuild: " + dir / "bad.ini" + ":1: \\x1B[31m: no such setting\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir / "OUT.EXE"});
        const testsupport::ProcessResult run = pvbuild(args);
        EXPECT_EQ(run.err, c.err) << c.args[0];
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << c.args[0];
    }
}

TEST_F(Outputs, AnInputFarLargerThanAnyPageIsRefusedUnread) {
    const std::string huge = dir / "huge.bin";
    writeBytes(huge, {});
    ASSERT_EQ(truncate(huge.c_str(), off_t(kMaxInputBytes) + 1), 0);  // sparse: no disk used
    largestAllocation = 0;
    tracking = true;
    std::string refusal = "accepted";
    try {
        readFile(huge);
    } catch (const BuildError& e) {
        refusal = e.what();
    }
    tracking = false;
    EXPECT_EQ(refusal, huge + ": 67108865 bytes, more than the 67108864 of any input");
    EXPECT_LT(largestAllocation, size_t(1) << 20);
    ASSERT_EQ(truncate(huge.c_str(), off_t(kMaxInputBytes)), 0);
    EXPECT_EQ(readFile(huge).size(), kMaxInputBytes);
}

// A FIFO, a folder or a device as an input is refused at once: opening a
// FIFO to read must not wait for a writer that never comes.
TEST_F(Outputs, AnInputThatIsNoFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    for (const std::string& path : {dir / "fifo", dir / "folder", std::string("/dev/zero")}) {
        std::string refusal = "accepted";
        try {
            readFile(path);
        } catch (const BuildError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, path + ": not a regular file");
    }
}

// Real faults in the real pvbuild: strace fails the system call given, and
// the output stays as it was, with no temporary file left beside it.
TEST_F(Outputs, AFailedWriteLeavesTheOutputAsItWas) {
    ASSERT_EQ(system("strace -o /dev/null true >/dev/null 2>&1"), 0)
        << "strace missing: run scripts/setup (package strace)";
    const std::string out = dir / "OUT.EXE";
    struct Fault {
        const char* inject;
        std::string message;
    };
    const Fault faults[] = {
        {"write:error=ENOSPC:when=1", out + ": No space left on device"},
        {"write:error=EIO:when=1", out + ": Input/output error"},
        {"fchmod:error=EPERM", out + ": Operation not permitted"},
        {"fsync:error=EIO", out + ": Input/output error"},
        {"rename,renameat,renameat2:error=EXDEV", out + ": Invalid cross-device link"},
    };
    for (const Fault& f : faults) {
        writeBytes(out, Bytes{1, 2, 3});
        const std::vector<std::string> before = namesIn(dir.path());
        std::vector<std::string> line = testsupport::underStrace(std::string("inject=") + f.inject);
        line.insert(line.end(), {PV_PVBUILD, page, "-o", out});
        const testsupport::ProcessResult run = testsupport::runProcess(line);
        EXPECT_EQ(run.exitCode, 1) << f.inject;
        EXPECT_EQ(run.err, "pvbuild: " + f.message + "\n") << f.inject;
        EXPECT_EQ(readBytes(out), (Bytes{1, 2, 3})) << f.inject;
        EXPECT_EQ(namesIn(dir.path()), before) << f.inject;
    }
}

}  // namespace
}  // namespace pv
