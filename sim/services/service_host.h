// SPDX-License-Identifier: GPL-2.0-or-later
// What a system service (DOS, the BIOS) sees of the machine while it serves
// a guest's interrupt: guest memory, the caller's registers, where its result
// flags go, the console, the clock and the ways a run ends. DOS and BIOS
// reach the machine through this alone, so they can be tested without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/cpu/cpu.h"
#include "sim/pc/machine_config.h"
#include "sim/pc/memory_map.h"

namespace sim {

class ServiceHost {
  public:
    virtual ~ServiceHost() = default;

    // Guest memory by linear address, the video window included.
    virtual uint8_t peek(uint32_t linear) const = 0;
    virtual void poke(uint32_t linear, uint8_t value) = 0;
    // [begin, end) was filled with bytes the guest may run next as code.
    virtual void codeLoaded(uint32_t begin, uint32_t end) = 0;

    virtual uint16_t reg(Reg r) const = 0;
    virtual void setReg(Reg r, uint16_t value) = 0;
    virtual uint32_t flags() const = 0;
    virtual void setFlags(uint32_t flags) = 0;
    // True when the guest's INT came through a system stub, so its FLAGS, CS
    // and IP are on its stack and the stub's IRET takes them back; false when
    // the service runs straight from the INT instruction.
    virtual bool callFrameOnStack() const = 0;

    // Output of the console device; handle 1 or 2.
    virtual void consoleOut(int handle, const std::string& bytes) = 0;
    virtual uint64_t clock() const = 0;  // the machine's virtual time

    // The program ends (type 0 normal, 1 by Ctrl-C).
    virtual void terminate(int code, int type) = 0;
    // The run ends for another reason, e.g. UnsupportedService.
    virtual void stop(StopReason reason, const std::string& message) = 0;

    // Built on the above.
    uint8_t ah() const { return uint8_t(reg(Reg::AX) >> 8); }
    uint8_t al() const { return uint8_t(reg(Reg::AX)); }
    void setAl(uint8_t v) { setReg(Reg::AX, uint16_t((reg(Reg::AX) & 0xFF00) | v)); }
    uint16_t peek16(uint32_t linear) const;
    void poke16(uint32_t linear, uint16_t value);
    // At most `max` bytes from seg:off, up to a zero byte.
    std::string guestString(uint16_t segment, uint16_t offset, size_t max) const;
    void push(uint16_t value);
    uint16_t pop();
    FarPointer vector(uint8_t number) const;
    void setVector(uint8_t number, FarPointer handler);
    // A service's flag result where the caller will see it: in the FLAGS
    // word on the stack when the call came through a stub, in FLAGS else.
    void setServiceFlag(uint32_t flag, bool on);
    void succeed() { setServiceFlag(FLAG_CF, false); }
    void fail(uint16_t error) {
        setReg(Reg::AX, error);
        setServiceFlag(FLAG_CF, true);
    }
};

}  // namespace sim
