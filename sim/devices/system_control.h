// SPDX-License-Identifier: GPL-2.0-or-later
// System control port B (61h). A PC's keyboard handler pulses its bit 7 to
// acknowledge a scan code; here it is a plain latch that reads back what was
// written, which is all that pulse needs.
#pragma once

#include <cstdint>

#include "sim/devices/port_bus.h"

namespace sim {

constexpr uint16_t PORT_SYSTEM_CONTROL = 0x61;

class SystemControlPort : public PortDevice {
  public:
    void attachTo(PortBus& bus) { bus.attach(PORT_SYSTEM_CONTROL, PORT_SYSTEM_CONTROL, *this); }
    uint8_t in(uint16_t) override { return value_; }
    void out(uint16_t, uint8_t value) override { value_ = value; }

  private:
    uint8_t value_ = 0;
};

}  // namespace sim
