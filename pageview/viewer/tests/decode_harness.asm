; SPDX-License-Identifier: GPL-2.0-or-later
; decode_harness.asm -- DECODE.COM: runs the viewer's decodePage on a 64 KB
; buffer so that tests can compare its output with other decoders.  The test
; patches the settings fields and fillWord (by the offsets in the map file),
; appends the page data at the paragraph of pageData and reads the buffer at
; PSP + destParagraph after the program has ended.

cpu 286
%include "common/nasm/dos_bios.inc"
org COM_ORIGIN
%ifdef MAPFILE
[map symbols MAPFILE]
%endif

BUFFER_WORDS    equ 8000h           ; 64 KB

start:
        mov     ax, cs              ; the patched pageSegment and the buffer
        add     [pageSegment], ax   ; are relative to the PSP
        add     ax, [destParagraph]
        mov     es, ax
        xor     di, di              ; the buffer's earlier contents: fillWord
        mov     cx, BUFFER_WORDS
        mov     ax, [fillWord]
        cld
        rep     stosw
        call    decodePage
        mov     ax, DOS_EXIT << 8   ; al = 0, the return code
        int     DOS

%include "pageview/viewer/decode.inc"

fillWord:       dw 0
destParagraph:  dw 2000h            ; 128 KB above the PSP, behind any page data

%include "pageview/viewer/settings.inc"

        times   (16 - ($ - $$) % 16) % 16 db 0
pageData:
