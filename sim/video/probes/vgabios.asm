; SPDX-License-Identifier: GPL-2.0-or-later
; vgabios.asm -- VGABIOS.COM: calls the INT 10h functions a text-mode program
; relies on (display combination, ROM font pointer, font loads, blink, mode
; 03h) and prints the registers and VGA state each leaves behind.
        cpu     8086
%include "probe.inc"
        org     COM_ORIGIN
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

HEIGHT_8        equ 8
HEIGHT_14       equ 14
BLINK_OFF       equ 00h         ; BL for BIOS_SET_BLINK: bright backgrounds

; loadFontHeight height -- INT 10h 1110h with the ROM font's bytes taken as
; glyphs of `height` rows (the shapes do not matter, the re-timing does)
; clobbers ax, bx, cx, dx, bp, es
%macro loadFontHeight 1
        call    getRomFont              ; es:bp = ROM font
        mov     ax, BIOS_LOAD_FONT
        mov     bx, %1 << 8             ; BH = bytes a glyph, BL = block 0
        mov     cx, BIOS_FONT_GLYPHS
        xor     dx, dx                  ; from character 0
        int     BIOS_VIDEO
%endmacro

main:
        mov     ax, BIOS_SET_MODE_03
        int     BIOS_VIDEO
        sayLine "video bios probe"

        mov     ax, BIOS_DISPLAY_COMB
        int     BIOS_VIDEO
        push    bx
        push    ax                      ; printing returns its own AL
        say     "1A00h: AL = "
        pop     ax
        call    printHexByte
        say     " BL = "
        pop     bx
        mov     al, bl
        call    printHexByte
        call    printNewline

        say     "1130h after mode 03h: "
        call    showFontInfo

        loadFontHeight HEIGHT_8
        say     "1110h BH=08h: CRTC 09h = "
        call    showMaxScanLine
        say     "1130h: "
        call    showFontInfo

        loadFontHeight HEIGHT_14
        say     "1110h BH=0Eh: CRTC 09h = "
        call    showMaxScanLine
        say     "1130h: "
        call    showFontInfo

        mov     ax, BIOS_SET_BLINK
        mov     bl, BLINK_OFF
        int     BIOS_VIDEO
        say     "1003h BL=00h: attr 10h = "
        mov     al, ATTR_MODE_CONTROL
        call    attrRead
        call    printHexByte
        call    printNewline

        mov     ax, BIOS_SET_MODE_03
        int     BIOS_VIDEO
        say     "0003h: CRTC 09h = "
        mov     al, CRTC_MAX_SCAN_LINE
        call    crtcRead
        call    printHexByte
        say     " CRTC 13h = "
        mov     al, CRTC_OFFSET
        call    crtcRead
        call    printHexByte
        say     " attr 10h = "
        mov     al, ATTR_MODE_CONTROL
        call    attrRead
        call    printHexByte
        say     " seq 01h = "
        mov     dx, SEQ_INDEX
        mov     al, SEQ_CLOCKING_MODE
        out     dx, al
        inc     dx
        in      al, dx
        call    printHexByte
        call    printNewline
        xor     al, al
        jmp     exitWith

; getRomFont -- INT 10h 1130h BH = 06h
; out: es:bp = ROM 8x16 font, cx = bytes a glyph on screen, dl = rows - 1;
; clobbers ax, bx, dh
getRomFont:
        mov     ax, BIOS_GET_FONT
        mov     bh, BIOS_ROM_FONT_8X16
        int     BIOS_VIDEO
        ret

; showFontInfo -- print "ES:BP = ssss:oooo CX = nnnn DL = nn" and CR LF
; clobbers ax, bx, cx, dx, bp, es
showFontInfo:
        call    getRomFont
        push    dx
        push    cx
        say     "ES:BP = "
        mov     ax, es
        call    printHexWord
        say     ":"
        mov     ax, bp
        call    printHexWord
        say     " CX = "
        pop     ax
        call    printHexWord
        say     " DL = "
        pop     ax
        call    printHexByte
        jmp     printNewline

; showMaxScanLine -- print CRTC 09h and CR LF
; clobbers ax, dx
showMaxScanLine:
        mov     al, CRTC_MAX_SCAN_LINE
        call    crtcRead
        call    printHexByte
        jmp     printNewline

        probeRoutines
        vgaRoutines
