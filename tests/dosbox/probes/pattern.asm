; pattern.asm -- shows a known 160 x 100 page of cells through the 64 KB
; window at A000h, scrolled to column 5, row 3 and scan line 7 of that row,
; with 8-dot cells; waits for a key and gives back text mode 03h. Tests of
; the picture analysis compare its screenshots with the same page built on
; the host (cell n: character 21h + n mod 94, attribute 1 + n mod 127).
        cpu 8086
%include "dos.inc"
        org COM_ORIGIN

PAGE_WIDTH      equ 160                 ; cells per row of the page
PAGE_ROWS       equ 100
PAGE_CELLS      equ PAGE_WIDTH * PAGE_ROWS
VIEW_COLUMN     equ 5                   ; where the view is put
VIEW_ROW        equ 3
VIEW_SCAN_LINE  equ 7
VIEW_START      equ VIEW_ROW * PAGE_WIDTH + VIEW_COLUMN
FIRST_CHAR      equ 21h                 ; the printable characters cycle
CHAR_COUNT      equ 94
ATTR_COUNT      equ 127                 ; attributes 1..127: bit 7 (blink) clear

VIDEO_SET_MODE  equ 00h                 ; AH
MODE_TEXT_80    equ 03h
KEY_INT         equ 16h
KEY_WAIT        equ 00h                 ; AH: wait for a key

SEQ_INDEX       equ 3C4h
SEQ_CLOCKING    equ 01h
SEQ_DOT8        equ 01h                 ; clocking mode: 8-dot cells
GC_INDEX        equ 3CEh
GC_MISC         equ 06h
GC_WINDOW_A000  equ 06h                 ; text, odd/even, A000h 64 KB
GC_WINDOW_B800  equ 0Eh                 ; text, odd/even, B800h 32 KB
CRTC_INDEX      equ 3D4h
CRTC_CURSOR     equ 0Ah
CURSOR_OFF      equ 20h
CRTC_START_HIGH equ 0Ch
CRTC_START_LOW  equ 0Dh
CRTC_PRESET_ROW equ 08h
CRTC_OFFSET     equ 13h
WINDOW_SEGMENT  equ 0A000h

; indexWrite -- write one indexed VGA register
; in: dx = index port, al = index, ah = value; out: nothing; clobbers nothing
%macro indexWrite 3
        mov dx, %1
        mov ax, ((%3) << 8) | (%2)
        out dx, ax              ; index to the port, value to the port after it
%endmacro

; start -- set the display up, fill the page, wait for a key, restore
; in: nothing; out: exit code 0
start:
        mov ax, (VIDEO_SET_MODE << 8) | MODE_TEXT_80
        int VIDEO_INT
        indexWrite GC_INDEX, GC_MISC, GC_WINDOW_A000
        indexWrite CRTC_INDEX, CRTC_CURSOR, CURSOR_OFF
        indexWrite CRTC_INDEX, CRTC_OFFSET, PAGE_WIDTH / 2
        indexWrite CRTC_INDEX, CRTC_START_HIGH, VIEW_START >> 8
        indexWrite CRTC_INDEX, CRTC_START_LOW, VIEW_START & 0FFh
        indexWrite CRTC_INDEX, CRTC_PRESET_ROW, VIEW_SCAN_LINE
        mov dx, SEQ_INDEX
        mov al, SEQ_CLOCKING
        out dx, al
        inc dx
        in al, dx               ; keep the other clocking bits
        or al, SEQ_DOT8
        out dx, al

        ; al = character, ah = attribute, cx = cells left, es:di = next cell
        mov ax, WINDOW_SEGMENT
        mov es, ax
        xor di, di
        mov cx, PAGE_CELLS
        mov ax, (1 << 8) | FIRST_CHAR
        cld
.cell:
        stosw
        inc al
        cmp al, FIRST_CHAR + CHAR_COUNT
        jb .sameChar
        mov al, FIRST_CHAR
.sameChar:
        inc ah
        cmp ah, 1 + ATTR_COUNT
        jb .sameAttr
        mov ah, 1
.sameAttr:
        loop .cell

        mov ah, KEY_WAIT
        int KEY_INT
        indexWrite GC_INDEX, GC_MISC, GC_WINDOW_B800
        mov ax, (VIDEO_SET_MODE << 8) | MODE_TEXT_80
        int VIDEO_INT
        xor al, al
        dosExit
