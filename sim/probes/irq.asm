; SPDX-License-Identifier: GPL-2.0-or-later
; irq.asm -- when the keyboard interrupt reaches a handler of the program's
; own: never while IF is clear, only after the instruction behind STI, never
; while the controller masks IRQ 1, and once more after the mask opens.
; Needs two scan codes, one during each of the two waits (the simulator's
; tests script them by instruction count, at about 10000 and 30000).
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

        jmp start

        probeRoutines

PORT_KBD_DATA   equ 60h
PORT_KBD_CONTROL equ 61h
KBD_ACK         equ 80h                 ; port 61h bit 7 pulsed: scan code taken
PORT_PIC_COMMAND equ 20h
PORT_PIC_DATA   equ 21h
PIC_EOI         equ 20h
PIC_MASK_IRQ1   equ 02h
SPIN_LOOPS      equ 20000               ; LOOP to itself: about 20000 instructions a wait

STEP_BEFORE_STI equ 1                   ; the value of `step` through STI
STEP_SHADOW     equ 2                   ; set by the one instruction behind STI
STEP_AFTER      equ 3

textBefore      db 'interrupts with IF clear: $'
textSeen        db 'handler saw step: $'
textScan        db 'scan code: $'
textMasked      db 'interrupts while masked: $'
textUnmasked    db 'interrupts after unmask: $'

oldVector       dd 0
count           db 0
step            db 0
seenStep        db 0
scanCode        db 0

; start -- the three observations in order, then the system's vector back
; in: ds = es = PSP
; out: does not return
start:
        mov ax, DOS_GET_VECTOR << 8 | KEYBOARD_VECTOR
        int DOS
        mov [oldVector], bx
        mov [oldVector + 2], es
        mov ax, DOS_SET_VECTOR << 8 | KEYBOARD_VECTOR
        mov dx, keyboardHandler
        int DOS

        ; A key pressed while IF is clear waits.
        cli
        mov byte [step], STEP_BEFORE_STI
        mov cx, SPIN_LOOPS
.spinClosed:
        loop .spinClosed
        mov bl, [count]                 ; bl = deliveries so far (expected none)
        sti
        mov byte [step], STEP_SHADOW
        mov byte [step], STEP_AFTER
        mov dx, textBefore
        call printText
        mov al, bl
        call printHexByte
        call printNewline
        mov dx, textSeen
        call printText
        mov al, [seenStep]
        call printHexByte
        call printNewline
        mov dx, textScan
        call printText
        mov al, [scanCode]
        call printHexByte
        call printNewline

        ; With IRQ 1 masked at the controller nothing comes, even with IF set.
        in al, PORT_PIC_DATA
        or al, PIC_MASK_IRQ1
        out PORT_PIC_DATA, al
        mov cx, SPIN_LOOPS
.spinMasked:
        loop .spinMasked
        mov bl, [count]
        in al, PORT_PIC_DATA
        and al, ~PIC_MASK_IRQ1 & 0FFh
        out PORT_PIC_DATA, al
        nop                             ; the waiting request is taken here
        nop
        mov dx, textMasked
        call printText
        mov al, bl
        call printHexByte
        call printNewline
        mov dx, textUnmasked
        call printText
        mov al, [count]
        call printHexByte
        call printNewline

        push ds
        lds dx, [oldVector]
        mov ax, DOS_SET_VECTOR << 8 | KEYBOARD_VECTOR
        int DOS
        pop ds
        mov al, 0
        jmp exitWith

; keyboardHandler -- IRQ 1: note the step it interrupted and the scan code,
; acknowledge the keyboard and end the interrupt
; in: nothing (ds = the program's, a .COM's one segment)
; out: nothing; keeps every register
keyboardHandler:
        push ax
        cmp byte [cs:count], 0
        jne .counted
        mov al, [cs:step]
        mov [cs:seenStep], al
.counted:
        inc byte [cs:count]
        in al, PORT_KBD_DATA
        mov [cs:scanCode], al
        in al, PORT_KBD_CONTROL         ; acknowledge: pulse bit 7, leave the rest
        push ax
        or al, KBD_ACK
        out PORT_KBD_CONTROL, al
        pop ax
        out PORT_KBD_CONTROL, al
        mov al, PIC_EOI
        out PORT_PIC_COMMAND, al
        pop ax
        iret
