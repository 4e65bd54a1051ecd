; SPDX-License-Identifier: CC0-1.0
; pageview.asm -- PAGEVIEW: shows the page of coloured text carried in its own
; image, fades it in and scrolls it smoothly in step with the VGA's retrace.
; Assembled flat (origin 0 = image offset 0); the builder adds the MZ header,
; the optional music module, tune and font, and the page data behind it.

cpu 286
org 0
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

; The code ahead of the messages fills exactly CODE_SIZE bytes, so that the
; messages, the settings block and the page data stand at the image offsets
; other tools patch by.  Moving them is a deliberate act: -DCODE_SIZE=n.
%ifndef CODE_SIZE
CODE_SIZE       equ 825
%endif

%include "pc.inc"
%include "pageview/music/interface.inc"

; A far call into the music player module at MUSIC_PARAGRAPH of the image.
; The segment word is a relocation entry: the builder finds it through the
; symbol musicCallSegmentN in the map file.  in: ah = function number
%macro musicCall 1
musicCallSegment%1 equ $ + 3            ; an equate keeps .labels in scope
        db      FAR_CALL
        dw      MUSIC_ENTRY
        dw      MUSIC_PARAGRAPH
%endmacro
FAR_CALL        equ 9Ah         ; call ptr16:16
%if MUSIC_START != 0
%error the start call loads ah and al with one xor
%endif

; ---- start-up ------------------------------------------------------------
; The processor test and the refusals run on any 8086.
cpu 8086
start:
        push    cs
        pop     ds                      ; ds = image from here to the end
        cld
        cpuIs286OrBetter
        mov     dx, msgNeed286
        jz      printAndExit
        biosDisplayCombination
        mov     dx, msgNoVga
        je      takeOver
; printAndExit -- dosPrint the message at ds:dx, then dosExit with code 0
printAndExit:
        dosPrint
        dosExit
cpu 286
takeOver:
        mov     al, KEYBOARD_VECTOR
        dosGetVector
        push    es                      ; the saved vector waits on the stack
        push    bx                      ; until the exit puts it back
        mov     al, KEYBOARD_VECTOR     ; 35h returns only es:bx
        mov     dx, keyboardHandler
        dosSetVector
        biosSetMode
        test    byte [options], OPT_NO_BLINK
        jz      .font
        biosSetBlink
.font:
        biosGetRomFont                  ; es:bp = ROM font, cx = its height
        test    byte [options], OPT_CUSTOM_FONT
        jz      .loadFont
        mov     es, [fontSegment]
        xor     bp, bp
        mov     cl, [cellHeight]        ; stored: bytes a glyph of the font
.loadFont:
        mov     bh, cl
        biosLoadFont
        mov     ax, (GC_MAP_A000_64K << 8) | GC_MISC
        call    gcWrite
        mov     ax, (CURSOR_OFF << 8) | CRTC_CURSOR_START
        call    crtcWrite
        mov     ax, [pageWidth]         ; pageWidth / 2, low 8 bits: the row
        shr     ax, 1                   ; length in pairs of cells
        mov     ah, al
        mov     al, CRTC_OFFSET
        call    crtcWrite
        mov     al, CRTC_MAX_SCAN_LINE
        crtcRead
        and     al, CELL_HEIGHT_MASK
        inc     ax
        mov     [cellHeight], al        ; the height the font load programmed
        ; Cells 8 dots wide, and with them the 25.175 MHz dot clock of the
        ; VGA's 640-dot text modes: a line stays 800 dots at 31.5 kHz, a
        ; frame 70 Hz, as a fixed-frequency monitor syncs (mode 03h's 28.322
        ; MHz would make 35.4 kHz).  Both change the clock, so the sequencer
        ; holds a synchronous reset meanwhile, as a mode set does.  The
        ; clocking mode is mode 03h's (00h) with the 8-dot bit.
        mov     dl, SEQ_INDEX & 0FFh    ; dh = 03h, from crtcRead
        mov     ax, (SEQ_RESET_SYNC << 8) | SEQ_RESET
        out     dx, ax
        mov     ax, (SEQ_DOTS_8 << 8) | SEQ_CLOCKING_MODE
        out     dx, ax
        mov     dl, MISC_READ & 0FFh
        in      al, dx
        and     al, ~MISC_CLOCK_SELECT & 0FFh   ; 00 = 25.175 MHz
        mov     dl, MISC_WRITE & 0FFh
        out     dx, al
        mov     dl, SEQ_INDEX & 0FFh
        mov     ax, (SEQ_RESET_RUN << 8) | SEQ_RESET
        out     dx, ax
        sub     word [pageWidth], SCREEN_COLUMNS        ; now maxColumn
        test    byte [options], OPT_MUSIC
        jz      .palette
        mov     ah, MUSIC_INIT
        xor     bx, bx
        musicCall 1
        jc      .palette
        or      byte [runState], RUN_MUSIC
        xor     ax, ax                  ; ah = MUSIC_START, al = 0
        xor     bx, bx
        mov     es, [musicSegment]
        xor     si, si
        musicCall 2
.palette:
        mov     cl, PALETTE_COLOURS - 1 ; attribute colour i shows DAC entry i
.identity:
        cli
        mov     al, cl
        mov     ah, cl
        call    attrWrite
        sti
        dec     cl
        jns     .identity
        xor     bl, bl                  ; DAC entries 0-15 black: the palette
        call    loadScaledPalette       ; at factor 0
        push    VIDEO_SEGMENT
        pop     es
        call    decodePage
        call    runFrameLoop

; ---- exit ----------------------------------------------------------------
        test    byte [runState], RUN_MUSIC
        jz      .fadeOut
        mov     ah, MUSIC_STOP
        musicCall 3
.fadeOut:
        mov     bl, FADE_STEPS          ; bl = factor, 64 down to 1
.fadeStep:
        cli
        call    waitRetraceStart
        sti
        call    loadScaledPalette
        dec     bl
        jnz     .fadeStep
        test    byte [runState], RUN_MUSIC
        jz      .restore
        mov     ah, MUSIC_END
        musicCall 4
.restore:
        pop     dx
        pop     ds                      ; ds:dx = the saved vector
        mov     al, KEYBOARD_VECTOR
        dosSetVector
        push    cs
        pop     ds
        mov     ax, (GC_MAP_B800_32K << 8) | GC_MISC
        call    gcWrite
        biosSetMode
        mov     dx, msgSignOff
        jmp     printAndExit

        pcRoutines
%include "decode.inc"
%include "keyboard.inc"
%include "frame.inc"

codeEnd:
CODE_USED       equ codeEnd - $$
%if CODE_USED > CODE_SIZE
%error code exceeds CODE_SIZE: the messages and settings block would move
%endif
        times   CODE_SIZE - CODE_USED db 0

msgNoVga:       db "No VGA-Card !", 13, 10, "$"
msgNeed286:     db "Need 286 or better !", 13, 10, "$"
msgSignOff:     db "It's flummed !", 13, 10, "$"

%include "settings.inc"

; The page data (or the music module) begins at the next paragraph.
        times   (16 - ($ - $$) % 16) % 16 db 0
pageData:
MUSIC_PARAGRAPH equ (pageData - $$) >> 4

        frameLayoutChecks
        keyboardLayoutChecks
