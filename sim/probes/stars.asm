; SPDX-License-Identifier: GPL-2.0-or-later
; stars.asm -- a screen that changes with every displayed frame: at each of
; STAR_FRAMES vertical retraces it prints one more star, so that pictures of
; a run (an animation, a contact sheet) have something to show frame by frame.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

STAR_FRAMES     equ 30

; start -- a star at the start of each retrace, then exit code 0
; in: nothing
; out: does not return
start:
        mov cx, STAR_FRAMES
.frame:
        mov dx, INPUT_STATUS
.waitEnd:                               ; out of any retrace in progress
        in al, dx
        test al, STATUS_RETRACE
        jnz .waitEnd
.waitStart:
        in al, dx
        test al, STATUS_RETRACE
        jz .waitStart
        mov dl, '*'
        call printChar
        loop .frame
        call printNewline
        mov al, 0
        jmp exitWith
