// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's I/O ports: each device attaches the ports it answers to
// the bus, and every byte of an IN or OUT goes to the device of its port.
// DeviceContext is what a device may ask of the machine during an access; a
// device with a time of its own is a ClockedDevice as well.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

// What a port reads when no device answers it.
constexpr uint8_t FLOATING_BUS = 0xFF;

// The machine as a device sees it from inside an IN or OUT, which the guest
// executes in the middle of a slice of instructions.
class DeviceContext {
  public:
    virtual ~DeviceContext() = default;
    // Virtual time of the access (guest instructions plus time let pass).
    virtual uint64_t clock() const = 0;
    // Guest instructions executed, the one making the access included.
    virtual uint64_t instructions() const = 0;
    // Linear address of the instruction making the access.
    virtual uint64_t instructionAddress() const = 0;
    // A byte of guest memory, for a device that looks at the code around the
    // access (the VGA at the test of a polling loop).
    virtual uint8_t guestByte(uint32_t linear) const = 0;
    // Lets virtual time pass at once, without instructions, up to `clock` but
    // never beyond the machine's next planned event; returns the new clock().
    virtual uint64_t idleUntil(uint64_t clock) = 0;
    // The machine must look at its devices before the next guest instruction:
    // a request may have become deliverable, or a byte be due in a buffer.
    virtual void endSlice() = 0;
};

// A device on the bus; it sees one byte at a time. Each device has an
// attachTo(PortBus&) that attaches it at the ports it answers.
class PortDevice {
  public:
    virtual ~PortDevice() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
};

// A device whose state moves with virtual time (the VGA's frames; a timer's
// ticks): the machine ends every slice of guest instructions at the earliest
// next event of its clocked devices and brings each up to its clock after the
// slice, so that a device can raise its interrupt request on time.
class ClockedDevice {
  public:
    static constexpr uint64_t NO_EVENT = UINT64_MAX;
    virtual ~ClockedDevice() = default;
    // The first clock after `now` at which the device must be looked at.
    virtual uint64_t nextEvent(uint64_t now) const = 0;
    virtual void advanceTo(uint64_t clock) = 0;
};

// Errors: attach() throws std::logic_error when a port is taken already (a
// wiring mistake); accesses never fail.
class PortBus {
  public:
    // `device` answers the ports first..last.
    void attach(uint16_t first, uint16_t last, PortDevice& device);

    // An access of `size` bytes reaches consecutive ports, low byte first (so
    // `out dx, ax` writes AL to port DX, then AH to DX + 1); ports nobody
    // answers read FLOATING_BUS and ignore writes.
    uint32_t in(uint16_t port, int size);
    void out(uint16_t port, int size, uint32_t value);

  private:
    struct Range {
        uint16_t first, last;
        PortDevice* device;
    };
    PortDevice* deviceAt(uint16_t port) const;

    // Every PC device decodes its ports below 400h: those are looked up in a
    // table, as the guest polls some of them in tight loops; the rest in the
    // list of ranges, which also has all of them for attach()'s check.
    static constexpr uint16_t TABLE_PORTS = 0x400;
    std::array<PortDevice*, TABLE_PORTS> table_{};
    std::vector<Range> ranges_;
};

}  // namespace sim
