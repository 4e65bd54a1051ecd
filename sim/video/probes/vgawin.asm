; SPDX-License-Identifier: GPL-2.0-or-later
; vgawin.asm -- VGAWIN.COM: writes cells through the 64 KB window at A000h
; (graphics register 06h = 06h) and reads them through the 32 KB window at
; B800h (06h = 0Eh) and back, printing every word it reads.
        cpu     8086
%include "probe.inc"
        org     COM_ORIGIN
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

WINDOW_A000     equ 0A000h
WINDOW_B800     equ 0B800h
CELL_FIRST      equ 0000h       ; byte offsets of the cells used
CELL_SECOND     equ 0002h
CELL_16383      equ 7FFEh       ; last cell both windows reach
CELL_16384      equ 8000h       ; first cell only the 64 KB window reaches
CELL_32767      equ 0FFFEh      ; last cell of the 64 KB
WORD_FIRST      equ 1E41h       ; 'A' yellow on blue
WORD_16383      equ 4F5Ah       ; 'Z' white on red
WORD_16384      equ 2A51h       ; 'Q'
WORD_32767      equ 7157h       ; 'W'
WORD_SECOND     equ 1F42h       ; 'B', written through B800h

; setWindow value -- graphics register 06h := value
; clobbers ax, dx
%macro setWindow 1
        mov     dx, GC_INDEX
        mov     al, GC_MISC
        out     dx, al
        inc     dx
        mov     al, %1
        out     dx, al
%endmacro

; showWord "label", offset -- print the label and the word at es:offset
; clobbers ax, dx
%macro showWord 2
        say     %1
        mov     ax, [es:%2]
        call    printHexWord
        call    printNewline
%endmacro

main:
        mov     ax, BIOS_SET_MODE_03
        int     BIOS_VIDEO
        sayLine "memory window probe"

        setWindow GC_MAP_A000_64K
        say     "GC 06h = "
        call    showGc6
        mov     ax, WINDOW_A000
        mov     es, ax
        mov     word [es:CELL_FIRST], WORD_FIRST
        mov     word [es:CELL_16383], WORD_16383
        mov     word [es:CELL_16384], WORD_16384
        mov     word [es:CELL_32767], WORD_32767
        showWord "A000:0000 = ", CELL_FIRST
        showWord "A000:7FFE = ", CELL_16383
        showWord "A000:8000 = ", CELL_16384
        showWord "A000:FFFE = ", CELL_32767

        setWindow GC_MAP_B800_32K
        say     "GC 06h = "
        call    showGc6
        mov     ax, WINDOW_B800
        mov     es, ax
        showWord "B800:0000 = ", CELL_FIRST
        showWord "B800:7FFE = ", CELL_16383
        mov     word [es:CELL_SECOND], WORD_SECOND

        setWindow GC_MAP_A000_64K
        mov     ax, WINDOW_A000
        mov     es, ax
        showWord "A000:0002 after a write at B800:0002 = ", CELL_SECOND
        showWord "A000:8000 still = ", CELL_16384

        setWindow GC_MAP_B800_32K
        mov     ax, BIOS_SET_MODE_03
        int     BIOS_VIDEO
        xor     al, al
        jmp     exitWith

; showGc6 -- print graphics register 06h as it reads back, and CR LF
; clobbers ax, dx
showGc6:
        mov     dx, GC_INDEX
        mov     al, GC_MISC
        out     dx, al
        inc     dx
        in      al, dx
        call    printHexByte
        jmp     printNewline

        probeRoutines
        vgaRoutines
