// SPDX-License-Identifier: GPL-2.0-or-later
// The system BIOS: the keyboard interrupt handler that fills the BIOS
// keyboard buffer, INT 16h to read it, the timer's that counts the time of
// day, INT 10h routed to the video BIOS, and the teletype that puts console
// output on the text screen.
#include "sim/services/bios.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "sim/video/video_bios.h"

namespace sim {

namespace {

constexpr uint8_t SCAN_RELEASE = 0x80, SCAN_EXTENDED = 0xE0;
constexpr uint8_t SCAN_CTRL = 0x1D, SCAN_LEFT_SHIFT = 0x2A, SCAN_RIGHT_SHIFT = 0x36,
                  SCAN_ALT = 0x38, SCAN_CAPS_LOCK = 0x3A, SCAN_NUM_LOCK = 0x45,
                  SCAN_SCROLL_LOCK = 0x46;
// Characters of the unshifted keys, by scan code (US layout); 0 = none.
constexpr char ASCII_BY_SCAN[] =
    "\0\x1b"
    "1234567890-=\b"
    "\tqwertyuiop[]\r"
    "\0asdfghjkl;'`"
    "\0\\zxcvbnm,./\0"
    "*\0 ";

constexpr uint32_t TEXT_SCREEN = 0xB8000;
// The CRTC counts at most 256 characters a row (255 columns and the last
// character clock); the text window at B800h holds 16384 cells.
constexpr uint16_t MAX_TEXT_COLUMNS = 255;
constexpr uint32_t TEXT_WINDOW_CELLS = 32 * 1024 / 2;
constexpr uint8_t CH_BELL = 0x07, CH_BACKSPACE = 0x08, CH_LINE_FEED = 0x0A, CH_RETURN = 0x0D,
                  CH_BLANK = 0x20;
// The count of timer ticks since midnight wraps at 1800B0h (18.2 a second).
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
constexpr uint32_t BIOS_TICKS = BDA_BASE + BDA_TIMER_TICKS;
constexpr uint32_t BIOS_MIDNIGHT = BDA_BASE + BDA_MIDNIGHT;
// An INT 16h that waits goes back to its INT instruction: the stub's INT
// F1h, n is 3 bytes before its IRET, a guest's INT 16h 2 bytes before its end.
constexpr uint16_t STUB_CALL_BYTES = 3, INT_BYTES = 2;

bool isModifier(uint8_t scan) {
    switch (scan) {
        case SCAN_CTRL:
        case SCAN_LEFT_SHIFT:
        case SCAN_RIGHT_SHIFT:
        case SCAN_ALT:
        case SCAN_CAPS_LOCK:
        case SCAN_NUM_LOCK:
        case SCAN_SCROLL_LOCK:
            return true;
        default:
            return false;
    }
}

// The flag a shift key holds in BDA_SHIFT_FLAGS, by its key number; 0 for
// every other key.
uint8_t shiftFlag(uint8_t key, bool extended) {
    switch (key) {
        case SCAN_RIGHT_SHIFT:
            return extended ? 0 : BDA_SHIFT_RIGHT;
        case SCAN_LEFT_SHIFT:
            return extended ? 0 : BDA_SHIFT_LEFT;
        case SCAN_CTRL:
            return BDA_SHIFT_CTRL;
        case SCAN_ALT:
            return BDA_SHIFT_ALT;
        default:
            return 0;
    }
}

}  // namespace

Bios::Bios(ServiceHost& host, uint8_t* ram, KeyboardController& keyboard, Pic& pic, Vga& vga,
           bool vgaPresent, std::function<bool()> keysToCome)
    : host_(host),
      ram_(ram),
      keyboard_(keyboard),
      pic_(pic),
      vga_(vga),
      vgaPresent_(vgaPresent),
      keysToCome_(std::move(keysToCome)) {}

void Bios::resetKeyboardBuffer() {
    host_.poke16(BDA_BASE + BDA_KBD_HEAD, BDA_KBD_BUFFER);
    host_.poke16(BDA_BASE + BDA_KBD_TAIL, BDA_KBD_BUFFER);
    host_.poke16(BDA_BASE + BDA_KBD_START, BDA_KBD_BUFFER);
    host_.poke16(BDA_BASE + BDA_KBD_END, BDA_KBD_BUFFER_END);
}

Bios::KeyRing Bios::keyRing() const {
    return {host_.peek16(BDA_BASE + BDA_KBD_START), host_.peek16(BDA_BASE + BDA_KBD_END),
            host_.peek16(BDA_BASE + BDA_KBD_HEAD), host_.peek16(BDA_BASE + BDA_KBD_TAIL)};
}

BiosKeyboardBuffer Bios::keyboardBuffer() const {
    KeyRing k = keyRing();
    BiosKeyboardBuffer b;
    b.head = k.head;
    b.tail = k.tail;
    if (k.start >= k.end || k.head < k.start || k.head >= k.end || k.tail < k.start ||
        k.tail >= k.end)
        return b;
    // At most one pass round the ring: a tail the walk never meets (an odd
    // offset a program stored) ends it there.
    for (uint16_t at = k.head, n = 0; at != k.tail && n < (k.end - k.start) / 2;
         at = k.after(at), ++n)
        b.keys.push_back(host_.peek16(BDA_BASE + at));
    return b;
}

void Bios::keyboardInterrupt() {
    uint8_t scan = keyboard_.readData();
    pic_.out(PORT_PIC_COMMAND, PIC_EOI);
    const bool extended = std::exchange(extended_, scan == SCAN_EXTENDED);
    if (const uint8_t flag = shiftFlag(uint8_t(scan & ~SCAN_RELEASE), extended)) {
        const uint8_t flags = host_.peek(BDA_BASE + BDA_SHIFT_FLAGS);
        host_.poke(BDA_BASE + BDA_SHIFT_FLAGS,
                   uint8_t(scan & SCAN_RELEASE ? flags & ~flag : flags | flag));
    }
    if (scan == SCAN_EXTENDED || (scan & SCAN_RELEASE) || isModifier(scan)) return;
    uint8_t ascii = scan < sizeof ASCII_BY_SCAN - 1 ? uint8_t(ASCII_BY_SCAN[scan]) : 0;
    KeyRing k = keyRing();
    uint16_t next = k.after(k.tail);
    if (next == k.head) return;  // full: the key is lost (a real BIOS beeps)
    host_.poke16(BDA_BASE + k.tail, uint16_t(scan << 8 | ascii));
    host_.poke16(BDA_BASE + BDA_KBD_TAIL, next);
}

void Bios::timerInterrupt() {
    ServiceHost& h = host_;
    uint32_t ticks = h.peek16(BIOS_TICKS) | uint32_t(h.peek16(BIOS_TICKS + 2)) << 16;
    if (++ticks >= TICKS_PER_DAY) {
        ticks = 0;
        h.poke(BIOS_MIDNIGHT, 1);
    }
    h.poke16(BIOS_TICKS, uint16_t(ticks));
    h.poke16(BIOS_TICKS + 2, uint16_t(ticks >> 16));
    pic_.out(PORT_PIC_COMMAND, PIC_EOI);
}

void Bios::teletype(const std::string& bytes) {
    ServiceHost& h = host_;
    // The geometry as the BIOS data area gives it, cut to what a VGA can show
    // in its 32 KB text window: whatever a program stores there, one call
    // touches at most a window of cells.
    uint16_t columns = std::min<uint16_t>(h.peek16(BDA_BASE + BDA_COLUMNS), MAX_TEXT_COLUMNS);
    uint16_t rows = uint16_t(h.peek(BDA_BASE + BDA_ROWS_MINUS_1) + 1);
    if (columns == 0) return;
    rows = uint16_t(std::min<uint32_t>(rows, TEXT_WINDOW_CELLS / columns));
    if (rows < 2) return;
    uint8_t page = h.peek(BDA_BASE + BDA_ACTIVE_PAGE) & 7;
    uint32_t screen = TEXT_SCREEN + h.peek16(BDA_BASE + BDA_PAGE_OFFSET);
    uint32_t cursorAt = BDA_BASE + BDA_CURSOR_POS + 2u * page;
    uint16_t cursor = h.peek16(cursorAt);
    uint16_t col = uint16_t(cursor & 0xFF), row = uint16_t(cursor >> 8);
    // The screen is worked on as a ring of rows, so that a scroll costs a row
    // of cells; line feeds at the foot are counted and applied together
    // before the next character lands. One call costs the window's cells
    // twice plus a row a scroll, however the program fills the data area.
    std::vector<uint16_t> cells(uint32_t(rows) * columns);
    for (uint32_t i = 0; i < cells.size(); ++i) cells[i] = h.peek16(screen + 2 * i);
    uint32_t top = 0;  // the ring's row shown at the top
    auto cell = [&](uint16_t r, uint16_t c) -> uint16_t& {
        return cells[(top + r) % rows * columns + c];
    };
    uint32_t scrolls = 0;
    auto scroll = [&]() {
        if (scrolls == 0) return;
        uint16_t n = uint16_t(std::min<uint32_t>(scrolls, rows));
        scrolls = 0;
        uint16_t foot = uint16_t(rows - 1);
        uint8_t attribute =
            uint8_t(cell(foot, std::min<uint16_t>(col, uint16_t(columns - 1))) >> 8);
        for (uint16_t k = 0; k < n; ++k) {
            top = (top + 1) % rows;
            for (uint16_t c = 0; c < columns; ++c)
                cell(foot, c) = uint16_t(attribute << 8 | CH_BLANK);
        }
    };
    auto lineFeed = [&]() {
        if (row + 1 < rows) {
            ++row;
            return;
        }
        row = uint16_t(rows - 1);
        ++scrolls;
    };
    for (char ch : bytes) {
        uint8_t c = uint8_t(ch);
        if (c == CH_BELL) continue;
        if (c == CH_BACKSPACE) {
            if (col > 0) --col;
        } else if (c == CH_RETURN) {
            col = 0;
        } else if (c == CH_LINE_FEED) {
            lineFeed();
        } else {
            if (col >= columns) {
                col = 0;
                lineFeed();
            }
            scroll();
            uint16_t& at = cell(row, col);
            at = uint16_t((at & 0xFF00) | c);
            ++col;
        }
    }
    scroll();
    for (uint16_t r = 0; r < rows; ++r)
        for (uint16_t c = 0; c < columns; ++c)
            h.poke16(screen + 2u * (uint32_t(r) * columns + c), cell(r, c));
    h.poke16(cursorAt,
             uint16_t(std::min<uint16_t>(row, uint16_t(rows - 1)) << 8 | std::min(col, columns)));
}

void Bios::keyboardService() {
    ServiceHost& h = host_;
    KeyRing k = keyRing();
    switch (h.ah()) {
        case 0x00:
        case 0x10: {
            if (k.head == k.tail) {
                bool more = keyboard_.hasWaiting() || keyboard_.outputFull() || keysToCome_();
                if (!more) {
                    h.stop(StopReason::InputExhausted, "INT 16h waits for a key that never comes");
                    return;
                }
                // Wait as the BIOS does, with interrupts on: do the call again.
                if (h.callFrameOnStack()) {
                    h.setReg(Reg::IP, uint16_t(h.reg(Reg::IP) - STUB_CALL_BYTES));
                    h.setServiceFlag(FLAG_IF, true);
                } else {
                    h.setReg(Reg::IP, uint16_t(h.reg(Reg::IP) - INT_BYTES));
                }
                return;
            }
            h.setReg(Reg::AX, h.peek16(BDA_BASE + k.head));
            h.poke16(BDA_BASE + BDA_KBD_HEAD, k.after(k.head));
            return;
        }
        case 0x01:
        case 0x11:
            if (k.head != k.tail) h.setReg(Reg::AX, h.peek16(BDA_BASE + k.head));
            h.setServiceFlag(FLAG_ZF, k.head == k.tail);
            return;
        case 0x02:
            h.setAl(h.peek(BDA_BASE + BDA_SHIFT_FLAGS));
            return;
        default:
            break;
    }
    char text[48];
    std::snprintf(text, sizeof text, "INT 16h AH=%02Xh", h.ah());
    h.stop(StopReason::UnsupportedService, text);
}

void Bios::videoService() {
    ServiceHost& h = host_;
    BiosRegs regs{h.reg(Reg::AX), h.reg(Reg::BX), h.reg(Reg::CX), h.reg(Reg::DX),
                  h.reg(Reg::BP), h.reg(Reg::ES), false};
    if (!videoBios(regs, vga_, ram_, vgaPresent_)) {
        char text[48];
        std::snprintf(text, sizeof text, "INT 10h AX=%04Xh", h.reg(Reg::AX));
        h.stop(StopReason::UnsupportedService, text);
        return;
    }
    h.setReg(Reg::AX, regs.ax);
    h.setReg(Reg::BX, regs.bx);
    h.setReg(Reg::CX, regs.cx);
    h.setReg(Reg::DX, regs.dx);
    h.setReg(Reg::BP, regs.bp);
    h.setReg(Reg::ES, regs.es);
}

}  // namespace sim
