// SPDX-License-Identifier: GPL-2.0-or-later
// HDRCUT.EXE in DOSBox: every case of the shared table, compared with what
// the host build prints and leaves behind, and a program with a padded header
// that still runs, printing the same line, after DOSBox's HDRCUT shortened it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hdrcut/cases/cases.h"
#include "hdrcut/dos/dos_cases.h"
#include "hdrcut/host/messages.h"
#include "tests/dosbox/dosbox_harness.h"
#include "tests/dosbox/hdrcut_case_batch.h"

namespace hdrcut::dos {
namespace {

namespace fs = std::filesystem;

// DOSBox's function 01h echoes only keys typed at the console: with standard
// input redirected from a file the key is read but not written to standard
// output, which a real DOS and the host build both do.
std::string withoutRedirectedEcho(const std::string& output, const std::string& input) {
    if (input.empty()) return output;
    const std::string echoed = std::string(kQuestion) + input[0];
    const std::size_t at = output.find(echoed);
    if (at == std::string::npos) return output;
    return output.substr(0, at) + kQuestion + output.substr(at + echoed.size());
}

// All cases run in one DOSBox session, each in a folder of its own, the
// program called from the root; outputs and exit codes land in the root.
TEST(HdrcutDosbox, SharedCasesMatchTheHostBuild) {
    const auto& all = cases::endToEndCases();
    const CaseBatch batch = caseBatch(all);
    dosbox::Folder c;
    c.copyIn(HDRCUT_EXE, "HDRCUT.EXE");
    for (const auto& dir : batch.folders) fs::create_directory(fs::path(c.path()) / dir);
    for (const auto& [path, bytes] : batch.files) c.write(path, bytes);
    // DOSBox drops an [autoexec] section this long: the lines go in a batch.
    c.write("RUN.BAT", batch.batch);
    dosbox::Settings settings;
    settings.timeoutSeconds = 120;
    const dosbox::RunResult run = dosbox::runHeadless(c, {"CALL RUN.BAT"}, settings);
    ASSERT_TRUE(run.exited) << run.log;

    expectCaseResults(
        all, [&](const std::string& name) { return c.read(name); },
        [&](std::size_t i) { return readFolder(fs::path(c.path()) / batch.folders[i]); },
        [](const cases::Case& k) { return withoutRedirectedEcho(k.output, k.input); });
}

// The host build shortens the same file in a folder of its own.
std::string hostShortened(const std::string& original) {
    const fs::path dir =
        fs::temp_directory_path() / ("hdrcut_dosbox_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    testsupport::writeText(dir / "PADDED.EXE", original);
    const std::string command =
        "cd '" + dir.string() + "' && '" HOST_HDRCUT "' PADDED.EXE > /dev/null";
    const int status = std::system(command.c_str());
    std::string result = testsupport::readText(dir / "PADDED.EXE");
    fs::remove_all(dir);
    return status == 0 ? result : std::string();
}

TEST(HdrcutDosbox, ShortenedProgramStillRuns) {
    const std::string original = testsupport::readText(PADDED_EXE);
    ASSERT_GT(original.size(), 512u);
    dosbox::Folder c;
    c.copyIn(HDRCUT_EXE, "HDRCUT.EXE");
    c.write("PADDED.EXE", original);
    std::vector<std::string> commands = {
        "PADDED.EXE >> BEFORE.TXT",
        "HDRCUT.EXE PADDED.EXE >> REPORT.TXT",
    };
    for (const auto& l : exitCodeLines("CODE.TXT")) commands.push_back(l);
    commands.push_back("PADDED.EXE >> AFTER.TXT");
    const dosbox::RunResult run = dosbox::runHeadless(c, commands);
    ASSERT_TRUE(run.exited) << run.log;

    const std::string before = c.read("BEFORE.TXT").value_or("");
    EXPECT_EQ(before, "padded header program ran\r\n");
    EXPECT_EQ(c.read("AFTER.TXT").value_or(""), before);
    EXPECT_EQ(c.read("REPORT.TXT").value_or(""), success("PADDED.EXE", 464));
    EXPECT_EQ(exitCodeFrom(c.read("CODE.TXT").value_or("")), 0);
    const std::string shortened = c.read("PADDED.EXE").value_or("");
    EXPECT_EQ(shortened.size(), original.size() - 464);
    EXPECT_EQ(shortened, hostShortened(original));
}

// DOSBox knows no read-only attribute on a mounted folder; as a user who may
// not write the file, its open for reading and writing fails as DOS's does.
TEST(HdrcutDosbox, FileThatCannotBeWrittenIsNotOpened) {
    const std::string program = testsupport::readText(PADDED_EXE);
    dosbox::Folder c;
    c.copyIn(HDRCUT_EXE, "HDRCUT.EXE");
    c.write("RO.EXE", program, 0444);
    dosbox::Settings settings;
    settings.unprivileged = true;
    const dosbox::RunResult run =
        dosbox::runHeadless(c, {"HDRCUT.EXE RO.EXE >> OUT.TXT"}, settings);
    ASSERT_TRUE(run.exited) << run.log;
    EXPECT_EQ(c.read("OUT.TXT").value_or(""), openFailed("RO.EXE"));
    EXPECT_EQ(c.read("RO.EXE").value_or(""), program);
    EXPECT_EQ(c.files().size(), 3u);  // no copy was made
}

}  // namespace
}  // namespace hdrcut::dos
