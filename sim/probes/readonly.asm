; SPDX-License-Identifier: GPL-2.0-or-later
; readonly.asm -- what DOS refuses on a read-only file: READONLY.TXT must
; exist on C: with the read-only attribute. Also makes NEWRO.TXT read-only by
; creating it with that attribute (its creating handle may still write).
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

nameReadOnly    db 'READONLY.TXT', 0
nameNewRo       db 'NEWRO.TXT', 0
dataByte        db 'X'

textOpenRw      db 'open rw: $'
textOpenW       db 'open w: $'
textOpenR       db 'open r: $'
textWriteR      db 'write via r: $'
textCreate      db 'create over: $'
textDelete      db 'delete: $'
textCreateRo    db 'create ro: $'
textWriteRo     db 'write via create: $'
textReopen      db 'open new rw: $'

handle          dw 0

; start -- try each refused call, printing its result
; in: ds = es = PSP
; out: does not return
start:
        mov dx, textOpenRw
        call printText
        mov ax, DOS_OPEN << 8 | OPEN_READ_WRITE
        mov dx, nameReadOnly
        int DOS
        call printStatus

        mov dx, textOpenW
        call printText
        mov ax, DOS_OPEN << 8 | OPEN_WRITE
        mov dx, nameReadOnly
        int DOS
        call printStatus

        ; Reading is allowed; writing through a read handle is not.
        mov dx, textOpenR
        call printText
        mov ax, DOS_OPEN << 8 | OPEN_READ
        mov dx, nameReadOnly
        int DOS
        mov [handle], ax
        call printStatus
        mov dx, textWriteR
        call printText
        mov ah, DOS_WRITE
        mov bx, [handle]
        mov cx, 1
        mov dx, dataByte
        int DOS
        call printResult
        mov ah, DOS_CLOSE
        mov bx, [handle]
        int DOS

        mov dx, textCreate
        call printText
        mov ah, DOS_CREATE
        mov cx, FILE_ATTR_NORMAL
        mov dx, nameReadOnly
        int DOS
        call printStatus

        mov dx, textDelete
        call printText
        mov ah, DOS_DELETE
        mov dx, nameReadOnly
        int DOS
        call printStatus

        mov dx, textCreateRo
        call printText
        mov ah, DOS_CREATE
        mov cx, FILE_ATTR_READ_ONLY
        mov dx, nameNewRo
        int DOS
        mov [handle], ax
        call printStatus
        mov dx, textWriteRo
        call printText
        mov ah, DOS_WRITE
        mov bx, [handle]
        mov cx, 1
        mov dx, dataByte
        int DOS
        call printResult
        mov ah, DOS_CLOSE
        mov bx, [handle]
        int DOS

        mov dx, textReopen
        call printText
        mov ax, DOS_OPEN << 8 | OPEN_READ_WRITE
        mov dx, nameNewRo
        int DOS
        call printStatus

        mov al, 0
        jmp exitWith
