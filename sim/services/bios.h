// SPDX-License-Identifier: GPL-2.0-or-later
// The system BIOS: the keyboard interrupt handler (INT 09h) that fills the
// BIOS keyboard buffer, INT 16h to read it, the timer's (INT 08h) that counts
// the time of day, INT 10h through the video BIOS, and the teletype that puts
// console output on the text screen. Its state is the BIOS data area in guest
// memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/devices/keyboard.h"
#include "sim/devices/pic.h"
#include "sim/pc/memory_map.h"
#include "sim/services/service_host.h"
#include "sim/video/vga.h"

namespace sim {

// Errors: a function that is not modelled ends the run through
// ServiceHost::stop. Nothing throws.
class Bios {
  public:
    // ram: guest memory (GUEST_MEMORY_BYTES) as the video BIOS reads and
    // writes it, without the video window. keysToCome: whether a key is
    // still to arrive from outside (a script), so that INT 16h waits for it
    // instead of ending the run.
    Bios(ServiceHost& host, uint8_t* ram, KeyboardController& keyboard, Pic& pic, Vga& vga,
         bool vgaPresent, std::function<bool()> keysToCome);

    // An empty keyboard buffer, as after power-on.
    void resetKeyboardBuffer();
    BiosKeyboardBuffer keyboardBuffer() const;

    // INT 09h: one scan code from the controller into the buffer, and the
    // shift keys held (right and left Shift, Ctrl, Alt) kept in the BIOS
    // data area as a PC BIOS keeps them (E0h 2Ah and E0h 36h, which
    // keyboards send around cursor keys, are no Shift; E0h 1Dh and E0h 38h,
    // the right Ctrl and Alt, count as Ctrl and Alt).
    void keyboardInterrupt();
    // INT 08h: one more timer tick since midnight in the BIOS data area (the
    // day's rollover flag set when it passes midnight), and the end of the
    // interrupt.
    void timerInterrupt();
    void keyboardService();    // INT 16h
    void videoService();       // INT 10h
    // What INT 10h AH=0Eh does with console output: each character at the
    // cursor of the active page, keeping the cell's attribute; CR, LF,
    // backspace and bell act; the page scrolls up at its foot.
    void teletype(const std::string& bytes);

  private:
    // The keyboard buffer's pointers in the BIOS data area.
    struct KeyRing {
        uint16_t start, end, head, tail;
        uint16_t after(uint16_t at) const {
            return uint16_t(at + 2) >= end ? start : uint16_t(at + 2);
        }
    };
    KeyRing keyRing() const;

    ServiceHost& host_;
    uint8_t* ram_;
    KeyboardController& keyboard_;
    Pic& pic_;
    Vga& vga_;
    bool vgaPresent_;
    std::function<bool()> keysToCome_;
    bool extended_ = false;  // the last scan code was the prefix E0h
};

}  // namespace sim
