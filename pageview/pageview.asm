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

start:
        mov     ax, 4C00h               ; placeholder until the viewer lands
        int     21h

codeEnd:
        times   CODE_SIZE - (codeEnd - $$) db 0

msgNoVga:       db "No VGA-Card !", 13, 10, "$"
msgNeed286:     db "Need 286 or better !", 13, 10, "$"
msgSignOff:     db "It's flummed !", 13, 10, "$"

%include "settings.inc"

; The page data (or the music module) begins at the next paragraph.
        times   (16 - ($ - $$) % 16) % 16 db 0
pageData:
