; SPDX-License-Identifier: GPL-2.0-or-later
; shifts.asm -- prints the BIOS's record of the shift keys held (the byte at
; 0040:0017) as two hexadecimal digits and a line end, so that a test can see
; what a program before it left that record as.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

; start -- print the shift flags, exit with code 0
; in: nothing; out: exit code 0
start:
        mov ax, BIOS_DATA_SEGMENT
        mov es, ax
        mov al, [es:BIOS_SHIFT_FLAGS]
        call printHexByte
        call printNewline
        xor al, al
        jmp exitWith

        probeRoutines
