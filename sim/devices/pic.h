// SPDX-License-Identifier: GPL-2.0-or-later
// The master 8259A interrupt controller as a real-mode PC programs it:
// request, mask and in-service registers, fully nested priority, the
// non-specific and specific end of interrupt, and the vector base from ICW2.
// It answers ports 20h and 21h on the bus.
#pragma once

#include <cstdint>

#include "sim/devices/port_bus.h"
#include "sim/pc/interrupts.h"

namespace sim {

constexpr uint16_t PORT_PIC_COMMAND = 0x20, PORT_PIC_DATA = 0x21;
constexpr uint8_t PIC_EOI = 0x20;  // non-specific end of interrupt (OCW2)

class Pic : public PortDevice {
  public:
    explicit Pic(DeviceContext& context) : context_(context) {}

    // A device raises its line (IRQ 0-7).
    void request(int irq) { irr_ |= uint8_t(1u << irq); }
    // The IRQ the controller would hand to the processor now: requested, not
    // masked, and no IRQ of the same or higher priority in service; -1 if none.
    int pending() const;
    // The processor took `irq`: it moves from requested to in service.
    void acknowledge(int irq);
    uint8_t vectorBase() const { return vectorBase_; }
    uint8_t mask() const { return imr_; }
    uint8_t inService() const { return isr_; }
    uint8_t requested() const { return irr_; }

    void attachTo(PortBus& bus) { bus.attach(PORT_PIC_COMMAND, PORT_PIC_DATA, *this); }
    uint8_t in(uint16_t port) override;
    // A write that lets a request through (an end of interrupt, a new mask)
    // ends the slice, so the machine can deliver it.
    void out(uint16_t port, uint8_t value) override;

  private:
    void write(uint16_t port, uint8_t value);

    DeviceContext& context_;
    uint8_t irr_ = 0, isr_ = 0;
    uint8_t imr_ = 0xB8;  // as a PC BIOS leaves it: timer, keyboard, cascade and floppy open
    uint8_t vectorBase_ = VECTOR_IRQ0;
    bool readIsr_ = false;  // OCW3 selected the in-service register for reads of 20h
    // Initialisation words still expected on the data port.
    bool wantIcw2_ = false, wantIcw3_ = false, wantIcw4_ = false;
};

}  // namespace sim
