; SPDX-License-Identifier: GPL-2.0-or-later
; clock.asm -- the time of day moves: reads DOS's clock, spins for a while,
; reads it again and says whether the two readings differ.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

SPIN_ROUNDS     equ 40                  ; each round 65536 LOOPs: over 100 frames

textAdvances    db 'time advances: $'
textYes         db 'yes$'
textNo          db 'no$'

; start -- two readings of function 2Ch around a long loop
; in: nothing
; out: does not return
start:
        mov ah, DOS_GET_TIME
        int DOS
        mov si, cx                      ; si:di = first reading
        mov di, dx
        mov bx, SPIN_ROUNDS
        xor cx, cx
.round:
        loop .round
        dec bx
        jnz .round
        mov ah, DOS_GET_TIME
        int DOS
        push dx
        push cx
        mov dx, textAdvances
        call printText
        pop cx
        pop dx
        mov ax, textNo
        cmp cx, si
        jne .moved
        cmp dx, di
        je .say
.moved:
        mov ax, textYes
.say:
        mov dx, ax
        call printText
        call printNewline
        mov al, 0
        jmp exitWith
