// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the RAD tune reader: any file is a tune or a
// TuneError, and a tune, laid out again by the tests' writer, reads back as
// the same tune, so that what a build places behind the module is what the
// reader understood.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_invariant.h"
#include "pageview/builder/music/rad_tune.h"
#include "pageview/music/tests/rad_writer.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    pv::rad::TuneInfo info;
    try {
        info = pv::rad::parseTune(file);
    } catch (const pv::rad::TuneError&) {
        return 0;
    }
    require(info.bytes == size, "the tune's length is the file's");
    require(size <= pv::rad::kMaxTuneBytes, "a tune within the module's segment");
    require(info.tune.speed >= 1 && info.tune.speed <= pv::rad::kSpeedMask, "speed 1 to 31");
    const std::vector<std::uint8_t> again = radtest::writeTune(info.tune);
    pv::rad::TuneInfo reread;
    try {
        reread = pv::rad::parseTune(again);
    } catch (const pv::rad::TuneError&) {
        fuzz::broken("a tune laid out again is refused");
    }
    require(radtest::writeTune(reread.tune) == again, "a tune laid out again reads the same");
    require(reread.usedPatterns == info.usedPatterns && reread.tickHz == info.tickHz,
            "the same patterns at the same rate");
    return 0;
}
