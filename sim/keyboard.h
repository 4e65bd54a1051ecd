// The keyboard controller: scan-code bytes wait in a queue and enter the
// output buffer (port 60h) one at a time; each entry raises IRQ 1. Port 61h
// is a plain latch, which is all its acknowledge pulse needs.
#pragma once

#include <cstdint>
#include <deque>

namespace sim {

constexpr uint16_t PORT_KBD_DATA = 0x60, PORT_KBD_CONTROL = 0x61, PORT_KBD_STATUS = 0x64;
constexpr uint8_t KBD_STATUS_OUTPUT_FULL = 0x01;

class KeyboardController {
  public:
    void push(uint8_t scanCode) { queue_.push_back(scanCode); }
    // Moves the next byte into an empty output buffer; true when it did (the
    // caller raises IRQ 1 then).
    bool loadNext();
    bool hasWaiting() const { return !queue_.empty(); }
    bool outputFull() const { return full_; }

    uint8_t readData();  // port 60h: empties the output buffer, the byte stays readable
    uint8_t status() const { return full_ ? KBD_STATUS_OUTPUT_FULL : 0; }
    uint8_t control() const { return control_; }
    void setControl(uint8_t value) { control_ = value; }

  private:
    std::deque<uint8_t> queue_;
    uint8_t output_ = 0;
    bool full_ = false;
    uint8_t control_ = 0;
};

inline bool KeyboardController::loadNext() {
    if (full_ || queue_.empty()) return false;
    output_ = queue_.front();
    queue_.pop_front();
    full_ = true;
    return true;
}

inline uint8_t KeyboardController::readData() {
    full_ = false;
    return output_;
}

}  // namespace sim
