// The shortening run of the hdrcut command: from the argument list to the
// exit code, written once against the Services interface.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mzheader.h"
#include "services.h"

namespace hdrcut {

inline constexpr int EXIT_DONE = 0;    // every end the run takes by itself
inline constexpr int EXIT_FAILED = 1;  // a file operation after the open failed
inline constexpr int EXIT_BREAK = 255;

// Collisions with existing files before the create is given up.
inline constexpr int MAX_TEMPORARY_NAME_DRAWS = 100;

struct RunOptions {
    // Block of the copy loop; the first block is always FIRST_BLOCK_BYTES.
    std::size_t copyBlockBytes = FIRST_BLOCK_BYTES;
};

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

// Runs the whole dialogue on one argument list (the program's name excluded)
// and returns the exit code.
int runShortener(Services& services, const std::vector<std::string>& arguments,
                 const RunOptions& options = RunOptions{});

}  // namespace hdrcut
