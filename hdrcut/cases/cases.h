// SPDX-License-Identifier: GPL-2.0-or-later
// The end-to-end cases of the shortener's dialogue, in one table that both
// builds run: the host command on real files (cli_test) and on the in-memory
// services (shorten_test), HDRCUT.EXE in the simulator (hdrcut/dos/), in
// DOSBox and in DOSBox-X (tests/dosbox/, tests/dosboxx/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hdrcut::cases {

using Bytes = std::vector<std::uint8_t>;

struct NamedFile {
    std::string name;  // 8.3, no directory part
    Bytes bytes;
};

// One run of the program in an otherwise empty current directory.
//  - `commandLine` is what follows the program's name, as typed: the DOS
//    build passes it as its command tail; the host splits it with
//    splitArguments (no quoting: a quoted name with a space is two arguments).
//  - File names are 8.3 and upper case where the case does not matter. Where
//    it does ("PROG" given, "PROG.exe" looked for), the host creates the name
//    exactly as written and DOS, whose names ignore case, stores it upper case;
//    compare names without regard to case on DOS.
//  - `input` is the whole of standard input; empty means none is given (no
//    case with a question has an empty input). The program reads at most one
//    byte of it, and only at the question.
//  - `output` is every byte of standard output, CR LF and echo included.
//  - `after` lists every file in the directory after the run with its exact
//    bytes (a file left as it was is listed with its old bytes); no temporary
//    file may remain.
//  - `exitCode` and `errorLine` (whether one line on standard error is
//    expected) are HDRCUT.EXE's. Every case here ends through the dialogue
//    itself, so it writes none, and every end is exit code 0.
//  - `hostExitCode` and `hostError` (all of standard error) are the host
//    command's, which follows the conventions of its platform: a usage error
//    exits 2 and a failed open 1, each with a line on standard error that
//    says why; the dialogue on standard output stays the same.
struct Case {
    std::string name;
    std::string commandLine;
    std::vector<NamedFile> before;
    std::string input;
    std::string output;
    int exitCode;
    std::vector<NamedFile> after;
    bool errorLine;
    int hostExitCode;
    std::string hostError;
};

// Every case, in a fixed order, each with a distinct name.
const std::vector<Case>& endToEndCases();

// Cases for the host command alone, in the same shape: headers whose fields
// lie about the file, which HDRCUT.EXE treats otherwise. For these `exitCode`
// and `errorLine` repeat the host's.
const std::vector<Case>& hostCases();

// The case of that name among endToEndCases; throws std::out_of_range ("no
// case NAME") when there is none, so a renamed case fails the tests that pick it rather than
// shrinking them.
const Case& caseNamed(const std::string& name);

// The arguments of a command line: runs of characters above the space,
// separated by spaces, tabs or other control characters.
std::vector<std::string> splitArguments(const std::string& commandLine);

}  // namespace hdrcut::cases
