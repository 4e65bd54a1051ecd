; SPDX-License-Identifier: GPL-2.0-or-later
; openrw.asm -- tries to open RO.TXT for reading and writing and prints
; "open ok" or "open failed" on standard output: shows whether host file
; permissions reach a DOS program.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

; start -- open the file and report
; in: nothing; out: exit code 0
start:
        mov ax, (DOS_OPEN << 8) | OPEN_READ_WRITE
        mov dx, fileName
        int DOS                 ; carry set: failed, ax = error code
        mov dx, openOkText
        mov cx, openOkLength
        jnc .report
        mov dx, openFailedText
        mov cx, openFailedLength
.report:
        mov bx, STDOUT
        mov ah, DOS_WRITE
        int DOS
        xor al, al
        jmp exitWith

fileName        db "RO.TXT", 0
openOkText      db "open ok", 13, 10
openOkLength    equ $ - openOkText
openFailedText  db "open failed", 13, 10
openFailedLength equ $ - openFailedText

        probeRoutines
