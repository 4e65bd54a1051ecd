// SPDX-License-Identifier: GPL-2.0-or-later
// write_default_tune: writes the default page's tune (default_tune.h) to the
// file named by its argument; pageview/page/default.rad is its output.
#include <cstdio>
#include <fstream>

#include "pageview/music/tests/default_tune.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_default_tune FILE.rad\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = radtest::writeTune(radtest::defaultTune());
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "write_default_tune: %s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
