// SPDX-License-Identifier: GPL-2.0-or-later
// What one real-mode instruction costs on an 80286: its clock count from the
// processor's timing tables, decoded from the instruction's bytes, and the
// bus transfers that wait states lengthen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// How control leaves an instruction, for the "+m" of the timing tables: a
// transfer that reaches its target also costs one clock per byte of the
// instruction it lands on (the prefetch queue starts afresh there).
enum class Transfer : uint8_t {
    None,         // on to the next instruction
    Conditional,  // Jcc, LOOP, JCXZ: `clocks` when not taken, `takenClocks` + m when taken
    Always        // JMP, CALL, RET, INT, IRET: `takenClocks` + m
};

struct InstructionClocks {
    uint16_t clocks = 0;       // the cost when control goes on in order
    uint16_t takenClocks = 0;  // before + m, for a transfer
    Transfer transfer = Transfer::None;
    // A REP string instruction: `clocks` is its set-up (all it costs with
    // CX = 0), each element costs `repeatClocks`.
    uint8_t repeatClocks = 0;
    // Data transfers on the memory bus (operands, stack, vector table), each
    // of which a memory wait state lengthens; instruction fetch is counted
    // apart, one transfer per word of the instruction.
    uint8_t memoryTransfers = 0;
    uint8_t ioTransfers = 0;  // I/O bus cycles, lengthened by I/O wait states
    // The count of a shift or rotate by CL adds one clock per bit: the caller
    // adds CL (its low 5 bits, as the 80286 masks it) when this is set.
    bool shiftByCl = false;
    // How many of the instruction's first bytes the cost depends on.
    uint8_t bytesLookedAt = 0;
};

// Segment override, operand and address size, LOCK and REP prefixes.
bool isInstructionPrefix(uint8_t byte);

// The cost of the instruction whose bytes start at `code` (`available` bytes
// can be read; prefixes included). Unknown or 386-only encodings cost as a
// simple register instruction: the guest still runs, only its time is rough.
InstructionClocks instructionClocks286(const uint8_t* code, size_t available);

// Clocks the processor spends on a hardware interrupt it acknowledges (as an
// INT n: three words pushed, the vector read), before + m.
constexpr uint16_t INTERRUPT_CLOCKS_286 = 23;
constexpr uint8_t INTERRUPT_TRANSFERS_286 = 5;

}  // namespace sim
