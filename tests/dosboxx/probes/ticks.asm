; SPDX-License-Identifier: GPL-2.0-or-later
; ticks.asm -- counts the display's frames against the BIOS clock: waits for
; the tick count at 0040:006Ch to change, then counts the starts of vertical
; retrace until TICKS_COUNTED more ticks have passed, and prints
; "frames XXXX ticks YYYY" in hexadecimal. A VGA in mode 03h shows 70.09
; frames a second and the timer ticks 18.21 times: 3.85 frames a tick.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

TICKS_COUNTED   equ 91                  ; about five seconds

textFrames      db 'frames $'
textTicks       db ' ticks $'

; start -- count, print, exit with code 0
; in: nothing
; out: does not return
start:
        mov ax, BIOS_DATA_SEGMENT
        mov es, ax                      ; es = BIOS data area
        mov dx, INPUT_STATUS       ; dx = input status port throughout
        mov ax, [es:BIOS_TICK_COUNT]
.align:
        cmp ax, [es:BIOS_TICK_COUNT]    ; start on a tick's edge
        je .align
        mov si, [es:BIOS_TICK_COUNT]    ; si = the tick counting began at
        xor bx, bx                      ; bx = retrace starts seen
.inRetrace:
        in al, dx                       ; a retrace under way is not a start
        test al, STATUS_RETRACE
        jnz .inRetrace
.waitStart:
        call ticksPassed
        jae .done
        in al, dx
        test al, STATUS_RETRACE
        jz .waitStart
        inc bx
        jmp .inRetrace
.done:
        mov dx, textFrames
        call printText
        mov ax, bx
        call printHexWord
        mov dx, textTicks
        call printText
        mov ax, TICKS_COUNTED
        call printHexWord
        call printNewline
        mov al, 0
        jmp exitWith

; ticksPassed -- compare the ticks since counting began with TICKS_COUNTED
; in: es = BIOS data area, si = the tick counting began at
; out: flags of (ticks passed - TICKS_COUNTED), unsigned; clobbers cx
ticksPassed:
        mov cx, [es:BIOS_TICK_COUNT]
        sub cx, si
        cmp cx, TICKS_COUNTED
        ret
