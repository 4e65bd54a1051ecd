// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program as a child process for tests of command lines: the exit
// status and everything it wrote on standard output and standard error; or
// starts one to signal, limit or hold while it runs.
#pragma once

#include <cstdint>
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

// What a child of StartedProcess runs under besides its arguments.
struct ProcessSetup {
    std::string input;               // its standard input, then end of file
    std::string folder;              // its current folder; empty: the test's
    uint64_t fileSizeLimit = 0;      // RLIMIT_FSIZE in bytes; 0: the test's
    uint64_t addressSpaceLimit = 0;  // RLIMIT_AS in bytes; 0: the test's
    uint64_t cpuSeconds = 0;         // RLIMIT_CPU (SIGKILL a second later); 0: the test's
};

// A child started at once, with every signal at its default action and none
// blocked (a test run in the background has SIGINT ignored), for tests that
// act on it while it runs. Its output is read only by finish(): one that
// writes more than a pipe holds waits on its standard output until then.
class StartedProcess {
  public:
    // Throws std::system_error when it cannot be started.
    StartedProcess(const std::vector<std::string>& argv, const ProcessSetup& setup = {});
    ~StartedProcess();  // a child still running is killed and reaped
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    void signal(int number) const;
    // Reads what it writes until it ends and waits for it; one still running
    // after `seconds` is killed with SIGKILL, with all it started (its exit
    // code is then 137).
    ProcessResult finish(double seconds = 60);

  private:
    int pid_ = -1;
    int out_ = -1, err_ = -1;
};

// The command prefix that runs a program under strace (which scripts/setup
// installs) with this expression ("inject=write:error=ENOSPC"). A sanitizer
// build's leak check cannot work under ptrace, so it is off in that run only.
std::vector<std::string> underStrace(const std::string& expression);

}  // namespace testsupport
