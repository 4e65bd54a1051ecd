// SPDX-License-Identifier: GPL-2.0-or-later
// The shared HDRCUT cases as one DOS batch, for every emulator that runs
// them: each case works in a folder of its own (Cnn), is called from it with
// its answer from Ann.TXT, and appends its output and exit code to Onn.TXT
// and Rnn.TXT in the root, or writes both to the console between markers;
// one check of what a run leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hdrcut/cases/cases.h"
#include "hdrcut/dos/dos_cases.h"

namespace hdrcut::dos {

// DOS names of a case's folder and files: prefix and two digits.
inline std::string indexed(const char* prefix, std::size_t index) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%02zu", index);
    return prefix + std::string(digits);
}

// Batch lines that append the exit code of the last program to `file`:
// exactly 0, 1 or 255, and "other" for anything else.
inline std::vector<std::string> exitCodeLines(const std::string& file) {
    return {
        "IF ERRORLEVEL 255 ECHO 255 >> " + file,
        "IF ERRORLEVEL 2 IF NOT ERRORLEVEL 255 ECHO other >> " + file,
        "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO 1 >> " + file,
        "IF NOT ERRORLEVEL 1 ECHO 0 >> " + file,
    };
}

// The same, each code echoed to the console behind `marker`.
inline std::vector<std::string> exitCodeEchoes(const std::string& marker) {
    return {
        "IF ERRORLEVEL 255 ECHO " + marker + "255",
        "IF ERRORLEVEL 2 IF NOT ERRORLEVEL 255 ECHO " + marker + "other",
        "IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO " + marker + "1",
        "IF NOT ERRORLEVEL 1 ECHO " + marker + "0",
    };
}

inline int exitCodeFrom(const std::string& echoed) {
    if (echoed == "0\r\n") return 0;
    if (echoed == "1\r\n") return 1;
    if (echoed == "255\r\n") return 255;
    return -1;
}

// What a run of the cases needs on drive C: besides HDRCUT.EXE in its root.
struct CaseBatch {
    std::vector<std::string> folders;          // Cnn, one per case, empty ones too
    std::map<std::string, std::string> files;  // by path from the root, "C00/PROG.EXE"
    std::string batch;                         // RUN.BAT, CR LF lines
};

// Where a case's output and exit code go: files in the root, or the console.
enum class CaseOutput { Files, Console };

// The console lines around case i's output and before its exit code.
inline std::string outputMarker(std::size_t i) {
    return "=== " + indexed("O", i) + " ===";
}
inline std::string exitCodeMarker(std::size_t i) {
    return "=== " + indexed("R", i) + " === ";
}

inline CaseBatch caseBatch(const std::vector<cases::Case>& all,
                           CaseOutput output = CaseOutput::Files) {
    CaseBatch b;
    const bool console = output == CaseOutput::Console;
    // On the console only the program's output and the markers show.
    if (console) b.batch += "@ECHO OFF\r\n";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const cases::Case& k = all[i];
        const std::string dir = indexed("C", i);
        b.folders.push_back(dir);
        for (const auto& f : k.before) b.files[dir + "/" + upper(f.name)] = text(f.bytes);
        std::string line = "\\HDRCUT.EXE";
        if (!k.commandLine.empty()) line += " " + k.commandLine;
        if (!k.input.empty()) {
            b.files[indexed("A", i) + ".TXT"] = k.input;
            line += " < \\" + indexed("A", i) + ".TXT";
        }
        std::vector<std::string> commands = {"CD \\" + dir};
        if (console) {
            commands.push_back("ECHO " + outputMarker(i));
            commands.push_back(line);
            for (const auto& l : exitCodeEchoes(exitCodeMarker(i))) commands.push_back(l);
        } else {
            commands.push_back(line + " >> \\" + indexed("O", i) + ".TXT");
            for (const auto& l : exitCodeLines("\\" + indexed("R", i) + ".TXT")) {
                commands.push_back(l);
            }
        }
        commands.push_back("CD \\");
        for (const auto& l : commands) b.batch += l + "\r\n";
    }
    return b;
}

// The Onn.TXT and Rnn.TXT a console run of `cases` cases would have written,
// cut from its console text: the output runs from the line after case i's
// output marker to its exit-code marker, the code from there to the line end.
inline std::map<std::string, std::string> consoleResults(const std::string& console,
                                                         std::size_t cases) {
    std::map<std::string, std::string> files;
    std::size_t at = 0;
    for (std::size_t i = 0; i < cases; ++i) {
        const std::string begin = outputMarker(i) + "\r\n";
        const std::size_t from = console.find(begin, at);
        if (from == std::string::npos) break;
        const std::size_t to = console.find(exitCodeMarker(i), from + begin.size());
        if (to == std::string::npos) break;
        files[indexed("O", i) + ".TXT"] =
            console.substr(from + begin.size(), to - from - begin.size());
        const std::size_t code = to + exitCodeMarker(i).size();
        const std::size_t end = console.find("\r\n", code);
        if (end == std::string::npos) break;
        files[indexed("R", i) + ".TXT"] = console.substr(code, end + 2 - code);
        at = end;
    }
    return files;
}

// Checks every case against what the run left: `read` gives a file of the
// root (nothing when it is missing), `folder` the files of case i's folder by
// upper-case name, `expectedOutput` what case k must have printed.
inline void expectCaseResults(
    const std::vector<cases::Case>& all,
    const std::function<std::optional<std::string>(const std::string&)>& read,
    const std::function<std::map<std::string, std::string>(std::size_t)>& folder,
    const std::function<std::string(const cases::Case&)>& expectedOutput) {
    for (std::size_t i = 0; i < all.size(); ++i) {
        const cases::Case& k = all[i];
        SCOPED_TRACE(k.name + " (" + indexed("C", i) + "): HDRCUT " + k.commandLine);
        EXPECT_EQ(read(indexed("O", i) + ".TXT").value_or(""), expectedOutput(k));
        EXPECT_EQ(exitCodeFrom(read(indexed("R", i) + ".TXT").value_or("")), k.exitCode);
        EXPECT_EQ(folderDifferences(expectedFolder(k.after), folder(i)), "");
    }
}

}  // namespace hdrcut::dos
