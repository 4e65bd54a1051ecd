; SPDX-License-Identifier: GPL-2.0-or-later
; delay.asm -- waits about one second (18 ticks of the BIOS timer) and ends,
; so that a test watching the screen is ready before the next program starts.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

WAIT_TICKS      equ 18                  ; the count runs at 18.2 Hz

; start -- wait until WAIT_TICKS ticks have passed
; in: nothing; out: exit code 0
start:
        mov ax, BIOS_DATA_SEGMENT
        mov es, ax
        mov bx, [es:BIOS_TICK_COUNT]    ; bx = its low word at the start
.wait:
        sti                             ; the timer interrupt must run
        mov ax, [es:BIOS_TICK_COUNT]
        sub ax, bx                      ; ticks passed, wrap-around included
        cmp ax, WAIT_TICKS
        jb .wait
        xor al, al
        jmp exitWith

        probeRoutines
