; SPDX-License-Identifier: GPL-2.0-or-later
; retrace.asm -- counts displayed frames by polling the VGA's input status
; register: waits for each vertical retrace to begin and to end. The number
; of frames is the decimal number in the command tail (100 without one).
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

DEFAULT_FRAMES  equ 100
DECIMAL_BASE    equ 10

textFrames      db 'frames $'

; start -- parse the count, wait that many retraces, print the count
; in: ds = PSP
; out: does not return
start:
        call parseCount                 ; bx = frames to wait
        mov cx, bx
        mov dx, INPUT_STATUS
        jcxz .done
.frame:
.waitStart:
        in al, dx
        test al, STATUS_RETRACE
        jz .waitStart
.waitEnd:
        in al, dx
        test al, STATUS_RETRACE
        jnz .waitEnd
        loop .frame
.done:
        mov dx, textFrames
        call printText
        mov ax, bx
        call printHexWord
        call printNewline
        mov al, 0
        jmp exitWith

; parseCount -- the decimal number at the start of the command tail
; in: ds = PSP
; out: bx = the number (DEFAULT_FRAMES when the tail holds no digit); clobbers ax, cx, si
parseCount:
        mov si, PSP_TAIL_TEXT
        xor cx, cx
        mov cl, [PSP_TAIL_LENGTH]
        xor bx, bx                      ; bx = value so far
        xor ah, ah                      ; ah = 1 once a digit was seen
.skip:
        jcxz .end
        lodsb
        dec cx
        cmp al, ' '
        je .skip
.digit:
        sub al, '0'
        cmp al, DECIMAL_BASE - 1
        ja .end
        mov ah, 1
        push ax
        mov ax, bx
        mov bx, DECIMAL_BASE
        mul bx
        mov bx, ax
        pop ax
        push ax
        xor ah, ah
        add bx, ax
        pop ax
        jcxz .end
        lodsb
        dec cx
        jmp .digit
.end:
        test ah, ah
        jnz .ret
        mov bx, DEFAULT_FRAMES
.ret:
        ret
