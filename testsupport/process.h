// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program as a child process for tests of command lines: the exit
// status and everything it wrote on standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs argv[0] (a path, not looked up on PATH) with `input` on its standard
// input and waits for it. Throws std::system_error when it cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "");

// The command prefix that runs a program under strace (which scripts/setup
// installs) with this expression ("inject=write:error=ENOSPC"). A sanitizer
// build's leak check cannot work under ptrace, so it is off in that run only.
std::vector<std::string> underStrace(const std::string& expression);

}  // namespace testsupport
