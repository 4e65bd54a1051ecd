; SPDX-License-Identifier: GPL-2.0-or-later
; fontdump.asm -- writes the BIOS's ROM 8x16 font (256 glyphs) to FONT.BIN,
; so that tests can read text off a screenshot with the very glyphs shown.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

; start -- find the font, write it out
; in: nothing; out: exit code 0, or 1 when the file cannot be written
start:
        mov ax, BIOS_GET_FONT
        mov bh, BIOS_ROM_FONT_8X16
        int BIOS_VIDEO           ; es:bp = font, cx = bytes per glyph
        mov [glyphBytes], cx
        mov [fontOffset], bp
        mov [fontSegment], es
        mov ah, DOS_CREATE
        mov cx, FILE_ATTR_NORMAL
        mov dx, fileName
        int DOS                 ; ax = handle
        jc .failed
        mov bx, ax              ; bx = handle for the write and the close
        mov ax, [glyphBytes]
        mov cx, BIOS_FONT_GLYPHS
        mul cx                  ; ax = bytes of the whole font
        mov cx, ax
        mov dx, [fontOffset]
        push ds
        mov ds, [fontSegment]   ; ds:dx = the font
        mov ah, DOS_WRITE
        int DOS
        pop ds
        jc .failed
        mov ah, DOS_CLOSE
        int DOS
        xor al, al
        jmp exitWith
.failed:
        mov al, 1
        jmp exitWith

fileName        db "FONT.BIN", 0
glyphBytes      dw 0
fontOffset      dw 0
fontSegment     dw 0

        probeRoutines
