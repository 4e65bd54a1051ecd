// SPDX-License-Identifier: GPL-2.0-or-later
// The install tree and the Debian package: every file in its place, the
// package's declared dependencies, and each tool running from where it landed,
// pvbuild --web with the web folder's files from the installed share folder.
#include <gtest/gtest.h>

#include <filesystem>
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
    "share/man/man1/hdrcut.1",
    "share/man/man1/pvbuild.1",
    "share/man/man1/pcsim.1",
    "share/doc/" + PACKAGE + "/README.md",
    "share/doc/" + PACKAGE + "/copyright",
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
    const std::string depends = run({"/usr/bin/dpkg-deb", "--field", deb, "Depends"}).out;
    // dpkg-shlibdeps finds the libraries pcsim's pictures and videos need too.
    for (const char* library : {"libunicorn", "libc6", "libstdc++6", "console-data", "libwebp",
                                "libgif", "libavcodec", "libavformat", "libswscale",
                                "libswresample"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }

    const std::string root = temp / "root";
    run({"/usr/bin/dpkg", "-x", deb, root});
    for (const std::string& file : INSTALLED) EXPECT_TRUE(fs::is_regular_file(root + "/usr/" + file)) << file;
    expectToolsRun(root + "/usr/bin");
    expectWebFolderFrom(root + "/usr", temp.path());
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
