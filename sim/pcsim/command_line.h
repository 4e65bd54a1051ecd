// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim's command line: the usage text, the exit codes, and what a command
// line asks for (the machine's configuration, the outputs of the run, the
// console's echo) as parseCommandLine reads it, without running anything.
// Errors: parseCommandLine reports a usage error in CommandLine::usageError;
// nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/pc/machine_config.h"
#include "sim/video/movie.h"
#include "sim/video/render.h"

namespace pcsim {

// Exit codes of pcsim's own; any other is the program's. A stop signal ends
// the run with 128 + its number (common/stops.h).
constexpr int EXIT_USAGE = 2, EXIT_NO_PROGRAM = 66, EXIT_OUT_OF_MEMORY = 71, EXIT_OUTPUT = 73,
              EXIT_LIMIT = 124, EXIT_FAULT = 125;

// The largest --stdin file: far more than any program reads through DOS, so
// that a huge file is refused unread.
constexpr uint64_t MAX_STDIN_BYTES = uint64_t(1) << 26;

// The frame "end": the screen as the run ended.
constexpr uint64_t END_OF_RUN = ~uint64_t(0);

// The files a run writes, each replaced only once complete.
struct OutputRequest {
    std::vector<std::pair<uint64_t, std::string>> pngs;  // frame (or END_OF_RUN), file
    std::string sheetFile;
    std::vector<uint64_t> sheetFrames;  // END_OF_RUN for "end"
    int sheetColumns = 4;
    // The run's frames as animations: WebP, GIF and a video with sound,
    // all of the same frames.
    std::string animationFile, gifFile, videoFile;
    sim::MovieFormat videoFormat = sim::MovieFormat::Mp4;
    uint64_t animationFirst = 0, animationLast = END_OF_RUN, animationEvery = 1;
    std::string traceFile;
    std::string wavFile;
    // How every picture is drawn: PNG, sheet, animations and video.
    sim::PictureShape shape;

    // Every file asked for, in the order they are written.
    std::vector<std::string> files() const;
    bool anyAnimation() const {
        return !animationFile.empty() || !gifFile.empty() || !videoFile.empty();
    }
    // The last frame an output needs, when every output asked for has one
    // (no trace, no sound, no "end", each animation with its LAST); at
    // least one output must be asked for.
    bool lastFrameNeeded(uint64_t* frame) const;
};

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string usageError;  // what is wrong, for Action::UsageError

    // The program, its command tail and everything the options set.
    sim::MachineConfig config;
    std::string stdinFile;   // --stdin: standard input is read from it before the run
    bool timeGiven = false;  // --time; otherwise the run starts at the host's time of day
    bool limitGiven = false; // --frames or --instructions bound the run
    bool quiet = false;
    OutputRequest outputs;
};

// Reads the arguments after the command's name. A usage error names the
// option and what is wrong with its value, as pcsim prints it after "pcsim: ".
CommandLine parseCommandLine(const std::vector<std::string>& args);

const std::string& usageText();

}  // namespace pcsim
