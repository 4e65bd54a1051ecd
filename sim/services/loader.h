// SPDX-License-Identifier: GPL-2.0-or-later
// Puts a program into guest memory as DOS does: environment, PSP with the
// command tail, then the .COM image at PSP:100h or the MZ load image with its
// relocations applied, and works out the start registers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct LoadRequest {
    uint16_t pspSegment = 0;
    // The environment block, up to the paragraph before the PSP (where the
    // program's arena header goes); its own arena header is in the paragraph
    // before it.
    uint16_t environmentSegment = 0;
    uint16_t memoryTop = 0xA000;  // first segment past the program's memory
    std::string commandTail;      // as stored at PSP:81h, without the CR
    std::string dosName;          // e.g. "C:\\PROG.EXE", closes the environment
    uint32_t terminateVector = 0, breakVector = 0, criticalVector = 0;  // seg:off as 32-bit
};

struct LoadedProgram {
    bool isExe = false;
    uint16_t loadSegment = 0;  // PSP + 10h
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
    uint16_t ds = 0, es = 0;
};

// Errors: throws std::runtime_error("why") when the image cannot be loaded
// (too short for its header, or larger than memory with its minimum
// allocation).
LoadedProgram loadProgram(uint8_t* memory, const std::vector<uint8_t>& file,
                          const LoadRequest& request);

// PSP fields the DOS model uses too.
constexpr uint16_t PSP_MEMORY_TOP = 0x02, PSP_TERMINATE_VECTOR = 0x0A, PSP_BREAK_VECTOR = 0x0E,
                   PSP_CRITICAL_VECTOR = 0x12, PSP_PARENT = 0x16, PSP_HANDLES = 0x18,
                   PSP_ENVIRONMENT = 0x2C, PSP_HANDLE_COUNT = 0x32, PSP_HANDLE_POINTER = 0x34,
                   PSP_DOS_CALL = 0x50, PSP_FCB1 = 0x5C, PSP_FCB2 = 0x6C, PSP_TAIL = 0x80;
constexpr int PSP_HANDLE_SLOTS = 20;
constexpr size_t MAX_TAIL_CHARS = 126;

}  // namespace sim
