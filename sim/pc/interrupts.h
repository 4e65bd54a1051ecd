// SPDX-License-Identifier: GPL-2.0-or-later
// The interrupt vectors of the modelled PC, by the number the vector table
// and INT n give them: the processor's exceptions, the hardware lines as the
// BIOS programs the interrupt controllers, and the BIOS's and DOS's services.
#pragma once

#include <cstdint>

namespace sim {

// Processor exceptions (a 286 raises 06h for an opcode it does not know).
constexpr uint8_t VECTOR_INVALID_OPCODE = 0x06;
constexpr uint8_t VECTOR_LAST_EXCEPTION = 0x07;  // from 08h on, the BIOS puts IRQ 0-7

// IRQ 0-7 through the master controller (whose vector base ICW2 may move),
// IRQ 8-15 through the slave one, which the modelled PC does not have.
constexpr uint8_t VECTOR_IRQ0 = 0x08;
constexpr uint8_t VECTOR_TIMER_IRQ = VECTOR_IRQ0;         // IRQ 0, the interval timer
constexpr uint8_t VECTOR_KEYBOARD_IRQ = VECTOR_IRQ0 + 1;  // IRQ 1, the keyboard controller
constexpr uint8_t VECTOR_IRQ7 = VECTOR_IRQ0 + 7;
constexpr uint8_t VECTOR_IRQ8 = 0x70, VECTOR_IRQ15 = 0x77;

// The BIOS's services and the hooks it calls.
constexpr uint8_t VECTOR_VIDEO = 0x10;
constexpr uint8_t VECTOR_KEYBOARD_SERVICE = 0x16;
constexpr uint8_t VECTOR_CTRL_BREAK = 0x1B;  // called by the keyboard handler
constexpr uint8_t VECTOR_USER_TICK = 0x1C;   // called by the timer handler

// DOS: INT 20h ends a program, INT 21h is every other call; 22h-24h hold
// where a program ends, its Ctrl-C handler and its critical-error handler
// (copied into its PSP); 28h is called while DOS waits.
constexpr uint8_t VECTOR_TERMINATE = 0x20;
constexpr uint8_t VECTOR_DOS = 0x21;
constexpr uint8_t VECTOR_TERMINATE_ADDRESS = 0x22;
constexpr uint8_t VECTOR_BREAK = 0x23;
constexpr uint8_t VECTOR_CRITICAL_ERROR = 0x24;
constexpr uint8_t VECTOR_DOS_IDLE = 0x28;

// The instructions system code is made of where a guest may run it: the
// ROM's service stubs and the PSP's INT 20h and INT 21h + RETF.
constexpr uint8_t OP_INT = 0xCD, OP_IRET = 0xCF, OP_RETF = 0xCB;

}  // namespace sim
