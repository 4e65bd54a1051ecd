// SPDX-License-Identifier: GPL-2.0-or-later
// HDRCUT.EXE in DOSBox-X on an 8086: every case of the shared table in one
// session, each file read back byte for byte and each exit code through
// IF ERRORLEVEL. A program's output redirected to a file kills this build of
// DOSBox-X in a good part of such runs (a call through a null function in its
// WebAssembly), so the program writes to the console, whose text the driver
// hands back exactly, and the output is cut from there between markers.
#include <gtest/gtest.h>

#include <string>

#include "hdrcut/cases/cases.h"
#include "hdrcut/dos/dos_cases.h"
#include "tests/dosbox/hdrcut_case_batch.h"
#include "tests/dosboxx/dosboxx_harness.h"

namespace hdrcut::dos {
namespace {

TEST(HdrcutDosboxx, SharedCasesOn8086MatchTheHostBuild) {
    const auto& all = cases::endToEndCases();
    const CaseBatch batch = caseBatch(all, CaseOutput::Console);
    testsupport::TempDir host("hdrcut_dosboxx_test");
    dosboxx::RunPlan r;
    r.settings.cputype = "8086";
    r.settings.turbo = true;
    r.files = {{"HDRCUT.EXE", HDRCUT_EXE}};
    int n = 0;
    for (const auto& [path, bytes] : batch.files) {
        const std::string file = host / ("f" + std::to_string(n++));
        testsupport::writeText(file, bytes);
        r.files.push_back({path, file});
    }
    testsupport::writeText(host / "run.bat", batch.batch);
    r.files.push_back({"RUN.BAT", host / "run.bat"});
    // Folders without files of their own are made in the session.
    for (const auto& dir : batch.folders)
        r.autoexec.push_back("IF NOT EXIST " + dir + "\\NUL MKDIR " + dir);
    r.autoexec.push_back("CALL RUN.BAT");
    r.timeoutMs = 120000;
    const dosboxx::Report rep = dosboxx::run(r);
    ASSERT_TRUE(rep.ok) << rep.describe();

    const std::map<std::string, std::string> results = consoleResults(rep.console, all.size());
    auto read = [&](const std::string& name) -> std::optional<std::string> {
        auto it = results.find(name);
        if (it == results.end()) return std::nullopt;
        return it->second;
    };
    auto folder = [&](std::size_t i) {
        std::map<std::string, std::string> files;
        const std::string prefix = batch.folders[i] + "/";
        for (const auto& [path, bytes] : rep.files) {
            if (path.compare(0, prefix.size(), prefix) == 0)
                files[upper(path.substr(prefix.size()))] = bytes;
        }
        return files;
    };
    // DOSBox-X echoes the answer read with function 01h from redirected
    // standard input, as DOS does: the host build's output exactly.
    expectCaseResults(all, read, folder, [](const cases::Case& k) { return k.output; });
}

}  // namespace
}  // namespace hdrcut::dos
