; SPDX-License-Identifier: GPL-2.0-or-later
; fade.asm -- the display timing a retrace-paced program meets: the frame
; rate of mode 03h with 9-dot cells, with 8-dot cells, and with 8-dot cells
; on the 25.175 MHz dot clock (as whole frames a second, put in the class a
; VGA gives: 62, 70 or 79), and a fade of 64 steps, each begun when the
; retrace begins and loading 48 DAC values scaled as PAGEVIEW scales them:
; in how many frames the steps fell, and how often the waits polled 3DAh.
        cpu 286
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines
        vgaRoutines

MISC_WRITE      equ 3C2h
MISC_READ       equ 3CCh
MISC_CLOCK_SELECT equ 0Ch       ; bits 2-3: 00 = 25.175 MHz
SEQ_RESET       equ 00h
SEQ_RESET_SYNC  equ 01h
SEQ_RESET_RUN   equ 03h
DOS_TIME_MINUTE equ 6000        ; hundredths in a minute
MEASURE_HUNDREDTHS equ 300      ; each rate is counted over 3 seconds
SETTLE_FRAMES   equ 30          ; a new timing takes effect within these
FADE_STEPS      equ 64
FADE_SHIFT      equ 6
PALETTE_BYTES   equ 48

; The classes of frame rate a VGA's text modes give: 449 lines of 900 or
; 800 dots at 25.175 or 28.322 MHz. A measured rate within 4 of one is
; printed as it; any other as measured.
rateClasses     dw 62, 70, 79
RATE_CLASSES    equ 3
RATE_SLACK      equ 4

; start -- the three rates, then the fade on the last timing
; in: nothing
; out: does not return
start:
        mov ax, BIOS_SET_MODE_03
        int BIOS_VIDEO
        say "frames a second, 9-dot cells: "
        call measureRate
        indexWrite SEQ_INDEX, SEQ_CLOCKING_MODE, SEQ_DOTS_8
        say "frames a second, 8-dot cells: "
        call measureRate
        ; Afresh from mode 03h, as PAGEVIEW does it: both clock changes in
        ; one step under a synchronous reset. (DOSBox 0.74 takes a new dot
        ; clock only when a change of the display's size is due, which the
        ; clocking mode write brings and the miscellaneous output alone not.)
        mov ax, BIOS_SET_MODE_03
        int BIOS_VIDEO
        indexWrite SEQ_INDEX, SEQ_RESET, SEQ_RESET_SYNC
        indexWrite SEQ_INDEX, SEQ_CLOCKING_MODE, SEQ_DOTS_8
        mov dx, MISC_READ
        in al, dx
        and al, ~MISC_CLOCK_SELECT & 0FFh
        mov dx, MISC_WRITE
        out dx, al
        indexWrite SEQ_INDEX, SEQ_RESET, SEQ_RESET_RUN
        say "frames a second, 8-dot cells, 25 MHz: "
        call measureRate
        call fade
        mov ax, BIOS_SET_MODE_03
        int BIOS_VIDEO
        mov al, 0
        jmp exitWith

; measureRate -- let the timing settle, count retraces over
; MEASURE_HUNDREDTHS of DOS time, print the rate's class and a line end
; out: nothing; clobbers ax, bx, cx, dx, si, di
measureRate:
        mov cx, SETTLE_FRAMES
        call waitFrames
        call hundredths
        mov si, ax
.edge:                                  ; from the moment the time moves on
        call hundredths
        cmp ax, si
        je .edge
        mov si, ax                      ; si = start, in hundredths of the minute
        xor di, di                      ; di = frames counted
.frame:
        call waitRetraceEnd
        call waitRetraceStart
        inc di
        call hundredths
        sub ax, si
        jae .inMinute
        add ax, DOS_TIME_MINUTE
.inMinute:
        cmp ax, MEASURE_HUNDREDTHS
        jb .frame
        mov bx, ax                      ; bx = hundredths elapsed
        mov ax, 100
        mul di
        mov cx, bx
        shr cx, 1
        add ax, cx                      ; rounded
        adc dx, 0
        div bx                          ; ax = frames a second
        mov si, rateClasses
        mov cx, RATE_CLASSES
.class:
        mov bx, [si]
        mov dx, ax
        sub dx, bx
        jae .above
        neg dx
.above:
        cmp dx, RATE_SLACK
        ja .nextClass
        mov ax, bx
        jmp .print
.nextClass:
        inc si
        inc si
        loop .class
.print:
        call printDecimal
        jmp printNewline

; hundredths -- DOS time as hundredths of a second within the minute
; out: ax; clobbers cx, dx
hundredths:
        mov ah, DOS_GET_TIME
        int DOS
        mov al, dh
        mov ah, 100
        mul ah                          ; seconds * 100
        xor dh, dh
        add ax, dx
        ret

; fade -- 64 steps from factor 64 down to 1, each begun with the retrace;
; print how many of them began a frame of their own and the polls of 3DAh a
; frame (all polls of the waits over those frames)
; out: nothing; clobbers ax, bx, cx, dx, si, di, bp
fade:
        call waitRetraceEnd
        xor di, di                      ; di = steps that found the retrace over
        xor bp, bp                      ; cx:bp = polls, below
        xor cx, cx
        mov bl, FADE_STEPS              ; bl = factor
.step:
        mov dx, INPUT_STATUS
        xor bh, bh                      ; bh = 1 once a poll saw no retrace
.poll:
        add bp, 1
        adc cx, 0
        in al, dx
        test al, STATUS_RETRACE
        jnz .inRetrace
        mov bh, 1
        jmp .poll
.inRetrace:
        mov al, bh
        cbw
        add di, ax
        push cx
        mov al, 0
        mov dx, DAC_WRITE_INDEX
        out dx, al
        inc dx
        mov si, fadePalette
        mov cx, PALETTE_BYTES
.value:
        lodsb
        mul bl
        shr ax, FADE_SHIFT
        out dx, al
        loop .value
        pop cx
        dec bl
        jnz .step
        ; The first step waited from the end of a retrace: it began a frame.
        say "fade: 64 steps in frames: "
        mov ax, di
        call printDecimal
        call printNewline
        say "polls a frame: "
        mov dx, cx
        mov ax, bp
        div di
        call printDecimal
        jmp printNewline

; The viewer's default palette shape: 16 colours of the EGA set.
fadePalette:
        db 0, 0, 0,  0, 0, 42,  0, 42, 0,  0, 42, 42
        db 42, 0, 0,  42, 0, 42,  42, 21, 0,  42, 42, 42
        db 21, 21, 21,  21, 21, 63,  21, 63, 21,  21, 63, 63
        db 63, 21, 21,  63, 21, 63,  63, 63, 21,  63, 63, 63
