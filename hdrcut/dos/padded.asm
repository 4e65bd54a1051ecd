; SPDX-License-Identifier: GPL-2.0-or-later
; PADDED.EXE -- a test program with a header far longer than it needs: two
; relocations and 512 bytes of header. It prints a line only when both
; relocated segment words are right, so a shortened copy that runs and prints
; the same line kept its relocation table and load image intact.

        cpu     8086
        bits    16

%include "common/nasm/dos_bios.inc"
%include "common/nasm/mz.inc"

HEADER_SIZE             equ 512         ; 32 paragraphs, of which 3 are needed
RELOCATION_TABLE        equ HDR_FIXED_END
RELOCATION_COUNT        equ 2
STACK_SIZE              equ 256

; ---------------------------------------------------------- MZ header ---
        section header start=0 vstart=0
fileStart:
        db      'MZ'
        dw      fileSize % PAGE_SIZE                    ; lastPageBytes
        dw      (fileSize + PAGE_SIZE - 1) / PAGE_SIZE  ; pageCount
        dw      RELOCATION_COUNT
        dw      HEADER_SIZE / PARAGRAPH                 ; headerParagraphs
        dw      STACK_SIZE / PARAGRAPH                  ; minimum allocation
        dw      STACK_SIZE / PARAGRAPH                  ; maximum allocation
        dw      stackSegment                            ; SS, load-relative
        dw      STACK_SIZE                              ; SP
        dw      0                                       ; checksum
        dw      start                                   ; IP
        dw      0                                       ; CS, load-relative
        dw      RELOCATION_TABLE
        dw      0                                       ; overlay
        times   RELOCATION_TABLE - ($ - fileStart) db 0
        ; each entry: offset, then segment (load-relative) of a word that
        ; the loader adds the load segment to
        dw      dataSegmentWord, 0
        dw      farJump + 3, 0
        ; filler the shortener must cut, in a pattern no program would have
%assign i 0
%rep (HEADER_SIZE - ($ - fileStart)) / 2
        dw      0A55Ah ^ i
%assign i i + 1
%endrep

; ----------------------------------------------------------- the code ---
        section code follows=header vstart=0 align=PARAGRAPH
codeStart:
; start -- point DS at the data through the first relocation, reach the
; printing through a far jump whose segment is the second one
start:
        mov     ax, dataSegment         ; segment word, relocated
dataSegmentWord equ $ - 2
        mov     ds, ax
farJump:
        jmp     0:printLine             ; segment word, relocated
printLine:
        mov     ah, DOS_WRITE
        mov     bx, STDOUT
        mov     cx, lineLength
        mov     dx, line
        int     DOS
        mov     ax, DOS_EXIT << 8
        int     DOS
codeEnd:

; ----------------------------------------------------------- the data ---
; Its own paragraph-aligned segment, so that an unrelocated DS misses it.
        section data follows=code vstart=0 align=PARAGRAPH
dataStart:
line:   db      'padded header program ran', CR, LF
lineLength equ $ - line
dataEnd:

codeParagraphs  equ (codeEnd - codeStart + PARAGRAPH - 1) / PARAGRAPH
dataParagraphs  equ (dataEnd - dataStart + PARAGRAPH - 1) / PARAGRAPH
dataSegment     equ codeParagraphs                  ; load-relative
stackSegment    equ codeParagraphs + dataParagraphs
fileSize        equ HEADER_SIZE + codeParagraphs * PARAGRAPH + (dataEnd - dataStart)
