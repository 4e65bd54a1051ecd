; SPDX-License-Identifier: GPL-2.0-or-later
; keyexit.asm -- reads one character from standard input with echo and ends
; with that character's code as exit code, so a batch can test the key it got
; (and standard-input redirection) with IF ERRORLEVEL.
        cpu 8086
%include "probe.inc"
        org COM_ORIGIN

; start -- read the key, exit with it
; in: nothing; out: exit code = the character read
start:
        mov ah, DOS_KEY_ECHO
        int DOS                 ; al = the character
        jmp exitWith

        probeRoutines
