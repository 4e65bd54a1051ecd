// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard controller's buffer and its two ports.
#include "sim/devices/keyboard.h"

namespace sim {

void KeyboardController::loadNext() {
    // An unread byte holds back the next, so none is overwritten before the program reads it.
    if (full_ || queue_.empty()) return;
    output_ = queue_.front();
    queue_.pop_front();
    full_ = true;
    pic_.request(IRQ_KEYBOARD);
}

uint8_t KeyboardController::readData() {
    full_ = false;
    // full_ is already clear, so loadNext() can take the waiting byte between slices.
    if (hasWaiting()) context_.endSlice();
    return output_;
}

void KeyboardController::attachTo(PortBus& bus) {
    // Two single-port ranges leave 61h-63h unclaimed.
    bus.attach(PORT_KBD_DATA, PORT_KBD_DATA, *this);
    bus.attach(PORT_KBD_STATUS, PORT_KBD_STATUS, *this);
}

uint8_t KeyboardController::in(uint16_t port) {
    // Polling the status leaves the buffer full.
    return port == PORT_KBD_DATA ? readData() : status();
}

void KeyboardController::out(uint16_t, uint8_t) {}

}  // namespace sim
