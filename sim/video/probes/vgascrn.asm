; SPDX-License-Identifier: GPL-2.0-or-later
; vgascrn.asm -- VGASCRN.COM: draws a known text screen (a title, the 16
; colours as full blocks and as backgrounds, a character with attribute bit 7
; set) with 8-dot cells and bright backgrounds, holds it for a while, and
; prints the registers it is shown with. With "P" as its argument the
; picture is also moved by preset row scan and pel panning.
        cpu     8086
%include "probe.inc"
        org     COM_ORIGIN
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

TEXT_SEGMENT    equ 0B800h      ; the window mode 03h leaves
COLUMNS         equ 80
ROW_BYTES       equ COLUMNS * 2
ROW_TITLE       equ 0
ROW_BLOCKS      equ 1
ROW_BACKGROUNDS equ 2
ROW_BLINK       equ 3
ROW_BOTTOM      equ 24
COLOURS         equ 16
FULL_BLOCK      equ 0DBh
SPACE           equ ' '
ATTR_TITLE      equ 1Eh         ; yellow on blue
ATTR_BLINK_BIT  equ 0C7h        ; grey on red with bit 7: bright red with blink off
ATTR_BOTTOM     equ 0Fh
BLINK_OFF       equ 00h
PAN_ROWS        equ 5           ; scan lines the picture moves up with "P"
PAN_DOTS        equ 3           ; dots it moves left with "P"
HOLD_FRAMES     equ 140         ; two seconds at 70 Hz
ARG_PAN         equ 'P'

main:
        mov     ax, BIOS_SET_MODE_03
        int     BIOS_VIDEO
        mov     ax, BIOS_SET_BLINK
        mov     bl, BLINK_OFF
        int     BIOS_VIDEO
        ; 8-dot cells: sequencer clocking mode bit 0.
        mov     dx, SEQ_INDEX
        mov     al, SEQ_CLOCKING_MODE
        out     dx, al
        inc     dx
        in      al, dx
        or      al, SEQ_DOTS_8
        out     dx, al
        mov     al, CRTC_CURSOR_START
        mov     ah, CURSOR_OFF
        call    crtcWrite

        mov     ax, TEXT_SEGMENT
        mov     es, ax
        cld
        ; Row 0: the title.
        mov     di, ROW_TITLE * ROW_BYTES
        mov     si, title
        mov     ah, ATTR_TITLE
.title: lodsb
        test    al, al
        jz      .blocks
        stosw
        jmp     .title
        ; Row 1: full blocks in colours 0-15; row 2: spaces on backgrounds 0-15.
.blocks:
        mov     di, ROW_BLOCKS * ROW_BYTES
        mov     bx, ROW_BACKGROUNDS * ROW_BYTES
        xor     ah, ah                  ; ah = colour
.colour:
        mov     al, FULL_BLOCK
        stosw
        mov     cl, 4
        mov     dh, ah
        shl     dh, cl                  ; background = colour
        mov     dl, SPACE
        mov     [es:bx], dx
        add     bx, 2
        inc     ah
        cmp     ah, COLOURS
        jb      .colour
        ; Row 3: attribute bit 7; row 24: a marker at the bottom.
        mov     word [es:ROW_BLINK * ROW_BYTES], ATTR_BLINK_BIT << 8 | 'A'
        mov     word [es:ROW_BOTTOM * ROW_BYTES], ATTR_BOTTOM << 8 | 'Z'

        ; "P" anywhere in the command tail: move the picture.
        mov     cl, [PSP_TAIL_LENGTH]
        xor     ch, ch
        mov     si, PSP_TAIL_TEXT
        jcxz    .hold
.arg:   lodsb
        and     al, 0DFh                ; upper case
        cmp     al, ARG_PAN
        je      .pan
        loop    .arg
        jmp     .hold
.pan:   call    waitRetraceStart
        mov     al, CRTC_PRESET_ROW_SCAN
        mov     ah, PAN_ROWS
        call    crtcWrite
        mov     al, ATTR_PANNING
        mov     ah, PAN_DOTS
        call    attrWrite

.hold:  mov     cx, HOLD_FRAMES
        call    waitFrames
        sayLine "known screen probe"
        say     "start "
        mov     al, CRTC_START_HIGH
        call    crtcRead
        call    printHexByte
        mov     al, CRTC_START_LOW
        call    crtcRead
        call    printHexByte
        say     " preset "
        mov     al, CRTC_PRESET_ROW_SCAN
        call    crtcRead
        call    printHexByte
        say     " pan "
        mov     al, ATTR_PANNING
        call    attrRead
        call    printHexByte
        say     " crtc09 "
        mov     al, CRTC_MAX_SCAN_LINE
        call    crtcRead
        call    printHexByte
        say     " seq01 "
        mov     dx, SEQ_INDEX
        mov     al, SEQ_CLOCKING_MODE
        out     dx, al
        inc     dx
        in      al, dx
        call    printHexByte
        say     " attr10 "
        mov     al, ATTR_MODE_CONTROL
        call    attrRead
        call    printHexByte
        call    printNewline
        xor     al, al
        jmp     exitWith

        probeRoutines
        vgaRoutines

title   db 'KNOWN SCREEN', 0
