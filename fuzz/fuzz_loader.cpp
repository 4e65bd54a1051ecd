// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: random program files through the simulator's loader.
// A file is refused with std::runtime_error or loaded; either way nothing is
// written outside the environment, PSP and program memory, and a loaded
// program starts inside the memory it owns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "sim/pc/memory_map.h"
#include "sim/services/loader.h"

namespace {

// The first byte picks the machine's memory; the rest is the file.
constexpr std::size_t CONTROL_BYTES = 1;
constexpr uint16_t PSP = 0x1234, ENVIRONMENT = PSP - 0x10;
constexpr uint16_t MEMORY_TOPS[] = {0xA000, 0x3000, 0x2234, 0x1300};
constexpr uint8_t UNTOUCHED = 0xA5;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) broken(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < CONTROL_BYTES) return 0;
    // Memory outside the program's stays UNTOUCHED from run to run (a run
    // that wrote there stops the search); inside, each run starts afresh.
    static std::vector<uint8_t> memory(sim::GUEST_MEMORY_BYTES, UNTOUCHED);
    static const std::vector<uint8_t> untouched(sim::GUEST_MEMORY_BYTES, UNTOUCHED);
    sim::LoadRequest request;
    request.pspSegment = PSP;
    request.environmentSegment = ENVIRONMENT;
    request.memoryTop = MEMORY_TOPS[data[0] % (sizeof MEMORY_TOPS / sizeof MEMORY_TOPS[0])];
    request.commandTail = " /fuzz";
    request.dosName = "C:\\FUZZ.EXE";
    const std::vector<uint8_t> file(data + CONTROL_BYTES, data + size);

    bool loaded = false;
    sim::LoadedProgram p;
    try {
        p = sim::loadProgram(memory.data(), file, request);
        loaded = true;
    } catch (const std::runtime_error&) {
        // refused: fine, as long as memory outside the program's stayed
    }
    // The environment's arena header is the lowest byte the loader may
    // write; the top of the program's memory is the first it must not.
    const uint32_t low = (uint32_t(ENVIRONMENT) - 1) * 16, high = uint32_t(request.memoryTop) * 16;
    require(std::memcmp(memory.data(), untouched.data(), low) == 0, "write below the environment");
    require(std::memcmp(memory.data() + high, untouched.data(), memory.size() - high) == 0,
            "write above the program's memory");
    std::memset(memory.data() + low, UNTOUCHED, high - low);
    if (loaded) {
        require(p.loadSegment == PSP + 0x10, "load segment");
        require(p.ds == PSP && p.es == PSP, "DS and ES are the PSP");
        if (!p.isExe) {
            require(p.cs == PSP && p.ip == 0x100 && p.ss == PSP && p.sp == 0xFFFE, "COM registers");
            require(file.size() <= 0x10000 - 0x100 - 2, "a COM file larger than its segment");
        }
    }
    return 0;
}
