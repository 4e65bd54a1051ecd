// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA on the port bus: ports 3C0h-3DFh of the video model, at the
// machine's virtual time, and its frames as the clocked device whose every
// frame start ends a slice. A guest that spins on input status 1 waiting for
// its bits to change may have the time pass at once to that change.
#pragma once

#include <cstdint>

#include "sim/devices/port_bus.h"
#include "sim/video/vga.h"

namespace sim {

constexpr uint16_t VGA_PORTS_FIRST = 0x3C0, VGA_PORTS_LAST = 0x3DF;

class VgaPorts : public PortDevice, public ClockedDevice {
  public:
    // skipRetracePolling: a read of 3DAh that comes back to the same IN
    // within a few instructions, the status unchanged, is taken as a polling
    // loop and lets the time pass to the status's next change: of the bits
    // a loop that only waits on them tests (see pollMask), or of the retrace
    // and the display-enable bit alike.
    VgaPorts(Vga& vga, DeviceContext& context, bool skipRetracePolling)
        : vga_(vga), context_(context), skipPolling_(skipRetracePolling) {}

    void attachTo(PortBus& bus) { bus.attach(VGA_PORTS_FIRST, VGA_PORTS_LAST, *this); }
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // The start of the next frame.
    uint64_t nextEvent(uint64_t now) const override;
    void advanceTo(uint64_t clock) override { vga_.advanceTo(clock); }

  private:
    uint8_t pollMask(uint64_t address) const;

    Vga& vga_;
    DeviceContext& context_;
    bool skipPolling_;
    // The last read of 3DAh: where, when, and what it showed.
    uint64_t pollAddress_ = ~uint64_t(0), pollCount_ = 0;
    uint8_t pollStatus_ = 0;
};

}  // namespace sim
