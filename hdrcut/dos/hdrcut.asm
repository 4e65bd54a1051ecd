; SPDX-License-Identifier: GPL-2.0-or-later
; HDRCUT.EXE -- shortens the header of an MZ executable to the length its
; relocation table needs, through a temporary copy in the input's directory.
; Real-mode DOS program for any 8086; its own MZ header is written below. The
; run is here; its routines, one include per concern, follow in image order.

        cpu     8086
        bits    16

%ifdef MAPFILE
        [map symbols MAPFILE]
%endif

%include "common/nasm/dos_bios.inc"
%include "common/nasm/mz.inc"

EXIT_OK                 equ 0
EXIT_FAILED             equ 1
EXIT_BREAK              equ 255

BLOCK_SIZE              equ 16384       ; copyBuffer: the head, then each block
STACK_SIZE              equ 512         ; DOS and resident programs borrow it too
HEADER_SIZE             equ 2 * PARAGRAPH

; ----------------------------------------------------- the command tail ---
TAIL_CAPACITY           equ PSP_SIZE - PSP_TAIL_TEXT
TAIL_LENGTH_MASK        equ TAIL_CAPACITY       ; 7Fh: all ones
%if TAIL_LENGTH_MASK & (TAIL_LENGTH_MASK + 1)
%error the tail length mask must be all ones
%endif
SPACE                   equ ' '
ARGUMENTS_WANTED        equ 1

; ============================================================ MZ header ===
; No relocations, so the fixed fields alone, rounded up to whole
; paragraphs, make the whole header.
        section header start=0 vstart=0
fileStart:
        db      'MZ'
        dw      fileSize % PAGE_SIZE                    ; lastPageBytes
        dw      (fileSize + PAGE_SIZE - 1) / PAGE_SIZE  ; pageCount
        dw      0                                       ; relocationCount
        dw      HEADER_SIZE / PARAGRAPH                 ; headerParagraphs
        dw      bssParagraphs                           ; minimum allocation
        dw      bssParagraphs                           ; maximum allocation
        dw      0                                       ; SS, load-relative
        dw      stackTop                                ; SP
        dw      0                                       ; checksum
        dw      start                                   ; IP
        dw      0                                       ; CS, load-relative
        dw      HDR_FIXED_END                           ; relocationTableOffset
        dw      0                                       ; overlay
        times   HEADER_SIZE - ($ - fileStart) db 0

; ======================================================== the program ===
; CS = DS = ES = SS throughout: code, data, copyBuffer and stack share the
; one segment the loader gives the image.
        section image follows=header vstart=0
imageStart:

; start -- the whole run, from the command tail to the exit
start:
        mov     ax, cs
        mov     es, ax                  ; es = ours, ds = the PSP until the
        cld                             ; command tail is read
        ; The loader leaves the extra allocation as it found it: all static
        ; state starts at zero, copyBuffer included.
        mov     di, bssStart
        mov     cx, stackBottom - bssStart
        xor     al, al
        rep     stosb                   ; cx = 0

        ; -- command tail: runs of characters above the space, the first
        ; one kept as inputName
        mov     cl, [PSP_TAIL_LENGTH]
        and     cl, TAIL_LENGTH_MASK    ; never past the end of the PSP
        mov     si, PSP_TAIL_TEXT
        mov     di, inputName
        xor     bx, bx                  ; bl = runs so far, bh = 1 inside a run
.nextTail:
        jcxz    .tailDone
        lodsb
        dec     cx
        cmp     al, CR                  ; the tail ends at its carriage return
        je      .tailDone
        cmp     al, SPACE
        jbe     .separator
        test    bh, bh
        jnz     .inRun
        mov     bh, 1
        inc     bx                      ; bl + 1: at most 64 runs fit
.inRun:
        cmp     bl, 1
        jne     .nextTail
        stosb                           ; characters of the first run only
        jmp     .nextTail
.separator:
        mov     bh, 0
        jmp     .nextTail
.tailDone:
        push    cs
        pop     ds

        ; A device error fails the call at once instead of asking the user.
        mov     ax, (DOS_SET_VECTOR << 8) | CRITICAL_VECTOR
        mov     dx, criticalHandler
        int     DOS
        ; A keyboard break ends the run through a handler of our own, with
        ; an exit code of its own; DOS restores both vectors at the exit.
        mov     ax, (DOS_SET_VECTOR << 8) | BREAK_VECTOR
        mov     dx, breakHandler
        int     DOS

        cmp     bl, ARGUMENTS_WANTED
        je      .oneArgument
        mov     si, msgUsage
        call    writeText
        jmp     exitOk
.oneArgument:
        ; -- the name generator, seeded once from the time of day; the
        ; names themselves are drawn where the copy is created
        mov     ah, DOS_GET_TIME
        int     DOS                     ; ch:cl = hour:minute, dh:dl = s:1/100
        xor     cx, dx
        mov     [randomState], cx

        ; -- input name: ".exe" appended when it holds no dot anywhere; the
        ; directory part ends after the last "\", "/" or ":"
        mov     si, inputName
        xor     cx, cx                  ; ch = 1 once a dot was seen
.scanName:
        lodsb
        test    al, al
        jz      .nameEnd
        cmp     al, '.'
        jne     .notDot
        mov     ch, 1
.notDot:
        cmp     al, '\'
        je      .directory
        cmp     al, '/'
        je      .directory
        cmp     al, ':'
        jne     .scanName
.directory:
        mov     ax, si
        sub     ax, inputName
        mov     [directoryLength], ax
        jmp     .scanName
.nameEnd:
        test    ch, ch
        jnz     .named
        lea     di, [si - 1]            ; over the terminating zero
        mov     si, extensionExe
        mov     cl, extensionExeLength  ; with its own terminating zero
        rep     movsb
.named:

        ; -- open: the only file failure with a message on standard output
        mov     ax, (DOS_OPEN << 8) | OPEN_READ_WRITE
        mov     dx, inputName
        int     DOS
        jnc     .opened
        mov     si, msgCannotOpen
        jmp     .nameLineAndExit
.opened:
        mov     [inputHandle], ax

        ; -- first block: bytes past the end of a short file stay zero
        mov     bx, ax
        mov     cx, BLOCK_SIZE
        mov     dx, copyBuffer
        mov     ah, DOS_READ
        mov     si, opRead
        call    dosChecked

        mov     ax, [copyBuffer + HDR_SIGNATURE]
        cmp     ax, SIGNATURE_MZ
        je      .signatureOk
        cmp     ax, SIGNATURE_ZM
        je      .signatureOk
        mov     si, msgBadSignature
.nameLineAndExit:
        mov     di, msgLineEnd
        call    writeNameMessage
        jmp     exitOk
.signatureOk:
        ; lengths that leave 16 bits, or a minimal header beyond the first
        ; block, are refused before anything is computed from them
        mov     di, msgTooLarge
        call    checkLimits             ; returns only when they fit

        ; -- minimal header
        mov     ax, [copyBuffer + HDR_HEADER_PARAGRAPHS]
        mov     cl, PARAGRAPH_SHIFT
        shl     ax, cl
        mov     [oldHeaderLength], ax
        call    minimalHeaderParagraphs         ; ax = paragraphs
        mov     [copyBuffer + HDR_HEADER_PARAGRAPHS], ax
        mov     cl, PARAGRAPH_SHIFT
        shl     ax, cl
        mov     [newHeaderLength], ax
        mov     dx, [oldHeaderLength]
        sub     dx, ax
        mov     [reduction], dx
        mov     di, msgAlreadyShort
        jbe     refuseFile              ; old length not above the new one

        mov     di, msgNewExecutable
        call    checkNewExecutable      ; returns only for a plain program

        ; -- length check: the size the header claims, signed 32 bits:
        ; pageCount x 512, plus lastPageBytes - 512 when that is not zero
        mov     ax, [copyBuffer + HDR_PAGE_COUNT]
        cwd                             ; widen with its sign
        mov     cx, PAGE_SHIFT
.times512:
        shl     ax, 1
        rcl     dx, 1
        loop    .times512
        mov     bx, [copyBuffer + HDR_LAST_PAGE_BYTES]
        test    bx, bx
        jz      .claimed
        xchg    ax, bx                  ; cwd widens ax only
        mov     cx, dx                  ; cx:bx = pages x 512
        cwd
        add     ax, bx
        adc     dx, cx
        sub     ax, PAGE_SIZE
        sbb     dx, 0
.claimed:
        mov     [imageSize], ax
        mov     [imageSize + 2], dx
        ; the file's length; the copy positions the input itself before it
        ; reads again, so the position may stay at the end
        mov     bx, [inputHandle]
        mov     si, opLength
        xor     cx, cx
        xor     dx, dx
        mov     ax, (DOS_SEEK << 8) | SEEK_END
        call    dosChecked              ; dx:ax = length
        cmp     ax, [imageSize]
        jne     .sizeDiffers
        cmp     dx, [imageSize + 2]
        je      .sizeAgrees
.sizeDiffers:
        ; -- the question about data behind the image
        mov     si, msgEmpty
        mov     di, msgExtraData
        call    writeNameMessage
        ; DOS writes the question unbuffered, so it is on the screen
        ; before the key is read
        mov     si, msgQuestion
        call    writeText
        mov     ah, DOS_KEY_ECHO
        int     DOS                     ; a break here ends in breakHandler
        push    ax                      ; al = the answer
        mov     si, msgLineEnd
        call    writeText
        pop     ax
        or      al, 'a' - 'A'           ; "Y" as "y"; no other key becomes "y"
        cmp     al, 'y'
        jne     endNotModified
.sizeAgrees:
        ; -- size after shortening: the load image keeps its length
        mov     ax, [reduction]
        sub     [imageSize], ax
        sbb     word [imageSize + 2], 0

        call    createTemporary
        mov     byte [leftover], LEFT_INCOMPLETE
        mov     cx, [newHeaderLength]
        mov     dx, copyBuffer
        call    writeTemporary
        call    copyRest
        call    writeSizeFields
        mov     byte [leftover], LEFT_COMPLETE
        call    replaceInput
        ; a break held back during the replacement ends the run now
        cmp     byte [breakPending], 0
        jne     exitBreak

        mov     si, msgReduced
        mov     di, msgBy
        call    writeNameMessage
        mov     ax, [reduction]
        call    writeDecimal
        mov     si, msgBytes
        call    writeText
        ; fall through

; exitOk -- end the run with exit code 0
exitOk:
        mov     ax, (DOS_EXIT << 8) | EXIT_OK
        int     DOS

; refuseFile -- report a file that stays as it is and end with exit code 0
; in: di = the text after the quoted name
refuseFile:
        mov     si, msgEmpty
        call    writeNameMessage
        ; fall through

; endNotModified -- report that the file stays as it was, exit code 0
endNotModified:
        mov     si, msgNotModified
        call    writeText
        jmp     exitOk

%include "break.inc"
%include "names.inc"
%include "header.inc"
%include "copy.inc"
%include "failure.inc"
%include "console.inc"

; ================================================================ data ===
; The dialogue's texts, then those of a failure's account.
extensionExe:           db '.exe', 0
extensionExeLength      equ $ - extensionExe

msgUsage:               db 'header shortener utility for MZ type .EXE files.', CR, LF
                        db ' usage:  HDRCUT  <filename> '
msgLineEnd:             db CR, LF
msgEmpty:               db 0
msgCannotOpen:          db 'Cannot open ', 0
msgBadSignature:        db 'Invalid EXE file header in ', 0
msgAlreadyShort:        db ' header already short as possible', CR, LF, 0
msgExtraData:           db ' contains extra data appended to the end of the EXE file.', CR, LF, 0
msgQuestion:            db ' Do you really want to shorten the EXE header  ', 0
msgNotModified:         db LF, 'file has not been modified', CR, LF, 0
msgReduced:             db 'Successfully reduced ', 0
msgBy:                  db ' by ', 0
msgBytes:               db ' bytes ', CR, LF, 0
msgNewExecutable:       db ' is a Windows or OS/2 program, its header cannot be shortened'
                        db CR, LF, 0
msgTooLarge:            db ' header is too large to be shortened', CR, LF, 0
msgQuote:               db "'", 0

        failureTexts

imageEnd:
fileSize                equ HEADER_SIZE + (imageEnd - imageStart)

; ======================================================= static state ===
; Zeroed by start; lies in the minimum allocation, not in the file.
        section bss nobits vfollows=image valign=PARAGRAPH
bssStart:
copyBuffer:             resb BLOCK_SIZE
; words first, so that each lies on an even address
imageSize:              resw 2
sizeFields:             resw 2
inputHandle:            resw 1
temporaryHandle:        resw 1
oldHeaderLength:        resw 1
newHeaderLength:        resw 1
reduction:              resw 1
directoryLength:        resw 1
randomState:            resw 1
failCode:               resw 1
leftover:               resw 1          ; a byte state, read as a word
newSignature:           resb NEW_SIGNATURE_LENGTH
inputName:              resb TAIL_CAPACITY + extensionExeLength
temporaryPath:          resb TAIL_CAPACITY + NAME_LENGTH + 1
decimalDigits:          resb DECIMAL_DIGITS
decimalEnd:             resb 1
breakPending:           resb 1
                        resb ($ - bssStart) % 2 ; the stack on an even address
stackBottom:
                        resb STACK_SIZE
stackTop:
bssEnd:
bssParagraphs           equ (bssEnd - bssStart + PARAGRAPH - 1) / PARAGRAPH
