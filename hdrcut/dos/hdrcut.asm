; HDRCUT.EXE -- shortens the header of an MZ executable to the length its
; relocation table needs, through a temporary copy in the input's directory.
; Real-mode DOS program for any 8086; its own MZ header is written below.

        cpu     8086
        bits    16

%ifdef MAPFILE
        [map symbols MAPFILE]
%endif

%include "common/nasm/mz.inc"

BLOCK_SIZE              equ 16384       ; copyBuffer: the head, then each block

; --------------------------------------------------- MZ header fields ---
NEW_EXE_TABLE_MIN       equ 40h         ; relocation table this far out: maybe one
NEW_SIGNATURE_PE        equ 4550h       ; "PE", followed by two zero bytes
NEW_SIGNATURE_NE        equ 454Eh       ; "NE"
NEW_SIGNATURE_LE        equ 454Ch       ; "LE"
NEW_SIGNATURE_LX        equ 584Ch       ; "LX"
NEW_SIGNATURE_LENGTH    equ 4
NEW_SIGNATURE_SHORT     equ 2           ; "NE", "LE" and "LX" need only two

MIN_HEADER_NO_TABLE     equ 48          ; relocation table offset 0
MIN_HEADER_NO_RELOCS    equ 32          ; no relocation entries
HEADER_PARAGRAPH_LIMIT  equ 4096        ; lengths from here on leave 16 bits

; ------------------------------------------------------- DOS services ---
%include "common/nasm/dos_bios.inc"

EXIT_OK                 equ 0
EXIT_FAILED             equ 1
EXIT_BREAK              equ 255

; ------------------------------------------------------------- the PSP ---
TAIL_CAPACITY           equ PSP_SIZE - PSP_TAIL_TEXT
TAIL_LENGTH_MASK        equ TAIL_CAPACITY       ; 7Fh: all ones
%if TAIL_LENGTH_MASK & (TAIL_LENGTH_MASK + 1)
%error the tail length mask must be all ones
%endif

; ------------------------------------------------------------ characters ---
SPACE                   equ ' '
NAME_LETTERS            equ 26          ; "A" to "Z"
NAME_STEM               equ 8           ; letters before the dot
NAME_EXTENSION          equ 3           ; letters after it
NAME_LENGTH             equ NAME_STEM + 1 + NAME_EXTENSION
NAME_ATTEMPTS           equ 64          ; names drawn before the create gives up

RANDOM_MULTIPLIER       equ 25173
RANDOM_INCREMENT        equ 13849

ARGUMENTS_WANTED        equ 1
DECIMAL_BASE            equ 10
DECIMAL_DIGITS          equ 5           ; 65535 at most

STACK_SIZE              equ 512         ; DOS and resident programs borrow it too
HEADER_SIZE             equ 2 * PARAGRAPH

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

; breakHandler -- INT 23h: a keyboard break ends the run with code 255 at
; once, with a line naming the copy where one exists; from the delete of
; the input until the rename has been tried it is held back instead, so
; that the program never lies under the copy's random name alone
breakHandler:
        mov     al, [cs:leftover]
        cmp     al, LEFT_DELETED
        jb      .now
        mov     byte [cs:breakPending], 1
        iret                            ; DOS repeats the interrupted call
.now:
        ; ds = ours: it is so at every DOS call of the run
        test    al, al
        jz      exitBreak               ; no copy yet: nothing to tell
        mov     si, msgInterrupted
        call    writeError
        call    writeLeftover
        ; fall through

; exitBreak -- end the run with the exit code of a keyboard break
exitBreak:
        mov     ax, (DOS_EXIT << 8) | EXIT_BREAK
        int     DOS

; criticalHandler -- INT 24h: never ask abort/retry, fail the call
criticalHandler:
        mov     al, CRITICAL_FAIL
        iret

; drawName -- draw 8 capitals, ".", 3 capitals
; in: di = where the 12 characters go
; out: di after them; clobbers ax, bx, cx, dx
drawName:
        mov     bx, NAME_STEM
        call    .letters
        mov     al, '.'
        stosb
        mov     bx, NAME_EXTENSION
.letters:
        mov     ax, [randomState]
        mov     cx, RANDOM_MULTIPLIER
        mul     cx
        add     ax, RANDOM_INCREMENT
        mov     [randomState], ax
        ; the state x 26, high word, is spread evenly over 0..25 and comes
        ; from the generator's better, upper bits
        mov     cx, NAME_LETTERS
        mul     cx
        mov     al, 'A'
        add     al, dl
        stosb
        dec     bx
        jnz     .letters
        ret

; minimalHeaderParagraphs -- paragraphs the fixed fields and relocation
; table need, in 16-bit arithmetic
; in: header fields in copyBuffer
; out: ax = paragraphs; clobbers cx
minimalHeaderParagraphs:
        mov     ax, MIN_HEADER_NO_TABLE
        mov     cx, [copyBuffer + HDR_RELOCATION_TABLE]
        jcxz    .round                  ; a zero offset decides first
        mov     ax, MIN_HEADER_NO_RELOCS
        mov     cx, [copyBuffer + HDR_RELOCATION_COUNT]
        jcxz    .round
        mov     ax, cx
        mov     cl, RELOCATION_SHIFT
        shl     ax, cl
        add     ax, [copyBuffer + HDR_RELOCATION_TABLE]
.round:
        add     ax, PARAGRAPH - 1
        mov     cl, PARAGRAPH_SHIFT
        shr     ax, cl
        ret

; checkLimits -- refuse a header whose lengths leave 16 bits or whose
; minimal header lies beyond the first block
; in: header fields in copyBuffer, di = the refusal's text
; out: returns only when the file passes; clobbers ax, cx, dx
checkLimits:
        cmp     word [copyBuffer + HDR_HEADER_PARAGRAPHS], HEADER_PARAGRAPH_LIMIT
        jae     .refuse
        ; without a table or without entries the minimal header is the
        ; fixed one, which always fits
        mov     cx, [copyBuffer + HDR_RELOCATION_TABLE]
        jcxz    .fits
        mov     ax, [copyBuffer + HDR_RELOCATION_COUNT]
        test    ax, ax
        jz      .fits
        mov     dx, 1 << RELOCATION_SHIFT
        mul     dx                      ; dx:ax = table length, exact
        add     ax, cx
        adc     dx, 0
        jnz     .refuse
        cmp     ax, BLOCK_SIZE
        ja      .refuse
.fits:
        ret
.refuse:
        jmp     refuseFile              ; the run ends there

; checkNewExecutable -- refuse Windows and OS/2 programs, whose pointer at
; 3Ch lies in the part of the header that shortening cuts off
; in: header fields in copyBuffer, [inputHandle], di = the refusal's text
; out: returns only for a plain program; clobbers ax, bx, cx, dx, si
checkNewExecutable:
        cmp     word [copyBuffer + HDR_RELOCATION_TABLE], NEW_EXE_TABLE_MIN
        jb      .plain
        ; the pointed-to bytes may lie beyond the first block: read them
        ; from the file itself
        mov     dx, [copyBuffer + HDR_NEW_EXE_OFFSET]
        mov     cx, [copyBuffer + HDR_NEW_EXE_OFFSET + 2]
        mov     bx, [inputHandle]
        mov     ax, (DOS_SEEK << 8) | SEEK_START
        mov     si, opSeek
        call    dosChecked
        mov     cx, NEW_SIGNATURE_LENGTH
        mov     dx, newSignature
        mov     ah, DOS_READ
        mov     si, opRead
        call    dosChecked
        mov     cx, ax                  ; cx = bytes found there
        cmp     cx, NEW_SIGNATURE_SHORT
        jb      .plain                  ; the pointer leads out of the file
        mov     ax, [newSignature]
        cmp     ax, NEW_SIGNATURE_NE
        je      checkLimits.refuse
        cmp     ax, NEW_SIGNATURE_LE
        je      checkLimits.refuse
        cmp     ax, NEW_SIGNATURE_LX
        je      checkLimits.refuse
        cmp     ax, NEW_SIGNATURE_PE
        jne     .plain
        cmp     cx, NEW_SIGNATURE_LENGTH
        jb      .plain                  ; "PE" needs its two zero bytes too
        cmp     word [newSignature + 2], 0
        je      checkLimits.refuse
.plain:
        ret

; createTemporary -- create the copy under a fresh name in the input's
; directory, drawing again while a file of that name exists
; out: [temporaryHandle], temporaryPath; clobbers ax, bx, cx, dx, si, di, bp
createTemporary:
        mov     si, inputName
        mov     di, temporaryPath
        mov     cx, [directoryLength]
        rep     movsb
        mov     bp, di                  ; bp = where the name goes
        mov     si, NAME_ATTEMPTS       ; si = names left to try
.try:
        mov     di, bp
        call    drawName                ; the zero after it is still there
        ; DOS before 3.0 has no create that refuses an existing name, so
        ; probe with an open: only "not found" says the name is free
        mov     ax, (DOS_OPEN << 8) | OPEN_READ
        mov     dx, temporaryPath
        int     DOS
        jc      .probeFailed
        mov     bx, ax
        mov     ah, DOS_CLOSE
        int     DOS
        jmp     .taken
.probeFailed:
        cmp     ax, ERROR_FILE_NOT_FOUND
        je      .free
.taken:
        dec     si
        jnz     .try
        ; every name drawn is taken: never create over one of them
        mov     ax, ERROR_FILE_EXISTS
        mov     si, opCreate
        jmp     dosFailed
.free:
        mov     ah, DOS_CREATE
        xor     cx, cx                  ; attributes: a plain file
        mov     dx, temporaryPath
        mov     si, opCreate
        call    dosChecked
        mov     [temporaryHandle], ax
        ret

; writeTemporary -- write a block to the copy; a short write is a full disk
; in: cx = bytes, dx = where they are
; clobbers ax, bx, si
writeTemporary:
        mov     bx, [temporaryHandle]
        mov     ah, DOS_WRITE
        mov     si, opWrite
        call    dosChecked
        cmp     ax, cx
        jae     .stored
        mov     ax, ERROR_DISK_FULL     ; what a short write means
        jmp     dosFailed
.stored:
        ret

; copyRest -- copy everything behind the old header, appended data too,
; block by block through copyBuffer
; clobbers ax, bx, cx, dx, si
copyRest:
        mov     bx, [inputHandle]
        xor     cx, cx
        mov     dx, [oldHeaderLength]
        mov     ax, (DOS_SEEK << 8) | SEEK_START
        mov     si, opSeek
        call    dosChecked
.block:
        mov     bx, [inputHandle]
        mov     cx, BLOCK_SIZE
        mov     dx, copyBuffer
        mov     ah, DOS_READ
        mov     si, opRead
        call    dosChecked
        test    ax, ax
        jz      .done                   ; the end of the input
        mov     cx, ax
        call    writeTemporary
        jmp     .block
.done:
        ret

; writeSizeFields -- lastPageBytes and pageCount of the shortened size at
; offsets 2 and 4 of the copy
; in: [imageSize] = size after shortening
; clobbers ax, bx, cx, dx, si
writeSizeFields:
        mov     ax, [imageSize]
        mov     dx, [imageSize + 2]
        mov     bx, ax
        and     bx, PAGE_MASK
        mov     [sizeFields], bx        ; lastPageBytes = low 9 bits
        mov     cx, PAGE_SHIFT
.pages:
        shr     dx, 1                   ; the size as unsigned bits, >> 9
        rcr     ax, 1
        loop    .pages
        test    bx, bx
        jz      .whole
        inc     ax                      ; a partial last page counts too
.whole:
        mov     [sizeFields + 2], ax    ; pageCount, low 16 bits
        mov     bx, [temporaryHandle]
        xor     cx, cx
        mov     dx, HDR_LAST_PAGE_BYTES
        mov     ax, (DOS_SEEK << 8) | SEEK_START
        mov     si, opSeekTemporary
        call    dosChecked
        mov     cx, HDR_RELOCATION_COUNT - HDR_LAST_PAGE_BYTES
        mov     dx, sizeFields
        jmp     writeTemporary

; replaceInput -- delete the input, close both files, give the copy the
; input's name; breaks from the delete on are held back by breakHandler
; clobbers ax, bx, dx, si, di
replaceInput:
        mov     ah, DOS_DELETE          ; DOS deletes a file still open
        mov     dx, inputName
        mov     si, opDelete
        call    dosChecked
        mov     byte [leftover], LEFT_DELETED
        mov     ah, DOS_CLOSE
        mov     bx, [inputHandle]
        mov     si, opCloseInput
        call    dosChecked
        ; DOS settles the copy's length in its directory entry only here
        mov     byte [leftover], LEFT_CLOSING
        mov     ah, DOS_CLOSE
        mov     bx, [temporaryHandle]
        mov     si, opCloseTemporary
        call    dosChecked
        mov     byte [leftover], LEFT_DELETED
        mov     ah, DOS_RENAME
        mov     dx, temporaryPath
        mov     di, inputName           ; es = our segment
        mov     si, opRename
        jmp     dosChecked

; dosChecked -- call DOS; on failure report it and end the run
; in: registers for the call, si = the operation's record (opRead, ...)
; out: as the call returns it, when it succeeded
dosChecked:
        int     DOS
        jc      dosFailed
        ret

; dosFailed -- one line on standard error: the failed operation, its
; cause and what is left where; then exit code 1
; in: ax = DOS error code, si = the operation's record
dosFailed:
        mov     [failCode], ax
        lodsw
        mov     di, ax                  ; di = the file it worked on
        push    si
        mov     si, msgFailPrefix
        call    writeError
        pop     si
        call    writeError              ; the verb, with its own "'"
        mov     si, di
        mov     di, msgFailCause
        call    writeErrorName
        ; the cause: the table's text for the code, else the code itself
        mov     si, errorTexts
.find:
        lodsb
        test    al, al
        jz      .unknown                ; si = "DOS error "
        cmp     al, [failCode]
        je      .found
.skip:
        lodsb
        test    al, al
        jnz     .skip
        jmp     .find
.unknown:
        call    writeError
        mov     ax, [failCode]
        mov     bx, STDERR
        call    writeDecimalTo
        jmp     .leftover
.found:
        call    writeError
.leftover:
        call    writeLeftover
        mov     ax, (DOS_EXIT << 8) | EXIT_FAILED
        int     DOS

; writeLeftover -- "; ", what is left where, and the line end on standard
; error: the input's state and, once the copy exists, what it holds
; in: [leftover]
; clobbers ax, bx, cx, dx, si, di, bp
writeLeftover:
        mov     si, msgSemicolon
        call    writeError
        mov     bp, [leftover]          ; bp = offset of the state's entry
        mov     di, [bp + leftoverTexts]
        mov     si, inputName
        call    writeErrorName
        mov     di, [bp + leftoverTexts + 2]
        test    di, di
        jz      .lineEnd                ; no copy yet
        mov     si, temporaryPath
        call    writeErrorName
.lineEnd:
        mov     si, msgLineEnd
        jmp     writeError


; writeNameMessage -- text, quoted name, text on standard output
; in: si = text before, di = text after
; clobbers ax, bx, cx, dx, si
writeNameMessage:
        mov     bx, STDOUT
        call    writeTextTo
        mov     si, inputName
        jmp     writeQuotedTo

; writeErrorName -- quoted name, text on standard error
; in: si = name, di = text after
; clobbers ax, bx, cx, dx, si
writeErrorName:
        mov     bx, STDERR
        ; fall through

; writeQuotedTo -- "'", name, "'", text to a handle
; in: bx = handle, si = name, di = text after; clobbers ax, cx, dx, si
writeQuotedTo:
        push    si
        mov     si, msgQuote
        call    writeTextTo
        pop     si
        call    writeTextTo
        mov     si, msgQuote
        call    writeTextTo
        mov     si, di
        jmp     writeTextTo

; writeError -- write a zero-terminated text to standard error
; in: si = text; out: si after its zero; clobbers ax, bx, cx, dx
writeError:
        mov     bx, STDERR
        jmp     writeTextTo

; writeText -- write a zero-terminated text to standard output; console
; writes that fail are not noticed, as nothing could report them
; in: si = text; out: si after its zero; clobbers ax, bx, cx, dx
writeText:
        mov     bx, STDOUT
        ; fall through

; writeTextTo -- the same to any handle
; in: bx = handle, si = text; out: si after its zero; clobbers ax, cx, dx
writeTextTo:
        push    di
        mov     di, si
        xor     al, al
        mov     cx, -1
        repne   scasb                   ; di after the zero
        mov     dx, si                  ; dx = the text
        mov     si, di
        mov     cx, di
        sub     cx, dx
        dec     cx                      ; cx = its length without the zero
        mov     ah, DOS_WRITE
        int     DOS
        pop     di
        ret

; writeDecimal -- an unsigned number in decimal, no sign, no padding
; in: ax = number; writeDecimalTo takes bx = handle as well
; clobbers ax, bx, cx, dx, si
writeDecimal:
        mov     bx, STDOUT
writeDecimalTo:
        mov     si, decimalEnd          ; its zero is already there
        mov     cx, DECIMAL_BASE
.digit:
        xor     dx, dx
        div     cx
        add     dl, '0'
        dec     si
        mov     [si], dl
        test    ax, ax
        jnz     .digit
        jmp     writeTextTo

; ================================================================ data ===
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

; hdrcut: cannot <verb> '<file>': <cause>; '<input>' is ..., '<copy>' holds ...
; hdrcut: interrupted; the same account of what is left
msgFailPrefix:          db 'hdrcut: cannot ', 0
msgInterrupted:         db 'hdrcut: interrupted', 0
msgFailCause:           db ': ', 0
msgSemicolon:           db '; ', 0
msgIsUnchanged:         db ' is unchanged', 0
msgUnchangedAnd:        db ' is unchanged, ', 0
msgIsDeleted:           db ' is deleted, ', 0
msgHoldsIncomplete:     db ' holds an incomplete copy', 0
msgHoldsComplete:       db ' holds the complete shortened copy', 0
msgHoldsUnsettled:      db ' holds a copy that may not be complete on disk', 0

; per state: the text after the input's name, the one after the copy's
leftoverTexts:          dw msgIsUnchanged, 0
                        dw msgUnchangedAnd, msgHoldsIncomplete
                        dw msgUnchangedAnd, msgHoldsComplete
                        dw msgIsDeleted, msgHoldsComplete
                        dw msgIsDeleted, msgHoldsUnsettled
; [leftover]: the state's entry, as an offset into leftoverTexts
LEFTOVER_ENTRY          equ 4           ; two words per state
LEFT_UNCHANGED          equ 0 * LEFTOVER_ENTRY  ; no copy exists yet
LEFT_INCOMPLETE         equ 1 * LEFTOVER_ENTRY  ; the copy lacks data or size fields
LEFT_COMPLETE           equ 2 * LEFTOVER_ENTRY  ; the input is untouched beside it
LEFT_DELETED            equ 3 * LEFTOVER_ENTRY  ; only the copy holds the program
LEFT_CLOSING            equ 4 * LEFTOVER_ENTRY  ; ... and its close failed

; operation records: the file worked on, then the verb up to that name
opRead:                 dw inputName
                        db 'read ', 0
opSeek:                 dw inputName
                        db 'position in ', 0
opLength:               dw inputName
                        db 'get the length of ', 0
opSeekTemporary:        dw temporaryPath
                        db 'position in ', 0
opCreate:               dw temporaryPath
                        db 'create ', 0
opWrite:                dw temporaryPath
                        db 'write ', 0
opDelete:               dw inputName
                        db 'delete ', 0
opCloseInput:           dw inputName
                        db 'close ', 0
opCloseTemporary:       dw temporaryPath
                        db 'close ', 0
opRename:               dw inputName
                        db 'rename the copy to ', 0

; DOS error code, then its text; a zero code ends the table
errorTexts:             db ERROR_ACCESS_DENIED, 'access denied', 0
                        db ERROR_DISK_FULL, 'disk full', 0
                        db ERROR_FILE_EXISTS, 'file exists', 0
                        db 0                    ; the end, then the text for others
msgDosError:            db 'DOS error ', 0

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
