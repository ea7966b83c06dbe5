; TOOBIG.EXE: a genuine DOS program that asks for more memory than any PC
; has (its header's minimum allocation), so DOS cannot start it.

        cpu 8086
        org 0
header:
        db 'MZ'
        dw file_end % 512               ; bytes in the last page
        dw (file_end + 511) / 512       ; pages
        dw 0                            ; relocations
        dw 2                            ; header paragraphs
        dw 0FFFFh                       ; extra paragraphs needed: about 1 MiB
        dw 0FFFFh
        dw 0                            ; SS
        dw 100h                         ; SP
        dw 0                            ; checksum
        dw 0                            ; IP
        dw 0                            ; CS
        dw 1Ch                          ; relocation table
        dw 0
        times 32 - ($ - header) db 0
        mov     ax, 4C07h
        int     21h
file_end equ $ - $$
