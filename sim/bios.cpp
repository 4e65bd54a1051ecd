// The system BIOS: the keyboard interrupt handler that fills the BIOS
// keyboard buffer, INT 16h to read it, INT 10h routed to the video BIOS, and
// the teletype that puts console output on the text screen.
#include <algorithm>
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

// Text screen fields of the BIOS data area (linear addresses).
constexpr uint32_t BDA_COLUMNS = 0x44A, BDA_PAGE_OFFSET = 0x44E, BDA_CURSOR = 0x450,
                   BDA_ACTIVE_PAGE = 0x462, BDA_ROWS_MINUS_1 = 0x484;
constexpr uint32_t TEXT_SCREEN = 0xB8000;
constexpr uint8_t CH_BELL = 0x07, CH_BACKSPACE = 0x08, CH_LINE_FEED = 0x0A, CH_RETURN = 0x0D,
                  CH_BLANK = 0x20;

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

// What the BIOS teletype (INT 10h AH=0Eh) does with console output: each
// character at the cursor of the active page, keeping the cell's attribute;
// CR, LF, backspace and bell act; the page scrolls up at its foot.
void Machine::Impl::teletype(const std::string& bytes) {
    uint16_t columns = peek16(BDA_COLUMNS);
    uint16_t rows = uint16_t(peek(BDA_ROWS_MINUS_1) + 1);
    if (columns == 0 || rows < 2) return;
    uint8_t page = peek(BDA_ACTIVE_PAGE) & 7;
    uint32_t screen = TEXT_SCREEN + peek16(BDA_PAGE_OFFSET);
    uint32_t cursorAt = BDA_CURSOR + 2u * page;
    uint16_t cursor = peek16(cursorAt);
    uint16_t col = uint16_t(cursor & 0xFF), row = uint16_t(cursor >> 8);
    auto cell = [&](uint16_t r, uint16_t c) { return screen + 2u * (uint32_t(r) * columns + c); };
    auto lineFeed = [&]() {
        if (++row < rows) return;
        row = uint16_t(rows - 1);
        uint8_t attribute = peek(cell(row, std::min<uint16_t>(col, uint16_t(columns - 1))) + 1);
        for (uint16_t r = 1; r < rows; ++r)
            for (uint16_t c = 0; c < columns; ++c)
                poke16(cell(uint16_t(r - 1), c), peek16(cell(r, c)));
        for (uint16_t c = 0; c < columns; ++c)
            poke16(cell(row, c), uint16_t(attribute << 8 | CH_BLANK));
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
            poke(cell(row, col), c);
            ++col;
        }
    }
    poke16(cursorAt,
           uint16_t(std::min<uint16_t>(row, uint16_t(rows - 1)) << 8 | std::min(col, columns)));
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
