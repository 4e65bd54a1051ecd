// SPDX-License-Identifier: GPL-2.0-or-later
// INT 10h as a VGA BIOS answers the functions the DOS programs call, and the
// video ROM contents (font, signature) and BIOS data area fields it keeps.
#include "sim/video/video_bios.h"

#include <algorithm>
#include <vector>

#include "common/byte_order.h"
#include "sim/video/font.h"

namespace sim {

namespace {

constexpr uint8_t MODE_CONTROL_BLINK = 0x20;

constexpr uint8_t MODE_TEXT_80X25 = 0x03;
constexpr uint8_t MODE_KEEP_MEMORY = 0x80;
constexpr uint16_t kColumns = 80, kRows = 25;
constexpr int kScanLines = 400;
constexpr uint8_t kCrtcOverflow = 0x07, kCrtcVDisplayEnd = 0x12;
constexpr uint8_t kAttrMode = 0x10;
constexpr uint32_t kRomSignature = 0xC0000;
constexpr uint8_t kRomSizeBlocks = 0x40;  // 32 KB in 512-byte blocks
constexpr uint32_t kAddressMask = REAL_MODE_WRAP - 1;

uint8_t ah(const BiosRegs& r) {
    return r.ax >> 8;
}
uint8_t al(const BiosRegs& r) {
    return r.ax & 0xFF;
}
uint8_t bh(const BiosRegs& r) {
    return r.bx >> 8;
}
uint8_t bl(const BiosRegs& r) {
    return r.bx & 0xFF;
}

// Fields of the BIOS data area in guest memory.
uint8_t& bda(uint8_t* memory, uint16_t field) {
    return memory[BDA_BASE + field];
}
void put16(uint8_t* memory, uint16_t field, uint16_t v) {
    common::putLe16(&bda(memory, field), v);
}
uint16_t get16(uint8_t* memory, uint16_t field) {
    return common::getLe16(&bda(memory, field));
}

void writeMode3DataArea(uint8_t* memory) {
    bda(memory, BDA_VIDEO_MODE) = MODE_TEXT_80X25;
    put16(memory, BDA_COLUMNS, kColumns);
    put16(memory, BDA_PAGE_SIZE, 0x1000);  // 4 KB pages, as the BIOS rounds 80x25x2 up
    put16(memory, BDA_PAGE_OFFSET, 0);
    for (uint16_t page = 0; page < 8; ++page) put16(memory, uint16_t(BDA_CURSOR_POS + page * 2), 0);
    put16(memory, BDA_CURSOR_SHAPE, 0x0607);  // start 06h, end 07h: the CGA-style value BIOSes keep
    bda(memory, BDA_ACTIVE_PAGE) = 0;
    put16(memory, BDA_CRTC_PORT, 0x3D4);
    bda(memory, BDA_MODE_CONTROL) = 0x29;  // 80 columns, video on, blink
    bda(memory, BDA_CGA_PALETTE) = 0x30;
    bda(memory, BDA_ROWS_MINUS_1) = kRows - 1;
    put16(memory, BDA_CHAR_HEIGHT, 16);
    bda(memory, BDA_EGA_MISC) = 0x60;
    bda(memory, BDA_EGA_SWITCHES) = 0x09;
    bda(memory, BDA_VGA_FLAGS) = 0x11;  // VGA active, 400 scan lines
}

// 1110h: the font goes into block 0 and the display is re-timed for the new
// cell height: rows = 400 / height, the last displayed scan line follows.
void loadUserFont(BiosRegs& r, Vga& vga, uint8_t* memory) {
    const int height = bh(r);
    const int first = r.dx, count = r.cx;
    const uint32_t base = (uint32_t{r.es} << 4) + r.bp;
    const int n = std::max(0, std::min(count, 256 - first));
    std::vector<uint8_t> glyphs(static_cast<size_t>(n) * height);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        glyphs[i] = memory[(base + i) & kAddressMask];
    }
    vga.loadFont(glyphs.data(), height, n, first);
    const int rows = kScanLines / height;
    const int lastLine = rows * height - 1;
    vga.setCrtc(kCrtcVDisplayEnd, lastLine & 0xFF);
    uint8_t overflow = vga.crtc(kCrtcOverflow) & ~0x42;
    overflow |= ((lastLine >> 8) & 1) << 1;
    overflow |= ((lastLine >> 9) & 1) << 6;
    vga.setCrtc(kCrtcOverflow, overflow);
    bda(memory, BDA_ROWS_MINUS_1) = static_cast<uint8_t>(rows - 1);
    put16(memory, BDA_CHAR_HEIGHT, static_cast<uint16_t>(height));
    put16(memory, BDA_PAGE_SIZE, static_cast<uint16_t>(rows * kColumns * 2));
}

}  // namespace

void installVideoRom(uint8_t* memory) {
    const Font& rom = romFont8x16();
    const uint32_t at = (uint32_t{kRomFontSegment} << 4) + kRomFontOffset;
    std::copy(rom.glyphs.begin(), rom.glyphs.end(), memory + at);
    memory[kRomSignature] = 0x55;
    memory[kRomSignature + 1] = 0xAA;
    memory[kRomSignature + 2] = kRomSizeBlocks;
    writeMode3DataArea(memory);
}

bool videoBios(BiosRegs& r, Vga& vga, uint8_t* memory, bool vgaPresent) {
    switch (ah(r)) {
        case 0x00: {
            if ((al(r) & ~MODE_KEEP_MEMORY) != MODE_TEXT_80X25) return false;
            std::vector<uint8_t> kept;
            if (al(r) & MODE_KEEP_MEMORY)
                kept.assign(vga.cellMemory(), vga.cellMemory() + CELL_MEMORY_BYTES);
            vga.setTextMode3();
            if (!kept.empty()) std::copy(kept.begin(), kept.end(), vga.cellMemory());
            writeMode3DataArea(memory);
            return true;
        }
        case 0x0F:
            r.ax = static_cast<uint16_t>(get16(memory, BDA_COLUMNS) << 8 |
                                         bda(memory, BDA_VIDEO_MODE));
            r.bx = static_cast<uint16_t>(bda(memory, BDA_ACTIVE_PAGE) << 8 | bl(r));
            return true;
        case 0x10:
            if (al(r) != 0x03 || bl(r) > 1) return false;
            vga.setAttr(kAttrMode, bl(r) ? (vga.attr(kAttrMode) | ATTR_MODE_BLINK)
                                         : (vga.attr(kAttrMode) & ~ATTR_MODE_BLINK));
            bda(memory, BDA_MODE_CONTROL) =
                bl(r) ? (bda(memory, BDA_MODE_CONTROL) | MODE_CONTROL_BLINK)
                      : (bda(memory, BDA_MODE_CONTROL) & ~MODE_CONTROL_BLINK);
            return true;
        case 0x11:
            if (al(r) == 0x10) {
                if (bl(r) != 0 || bh(r) == 0 || bh(r) > 32) return false;
                loadUserFont(r, vga, memory);
                return true;
            }
            if (al(r) == 0x30) {
                if (bh(r) != 0x06) return false;
                r.es = kRomFontSegment;
                r.bp = kRomFontOffset;
                r.cx = get16(memory, BDA_CHAR_HEIGHT);
                r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | bda(memory, BDA_ROWS_MINUS_1));
                return true;
            }
            return false;
        case 0x1A:
            if (al(r) != 0x00) return false;
            if (vgaPresent) {
                r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | 0x1A);
                r.bx = 0x0008;  // active: VGA with colour display; no alternate
            }
            return true;
        default:
            return false;
    }
}

}  // namespace sim
