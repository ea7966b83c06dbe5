; A genuine DOS program for the machine's tests: DOSPROG FILE STATUS [TEXT...]
; creates FILE in the current directory holding its whole command tail, and
; ends with STATUS (decimal). Assembled twice: as a .COM image, and with
; -DEXE as an MZ executable whose entry CS is set 10h paragraphs below the
; load segment, so that the same offsets (org 100h) hold in both.

        cpu 8086
%ifdef EXE
        org 0
header:
        db 'MZ'
        dw file_end % 512               ; bytes in the last page
        dw (file_end + 511) / 512       ; pages
        dw 0                            ; relocations
        dw 2                            ; header paragraphs
        dw 10h                          ; extra paragraphs (stack)
        dw 0FFFFh
        dw 0FFF0h                       ; SS, as CS
        dw 0FFFEh                       ; SP
        dw 0                            ; checksum
        dw 100h                         ; IP
        dw 0FFF0h                       ; CS
        dw 1Ch                          ; relocation table
        dw 0
        times 32 - ($ - header) db 0
        section code follows=.text vstart=100h
%else
        org 100h
%endif

start:
        push    cs
        pop     ds                      ; our data; ES keeps the PSP
        mov     si, 81h
        xor     ch, ch
        mov     cl, [es:80h]
        mov     [tail_len], cx
        ; first word: the file name
        call    skip_spaces
        mov     di, fname
        mov     bx, 0
.name:  jcxz    .named
        mov     al, [es:si]
        cmp     al, ' '
        je      .named
        cmp     al, 0Dh
        je      .named
        cmp     bx, 63
        jae     .skip
        mov     [di+bx], al
        inc     bx
.skip:  inc     si
        dec     cx
        jmp     .name
.named: mov     byte [di+bx], 0
        cmp     bx, 0
        je      usage
        ; second word: the status
        call    skip_spaces
        xor     dx, dx
.digit: jcxz    .number
        mov     al, [es:si]
        sub     al, '0'
        cmp     al, 9
        ja      .number
        mov     ah, 0
        push    ax
        mov     ax, dx
        mov     bl, 10
        mul     bl
        pop     dx
        add     dx, ax
        inc     si
        dec     cx
        jmp     .digit
.number:
        mov     [status], dl
        ; the file, with the whole tail in it
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, fname
        int     21h
        jc      failed
        mov     bx, ax
        mov     cx, [tail_len]
        push    ds
        push    es
        pop     ds
        mov     dx, 81h
        mov     ah, 40h
        int     21h
        pop     ds
        jc      failed
        mov     ah, 3Eh
        int     21h
        mov     ah, 4Ch
        mov     al, [status]
        int     21h

skip_spaces:
        jcxz    .done
        cmp     byte [es:si], ' '
        jne     .done
        inc     si
        dec     cx
        jmp     skip_spaces
.done:  ret

usage:
        mov     dx, usage_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C02h
        int     21h

failed:
        mov     dx, failed_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C03h
        int     21h

usage_text  db 'DOSPROG FICHIER STATUT [TEXTE]', 0Dh, 0Ah, '$'
failed_text db 'DOSPROG: fichier impossible', 0Dh, 0Ah, '$'
status      db 0
tail_len    dw 0
fname       times 64 db 0

%ifdef EXE
file_end equ 32 + ($ - $$)
%endif
