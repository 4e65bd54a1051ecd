; SPDX-License-Identifier: GPL-2.0-or-later
; vgaattr.asm -- VGAATTR.COM: drives the attribute controller's index/data
; flip-flop through 3C0h, with and without the reset that a read of 3DAh
; gives, and prints what 3C0h and 3C1h read back.
        cpu     8086
%include "probe.inc"
        org     COM_ORIGIN
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

PANNING_INDEX_ON equ ATTR_PANNING | ATTR_VIDEO_ON   ; 33h: index 13h, display on
PALETTE_5        equ 05h
PALETTE_5_ON     equ PALETTE_5 | ATTR_VIDEO_ON      ; 25h: palette 5 while locked
MODE3_PALETTE_5  equ 05h        ; palette 5 as mode 03h sets it
VALUE_A          equ 05h
VALUE_B          equ 33h        ; high bits beyond the register's field
VALUE_C          equ 06h
VALUE_D          equ 02h
VALUE_E          equ 3Fh

; resetFlipFlop -- read 3DAh so the next 3C0h write is an index
; clobbers al, dx
%macro resetFlipFlop 0
        mov     dx, INPUT_STATUS
        in      al, dx
%endmacro

; attrOut value -- one write to 3C0h
; clobbers al, dx
%macro attrOut 1
        mov     dx, ATTR_PORT
        mov     al, %1
        out     dx, al
%endmacro

; showPanning "label" -- print the label and register 13h as 3C1h reads it
; (the index register must already hold 13h)
; clobbers ax, dx
%macro showPanning 1
        say     %1
        mov     dx, ATTR_READ
        in      al, dx
        call    printHexByte
        call    printNewline
%endmacro

main:
        mov     ax, BIOS_SET_MODE_03
        int     BIOS_VIDEO
        sayLine "attribute flip-flop probe"
        cli                             ; the flip-flop is ours until the end

        ; The usual sequence: reset, index with bit 5 clear, value, 20h.
        resetFlipFlop
        attrOut ATTR_PANNING
        attrOut VALUE_A
        attrOut ATTR_VIDEO_ON
        resetFlipFlop
        attrOut PANNING_INDEX_ON
        say     "3C0h after index 33h: "
        mov     dx, ATTR_PORT
        in      al, dx
        call    printHexByte
        call    printNewline
        showPanning "index, value, 20h: 13h = "

        ; Writes alternate index, data, index, data without a reset.
        resetFlipFlop
        attrOut PANNING_INDEX_ON
        attrOut VALUE_B
        showPanning "33h written as data: 13h = "
        attrOut PANNING_INDEX_ON
        attrOut VALUE_C
        showPanning "second pair without reset: 13h = "

        ; A read of 3DAh between index and data makes the next write an index.
        resetFlipFlop
        attrOut PANNING_INDEX_ON
        resetFlipFlop
        attrOut PANNING_INDEX_ON
        attrOut VALUE_D
        showPanning "reset between index and data: 13h = "

        ; Palette registers take writes only while bit 5 is clear.
        resetFlipFlop
        attrOut PALETTE_5_ON
        attrOut VALUE_E
        say     "palette 5 written with bit 5 set: "
        mov     dx, ATTR_READ
        in      al, dx
        call    printHexByte
        call    printNewline
        resetFlipFlop
        attrOut PALETTE_5
        attrOut VALUE_E
        attrOut ATTR_VIDEO_ON
        resetFlipFlop
        attrOut PALETTE_5_ON
        say     "palette 5 written with bit 5 clear: "
        mov     dx, ATTR_READ
        in      al, dx
        call    printHexByte
        call    printNewline

        ; Put back what was changed, display on.
        resetFlipFlop
        attrOut PALETTE_5
        attrOut MODE3_PALETTE_5
        attrOut ATTR_VIDEO_ON
        sti
        mov     ax, BIOS_SET_MODE_03
        int     BIOS_VIDEO
        xor     al, al
        jmp     exitWith

        probeRoutines
        vgaRoutines
