; SPDX-License-Identifier: GPL-2.0-or-later
; pattern.asm -- shows a known 160 x 100 page of cells through the 64 KB
; window at A000h, scrolled to column 5, row 3 and scan line 7 of that row,
; with 8-dot cells; waits for a key and gives back text mode 03h. Tests of
; the picture analysis compare its screenshots with the same page built on
; the host (cell n: character 21h + n mod 94, attribute 1 + n mod 127).
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

PAGE_WIDTH      equ 160                 ; cells per row of the page
PAGE_ROWS       equ 100
PAGE_CELLS      equ PAGE_WIDTH * PAGE_ROWS
VIEW_COLUMN     equ 5                   ; where the view is put
VIEW_ROW        equ 3
VIEW_SCAN_LINE  equ 7
VIEW_START      equ VIEW_ROW * PAGE_WIDTH + VIEW_COLUMN
FIRST_CHAR      equ 21h                 ; the printable characters cycle
CHAR_COUNT      equ 94
ATTR_COUNT      equ 127                 ; attributes 1..127: bit 7 (blink) clear

WINDOW_SEGMENT  equ 0A000h

; start -- set the display up, fill the page, wait for a key, restore
; in: nothing; out: exit code 0
start:
        mov ax, BIOS_SET_MODE_03
        int BIOS_VIDEO
        indexWrite GC_INDEX, GC_MISC, GC_MAP_A000_64K
        indexWrite CRTC_INDEX, CRTC_CURSOR_START, CURSOR_OFF
        indexWrite CRTC_INDEX, CRTC_OFFSET, PAGE_WIDTH / 2
        indexWrite CRTC_INDEX, CRTC_START_HIGH, VIEW_START >> 8
        indexWrite CRTC_INDEX, CRTC_START_LOW, VIEW_START & 0FFh
        indexWrite CRTC_INDEX, CRTC_PRESET_ROW_SCAN, VIEW_SCAN_LINE
        mov dx, SEQ_INDEX
        mov al, SEQ_CLOCKING_MODE
        out dx, al
        inc dx
        in al, dx               ; keep the other clocking bits
        or al, SEQ_DOTS_8
        out dx, al

        ; al = character, ah = attribute, cx = cells left, es:di = next cell
        mov ax, WINDOW_SEGMENT
        mov es, ax
        xor di, di
        mov cx, PAGE_CELLS
        mov ax, (1 << 8) | FIRST_CHAR
        cld
.cell:
        stosw
        inc al
        cmp al, FIRST_CHAR + CHAR_COUNT
        jb .sameChar
        mov al, FIRST_CHAR
.sameChar:
        inc ah
        cmp ah, 1 + ATTR_COUNT
        jb .sameAttr
        mov ah, 1
.sameAttr:
        loop .cell

        mov ah, BIOS_KEY_READ
        int BIOS_KEYBOARD
        indexWrite GC_INDEX, GC_MISC, GC_MAP_B800_32K
        mov ax, BIOS_SET_MODE_03
        int BIOS_VIDEO
        xor al, al
        jmp exitWith

        probeRoutines
