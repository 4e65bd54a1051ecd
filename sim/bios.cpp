// The system BIOS: the keyboard interrupt handler that fills the BIOS
// keyboard buffer, INT 16h to read it, and INT 10h routed to the video BIOS.
#include <cstdio>

#include "sim/machine_impl.h"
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

}  // namespace

// The system's INT 09h: one scan code from the controller into the buffer.
void Machine::Impl::biosKeyboardIrq() {
    uint8_t scan = keyboard.readData();
    if (keyboard.hasWaiting()) cpu->stopSoon();
    pic.out(PORT_PIC_COMMAND, PIC_EOI);
    if (pic.pending() >= 0) cpu->stopSoon();
    if (scan == SCAN_EXTENDED || (scan & SCAN_RELEASE) || isModifier(scan)) return;
    uint8_t ascii = scan < sizeof ASCII_BY_SCAN - 1 ? uint8_t(ASCII_BY_SCAN[scan]) : 0;
    uint32_t bda = uint32_t(BIOS_DATA_SEGMENT) << 4;
    uint16_t start = peek16(bda + BDA_KBD_START), end = peek16(bda + BDA_KBD_END);
    uint16_t tail = peek16(bda + BDA_KBD_TAIL), head = peek16(bda + BDA_KBD_HEAD);
    uint16_t next = uint16_t(tail + 2);
    if (next >= end) next = start;
    if (next == head) return;  // full: the key is lost (a real BIOS beeps)
    poke16(bda + tail, uint16_t(scan << 8 | ascii));
    poke16(bda + BDA_KBD_TAIL, next);
}

void Machine::Impl::bios16() {
    uint32_t bda = uint32_t(BIOS_DATA_SEGMENT) << 4;
    uint16_t start = peek16(bda + BDA_KBD_START), end = peek16(bda + BDA_KBD_END);
    uint16_t head = peek16(bda + BDA_KBD_HEAD), tail = peek16(bda + BDA_KBD_TAIL);
    switch (ah()) {
        case 0x00:
        case 0x10: {
            if (head == tail) {
                bool more = keyboard.hasWaiting() || keyboard.outputFull() || !frameKeys.empty() ||
                            !instructionKeys.empty();
                if (!more) {
                    stopWith(StopReason::InputExhausted,
                             "INT 16h waits for a key that never comes");
                    return;
                }
                // Wait as the BIOS does, with interrupts on: do the call again.
                if (viaStub) {
                    set(Reg::IP, uint16_t(r(Reg::IP) - 3));
                    setServiceFlag(FLAG_IF, true);
                } else {
                    set(Reg::IP, uint16_t(r(Reg::IP) - 2));
                }
                return;
            }
            set(Reg::AX, peek16(bda + head));
            uint16_t next = uint16_t(head + 2);
            poke16(bda + BDA_KBD_HEAD, next >= end ? start : next);
            return;
        }
        case 0x01:
        case 0x11:
            if (head != tail) set(Reg::AX, peek16(bda + head));
            setServiceFlag(FLAG_ZF, head == tail);
            return;
        case 0x02:
            setAl(0);
            return;  // no shift key held
        default:
            break;
    }
    char text[48];
    std::snprintf(text, sizeof text, "INT 16h AH=%02Xh", ah());
    unsupported(text);
}

void Machine::Impl::bios10() {
    BiosRegs regs{r(Reg::AX), r(Reg::BX), r(Reg::CX), r(Reg::DX), r(Reg::BP), r(Reg::ES), false};
    if (!videoBios(regs, vga, memory.data(), config.vgaPresent)) {
        char text[48];
        std::snprintf(text, sizeof text, "INT 10h AX=%04Xh", r(Reg::AX));
        unsupported(text);
        return;
    }
    set(Reg::AX, regs.ax);
    set(Reg::BX, regs.bx);
    set(Reg::CX, regs.cx);
    set(Reg::DX, regs.dx);
    set(Reg::BP, regs.bp);
    set(Reg::ES, regs.es);
    if (vga.windowGeneration() != windowGeneration) cpu->stopSoon();
}

}  // namespace sim
