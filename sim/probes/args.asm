; SPDX-License-Identifier: GPL-2.0-or-later
; args.asm -- shows the command tail as DOS built it and ends with an exit
; code equal to its length, so both the PSP and the exit path are observed.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

textTail        db 'tail [$'
textClose       db ']$'
textLength      db 'length $'

; start -- print the tail between brackets and its length; exit with the length
; in: ds = es = PSP
; out: does not return
start:
        mov dx, textTail
        call printText
        mov si, PSP_TAIL_TEXT
        xor cx, cx
        mov cl, [PSP_TAIL_LENGTH]       ; cx = characters left to print
        jcxz .closed
.char:
        lodsb
        mov dl, al
        call printChar
        loop .char
.closed:
        mov dx, textClose
        call printText
        call printNewline
        mov dx, textLength
        call printText
        mov al, [PSP_TAIL_LENGTH]
        call printHexByte
        call printNewline
        mov al, [PSP_TAIL_LENGTH]
        jmp exitWith
