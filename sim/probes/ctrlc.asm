; SPDX-License-Identifier: GPL-2.0-or-later
; ctrlc.asm -- reads characters with DOS function 01h until "q" and shows
; what a Ctrl-C among them does. The first character of the command tail
; picks the program's INT 23h handler:
;   N  none (the system's handler ends the program)
;   I  IRET (DOS repeats the call)      C  CLC, RETF (repeats the call)
;   S  STC, RETF (DOS ends the program) X  the handler exits with code 255
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

EXIT_FROM_HANDLER equ 0FFh
FLAGS_WORD_BYTES equ 2                  ; what RETF leaves on the stack
MODE_NONE       equ 'N'
MODE_IRET       equ 'I'
MODE_CLEAR      equ 'C'
MODE_SET        equ 'S'
MODE_EXIT       equ 'X'
KEY_QUIT        equ 'q'

textMode        db 'mode $'
textGot         db 'got $'
textHandler     db 'handler ax $'
textEnd         db 'end of input loop$'

mode            db MODE_NONE

; start -- install the chosen handler, then echo characters until "q"
; in: ds = es = PSP
; out: does not return
start:
        mov al, [PSP_TAIL_TEXT + 1]     ; the tail is " M": the letter after the space
        cmp byte [PSP_TAIL_LENGTH], 2
        jae .haveMode
        mov al, MODE_NONE
.haveMode:
        mov [mode], al
        mov dx, textMode
        call printText
        mov dl, [mode]
        call printChar
        call printNewline
        cmp byte [mode], MODE_NONE
        je .read
        mov ax, DOS_SET_VECTOR << 8 | BREAK_VECTOR
        mov dx, breakHandler
        int DOS
.read:
        mov ah, DOS_KEY_ECHO
        int DOS
        push ax
        call printNewline
        mov dx, textGot
        call printText
        pop ax
        push ax
        call printHexByte
        call printNewline
        pop ax
        cmp al, KEY_QUIT
        jne .read
        mov dx, textEnd
        call printText
        call printNewline
        mov al, 0
        jmp exitWith

; breakHandler -- the program's INT 23h: shows the caller's AX, then returns
; the way the mode says
; in: registers of the interrupted DOS call
; out: per mode; keeps every register
breakHandler:
        push ax
        push dx
        mov dx, textHandler
        call printText
        pop dx
        pop ax
        push ax
        push dx
        call printHexWord
        call printNewline
        pop dx
        pop ax
        cmp byte [mode], MODE_CLEAR
        je .retfClear
        cmp byte [mode], MODE_SET
        je .retfSet
        cmp byte [mode], MODE_EXIT
        je .exit
        iret
.retfClear:
        clc
        retf
.retfSet:
        stc
        retf
.exit:
        mov al, EXIT_FROM_HANDLER
        jmp exitWith
