; SPDX-License-Identifier: GPL-2.0-or-later
; adlib.asm -- the AdLib card and the timer's interrupt: detects the OPL2 by
; its timer 1 flag, and when one answers plays a tone on channel 0 for
; KEY_ON_TICKS ticks of the system timer, releases it and waits RELEASE_TICKS
; more, each tick waited for with HLT; says what it found.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

OPL_INDEX       equ 388h
OPL_DATA        equ OPL_INDEX + 1
OPL_TIMER1      equ 02h
OPL_TIMER_CTRL  equ 04h
TIMERS_MASKED   equ 60h         ; both timers masked and stopped
TIMERS_RESET    equ 80h         ; clears the flags
TIMER1_START    equ 21h         ; timer 1 runs, timer 2 masked
TIMER1_ONE_STEP equ 0FFh        ; overflows after one 80 us step
STATUS_FLAGS    equ 0E0h
STATUS_TIMER1   equ 0C0h        ; IRQ and timer 1
STATUS_READS    equ 200         ; reads of 388h: well over 80 us on any bus

KEY_ON_TICKS    equ 9           ; about half a second
RELEASE_TICKS   equ 18

; The tone: one sine operator pair, the carrier loud, attack and decay fast,
; at block 4 frequency 241h (about 440 Hz); B0h with bit 5 keys it on.
tone    db 20h, 01h, 23h, 01h, 40h, 3Fh, 43h, 00h, 60h, 0F0h, 63h, 0F0h
        db 80h, 0F0h, 83h, 0F6h, 0A0h, 41h, 0B0h, 32h
TONE_PAIRS      equ ($ - tone) / 2
KEY_OFF_B0      equ 12h         ; B0h without the key-on bit

; oplWrite -- write register al with ah
; in: al = register, ah = value; out: nothing; clobbers dx
oplWrite:
        mov dx, OPL_INDEX
        out dx, al
        inc dx
        xchg al, ah
        out dx, al
        xchg al, ah
        ret

; oplStatus -- al = the status register; clobbers dx
oplStatus:
        mov dx, OPL_INDEX
        in al, dx
        ret

; waitTicks -- halt through cx timer interrupts; clobbers cx
waitTicks:
        sti
.tick:
        hlt
        loop .tick
        ret

start:
        mov ax, (TIMERS_MASKED << 8) | OPL_TIMER_CTRL
        call oplWrite
        mov ax, (TIMERS_RESET << 8) | OPL_TIMER_CTRL
        call oplWrite
        call oplStatus
        mov bl, al                      ; bl = flags before the timer runs
        mov ax, (TIMER1_ONE_STEP << 8) | OPL_TIMER1
        call oplWrite
        mov ax, (TIMER1_START << 8) | OPL_TIMER_CTRL
        call oplWrite
        mov cx, STATUS_READS
.wait:
        call oplStatus
        loop .wait
        mov bh, al                      ; bh = flags after it overflowed
        mov ax, (TIMERS_MASKED << 8) | OPL_TIMER_CTRL
        call oplWrite
        mov ax, (TIMERS_RESET << 8) | OPL_TIMER_CTRL
        call oplWrite
        and bx, (STATUS_FLAGS << 8) | STATUS_FLAGS
        cmp bx, STATUS_TIMER1 << 8
        je .found
        sayLine "opl absent"
        mov al, 0
        jmp exitWith
.found:
        sayLine "opl present"
        mov si, tone
        mov cx, TONE_PAIRS
.tone:
        lodsw
        call oplWrite
        loop .tone
        mov cx, KEY_ON_TICKS
        call waitTicks
        mov ax, (KEY_OFF_B0 << 8) | 0B0h
        call oplWrite
        mov cx, RELEASE_TICKS
        call waitTicks
        sayLine "played"
        mov al, 0
        jmp exitWith
