; SPDX-License-Identifier: GPL-2.0-or-later
; loadexe.asm -- an MZ program (the header written out here field by field)
; that shows how DOS loaded it: its segments relative to the PSP, the start
; stack, a relocated word and a relocated far call, and a long loop that runs
; across many frames at its load segment.
        cpu 8086
%include "probe.inc"
%include "common/nasm/mz.inc"

MIN_ALLOC_PARAGRAPHS equ 100h           ; 4 KB the program asks for behind its image
MAX_ALLOC_PARAGRAPHS equ 0FFFFh
STACK_BYTES     equ 100h
LONG_LOOP_ROUNDS equ 8                  ; each round 65536 LOOPs: about 26 frames in all

section header progbits start=0 vstart=0
header:
        db 'MZ'
        dw fileBytes % PAGE_SIZE                ; bytes in the last page
        dw (fileBytes + PAGE_SIZE - 1) / PAGE_SIZE ; pages
        dw RELOCATION_COUNT
        dw headerBytes / PARAGRAPH
        dw MIN_ALLOC_PARAGRAPHS
        dw MAX_ALLOC_PARAGRAPHS
        dw stackSegment                         ; SS, relative to the load segment
        dw STACK_BYTES                          ; SP
        dw 0                                    ; checksum
        dw start                                ; IP
        dw 0                                    ; CS, relative to the load segment
        dw relocations                          ; relocation table offset
        dw 0                                    ; overlay
relocations:
        dw codeSegmentWord, 0                   ; offset, segment of each word to fix
        dw farTarget + 2, 0
RELOCATION_COUNT equ ($ - relocations) / RELOCATION_ENTRY_SIZE
        align PARAGRAPH, db 0
headerBytes     equ $ - header

section code progbits follows=header vstart=0 align=16
codeStart:

        probeRoutines

textCs          db 'cs - psp: $'
textSs          db 'ss - cs: $'
textSp          db 'sp: $'
textReloc       db 'relocated word - cs: $'
textFar         db 'far call: $'
textLoop        db 'long loop: $'
textDone        db 'done$'

codeSegmentWord dw 0                    ; the loader adds the load segment
farTarget       dw farRoutine, farSegment

; start -- print the load observations
; in: ds = es = PSP, cs:ip and ss:sp from the header
; out: does not return
start:
        mov bx, ds                      ; bx = PSP
        mov dx, sp                      ; keep SP as it came before any push
        mov ax, cs
        mov ds, ax
        mov [startSp], dx
        mov dx, textCs
        call printText
        mov ax, cs
        sub ax, bx
        call printHexWord
        call printNewline
        mov dx, textSs
        call printText
        mov ax, ss
        mov bx, cs
        sub ax, bx
        call printHexWord
        call printNewline
        mov dx, textSp
        call printText
        mov ax, [startSp]
        call printHexWord
        call printNewline
        mov dx, textReloc
        call printText
        mov ax, [codeSegmentWord]
        mov bx, cs
        sub ax, bx
        call printHexWord
        call printNewline
        mov dx, textFar
        call printText
        call far [farTarget]            ; ax = what the routine found in cs, minus ours
        call printHexWord
        call printNewline

        ; Many slices end inside this loop; each must resume where it stopped.
        mov dx, textLoop
        call printText
        mov bx, LONG_LOOP_ROUNDS
        xor cx, cx
.round:
        loop .round                     ; 65536 times, cx back to 0
        dec bx
        jnz .round
        mov dx, textDone
        call printText
        call printNewline
        mov al, 0
        jmp exitWith

startSp         dw 0
codeEnd:

; The sections follow each other at paragraph boundaries, so each one's
; segment is the paragraphs before it.
farSegment      equ (codeEnd - codeStart + PARAGRAPH - 1) / PARAGRAPH
farParagraphs   equ (farEnd - farRoutine + PARAGRAPH - 1) / PARAGRAPH
stackSegment    equ farSegment + farParagraphs
fileBytes       equ headerBytes + farSegment * PARAGRAPH + (farEnd - farRoutine)

section far progbits follows=code vstart=0 align=16
; farRoutine -- a routine in its own segment, reached through a relocated pointer
; in: nothing
; out: ax = its cs minus the caller's cs (the paragraphs between them); clobbers bx
farRoutine:
        mov ax, cs
        push bp
        mov bp, sp
        mov bx, [bp + 4]                ; the caller's cs from the far return address
        pop bp
        sub ax, bx
        retf
farEnd:

section stack nobits follows=far align=16
        resb STACK_BYTES
