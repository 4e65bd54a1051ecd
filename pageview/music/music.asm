; SPDX-License-Identifier: CC0-1.0
; music.asm -- the viewer's music player module: plays a Reality AdLib
; Tracker 1.0 tune on an AdLib card (OPL2) from the timer interrupt, as
; libadplug's RAD player plays it, giving way to the program it interrupts
; on a machine too slow for the tune (timer.inc).
; Assembled flat; a build places it at the paragraph the viewer calls, and
; the tune at a paragraph of its own.  The calls are those of interface.inc;
; what each function does here:
;   4  find the card by its timers; carry set: none.  Otherwise the chip is
;      reset and the module's handler is on INT 08h, passing every interrupt
;      on to the system's until function 0.
;   0  play the tune at es:si from its start: the interval timer is set to
;      the tune's rate (50 Hz, or 18.2 Hz for a slow-timer tune), and the
;      system's handler is still called at its own 18.2 Hz.
;   3  key every channel off and silence the chip; the tune stops.
;   2  the system's timer rate and handler back, the chip reset.

cpu 286
org 0
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

%include "common/nasm/dos_bios.inc"
%include "interface.inc"

; entry -- dispatches the function in ah
; out: CF as function 4 says; clobbers every register but ds, ss, sp
entry:
%if entry - $$ != MUSIC_ENTRY
%error the entry must stand at offset MUSIC_ENTRY of the module
%endif
        push    ds
        push    cs
        pop     ds
        cmp     ah, MUSIC_INIT
        je      .init
        cmp     ah, MUSIC_STOP
        je      .stop
        cmp     ah, MUSIC_END
        je      .end
        cmp     ah, MUSIC_START
        jne     .done
        mov     byte [playing], 0       ; the handler keeps off the tune meanwhile
        call    radStart
        call    timerStart
        mov     byte [playing], 1
        jmp     short .done
.init:
        call    musicInit
        jmp     short .done
.stop:
        mov     byte [playing], 0
        mov     bl, ENVELOPE_SILENT
        call    oplFill
        jmp     short .done
.end:
        call    timerRestore
        mov     bl, ENVELOPE_RESET
        call    oplFill
.done:
        pop     ds                      ; keeps CF
        retf

; musicInit -- finds the card, resets it and puts timerHandler on INT 08h;
; the handler passes every interrupt on until function 0 starts the tune
; out: CF set when no card answered; clobbers ax, bx, cx, dx, es
musicInit:
        mov     ax, SQUARE_PERIOD       ; the BIOS's timer, as function 2 leaves it
        call    pitCounting
        call    oplDetect
        jc      .done
        mov     bl, ENVELOPE_RESET
        call    oplFill
        mov     ax, (DOS_GET_VECTOR << 8) | TIMER_VECTOR
        int     DOS
        mov     [oldTimer], bx
        mov     [oldTimer + 2], es
        mov     dx, timerHandler
        mov     ax, (DOS_SET_VECTOR << 8) | TIMER_VECTOR
        int     DOS
        clc
.done:
        ret

%include "timer.inc"                    ; first: opl.inc counts its waits with it
%include "opl.inc"
%include "rad.inc"

; ---- constant tables -------------------------------------------------------
; F-numbers of the notes C# to C within a block (notes 1 to 12).
noteFnum:       dw 16Bh, 181h, 198h, 1B0h, 1CAh, 1E5h, 202h, 220h, 241h, 263h, 287h, FNUM_HIGHEST
; The order in which oplFlush writes what a tick changed, as ranges of
; registers (first, how many): operators, feedback and waveforms, F-numbers;
; key and block come after them.
flushOrder:
        db      OPL_CHARACTER, OPL_RELEASE_END - OPL_CHARACTER
        db      OPL_FEEDBACK, OPL_LAST_REG + 1 - OPL_FEEDBACK
        db      OPL_FNUM_LOW, OPL_CHANNELS
        db      0, 0
; Each channel's modulator operator; its carrier is CARRIER_DISTANCE above.
modulatorSlot:  db 00h, 01h, 02h, 08h, 09h, 0Ah, 10h, 11h, 12h
; Where an instrument's eleven bytes go, in the file's order.
; (the feedback byte, between them, goes to the channel's OPL_FEEDBACK).
instrumentRegisters:
        db      OPL_CHARACTER + CARRIER_DISTANCE, OPL_CHARACTER
        db      OPL_LEVEL + CARRIER_DISTANCE, OPL_LEVEL
        db      OPL_ATTACK + CARRIER_DISTANCE, OPL_ATTACK
        db      OPL_SUSTAIN + CARRIER_DISTANCE, OPL_SUSTAIN
        db      OPL_WAVEFORM + CARRIER_DISTANCE, OPL_WAVEFORM
; An instrument the tune never defines.
emptyInstrument: times INSTRUMENT_BYTES db 0

; ---- state -----------------------------------------------------------------
; The builder places the tune right behind the module, so the state is part
; of the image rather than memory beyond its end.
oldTimer:       dd 0
tickPulses:     dw 0            ; PIT pulses a tune tick
clockPulses:    dw 0            ; pulses toward the system's next 18.2 Hz tick
timing:         db 0            ; the handler counts ticks (function 0 to 2)
playing:        db 0            ; the handler plays them
ticking:        db 0            ; a tick is being played
resting:        db 0            ; the last ended too near the next: that one is left out
systemOwed:     db 0            ; the system's ticks not yet passed on
ticksPlayed:    dw 0            ; every tick played, for whoever measures the module
ticksDropped:   dw 0            ; the ticks that fell due while one was played
; the card's waits, in counts of timer channel 0
pitPeriod:      dw 0            ; pulses a period of channel 0, or SQUARE_PERIOD
indexCounts:    dw 0            ; counts from an index to its data
dataCounts:     dw 0            ; counts from a data byte to the next index
lastData:       dw 0            ; the count just after the last data byte
dataWaiting:    db 0            ; that byte may not have been taken yet
tuneSegment:    dw 0
tuneBase:       dw 0            ; the tune's offset in tuneSegment; file offsets add to it
orderList:      dw 0
patternTable:   dw 0
linePointer:    dw 0            ; the next stored line's first note
orderCount:     db 0
order:          db 0
line:           db 0            ; the line played next
nextLine:       db 0            ; the number of the next stored line, or NO_LINE
lastLine:       db 0            ; that line's byte: LAST_MARK when it ends the pattern
breakLine:      db 0            ; NO_BREAK, or where the next order starts
speed:          db 0            ; ticks a line
speedCount:     db 0            ; ticks to the next line, this one included
align 2
instrumentAt:   times MAX_INSTRUMENT + 1 dw 0
lineCheckpoints: times PATTERNS * CHECKPOINTS dw 0 ; findCheckpoints
channels:       times CHANNELS * CHANNEL_BYTES db 0
oplShadow:      times OPL_SHADOW_BYTES db 0 ; the registers from OPL_SHADOW_FIRST on, as
                                        ; the tick leaves them
oplChip:        times OPL_SHADOW_BYTES db 0 ; and as the chip holds them
keyedOff:       dw 0            ; the channels it keyed off on the way (bit n: channel n)
moduleEnd:
