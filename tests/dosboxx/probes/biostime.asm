; SPDX-License-Identifier: GPL-2.0-or-later
; biostime.asm -- prints the BIOS's count of timer ticks since midnight
; (0040:006Ch, a double word) as "ticks XXXXXXXX" in hexadecimal, for runs
; that compare the system clock before and after a program.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines


textTicks       db 'ticks $'

; start -- read both words at once (no tick between them), print, exit 0
; in: nothing
; out: does not return
start:
        mov ax, BIOS_DATA_SEGMENT
        mov es, ax
        cli
        mov bx, [es:BIOS_TICK_COUNT]
        mov cx, [es:BIOS_TICK_COUNT + 2]
        sti
        mov dx, textTicks
        call printText
        mov ax, cx
        call printHexWord
        mov ax, bx
        call printHexWord
        call printNewline
        mov al, 0
        jmp exitWith
