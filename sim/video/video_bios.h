// SPDX-License-Identifier: GPL-2.0-or-later
// The video BIOS of the headless PC: the INT 10h functions the DOS programs
// use, on top of the VGA model, and the ROM font in guest memory.
#pragma once

#include <cstdint>

#include "sim/pc/memory_map.h"
#include "sim/video/vga.h"

namespace sim {

struct BiosRegs {
    uint16_t ax, bx, cx, dx, bp, es;
    bool carry;
};

constexpr uint16_t kRomFontSegment = 0xC000, kRomFontOffset = 0x1700;

// `memory` below is guest memory of at least REAL_MODE_WRAP bytes.
// Writes the ROM 8x16 font at C000:1700 in guest memory, the
// option ROM signature at C000:0000, and the video fields of the BIOS data
// area (0040:0049-0089) as after mode 03h.
void installVideoRom(uint8_t* memory);

// INT 10h. Handles
//   00h   set mode: AL = 03h (bit 7 set: keep the cell memory); other modes are not modelled;
//   0Fh   get mode: AL = mode, AH = columns, BH = page 0;
//   1003h blink (BL = 01h) or bright backgrounds (BL = 00h);
//   1110h font from guest memory ES:BP, CX glyphs from DX, BH bytes each, into
//         block 0 (BL = 00h); CRTC 09h := (old AND E0h) OR (BH - 1), CRTC 12h
//         := rows x BH - 1, rows = 400 / BH, the BIOS data area updated;
//   1130h BH = 06h: ES:BP = C000:1700, CX = bytes per character on screen,
//         DL = rows - 1;
//   1A00h AL = 1Ah, BL = 08h, BH = 00h when a VGA is present; registers
//         unchanged without one.
// Guest addresses wrap at REAL_MODE_WRAP. Returns false (registers unchanged) for
// functions it does not model.
bool videoBios(BiosRegs& regs, Vga& vga, uint8_t* memory, bool vgaPresent);

}  // namespace sim
