; SPDX-License-Identifier: GPL-2.0-or-later
; overlay.asm -- runs a routine, reads new code over it from OVERLAY.BIN
; with DOS, and runs it again: the second call must run the bytes just read.
; OVERLAY.BIN holds a routine of at most OVERLAY_BYTES bytes that sets AL.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

OVERLAY_BYTES   equ 16
FIRST_RESULT    equ 01h

nameOverlay     db 'OVERLAY.BIN', 0
textFirst       db 'first call: $'
textSecond      db 'after read: $'
textOpen        db 'open: $'

; start -- call, overwrite, call again, printing AL after each call
; in: ds = es = PSP
; out: does not return
start:
        call overlay
        push ax
        mov dx, textFirst
        call printText
        pop ax
        call printHexByte
        call printNewline

        mov dx, textOpen
        call printText
        mov ax, DOS_OPEN << 8 | OPEN_READ
        mov dx, nameOverlay
        int DOS
        mov bx, ax                      ; bx = handle (if the open worked)
        call printStatus
        mov ah, DOS_READ
        mov cx, OVERLAY_BYTES
        mov dx, overlay
        int DOS
        mov ah, DOS_CLOSE
        int DOS

        call overlay
        push ax
        mov dx, textSecond
        call printText
        pop ax
        call printHexByte
        call printNewline
        mov al, 0
        jmp exitWith

; overlay -- the routine that the file replaces
; in: nothing
; out: al = FIRST_RESULT
overlay:
        mov al, FIRST_RESULT
        ret
        times OVERLAY_BYTES - ($ - overlay) db 90h   ; room for the replacement
