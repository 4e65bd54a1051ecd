// SPDX-License-Identifier: GPL-2.0-or-later
// The shortening run of the hdrcut command: from the argument list to the
// exit code, written once against the Services interface.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hdrcut/host/mzheader.h"
#include "hdrcut/host/services.h"

namespace hdrcut {

inline constexpr int kExitDone = 0;    // shortened, or an end of the dialogue's own
inline constexpr int kExitFailed = 1;  // a file operation failed, or the input changed meanwhile
inline constexpr int kExitUsage = 2;   // no file name, several, or an unknown option
inline constexpr int kExitBreak = 255;

// Collisions with existing files before the create is given up.
inline constexpr int kMaxTemporaryNameDraws = 100;

struct RunOptions {
    // Chunk of the copy: every chunk but the first starts at a multiple of it
    // in the copy, so a block size of the file system that divides it never
    // sees a write straddle its boundaries. The first block read is always
    // kFirstBlockBytes.
    std::size_t copyBlockBytes = kFirstBlockBytes;
};

// What the command line asks for.
struct Command {
    enum class Action { Shorten, Help, Version, Usage };
    Action action = Action::Usage;
    std::string argument;  // Shorten: the file name as given
    std::string problem;   // Usage: what is wrong, for the standard-error line
    bool yes = false;      // Shorten: the question is answered "y" without a key
};

// Read from the left: `-h`/`--help` or `--version` ends the reading with
// that action, `-y`/`--yes` answers the question, any other argument that
// starts with '-' (but "-" alone) ends it with a usage error; `--` makes
// every later argument a file name. Exactly one file name is wanted.
Command parseCommandLine(const std::vector<std::string>& arguments);

// 8 random capitals, ".", 3 random capitals, from a generator seeded once.
class TemporaryNames {
  public:
    explicit TemporaryNames(std::uint32_t seed) : state_(seed) {}
    std::string next();

  private:
    char letter();
    std::uint32_t state_;
};

// The argument with ".exe" appended when it holds no dot anywhere.
std::string inputNameFor(const std::string& argument);
// Where case matters, the second name looked for when inputNameFor's does not
// exist: ".EXE" appended; empty when the argument holds a dot.
std::string upperCaseInputNameFor(const std::string& argument);

// Runs the whole dialogue on one argument list (the program's name excluded)
// and returns the exit code.
int runShortener(Services& services, const std::vector<std::string>& arguments,
                 const RunOptions& options = RunOptions{});

}  // namespace hdrcut
