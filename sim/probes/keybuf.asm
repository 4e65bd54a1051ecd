; SPDX-License-Identifier: GPL-2.0-or-later
; keybuf.asm -- the system's own keyboard handler: sleeps with HLT until a
; key has reached the BIOS keyboard buffer, then takes it with INT 16h and
; shows it (scan code in the high byte, character in the low byte).
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

textKey         db 'key $'

; start -- wait for a key, print it
; in: nothing
; out: does not return
start:
        sti
.wait:
        hlt                             ; an interrupt wakes the processor
        mov ah, BIOS_KEY_PEEK
        int BIOS_KEYBOARD
        jz .wait
        mov ah, BIOS_KEY_READ
        int BIOS_KEYBOARD
        push ax
        mov dx, textKey
        call printText
        pop ax
        call printHexWord
        call printNewline
        mov al, 0
        jmp exitWith
