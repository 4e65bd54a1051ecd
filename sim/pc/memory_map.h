// SPDX-License-Identifier: GPL-2.0-or-later
// The guest's memory map as the headless PC lays it out: the address space,
// the video area, the system ROM's service stubs and the BIOS data area, one
// set of names for the processor, the machine, DOS and both BIOS parts.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// A real-mode address is segment * 16 + offset. Without the A20 line it wraps
// at 1 MiB; the modelled processor has A20 on, so its memory also holds the
// 64 KiB above (up to FFFF:FFFF).
constexpr uint32_t REAL_MODE_WRAP = 0x100000;
constexpr uint32_t GUEST_MEMORY_BYTES = REAL_MODE_WRAP + 0x10000;

constexpr uint32_t linearAddress(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
}

struct FarPointer {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool operator==(const FarPointer& o) const {
        return segment == o.segment && offset == o.offset;
    }
    bool operator!=(const FarPointer& o) const { return !(*this == o); }
};

// The part of the address space that the VGA's memory window can take.
constexpr uint32_t VIDEO_AREA_BASE = 0xA0000, VIDEO_AREA_END = 0xC0000;

// The system ROM. The stub of vector n at ROM_SEGMENT:ROM_STUBS + 4n holds
// INT SERVICE_TRAP, n, IRET: every vector starts out pointing at its stub, so
// a program that saves a vector and chains to it reaches the modelled
// service. At ROM_BREAK_RETURN an INT SERVICE_TRAP marks where a program's
// own INT 23h handler returns to.
constexpr uint16_t ROM_SEGMENT = 0xF000;
constexpr uint16_t ROM_STUBS = 0x0100;
constexpr uint16_t ROM_BREAK_RETURN = 0x0080;
constexpr uint8_t SERVICE_TRAP = 0xF1;
constexpr uint8_t STUB_BYTES = 4;

constexpr FarPointer systemStub(uint8_t vector) {
    return {ROM_SEGMENT, uint16_t(ROM_STUBS + STUB_BYTES * vector)};
}

// The BIOS data area at 0040:0000; its fields by offset in that segment (the
// keyboard buffer's head and tail pointers hold such offsets too).
constexpr uint16_t BDA_SEGMENT = 0x40;
constexpr uint32_t BDA_BASE = linearAddress(BDA_SEGMENT, 0);
constexpr uint16_t BDA_SHIFT_FLAGS = 0x17; // byte: the shift keys held (BDA_SHIFT_*)
constexpr uint8_t BDA_SHIFT_RIGHT = 0x01, BDA_SHIFT_LEFT = 0x02, BDA_SHIFT_CTRL = 0x04,
                  BDA_SHIFT_ALT = 0x08;
constexpr uint16_t BDA_KBD_HEAD = 0x1A;    // word: the next key to read
constexpr uint16_t BDA_KBD_TAIL = 0x1C;    // word: where the next key goes
constexpr uint16_t BDA_KBD_BUFFER = 0x1E;  // 16 words: scan code << 8 | character
constexpr uint16_t BDA_KBD_BUFFER_END = 0x3E;
constexpr uint16_t BDA_VIDEO_MODE = 0x49;    // byte
constexpr uint16_t BDA_COLUMNS = 0x4A;       // word
constexpr uint16_t BDA_PAGE_SIZE = 0x4C;     // word, bytes
constexpr uint16_t BDA_PAGE_OFFSET = 0x4E;   // word
constexpr uint16_t BDA_CURSOR_POS = 0x50;    // 8 words, one per page: row << 8 | column
constexpr uint16_t BDA_CURSOR_SHAPE = 0x60;  // word: end, start
constexpr uint16_t BDA_ACTIVE_PAGE = 0x62;   // byte
constexpr uint16_t BDA_CRTC_PORT = 0x63;     // word
constexpr uint16_t BDA_MODE_CONTROL = 0x65;  // byte, CGA mode register image
constexpr uint16_t BDA_CGA_PALETTE = 0x66;   // byte
constexpr uint16_t BDA_TIMER_TICKS = 0x6C;   // dword: timer ticks since midnight
constexpr uint16_t BDA_MIDNIGHT = 0x70;      // byte: set when the count passed midnight
constexpr uint16_t BDA_KBD_START = 0x80;     // word: the keyboard buffer's first entry
constexpr uint16_t BDA_KBD_END = 0x82;       // word: past its last
constexpr uint16_t BDA_ROWS_MINUS_1 = 0x84;  // byte
constexpr uint16_t BDA_CHAR_HEIGHT = 0x85;   // word
constexpr uint16_t BDA_EGA_MISC = 0x87;      // byte
constexpr uint16_t BDA_EGA_SWITCHES = 0x88;  // byte
constexpr uint16_t BDA_VGA_FLAGS = 0x89;     // byte

// The BIOS keyboard buffer at 40:1Ah (head), 40:1Ch (tail), 40:1Eh..40:3Dh.
struct BiosKeyboardBuffer {
    uint16_t head = 0;
    uint16_t tail = 0;
    std::vector<uint16_t> keys;  // waiting entries, head to tail: scan code << 8 | ASCII
};

}  // namespace sim
