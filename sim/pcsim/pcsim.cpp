// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim: runs a DOS program on the headless PC with its console on the
// terminal, scripted keys and input, and pictures, sound or a port trace on
// request: the command line parsed, the machine run, the outputs written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/input_file.h"
#include "common/stops.h"
#include "common/version.h"
#include "sim/machine.h"
#include "sim/pcsim/command_line.h"
#include "sim/pcsim/outputs.h"
#include "sim/pcsim/progress.h"

namespace {

// Standard input from `file`, read whole before the run: a regular file
// within the limit, so that an endless or huge input (a device, a FIFO that
// waits for a writer, a sparse file of gigabytes) is refused unread.
bool readStandardInput(const std::string& file, std::string* bytes) {
    std::vector<uint8_t> all;
    std::string why;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) why = std::strerror(EISDIR);
    if (!why.empty() || !common::readFile(file, pcsim::MAX_STDIN_BYTES, &all, &why)) {
        std::cerr << "pcsim: cannot read '" << file << "': " << why << "\n";
        return false;
    }
    bytes->assign(all.begin(), all.end());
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

// Whether the progress line may stand on the terminal: a stop's line then
// takes its place (called in the stop's handler).
volatile sig_atomic_t progressShown = 0;
void eraseProgress() {
    static const char erase[] = "\r\033[K";
    if (progressShown && ::write(STDERR_FILENO, erase, sizeof erase - 1) < 0) return;
}

// The first failure to echo the console (a file past the file-size limit, a
// full disk): the run goes on, and ends reporting it.
int consoleError = 0;
const char* consoleFailed = nullptr;

// The console on the terminal, the progress line taken away meanwhile.
void echoConsole(pcsim::Progress& progress, int handle, const std::string& bytes) {
    progress.clear();
    std::FILE* out = handle == 2 ? stderr : stdout;
    errno = 0;
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    if (!written && !consoleFailed) {
        consoleError = errno ? errno : EIO;
        consoleFailed = handle == 2 ? "standard error" : "standard output";
    }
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
    common::StopRules stops;
    stops.tool = "pcsim";
    stops.outOfMemoryExit = pcsim::EXIT_OUT_OF_MEMORY;
    stops.beforeExit = eraseProgress;
    common::installStopHandlers(stops);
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
    progressShown = progress.shown();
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
    if (consoleFailed) {
        std::cerr << "pcsim: cannot write the console to " << consoleFailed << ": "
                  << std::strerror(consoleError) << "\n";
        return pcsim::EXIT_OUTPUT;
    }
    return exitCode(config.program, result, outputs.stopReason(result));
}
