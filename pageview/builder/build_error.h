// SPDX-License-Identifier: GPL-2.0-or-later
// build_error.h -- the one error of the image builder library: every operation
// that refuses its input throws BuildError, whose what() is "what: why" (for
// example "pageWidth 81: must be even"); the command line prints it as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace pv {

class BuildError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void refuse(const std::string& what, const std::string& why) {
    throw BuildError(what + ": " + why);
}

}  // namespace pv
