// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard controller: scan-code bytes wait in a queue and enter the
// output buffer (port 60h) one at a time, each raising IRQ 1 at the interrupt
// controller; port 64h tells whether the buffer is full.
#pragma once

#include <cstdint>
#include <deque>

#include "sim/devices/pic.h"
#include "sim/devices/port_bus.h"

namespace sim {

constexpr uint16_t PORT_KBD_DATA = 0x60, PORT_KBD_STATUS = 0x64;
constexpr uint8_t KBD_STATUS_OUTPUT_FULL = 0x01;
constexpr int IRQ_KEYBOARD = 1;

class KeyboardController : public PortDevice {
  public:
    KeyboardController(Pic& pic, DeviceContext& context) : pic_(pic), context_(context) {}

    void push(uint8_t scanCode) { queue_.push_back(scanCode); }
    // Between slices: moves the next byte into an empty output buffer and
    // raises IRQ 1.
    void loadNext();
    bool hasWaiting() const { return !queue_.empty(); }
    bool outputFull() const { return full_; }

    // Port 60h: empties the output buffer (the byte stays readable); when
    // more bytes wait, the slice ends so that the next one can enter.
    uint8_t readData();
    uint8_t status() const { return full_ ? KBD_STATUS_OUTPUT_FULL : 0; }

    void attachTo(PortBus& bus);
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;  // commands are not modelled

  private:
    Pic& pic_;
    DeviceContext& context_;
    std::deque<uint8_t> queue_;
    uint8_t output_ = 0;
    bool full_ = false;
};

}  // namespace sim
