; SPDX-License-Identifier: GPL-2.0-or-later
; cputype.asm -- the processor test a 286 program makes: load FLAGS with 0
; and read it back; bits 12-15 all set means a processor before the 80286.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

FLAGS_HIGH_NIBBLE equ 0F000h

textFlags       db 'flags $'
text8086        db 'cpu 8086$'
text286         db 'cpu 286+$'

; start -- print the FLAGS read back and the verdict
; in: nothing
; out: does not return
start:
        xor ax, ax
        push ax
        popf
        pushf
        pop bx                          ; bx = FLAGS as the processor stores them
        mov dx, textFlags
        call printText
        mov ax, bx
        call printHexWord
        call printNewline
        and bx, FLAGS_HIGH_NIBBLE
        mov dx, text286
        cmp bx, FLAGS_HIGH_NIBBLE
        jne .say
        mov dx, text8086
.say:
        call printText
        call printNewline
        mov al, 0
        jmp exitWith
