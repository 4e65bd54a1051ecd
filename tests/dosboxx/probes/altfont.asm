; SPDX-License-Identifier: GPL-2.0-or-later
; altfont.asm -- writes the video BIOS's 9x16 supplement (INT 10h 1130h,
; BH = 07h) to ALTFONT.BIN: entries of a character code and its 16 glyph
; bytes, which a VGA BIOS loads over the 8x16 font in 9-dot text modes. Tests
; read text off the screen with the glyphs that are really shown.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

ALT_GLYPH_BYTES equ 16                  ; scan lines of each replaced glyph
ALT_ENTRY_BYTES equ 1 + ALT_GLYPH_BYTES ; character code, then its glyph
ALT_END         equ 0                   ; character code that ends the table
ALT_MAX_ENTRIES equ 256                 ; a table longer than this is broken

; start -- find the table, measure it, write it out
; in: nothing; out: exit code 0, 1 when the file cannot be written, 2 when
; the table has no end within ALT_MAX_ENTRIES entries
start:
        mov ax, BIOS_GET_FONT
        mov bh, BIOS_ALT_FONT_9X16
        int BIOS_VIDEO                  ; es:bp = the table
        mov [tableOffset], bp
        mov [tableSegment], es

        ; cx = bytes of the table so far, si = its next entry
        xor cx, cx
        mov si, bp
        mov dx, ALT_MAX_ENTRIES
.entry:
        cmp byte [es:si], ALT_END
        je .measured
        add si, ALT_ENTRY_BYTES
        add cx, ALT_ENTRY_BYTES
        dec dx
        jnz .entry
        mov al, 2
        jmp exitWith
.measured:
        mov [tableBytes], cx

        mov ah, DOS_CREATE
        mov cx, FILE_ATTR_NORMAL
        mov dx, fileName
        int DOS                         ; ax = handle
        jc .failed
        mov bx, ax                      ; bx = handle for the write and the close
        mov cx, [tableBytes]
        mov dx, [tableOffset]
        push ds
        mov ds, [tableSegment]          ; ds:dx = the table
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

fileName        db "ALTFONT.BIN", 0
tableBytes      dw 0
tableOffset     dw 0
tableSegment    dw 0

        probeRoutines
