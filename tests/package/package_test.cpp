// SPDX-License-Identifier: GPL-2.0-or-later
// The install tree and the Debian package: every file in its place, the
// package's declared dependencies, each tool running from where it landed,
// pvbuild --web with the web folder's files from the installed share folder,
// the same results on a machine without the font packages, and Debian's
// checker content with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string PACKAGE = PACKAGE_NAME;

// The files every installation holds, relative to its prefix.
const std::vector<std::string> INSTALLED = {
    "bin/hdrcut",
    "bin/pvbuild",
    "bin/pcsim",
    "share/" + PACKAGE + "/PAGEVIEW.EXE",
    "share/" + PACKAGE + "/HDRCUT.EXE",
    "share/" + PACKAGE + "/default.page",
    "share/" + PACKAGE + "/default.ini",
    "share/" + PACKAGE + "/web/index.html",
    "share/" + PACKAGE + "/web/index.js",
    "share/" + PACKAGE + "/web/player.js",
    "share/" + PACKAGE + "/web/page.css",
    "share/" + PACKAGE + "/web/emulators/emulators.js",
    "share/" + PACKAGE + "/web/emulators/wdosbox-x.js",
    "share/" + PACKAGE + "/web/emulators/wdosbox-x.wasm",
    "share/" + PACKAGE + "/web/emulators/LICENSE.txt",
    "share/" + PACKAGE + "/web/emulators/SOURCE.txt",
    "share/man/man1/hdrcut.1.gz",
    "share/man/man1/pvbuild.1.gz",
    "share/man/man1/pcsim.1.gz",
    "share/doc/" + PACKAGE + "/README.md",
    "share/doc/" + PACKAGE + "/copyright",
    "share/doc/" + PACKAGE + "/changelog.gz",
};

testsupport::ProcessResult run(const std::vector<std::string>& argv) {
    testsupport::ProcessResult r = testsupport::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
    return r;
}

// Each tool, started from the installed bin/, says its name and version.
void expectToolsRun(const std::string& bin) {
    for (const char* tool : {"hdrcut", "pvbuild", "pcsim"}) {
        const testsupport::ProcessResult r = run({bin + "/" + tool, "--version"});
        EXPECT_EQ(r.out, std::string(tool) + " (" + PACKAGE + ") " + PACKAGE_VERSION + "\n");
    }
}

// The manual pages installed under `prefix` are the build tree's, compressed
// by gzip with neither name nor time in them (so that builds compare equal).
void expectCompressedManualPages(const std::string& prefix) {
    for (const char* tool : {"hdrcut", "pvbuild", "pcsim"}) {
        const std::string page = prefix + "/share/man/man1/" + tool + ".1.gz";
        const std::vector<uint8_t> bytes = testsupport::readBytes(page);
        ASSERT_GE(bytes.size(), 10u) << page;
        EXPECT_EQ(bytes[0], 0x1F) << page;
        EXPECT_EQ(bytes[1], 0x8B) << page;
        EXPECT_EQ(bytes[3] & 0x08, 0) << page << ": holds a file name";
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8),
                  std::vector<uint8_t>(4, 0))
            << page << ": holds a time";
        EXPECT_EQ(run({"/bin/gzip", "-dc", page}).out,
                  testsupport::readText(std::string(BUILD_DIR) + "/man/" + tool + ".1"))
            << page;
    }
}

// The installed pvbuild writes a web folder from the installed share folder:
// a mark put into the installed page shows in the folder it writes.
void expectWebFolderFrom(const std::string& prefix, const std::string& scratch) {
    const std::string share = prefix + "/share/" + PACKAGE;
    const std::string mark = "<!-- the installed copy -->\n";
    testsupport::writeText(share + "/web/index.html",
                           testsupport::readText(share + "/web/index.html") + mark);
    const std::string site = scratch + "/site";
    run({prefix + "/bin/pvbuild", share + "/default.page", "--web", site});
    EXPECT_EQ(testsupport::readText(site + "/index.html"),
              testsupport::readText(share + "/web/index.html"));
    EXPECT_EQ(testsupport::readBytes(site + "/emulators/wdosbox-x.wasm"),
              testsupport::readBytes(share + "/web/emulators/wdosbox-x.wasm"));
    EXPECT_TRUE(fs::is_regular_file(site + "/PAGEVIEW.EXE"));
}

TEST(Install, PutsEveryFileUnderThePrefixAndDestdir) {
    const testsupport::TempDir temp("package_test");
    const std::string prefix = temp / "prefix";
    run({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix});
    for (const std::string& file : INSTALLED) EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    expectCompressedManualPages(prefix);
    EXPECT_EQ(fs::file_size(prefix + "/share/" + PACKAGE + "/PAGEVIEW.EXE"),
              fs::file_size(std::string(BUILD_DIR) + "/bin/PAGEVIEW.EXE"));
    expectToolsRun(prefix + "/bin");
    expectWebFolderFrom(prefix, temp.path());

    // DESTDIR stages the same tree beneath another root, as packagers do.
    const std::string stage = temp / "stage";
    const testsupport::ProcessResult staged = testsupport::runProcess(
        {"/usr/bin/env", "DESTDIR=" + stage, CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", "/opt/pv"});
    ASSERT_EQ(staged.exitCode, 0) << staged.err;
    for (const std::string& file : INSTALLED) EXPECT_TRUE(fs::is_regular_file(stage + "/opt/pv/" + file)) << file;
}

// The .deb that cpack writes into `folder`.
std::string buildPackage(const std::string& folder) {
    run({CPACK_COMMAND, "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake", "-B", folder});
    std::string deb;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".deb") deb = e.path();
    }
    EXPECT_FALSE(deb.empty()) << "cpack wrote no .deb";
    return deb;
}

TEST(DebianPackage, DeclaresItsDependenciesAndItsToolsRunFromIt) {
    const testsupport::TempDir temp("package_test");
    const std::string deb = buildPackage(temp.path());
    ASSERT_FALSE(deb.empty());

    EXPECT_EQ(run({"/usr/bin/dpkg-deb", "--field", deb, "Package"}).out, PACKAGE + "\n");
    EXPECT_EQ(run({"/usr/bin/dpkg-deb", "--field", deb, "Version"}).out, std::string(PACKAGE_VERSION) + "\n");
    // What dpkg-shlibdeps finds the binaries link: pcsim's libadplug and
    // libbinio, and the libraries of its pictures and videos, among them; no
    // font package: the fonts are built in.
    const std::string depends = run({"/usr/bin/dpkg-deb", "--field", deb, "Depends"}).out;
    for (const char* library : {"libunicorn", "libc6", "libstdc++6", "libadplug", "libbinio",
                                "libwebp", "zlib1g", "libgif", "libavcodec", "libavformat",
                                "libswscale", "libswresample"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }
    for (const char* fonts : {"console-data", "console-setup"}) {
        EXPECT_EQ(depends.find(fonts), std::string::npos) << depends;
    }
    EXPECT_EQ(run({"/usr/bin/dpkg-deb", "--field", deb, "Maintainer"}).out,
              std::string(PACKAGE_CONTACT) + "\n");

    const std::string root = temp / "root";
    run({"/usr/bin/dpkg", "-x", deb, root});
    for (const std::string& file : INSTALLED) EXPECT_TRUE(fs::is_regular_file(root + "/usr/" + file)) << file;
    expectToolsRun(root + "/usr/bin");
    expectCompressedManualPages(root + "/usr");
    expectWebFolderFrom(root + "/usr", temp.path());
    // A native package's changelog: this version, signed by the maintainer.
    const std::string changelog =
        run({"/bin/gzip", "-dc", root + "/usr/share/doc/" + PACKAGE + "/changelog.gz"}).out;
    EXPECT_EQ(changelog.rfind(PACKAGE + " (" + PACKAGE_VERSION + ") ", 0), 0u) << changelog;
    EXPECT_NE(changelog.find(" -- " + std::string(PACKAGE_CONTACT) + "  "), std::string::npos)
        << changelog;
}

// ---- the fonts built in ----

// The folders console-data and console-setup-linux keep their fonts and
// code-page maps in.
const char* const FONT_FOLDERS[] = {"/usr/share/consolefonts", "/usr/share/consoletrans"};

// `argv` run in a mount namespace of its own where each font folder is an
// empty file system, as on a machine without those packages; none when this
// machine gives a test no such namespace (unshare, util-linux).
std::optional<testsupport::ProcessResult> runWithoutFontFolders(
    const std::vector<std::string>& argv) {
    std::string script = "set -e; for d in";
    for (const char* folder : FONT_FOLDERS) script += std::string(" ") + folder;
    script += "; do mount -t tmpfs none \"$d\"; [ -z \"$(ls -A \"$d\")\" ]; done; ";
    const std::vector<std::string> unshare = {"/usr/bin/unshare", "--mount", "--map-root-user",
                                              "/bin/sh", "-c"};
    std::vector<std::string> probe = unshare;
    probe.push_back(script + "exit 0");
    if (testsupport::runProcess(probe).exitCode != 0) return std::nullopt;
    std::vector<std::string> command = unshare;
    command.push_back(script + "exec \"$@\"");
    command.push_back("sh");
    command.insert(command.end(), argv.begin(), argv.end());
    return testsupport::runProcess(command);
}

// An ANSI page whose SAUCE record names `font`.
std::vector<uint8_t> pageNamingFont(const std::string& font) {
    std::string art;
    for (int row = 0; row < 30; ++row) {
        art += "\x1b[1;3" + std::to_string(row % 8) + "m";
        for (int c = 0; c < 64; ++c) art += char(0x20 + (row * 7 + c) % 0xDF);
        art += "\r\n";
    }
    std::string sauce = "SAUCE00";
    auto field = [&](const std::string& text, size_t width) {
        sauce += text + std::string(width - text.size(), ' ');
    };
    field("fonts", 35);
    field("package_test", 20);
    field("", 20);
    sauce += "20270101";
    sauce += std::string(4, '\0');             // file size: not trusted anyway
    sauce += std::string("\x01\x01", 2);      // character data, ANSI
    sauce += std::string("\x50\x00\x1e\x00", 4) + std::string(4, '\0');  // 80 x 30
    sauce += std::string(2, '\0');             // no comments, no flags
    sauce += font + std::string(22 - font.size(), '\0');
    const std::string file = art + "\x1a" + sauce;
    return std::vector<uint8_t>(file.begin(), file.end());
}

// The package's pvbuild, on a machine without console-data and
// console-setup-linux, builds a page that names "IBM VGA50" byte for byte as
// the build tree's does, and its pcsim shows that viewer and the default one
// (whose picture is the ROM font's) exactly as the build tree's: their fonts
// travel inside them.  The file calls of every run name nothing in the font
// folders; where the machine lets a test hide those folders, the runs are
// made again without them.
TEST(DebianPackage, BuildsAndShowsTheSameWithoutTheFontPackages) {
    const testsupport::TempDir temp("package_test");
    const std::string deb = buildPackage(temp.path());
    ASSERT_FALSE(deb.empty());
    const std::string root = temp / "root";
    run({"/usr/bin/dpkg", "-x", deb, root});
    const std::string page = temp / "vga50.ans";
    testsupport::writeBytes(page, pageNamingFont("IBM VGA50"));
    const std::string built = std::string(BUILD_DIR) + "/bin/";
    const std::string packaged = root + "/usr/bin/";

    // Each run's outputs, from the build tree's tools or the package's.
    struct Outputs {
        std::vector<uint8_t> viewer, viewerPicture, defaultPicture;
    };
    auto outputs = [&](const std::string& bin, const std::string& name, const auto& runTool) {
        const std::string exe = temp / (name + ".EXE");
        const testsupport::ProcessResult b = runTool({bin + "pvbuild", page, "-o", exe});
        EXPECT_EQ(b.exitCode, 0) << name << ": " << b.err;
        EXPECT_NE(b.err.find("Uni2-VGA8.psf.gz"), std::string::npos) << name << ": " << b.err;
        Outputs o;
        o.viewer = testsupport::readBytes(exe);
        const std::pair<std::string, std::vector<uint8_t>*> pictures[] = {
            {exe, &o.viewerPicture},
            {std::string(BUILD_DIR) + "/bin/PAGEVIEW.EXE", &o.defaultPicture}};
        for (const auto& [program, picture] : pictures) {
            const std::string png = temp / (name + "-frame.png");
            const testsupport::ProcessResult r = runTool(
                {bin + "pcsim", "--drive-c", temp.path(), "--frames", "100", "--png", "90:" + png,
                 program});
            EXPECT_EQ(r.exitCode, 124) << name << ": " << r.err;  // the frame limit
            *picture = testsupport::readBytes(png);
        }
        return o;
    };
    auto plain = [](const std::vector<std::string>& argv) { return testsupport::runProcess(argv); };
    const Outputs reference = outputs(built, "reference", plain);
    ASSERT_FALSE(reference.viewer.empty());

    auto expectSame = [&](const Outputs& o, const char* how) {
        EXPECT_TRUE(o.viewer == reference.viewer) << how << ": the viewer differs";
        EXPECT_TRUE(o.viewerPicture == reference.viewerPicture) << how << ": its picture differs";
        EXPECT_TRUE(o.defaultPicture == reference.defaultPicture)
            << how << ": the default viewer's picture differs";
    };
    // Traced: no file call of the package's tools reaches a font folder.
    const std::string trace = temp / "trace";
    auto traced = [&](const std::vector<std::string>& argv) {
        std::vector<std::string> command = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=%file",
                                            "-o", trace};
        command.insert(command.end(), argv.begin(), argv.end());
        const testsupport::ProcessResult r = testsupport::runProcess(command);
        const std::string calls = testsupport::readText(trace);
        for (const char* folder : FONT_FOLDERS) {
            EXPECT_EQ(calls.find(folder), std::string::npos) << argv[0] << " looked in " << folder;
        }
        return r;
    };
    expectSame(outputs(packaged, "traced", traced), "traced");

    if (!runWithoutFontFolders({"/bin/true"})) {
        GTEST_SKIP() << "no mount namespace for a test here (unshare --mount --map-root-user): "
                        "the trace above is the proof on this machine";
    }
    auto hidden = [](const std::vector<std::string>& argv) {
        return *runWithoutFontFolders(argv);
    };
    expectSame(outputs(packaged, "hidden", hidden), "without the font folders");
}

// Debian's checker reports no error in the package, at any level of its tags.
TEST(DebianPackage, LintianReportsNoError) {
    const testsupport::TempDir temp("package_test");
    const std::string deb = buildPackage(temp.path());
    ASSERT_FALSE(deb.empty());
    const testsupport::ProcessResult lint =
        testsupport::runProcess({"/usr/bin/lintian", "--info", "--display-experimental",
                                 "--pedantic", "--tag-display-limit", "0", "--fail-on", "none",
                                 deb});
    ASSERT_EQ(lint.exitCode, 0) << lint.err;
    std::istringstream tags(lint.out);
    std::string tag;
    while (std::getline(tags, tag)) EXPECT_NE(tag.rfind("E: ", 0), 0u) << tag;
}

// Debian's own checker finds nothing to say of the package's copyright file
// or of the licences it names, at any level of its tags.
TEST(DebianPackage, LintianFindsNothingToSayOfItsCopyright) {
    const testsupport::TempDir temp("package_test");
    const std::string deb = buildPackage(temp.path());
    ASSERT_FALSE(deb.empty());
    const testsupport::ProcessResult lint =
        testsupport::runProcess({"/usr/bin/lintian", "--info", "--display-experimental",
                                 "--pedantic", "--tag-display-limit", "0", "--fail-on", "none",
                                 deb});
    // With --fail-on none only lintian's own failure is an exit code other than 0.
    ASSERT_EQ(lint.exitCode, 0) << lint.err;
    std::istringstream tags(lint.out);
    std::string tag;
    while (std::getline(tags, tag)) {
        for (const char* word : {"copyright", "licen", "dep5"}) {
            EXPECT_EQ(tag.find(word), std::string::npos) << tag;
        }
    }
}

}  // namespace
