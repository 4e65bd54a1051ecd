// SPDX-License-Identifier: GPL-2.0-or-later
// The hdrcut command: shortens the header of one MZ executable in place.
// All of the dialogue lives in shorten.cpp; this only wires up the services.
#include <string>
#include <vector>

#include "hdrcut/host/posix_services.h"
#include "hdrcut/host/shorten.h"

namespace {
// Larger than the first block: fewer system calls on big files, same result.
constexpr std::size_t kHostCopyBlockBytes = 1 << 20;
}  // namespace

int main(int argc, char** argv) {
    hdrcut::PosixServices::installBreakHandler();
    hdrcut::PosixServices services;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    hdrcut::RunOptions options;
    options.copyBlockBytes = kHostCopyBlockBytes;
    return hdrcut::runShortener(services, arguments, options);
}
