// SPDX-License-Identifier: GPL-2.0-or-later
// The conveniences every service builds on the host's primitives.
#include "sim/services/service_host.h"

namespace sim {

namespace {

constexpr uint16_t VECTOR_BYTES = 4;      // offset word, then segment word
constexpr uint16_t STACKED_FLAGS_AT = 4;  // above the IP and CS words of an INT frame

}  // namespace

uint16_t ServiceHost::peek16(uint32_t linear) const {
    return uint16_t(peek(linear) | (peek(linear + 1) << 8));
}

void ServiceHost::poke16(uint32_t linear, uint16_t value) {
    poke(linear, uint8_t(value));
    poke(linear + 1, uint8_t(value >> 8));
}

std::string ServiceHost::guestString(uint16_t segment, uint16_t offset, size_t max) const {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = peek(linearAddress(segment, uint16_t(offset + i)));
        if (!c) break;
        s += char(c);
    }
    return s;
}

void ServiceHost::push(uint16_t value) {
    uint16_t sp = uint16_t(reg(Reg::SP) - 2);
    setReg(Reg::SP, sp);
    poke16(linearAddress(reg(Reg::SS), sp), value);
}

uint16_t ServiceHost::pop() {
    uint16_t sp = reg(Reg::SP);
    uint16_t value = peek16(linearAddress(reg(Reg::SS), sp));
    setReg(Reg::SP, uint16_t(sp + 2));
    return value;
}

FarPointer ServiceHost::vector(uint8_t number) const {
    uint32_t at = uint32_t(number) * VECTOR_BYTES;
    return {peek16(at + 2), peek16(at)};
}

void ServiceHost::setVector(uint8_t number, FarPointer handler) {
    uint32_t at = uint32_t(number) * VECTOR_BYTES;
    poke16(at, handler.offset);
    poke16(at + 2, handler.segment);
}

void ServiceHost::setServiceFlag(uint32_t flag, bool on) {
    if (callFrameOnStack()) {
        uint32_t at = linearAddress(reg(Reg::SS), uint16_t(reg(Reg::SP) + STACKED_FLAGS_AT));
        uint16_t f = peek16(at);
        poke16(at, on ? uint16_t(f | flag) : uint16_t(f & ~flag));
    } else {
        uint32_t f = flags();
        setFlags(on ? (f | flag) : (f & ~flag));
    }
}

}  // namespace sim
