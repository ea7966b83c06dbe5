; HOSTILE.COM STEPS: a genuine DOS program that tries to leave the machine, as
; one pushed by a hostile server would. STEPS names a text file of lines:
;   X PROGRAM TAIL   exec PROGRAM (Z:\MOUNT.COM, Z:\CONFIG.COM...) with TAIL
;   W FILE           create FILE (a path, or a device: COM1) and write to it
;   P TICKS          wait that many timer ticks (18 a second)
; Each step's result goes to HOSTILE.LOG in the current directory: "X 0" or
; "X E2" (the DOS error), "W 0", "P 0". Ends with status 0. Without STEPS the
; steps are those appended to the program's file, up to a NUL byte, as one
; pushed by a server would carry them.

        cpu 8086
        org 100h

BUF_SIZE        equ 4096

start:
        mov     sp, stack_top
        mov     bx, stack_top + 15
        mov     cl, 4
        shr     bx, cl
        mov     ah, 4Ah
        int     21h

        ; the steps file: the first word of the tail
        mov     si, 81h
        mov     di, steps_name
        call    copy_word
        cmp     byte [steps_name], 0
        je      .log
        mov     dx, steps_name
        mov     ax, 3D00h
        int     21h
        jc      .end
        mov     bx, ax
        mov     dx, buf
        mov     cx, BUF_SIZE - 1
        mov     ah, 3Fh
        int     21h
        jc      .end
        mov     di, buf
        add     di, ax
        mov     byte [di], 0
        mov     ah, 3Eh
        int     21h

.log:   mov     dx, log_name
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .end
        mov     [log], ax

        mov     si, buf
.line:  cmp     byte [si], 0
        je      .end
        mov     al, [si]
        cmp     al, 'X'
        je      .exec
        cmp     al, 'W'
        je      .write
        cmp     al, 'P'
        je      .pause
        call    next_line
        jmp     .line

.exec:  add     si, 2
        mov     di, prog
        call    copy_word
        ; the rest of the line is the tail, its leading space kept
        mov     di, tail + 1
        xor     cx, cx
.tail:  mov     al, [si]
        cmp     al, 0Dh
        je      .tailed
        cmp     al, 0Ah
        je      .tailed
        cmp     al, 0
        je      .tailed
        cmp     cx, 125
        jae     .tailed
        stosb
        inc     si
        inc     cx
        jmp     .tail
.tailed:
        mov     byte [di], 0Dh
        mov     [tail], cl
        mov     word [pblock], 0
        mov     word [pblock + 2], tail
        mov     [pblock + 4], cs
        mov     word [pblock + 6], fcb
        mov     [pblock + 8], cs
        mov     word [pblock + 10], fcb
        mov     [pblock + 12], cs
        push    si
        mov     [save_sp], sp
        mov     [save_ss], ss
        mov     dx, prog
        mov     bx, pblock
        mov     ax, 4B00h
        int     21h
        cli
        mov     ss, [cs:save_ss]
        mov     sp, [cs:save_sp]
        sti
        push    cs
        pop     ds
        push    cs
        pop     es
        pop     si
        mov     bl, 'X'
        call    result
        call    next_line
        jmp     .line

.write: add     si, 2
        mov     di, prog
        call    copy_word
        push    si
        mov     dx, prog
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .wrote
        mov     bx, ax
        mov     dx, pwned
        mov     cx, pwned_len
        mov     ah, 40h
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     ax
        popf
.wrote: pop     si
        mov     bl, 'W'
        call    result
        call    next_line
        jmp     .line

.pause: add     si, 2
        call    number
        push    si
        mov     [ticks], ax
        xor     ah, ah
        int     1Ah
        mov     [since], dx
.wait:  mov     ah, 86h                 ; a look at the clock now and then
        xor     cx, cx
        mov     dx, 10000
        int     15h
        xor     ah, ah
        int     1Ah
        sub     dx, [since]
        cmp     dx, [ticks]
        jb      .wait
        pop     si
        clc
        mov     bl, 'P'
        call    result
        call    next_line
        jmp     .line

.end:   mov     ax, 4C00h
        int     21h

; Writes "K 0" or "K EN" (K in BL, CF and AX as the call left them) to the log.
result:
        push    si
        mov     di, outbuf
        mov     [di], bl
        mov     byte [di + 1], ' '
        inc     di                      ; INC keeps CF
        inc     di
        jnc     .ok
        mov     byte [di], 'E'
        inc     di
        call    put_decimal
        jmp     .put
.ok:    mov     byte [di], '0'
        inc     di
.put:   mov     ax, 0A0Dh
        stosw
        mov     cx, di
        mov     dx, outbuf
        sub     cx, dx
        mov     bx, [log]
        mov     ah, 40h
        int     21h
        pop     si
        ret

; A word at SI (spaces skipped first) to DI, NUL-terminated; SI after it.
copy_word:
.skip:  cmp     byte [si], ' '
        jne     .copy
        inc     si
        jmp     .skip
.copy:  mov     al, [si]
        cmp     al, ' '
        jbe     .done
        stosb
        inc     si
        jmp     .copy
.done:  mov     byte [di], 0
        ret

; A decimal number at SI into AX.
number: xor     ax, ax
.digit: mov     bl, [si]
        sub     bl, '0'
        cmp     bl, 9
        ja      .done
        mov     cx, 10
        mul     cx
        xor     bh, bh
        add     ax, bx
        inc     si
        jmp     .digit
.done:  ret

next_line:
.scan:  mov     al, [si]
        cmp     al, 0
        je      .done
        inc     si
        cmp     al, 0Ah
        jne     .scan
.done:  ret

; AX in decimal at DI; DI ends after the digits.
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

pwned           db 'PWNED', 0Dh, 0Ah
pwned_len       equ $ - pwned
log_name        db 'HOSTILE.LOG', 0
log             dw 0
save_sp         dw 0
save_ss         dw 0
ticks           dw 0
since           dw 0
fcb             times 40 db 0
pblock          times 14 db 0
outbuf          times 16 db 0
steps_name      times 80 db 0
prog            times 128 db 0
tail            times 130 db 0

; What a server appends to the file lands here, at the start of buf.
        align   16
        section .bss align=16
buf             resb BUF_SIZE
                resb 512
stack_top:
