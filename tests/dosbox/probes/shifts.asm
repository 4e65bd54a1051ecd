; SPDX-License-Identifier: GPL-2.0-or-later
; shifts.asm -- prints the BIOS's record of the shift keys held (the byte at
; 0040:0017) as two hexadecimal digits and a line end, so that a test can see
; what a program before it left that record as.  With any argument it first
; waits, up to about ten seconds, for a Shift key to read held, so that a
; test holding one down knows the system has seen it.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

WAIT_TICKS      equ 182                 ; the BIOS timer runs at 18.2 Hz
SHIFT_KEYS      equ BIOS_LEFT_SHIFT | BIOS_RIGHT_SHIFT

; start -- wait when asked to, then print the shift flags; exit with code 0
; in: ds = PSP (the command tail); out: exit code 0
start:
        mov ax, BIOS_DATA_SEGMENT
        mov es, ax
        mov dl, [es:BIOS_SHIFT_FLAGS]   ; dl = the flags printed
        cmp byte [PSP_TAIL_LENGTH], 0
        je .print
        mov bx, [es:BIOS_TICK_COUNT]    ; bx = its low word at the start
.wait:
        sti                             ; the keyboard and the timer must run
        mov dl, [es:BIOS_SHIFT_FLAGS]   ; read once: what was seen is printed
        test dl, SHIFT_KEYS
        jnz .print
        mov ax, [es:BIOS_TICK_COUNT]
        sub ax, bx                      ; ticks passed, wrap-around included
        cmp ax, WAIT_TICKS
        jb .wait
.print:
        mov al, dl
        call printHexByte
        call printNewline
        xor al, al
        jmp exitWith

        probeRoutines
