; SPDX-License-Identifier: GPL-2.0-or-later
; vgaretr.asm -- VGARETR.COM: watches bit 3 (vertical retrace) and bit 0
; (display disabled) of input status 1 and prints what it saw: how many
; retrace starts and ends, and how the two bits relate over one frame.
        cpu     8086
%include "probe.inc"
        org     COM_ORIGIN
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

FRAMES_WATCHED  equ 16          ; retraces counted
POLL_ROUNDS     equ 32          ; x 65536 polls before an edge counts as missing

main:
        sayLine "retrace probe"
        xor     bp, bp                  ; bp = retrace starts seen
        xor     di, di                  ; di = retrace ends seen
        mov     cx, FRAMES_WATCHED
.frame: push    cx
        xor     bl, bl
        call    pollUntil               ; to the display part first
        jc      .missed
        inc     di
        mov     bl, STATUS_RETRACE
        call    pollUntil               ; then to the next retrace
        jc      .missed
        inc     bp
        pop     cx
        loop    .frame
        jmp     .counted
.missed:
        pop     cx
.counted:
        say     "retrace ends seen: "
        mov     ax, di
        call    printDecimal
        say     " of "
        mov     ax, FRAMES_WATCHED
        call    printDecimal
        call    printNewline
        say     "retrace starts seen: "
        mov     ax, bp
        call    printDecimal
        say     " of "
        mov     ax, FRAMES_WATCHED
        call    printDecimal
        call    printNewline
        cmp     bp, FRAMES_WATCHED
        jne     .done                   ; no steady retrace: nothing to measure

        call    measureFrame
        say     "bit 0 set whenever bit 3 is set: "
        cmp     byte [bit0Missing], 0
        call    printNotYesNo
        say     "bit 0 clear during the display: "
        cmp     byte [bit0ClearSeen], 0
        call    printYesNo
        ; The retrace is the shorter part: fewer polls saw it than saw the display.
        say     "retrace shorter than the display: "
        mov     ax, [retracePolls]
        mov     dx, [retracePolls + 2]
        sub     ax, [displayPolls]
        sbb     dx, [displayPolls + 2]  ; CF set when retrace < display
        mov     al, 0
        adc     al, 0
        test    al, al
        call    printYesNo
.done:  xor     al, al
        jmp     exitWith

; pollUntil -- poll input status 1 until its bit 3 equals bl
; in: bl = STATUS_RETRACE (wait for the retrace) or 0 (wait for the display)
; out: CF set when POLL_ROUNDS x 65536 polls passed without it; clobbers ax, cx, dx, si
pollUntil:
        mov     dx, INPUT_STATUS
        mov     si, POLL_ROUNDS
.round: xor     cx, cx                  ; 65536 polls a round
.poll:  in      al, dx
        and     al, STATUS_RETRACE
        cmp     al, bl
        je      .found                  ; equal: CF is clear
        loop    .poll
        dec     si
        jnz     .round
        stc
        ret
.found: ret

; measureFrame -- from the start of one retrace to the start of the next,
; counts the polls that see the retrace and those that see the display, and
; notes bit 0 against bit 3
; out: retracePolls, displayPolls, bit0Missing, bit0ClearSeen; clobbers ax, dx
measureFrame:
        xor     bl, bl
        call    pollUntil               ; out of the retrace the last wait ended in
        mov     bl, STATUS_RETRACE
        call    pollUntil               ; to the start of the next one
        mov     dx, INPUT_STATUS
        xor     bl, bl                  ; bl = 1 once the display part began
.poll:  in      al, dx
        test    al, STATUS_RETRACE
        jz      .display
        test    bl, bl
        jnz     .done                   ; the next retrace: the frame is over
        add     word [retracePolls], 1
        adc     word [retracePolls + 2], 0
        test    al, STATUS_DISPLAY_OFF
        jnz     .poll
        mov     byte [bit0Missing], 1
        jmp     .poll
.display:
        mov     bl, 1
        add     word [displayPolls], 1
        adc     word [displayPolls + 2], 0
        test    al, STATUS_DISPLAY_OFF
        jnz     .poll
        mov     byte [bit0ClearSeen], 1
        jmp     .poll
.done:  ret

; printNotYesNo -- print "yes" when ZF is set, "no" otherwise, and CR LF
; in: ZF; out: nothing; clobbers ax, dx
printNotYesNo:
        jz      .yes
        cmp     al, al                  ; ZF set: printYesNo says "no"
        jmp     printYesNo
.yes:   or      al, 1                   ; ZF clear: "yes"
        jmp     printYesNo

        probeRoutines
        vgaRoutines

retracePolls    dd 0
displayPolls    dd 0
bit0Missing     db 0
bit0ClearSeen   db 0
