; KORVEXEC.COM: runs one program inside the DOS emulator for the machine and
; writes how it went to a status file: "N\r\n" for its exit status N, or
; "EN\r\n" when DOS could not start it (N is the DOS error: 2, 3, 8, 11...).
; The machine appends the parameters to this image (layout below, see
; pc/dosbox.cpp); the emulator's own shell would start a program it cannot
; load without a word and leave ERRORLEVEL as it was.

        cpu 8086
        org 100h

PARAMS_SIZE     equ 226 + 25 * 68
P_DRIVE         equ params                  ; current drive, 0 = A
P_NDIRS         equ params + 1              ; directories to enter
P_TAIL          equ params + 2              ; command tail: count, text, CR
P_PROGRAM       equ params + 130            ; "C:\GAMES\X.EXE", NUL
P_STATUS        equ params + 210            ; "Y:\STATUS.TXT", NUL
P_DIRS          equ params + 226            ; "C:\GAMES", NUL, 68 bytes each
DIR_SIZE        equ 68
FCB1            equ params + PARAMS_SIZE
FCB2            equ FCB1 + 40
PBLOCK          equ FCB2 + 40
OUTBUF          equ PBLOCK + 16
STACK_TOP       equ OUTBUF + 16 + 512

start:
        mov     sp, STACK_TOP
        ; What lies above us is the program's.
        mov     bx, STACK_TOP + 15
        mov     cl, 4
        shr     bx, cl
        mov     ah, 4Ah
        int     21h

        mov     cl, [P_NDIRS]
        xor     ch, ch
        mov     dx, P_DIRS
.dir:   jcxz    .dirs_done
        push    cx
        push    dx
        mov     ah, 3Bh
        int     21h
        pop     dx
        pop     cx
        jc      failed
        add     dx, DIR_SIZE
        dec     cx
        jmp     .dir
.dirs_done:
        mov     dl, [P_DRIVE]
        mov     ah, 0Eh
        int     21h
        mov     ah, 19h
        int     21h
        cmp     al, [P_DRIVE]
        mov     ax, 3                   ; the drive is not there: path not found
        jne     failed

        ; The two FCBs from the tail, as COMMAND.COM fills them.
        mov     si, P_TAIL + 1
        mov     di, FCB1
        mov     ax, 2901h
        int     21h
        mov     di, FCB2
        mov     ax, 2901h
        int     21h

        mov     word [PBLOCK], 0        ; our environment, copied
        mov     word [PBLOCK + 2], P_TAIL
        mov     [PBLOCK + 4], cs
        mov     word [PBLOCK + 6], FCB1
        mov     [PBLOCK + 8], cs
        mov     word [PBLOCK + 10], FCB2
        mov     [PBLOCK + 12], cs

        mov     [save_sp], sp
        mov     [save_ss], ss
        mov     dx, P_PROGRAM
        mov     bx, PBLOCK
        mov     ax, 4B00h
        int     21h
        ; DOS 2 did not keep the stack across an exec.
        cli
        mov     ss, [cs:save_ss]
        mov     sp, [cs:save_sp]
        sti
        push    cs
        pop     ds
        push    cs
        pop     es
        jc      failed
        mov     ah, 4Dh
        int     21h
        xor     ah, ah
        mov     di, OUTBUF
        call    put_decimal
        jmp     report

failed:                                 ; AX = the DOS error
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     di, OUTBUF
        mov     byte [di], 'E'
        inc     di
        call    put_decimal

report:
        mov     ax, 0A0Dh
        stosw
        mov     dx, P_STATUS
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .end
        mov     bx, ax
        mov     dx, OUTBUF
        mov     cx, di
        sub     cx, dx
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.end:   mov     ax, 4C00h
        int     21h

; AX in decimal at ES:DI; DI ends after the digits.
put_decimal:
        xor     cx, cx
        mov     bx, 10
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        test    ax, ax
        jnz     .div
.out:   pop     ax
        add     al, '0'
        stosb
        loop    .out
        ret

save_sp dw      0
save_ss dw      0

params:
