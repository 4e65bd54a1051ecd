; SPDX-License-Identifier: GPL-2.0-or-later
; files.asm -- the DOS file calls a file tool relies on, each with its result
; ("ok XXXX" with AX, or "error XXXX" with the DOS error code), on drive C:.
; Leaves NEW.TXT (the renamed file, 5 bytes) and KEEP.TXT behind.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

nameWork        db 'WORK.TXT', 0
nameKeep        db 'KEEP.TXT', 0
nameNew         db 'new.txt', 0
nameMissing     db 'MISSING.TXT', 0
nameNoDir       db 'NODIR\X.TXT', 0
nameOtherDrive  db 'D:\NEW.TXT', 0
dataHello       db 'HELLO WORLD'
DATA_HELLO_LENGTH equ $ - dataHello
INVALID_ACCESS  equ 3                   ; access codes above 2 are refused
TRUNCATE_AT     equ 5                   ; the file keeps "HELLO"
READ_BUFFER_LENGTH equ 16

textCreate      db 'create work: $'
textWrite       db 'write 11: $'
textSeekEnd     db 'seek end: $'
textSeekBack    db 'seek 6: $'
textRead        db 'read: $'
textReadData    db 'data: $'
textSeekCut     db 'seek 5: $'
textTruncate    db 'write 0: $'
textLength      db 'length: $'
textClose       db 'close: $'
textCloseAgain  db 'close again: $'
textMissing     db 'open missing: $'
textNoDir       db 'open no dir: $'
textBadAccess   db 'open access 3: $'
textCreateKeep  db 'create keep: $'
textRenameOnto  db 'rename onto existing: $'
textRenameDrive db 'rename other drive: $'
textRename      db 'rename: $'
textOpenNew     db 'open new: $'
textDeleteOpen  db 'delete open: $'
textReadDeleted db 'read deleted: $'
textCreateAgain db 'create again: $'
textRecreate    db 'create keep again: $'
textDeleteMiss  db 'delete missing: $'

handle          dw 0
keepHandle      dw 0
readBuffer      times READ_BUFFER_LENGTH db 0

; start -- run the file calls in order, printing each result
; in: ds = es = PSP
; out: does not return
start:
        ; A new file gets the first free handle (5).
        mov dx, textCreate
        call printText
        mov ah, DOS_CREATE
        mov cx, FILE_ATTR_NORMAL
        mov dx, nameWork
        int DOS
        mov [handle], ax
        call printResult

        mov dx, textWrite
        call printText
        mov ah, DOS_WRITE
        mov bx, [handle]
        mov cx, DATA_HELLO_LENGTH
        mov dx, dataHello
        int DOS
        call printResult

        ; Length: from the end, then back.
        mov dx, textSeekEnd
        call printText
        mov ax, DOS_SEEK << 8 | SEEK_END
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        int DOS
        call printResult

        mov dx, textSeekBack
        call printText
        mov ax, DOS_SEEK << 8 | SEEK_START
        mov bx, [handle]
        xor cx, cx
        mov dx, 6
        int DOS
        call printResult

        mov dx, textRead
        call printText
        mov ah, DOS_READ
        mov bx, [handle]
        mov cx, READ_BUFFER_LENGTH
        mov dx, readBuffer
        int DOS
        call printResult
        mov dx, textReadData
        call printText
        mov byte [readBuffer + 5], '$'  ; "WORLD" is all the file had left
        mov dx, readBuffer
        call printText
        call printNewline

        ; A write of 0 bytes cuts the file at the position.
        mov dx, textSeekCut
        call printText
        mov ax, DOS_SEEK << 8 | SEEK_START
        mov bx, [handle]
        xor cx, cx
        mov dx, TRUNCATE_AT
        int DOS
        call printResult
        mov dx, textTruncate
        call printText
        mov ah, DOS_WRITE
        mov bx, [handle]
        xor cx, cx
        mov dx, dataHello
        int DOS
        call printResult
        mov dx, textLength
        call printText
        mov ax, DOS_SEEK << 8 | SEEK_END
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        int DOS
        call printResult

        mov dx, textClose
        call printText
        mov ah, DOS_CLOSE
        mov bx, [handle]
        int DOS
        call printStatus
        mov dx, textCloseAgain
        call printText
        mov ah, DOS_CLOSE
        mov bx, [handle]
        int DOS
        call printStatus

        ; Opens that must fail, each with its own code.
        mov dx, textMissing
        call printText
        mov ax, DOS_OPEN << 8 | OPEN_READ_WRITE
        mov dx, nameMissing
        int DOS
        call printResult
        mov dx, textNoDir
        call printText
        mov ax, DOS_OPEN << 8 | OPEN_READ_WRITE
        mov dx, nameNoDir
        int DOS
        call printResult
        mov dx, textBadAccess
        call printText
        mov ax, DOS_OPEN << 8 | INVALID_ACCESS
        mov dx, nameWork
        int DOS
        call printResult

        ; Rename: never onto an existing name, never to another drive.
        mov dx, textCreateKeep
        call printText
        mov ah, DOS_CREATE
        mov cx, FILE_ATTR_NORMAL
        mov dx, nameKeep
        int DOS
        mov [keepHandle], ax
        call printResult
        mov ah, DOS_CLOSE
        mov bx, [keepHandle]
        int DOS
        mov dx, textRenameOnto
        call printText
        mov ah, DOS_RENAME
        mov dx, nameWork
        mov di, nameKeep
        int DOS
        call printStatus
        mov dx, textRenameDrive
        call printText
        mov ah, DOS_RENAME
        mov dx, nameWork
        mov di, nameOtherDrive
        int DOS
        call printStatus
        mov dx, textRename
        call printText
        mov ah, DOS_RENAME
        mov dx, nameWork
        mov di, nameNew
        int DOS
        call printStatus

        ; A file deleted while open stays readable through its handle.
        mov dx, textOpenNew
        call printText
        mov ax, DOS_OPEN << 8 | OPEN_READ
        mov dx, nameNew
        int DOS
        mov [handle], ax
        call printResult
        mov dx, textCreateAgain
        call printText
        mov ah, DOS_CREATE
        mov cx, FILE_ATTR_NORMAL
        mov dx, nameWork
        int DOS
        mov [keepHandle], ax
        call printResult
        mov ah, DOS_CLOSE
        mov bx, [keepHandle]
        int DOS
        mov dx, textDeleteOpen
        call printText
        mov ah, DOS_DELETE
        mov dx, nameWork
        int DOS
        call printStatus
        mov dx, textReadDeleted
        call printText
        mov ah, DOS_READ
        mov bx, [handle]
        mov cx, READ_BUFFER_LENGTH
        mov dx, readBuffer
        int DOS
        call printResult
        mov ah, DOS_CLOSE
        mov bx, [handle]
        int DOS

        ; Creating over an existing file empties it.
        mov dx, textRecreate
        call printText
        mov ah, DOS_CREATE
        mov cx, FILE_ATTR_NORMAL
        mov dx, nameKeep
        int DOS
        mov [keepHandle], ax
        call printResult
        mov ah, DOS_CLOSE
        mov bx, [keepHandle]
        int DOS

        mov dx, textDeleteMiss
        call printText
        mov ah, DOS_DELETE
        mov dx, nameMissing
        int DOS
        call printStatus

        mov al, 0
        jmp exitWith
