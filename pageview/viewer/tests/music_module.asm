; SPDX-License-Identifier: GPL-2.0-or-later
; music_module.asm -- a stand-in music player module for the viewer's tests.
; It records every call (registers and flags as the viewer passed them) in its
; log, writes the function number to port 80h, then clobbers every register
; that the calls of pageview/music/interface.inc do not keep, so that a viewer
; relying on one of them fails.  Built with REFUSE it answers with carry set:
; no music.

cpu 286
org 0
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

%include "pageview/music/interface.inc"

; One log record, in this order.
REC_AX          equ 0
REC_BX          equ 2
REC_SI          equ 4
REC_ES          equ 6
REC_DS          equ 8
REC_SS          equ 10
REC_SP          equ 12              ; sp at the call, the return address on top
REC_FLAGS       equ 14
RECORD_SIZE     equ 16
MAX_RECORDS     equ 8
GARBAGE         equ 0A55Ah
MARK_PORT       equ 80h             ; diagnostic port: the call shows in the
                                    ; port-write record, in order

entry:
%if entry - $$ != MUSIC_ENTRY
%error the entry must stand at offset MUSIC_ENTRY of the module
%endif
        push    di
        mov     di, [cs:logPointer]
        cmp     di, log + MAX_RECORDS * RECORD_SIZE
        jae     .logged
        mov     [cs:di + REC_AX], ax
        mov     [cs:di + REC_BX], bx
        mov     [cs:di + REC_SI], si
        mov     [cs:di + REC_ES], es
        mov     [cs:di + REC_DS], ds
        mov     [cs:di + REC_SS], ss
        mov     [cs:di + REC_SP], sp
        add     word [cs:di + REC_SP], 2        ; before the push di
        pushf
        pop     word [cs:di + REC_FLAGS]
        add     word [cs:logPointer], RECORD_SIZE
        inc     word [cs:callCount]
.logged:
        pop     di
        mov     al, ah
        out     MARK_PORT, al       ; the function number
        mov     ax, GARBAGE
        mov     bx, ax
        mov     cx, ax
        mov     dx, ax
        mov     si, ax
        mov     di, ax
        mov     bp, ax
        mov     es, ax
%ifdef REFUSE
        stc
%else
        clc
%endif
        retf

callCount:      dw 0
logPointer:     dw log
log:            times MAX_RECORDS * RECORD_SIZE db 0
