// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim: runs a DOS program on the headless PC with its console on the
// terminal, scripted keys and input, and pictures, sound or a port trace on
// request: the command line parsed, the machine run, the outputs written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "sim/machine.h"
#include "sim/pcsim/command_line.h"
#include "sim/pcsim/outputs.h"
#include "sim/pcsim/progress.h"

namespace {

// Standard input from `file`: whatever it holds, a pipe's too; only a
// folder or a file that does not open is refused.
bool readStandardInput(const std::string& file, std::string* bytes) {
    struct stat st;
    std::ifstream in(file, std::ios::binary);
    const char* why = !in                         ? std::strerror(errno)
                      : ::stat(file.c_str(), &st) ? std::strerror(errno)
                      : S_ISDIR(st.st_mode)       ? std::strerror(EISDIR)
                                                  : nullptr;
    if (why) {
        std::cerr << "pcsim: cannot read '" << file << "': " << why << "\n";
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

// The host's time of day, so that a program that seeds from it sees a new
// value each run.
uint32_t hostTimeHundredths() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return uint32_t(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100);
}

// The console on the terminal, the progress line taken away meanwhile.
void echoConsole(pcsim::Progress& progress, int handle, const std::string& bytes) {
    progress.clear();
    std::FILE* out = handle == 2 ? stderr : stdout;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
    progress.redraw();
}

// The exit code of a run that ended, with a line on standard error when the
// program did not end by itself; `outputsStopped` says why the outputs
// ended it, when they did.
int exitCode(const std::string& program, const sim::RunResult& result,
             const std::string& outputsStopped) {
    switch (result.reason) {
        case sim::StopReason::Exited:
            return result.exitCode;
        case sim::StopReason::FrameLimit:
        case sim::StopReason::InstructionLimit:
        case sim::StopReason::Stopped:
            std::cerr << "pcsim: " << program << ": stopped: "
                      << (outputsStopped.empty() ? sim::stopReasonName(result.reason)
                                                 : outputsStopped.c_str())
                      << " at frame " << result.frame << ", " << result.instructions
                      << " instructions\n";
            return pcsim::EXIT_LIMIT;
        default:
            std::cerr << "pcsim: " << program << ": " << sim::stopReasonName(result.reason) << ": "
                      << result.message << "\n";
            return pcsim::EXIT_FAULT;
    }
}

}  // namespace

int main(int argc, char** argv) {
    pcsim::CommandLine line = pcsim::parseCommandLine({argv + 1, argv + argc});
    switch (line.action) {
        case pcsim::CommandLine::Action::Help:
            std::cout << pcsim::usageText();
            return 0;
        case pcsim::CommandLine::Action::Version:
            std::cout << "pcsim (" << common::PACKAGE_NAME << ") " << common::PACKAGE_VERSION
                      << "\n";
            return 0;
        case pcsim::CommandLine::Action::UsageError:
            std::cerr << "pcsim: " << line.usageError << " (try 'pcsim --help')\n";
            return pcsim::EXIT_USAGE;
        case pcsim::CommandLine::Action::Run:
            break;
    }
    sim::MachineConfig& config = line.config;
    if (!line.stdinFile.empty() && !readStandardInput(line.stdinFile, &config.stdinBytes))
        return pcsim::EXIT_NO_PROGRAM;
    if (!line.timeGiven) config.startTimeHundredths = hostTimeHundredths();
    pcsim::Progress progress(::isatty(STDERR_FILENO) == 1);
    if (!line.quiet)
        config.consoleSink = [&progress](int handle, const std::string& bytes) {
            echoConsole(progress, handle, bytes);
        };

    pcsim::RunOutputs outputs(line.outputs, progress);
    if (!outputs.prepare(config, line.limitGiven)) return pcsim::EXIT_OUTPUT;
    if (progress.shown()) {
        const uint64_t last = config.maxFrames;
        config.frameStarted = [&progress, last, stop = std::move(config.frameStarted)](uint64_t f) {
            progress.frame(f, last);
            return !stop || stop(f);
        };
    }
    std::unique_ptr<sim::Machine> machine;
    try {
        machine = std::make_unique<sim::Machine>(config);
    } catch (const std::exception& e) {
        std::cerr << "pcsim: " << e.what() << "\n";
        return pcsim::EXIT_NO_PROGRAM;
    }
    sim::RunResult result;
    try {
        result = machine->run();
    } catch (const std::exception& e) {
        std::cerr << "pcsim: " << config.program << ": " << e.what() << "\n";
        return pcsim::EXIT_FAULT;
    }
    progress.clear();
    if (int status = outputs.write(*machine, result)) return status;
    return exitCode(config.program, result, outputs.stopReason(result));
}
