; keybuf.asm -- the system's own keyboard handler: sleeps with HLT until a
; key has reached the BIOS keyboard buffer, then takes it with INT 16h and
; shows it (scan code in the high byte, character in the low byte).
        cpu 8086
        org 100h

        jmp start

%include "probe.inc"

BIOS_KEYBOARD   equ 16h
KEY_READ        equ 00h                 ; AX = scan code : character
KEY_PEEK        equ 01h                 ; ZF set = nothing waiting

textKey         db 'key $'

; start -- wait for a key, print it
; in: nothing
; out: does not return
start:
        sti
.wait:
        hlt                             ; an interrupt wakes the processor
        mov ah, KEY_PEEK
        int BIOS_KEYBOARD
        jz .wait
        mov ah, KEY_READ
        int BIOS_KEYBOARD
        push ax
        mov dx, textKey
        call printText
        pop ax
        call printHex16
        call newLine
        mov al, 0
        jmp exitWith
