// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA's ports and the detection of retrace polling loops.
#include "sim/devices/vga_ports.h"

namespace sim {

namespace {

// How close together two reads of 3DAh from the same IN must be to count as
// one polling loop.
constexpr uint64_t POLL_LOOP_INSTRUCTIONS = 8;

constexpr uint8_t OP_IN_AL_IMM8 = 0xE4, OP_IN_AL_DX = 0xEC, OP_TEST_AL_IMM8 = 0xA8,
                  OP_AND_AL_IMM8 = 0x24, OP_CMP_RM8_R8 = 0x38, OP_CMP_AL_IMM8 = 0x3C,
                  OP_JCC_FIRST = 0x70, OP_JCC_LAST = 0x7F;
constexpr uint8_t MODRM_REGISTER_AL = 0xC0, MODRM_MOD_RM_MASK = 0xC7;

}  // namespace

// The bits a polling loop waits on. A loop that only waits -- IN AL; TEST AL
// or AND AL with a mask; for AND perhaps a CMP of AL with a register or a
// byte; a conditional jump back to the IN -- sees nothing of the other bits,
// so the time may pass to a change of these; any other loop may look at all
// of the status.
uint8_t VgaPorts::pollMask(uint64_t address) const {
    auto at = [&](uint64_t a) { return context_.guestByte(uint32_t(a)); };
    const uint8_t op = at(address);
    if (op != OP_IN_AL_DX && op != OP_IN_AL_IMM8) return STATUS_BITS;
    uint64_t next = address + (op == OP_IN_AL_IMM8 ? 2 : 1);
    const uint8_t test = at(next), bits = at(next + 1) & STATUS_BITS;
    if ((test != OP_TEST_AL_IMM8 && test != OP_AND_AL_IMM8) || !bits) return STATUS_BITS;
    next += 2;
    if (test == OP_AND_AL_IMM8 && at(next) == OP_CMP_RM8_R8 &&
        (at(next + 1) & MODRM_MOD_RM_MASK) == MODRM_REGISTER_AL) {
        next += 2;
    } else if (test == OP_AND_AL_IMM8 && at(next) == OP_CMP_AL_IMM8) {
        next += 2;
    }
    const uint8_t jump = at(next);
    if (jump < OP_JCC_FIRST || jump > OP_JCC_LAST) return STATUS_BITS;
    const uint64_t target = next + 2 + uint64_t(int64_t(int8_t(at(next + 1))));
    return target == address ? bits : STATUS_BITS;
}

uint8_t VgaPorts::in(uint16_t port) {
    uint64_t now = context_.clock();
    if (port == PORT_INPUT_STATUS_1 && skipPolling_) {
        uint64_t address = context_.instructionAddress();
        const uint8_t mask = pollMask(address);
        uint8_t status = vga_.status(now) & mask;
        if (address == pollAddress_ &&
            context_.instructions() - pollCount_ <= POLL_LOOP_INSTRUCTIONS &&
            status == pollStatus_) {
            now = context_.idleUntil(vga_.nextStatusEdge(now, mask));
            status = vga_.status(now) & mask;
        }
        pollAddress_ = address;
        pollCount_ = context_.instructions();
        pollStatus_ = status;
    }
    return vga_.in(port, now);
}

void VgaPorts::out(uint16_t port, uint8_t value) {
    vga_.out(port, value, context_.clock());
}

uint64_t VgaPorts::nextEvent(uint64_t now) const {
    return vga_.frameStart(vga_.frameAt(now) + 1);
}

}  // namespace sim
