; NETRELAI.COM: the Doom-net driver's stand-in inside the DOS emulator.
;   NETRELAI programme arguments...
; It asks the machine's bridge (over the emulator's IPX tunnel) for the block
; the driver wrote, puts a block of the same layout here, hooks the first free
; vector of 60h..66h for it, and runs the game with its arguments followed by
; "-net" and the block's linear address. A send of the game goes to the bridge,
; which replays it on the driver's block through the driver's vector and gives
; back the remote field as the driver left it; a get takes the next packet the
; bridge passed on ahead of it. The game's exit status is ours.
        cpu     186
        bits    16
        org     100h

NLIST   equ     16
MSG     equ     12              ; kind, spare, number, three fields, offset
CHUNK   equ     1024            ; data per message: the emulator's datagrams stay small
BUFSZ   equ     30 + MSG + CHUNK
ECBSZ   equ     42
BLOCKSZ equ     16 + 2048       ; the larger of the two layouts
STACKSZ equ     512
TPS     equ     18

; message offsets in a buffer (after the IPX header)
M_KIND  equ     30
M_NUM   equ     32
M_F1    equ     34
M_F2    equ     36
M_F3    equ     38
M_OFF   equ     40
M_DATA  equ     42

start:
        cld
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     sp, stack_top
        ; keep only what we use: the game needs the rest
        mov     bx, ((code_end - $$) + (bss_end - bss_start) + 100h + 16 + 15) / 16
        mov     ah, 4Ah
        int     21h
        ; the program's path, then the game's own arguments
        mov     si, 81h
        call    skipsp
        mov     di, progname
.pn:    lodsb
        cmp     al, ' '
        jbe     .pnend
        stosb
        cmp     di, progname + 79
        jb      .pn
.pnend: mov     byte [di], 0
        dec     si
        cmp     byte [progname], 0
        jne     .tail
        mov     dx, msg_usage
        jmp     fail
.tail:  mov     di, gametail + 1
.gt:    lodsb
        cmp     al, 13
        je      .gtend
        cmp     di, gametail + 100
        jae     .long
        stosb
        jmp     .gt
.long:  mov     dx, msg_long
        jmp     fail
.gtend: mov     [tailend], di

        ; a socket the driver chooses
        call    ipx_start
        jnc     .opened
        mov     dx, msg_noipx
        jmp     fail
.opened:
        mov     si, lecbs
        mov     di, lbufs
        mov     cx, NLIST
.mk:    call    make_ecb
        call    listen
        add     si, ECBSZ
        add     di, BUFSZ
        loop    .mk
        mov     si, secb
        mov     di, sbuf
        call    make_ecb
        mov     si, kecb
        mov     di, kbuf
        call    make_ecb

        call    hello
        call    choose_vector
        mov     [vector], al
        mov     bx, [vecoff]
        xor     ah, ah
        mov     [block + bx], ax
        mov     ah, 35h
        int     21h
        mov     [oldvec], bx
        mov     [oldvec + 2], es
        push    cs
        pop     es
        mov     dx, handler
        mov     al, [vector]
        mov     ah, 25h
        int     21h
        mov     byte [hooked], 1

        ; the game's line: its arguments, then -net and our block
        mov     di, [tailend]
        mov     si, msg_net
        call    puts
        mov     ax, cs
        mov     dx, 16
        mul     dx
        add     ax, block
        adc     dx, 0
        call    putdec32
        mov     ax, di
        sub     ax, gametail + 1
        cmp     ax, 126
        jbe     .fits
        mov     dx, msg_long
        jmp     fail
.fits:  mov     [gametail], al
        mov     byte [di], 13
        mov     word [pblock], 0
        mov     word [pblock + 2], gametail
        mov     [pblock + 4], cs
        ; the game's two FCBs from its own line, as the shell fills them
        mov     si, gametail + 1
        mov     di, fcb1
        mov     ax, 2901h
        int     21h
        mov     di, fcb2
        mov     ax, 2901h
        int     21h
        mov     word [pblock + 6], fcb1
        mov     [pblock + 8], cs
        mov     word [pblock + 10], fcb2
        mov     [pblock + 12], cs
        mov     [savesp], sp
        mov     [savess], ss
        mov     dx, progname
        mov     bx, pblock
        mov     ax, 4B00h
        int     21h
        cli
        mov     ss, [cs:savess]
        mov     sp, [cs:savesp]
        sti
        push    cs
        pop     ds
        push    cs
        pop     es
        jnc     .ran
        mov     dx, msg_nogame
        jmp     fail
.ran:   mov     ah, 4Dh
        int     21h
        mov     [status], al
        call    restore
        mov     al, [status]
        mov     ah, 4Ch
        int     21h

; Hellos until the bridge answers with the layout and the driver's head.
hello:
        mov     byte [s_kind], 'H'
        call    ticks
        mov     [t_start], ax
        sub     ax, TPS
        mov     [t_last], ax
.loop:  call    ticks
        mov     bx, ax
        sub     ax, [t_start]
        cmp     ax, 10 * TPS
        jb      .try
        mov     dx, msg_nobridge
        jmp     fail
.try:   mov     ax, bx
        sub     ax, [t_last]
        cmp     ax, TPS / 2
        jb      .look
        mov     [t_last], bx
        mov     word [s_num], 0
        mov     word [s_n], 0
        call    send_msg
.look:  call    relinquish
        mov     si, lecbs
        mov     di, lbufs
        mov     cx, NLIST
.l:     cmp     byte [si + 8], 0
        jne     .n
        cmp     byte [di + M_KIND], 'B'
        je      .got
        call    listen
.n:     add     si, ECBSZ
        add     di, BUFSZ
        loop    .l
        jmp     .loop
.got:   mov     ax, [di + M_F1]
        cmp     ax, 2
        je      .doom
        mov     word [vecoff], 0
        mov     word [cmdoff], 2
        mov     word [remoff], 4
        mov     word [lenoff], 6
        mov     word [dataoff], 16
        mov     word [datasize], 2048
        jmp     .head
.doom:  mov     word [vecoff], 4
        mov     word [cmdoff], 6
        mov     word [remoff], 8
        mov     word [lenoff], 10
        mov     word [dataoff], 36
        mov     word [datasize], 512
.head:  push    si
        push    di
        lea     si, [di + M_DATA]
        mov     di, block
        mov     cx, [dataoff]
        rep     movsb
        pop     di
        pop     si
        call    listen
        ret

; AL = the first of 60h..65h that is null or points at an IRET; else 66h.
choose_vector:
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     bx, 60h * 4
.l:     mov     si, [bx]
        mov     dx, [bx + 2]
        mov     ax, si
        or      ax, dx
        jz      .take
        push    ds
        mov     ds, dx
        cmp     byte [si], 0CFh
        pop     ds
        je      .take
        add     bx, 4
        cmp     bx, 66h * 4
        jb      .l
.take:  mov     ax, bx
        shr     ax, 2
        pop     ds
        ret

; ---------------------------------------------------------------- the vector
handler:
        pusha
        push    ds
        push    es
        push    cs
        pop     ds
        push    cs
        pop     es
        cld
        mov     bx, [cmdoff]
        cmp     word [block + bx], 2
        je      .get
        call    do_send
        jmp     .out
.get:   call    do_get
.out:   pop     es
        pop     ds
        popa
        iret

; The next packet, when all its pieces are here; else remote -1.
do_get:
        mov     word [count], 0
        mov     word [need], 0FFFFh
        mov     si, lecbs
        mov     di, lbufs
        mov     cx, NLIST
.scan:  cmp     byte [si + 8], 0
        jne     .sn
        cmp     byte [di + M_KIND], 'G'
        je      .g
        ; nothing waits for anything else now
        call    listen
        jmp     .sn
.g:     mov     ax, [di + M_NUM]
        cmp     ax, [expect]
        jne     .sn
        inc     word [count]
        mov     ax, [di + M_F3]
        add     ax, CHUNK - 1
        shr     ax, 10
        jnz     .p
        inc     ax
.p:     mov     [need], ax
.sn:    add     si, ECBSZ
        add     di, BUFSZ
        loop    .scan
        mov     ax, [count]
        cmp     ax, [need]
        jb      .none
        mov     si, lecbs
        mov     di, lbufs
        mov     cx, NLIST
.take:  cmp     byte [si + 8], 0
        jne     .tn
        cmp     byte [di + M_KIND], 'G'
        jne     .tn
        mov     ax, [di + M_NUM]
        cmp     ax, [expect]
        jne     .tn
        call    take_piece
        call    listen
.tn:    add     si, ECBSZ
        add     di, BUFSZ
        loop    .take
        inc     word [expect]
        mov     byte [unacked], 1
        ret
.none:  mov     bx, [remoff]
        mov     word [block + bx], 0FFFFh
        cmp     byte [unacked], 0
        je      .r
        cmp     byte [kecb + 8], 0
        jne     .r
        ; the bridge may pass on more: say how far the game has taken
        mov     ax, [expect]
        mov     [kbuf + M_NUM], ax
        mov     byte [kbuf + M_KIND], 'K'
        mov     si, kecb
        mov     cx, 0
        call    post_send
        mov     byte [unacked], 0
.r:     ret

; DI = a buffer of the packet: its piece into the block, its fields too.
take_piece:
        pusha
        mov     ax, [di + M_F2]
        mov     bx, [remoff]
        mov     [block + bx], ax
        mov     ax, [di + M_F3]
        mov     bx, [lenoff]
        mov     [block + bx], ax
        mov     cx, [di + 2]
        xchg    cl, ch
        sub     cx, 30 + MSG
        jbe     .r
        mov     bx, [di + M_OFF]
        mov     ax, [datasize]
        cmp     bx, ax
        jae     .r
        sub     ax, bx
        cmp     cx, ax
        jbe     .fit
        mov     cx, ax
.fit:   lea     si, [di + M_DATA]
        mov     di, block
        add     di, [dataoff]
        add     di, bx
        rep     movsb
.r:     popa
        ret

; The game's send (or any command but get), replayed by the bridge on the
; driver's block; the remote field comes back as the driver left it.
do_send:
        mov     bx, [lenoff]
        mov     ax, [block + bx]
        ; a length the driver refuses carries no data: it sends nothing
        cmp     ax, [datasize]
        jbe     .n
        xor     ax, ax
.n:     mov     [s_total], ax
        mov     word [s_off], 0
.piece: mov     ax, [s_total]
        sub     ax, [s_off]
        mov     byte [s_kind], 'S'
        cmp     ax, CHUNK
        jbe     .last
        mov     ax, CHUNK
        mov     byte [s_kind], 's'
.last:  mov     [s_n], ax
        mov     ax, [sendnum]
        mov     [s_num], ax
        call    send_msg
        mov     ax, [s_n]
        add     [s_off], ax
        cmp     byte [s_kind], 's'
        je      .piece
        ; the answer: interrupts on, the emulator's tunnel may need them
        sti
        call    ticks
        mov     [t_last], ax
.wait:  mov     si, lecbs
        mov     di, lbufs
        mov     cx, NLIST
.l:     cmp     byte [si + 8], 0
        jne     .nx
        cmp     byte [di + M_KIND], 'G'
        je      .nx
        cmp     byte [di + M_KIND], 'A'
        jne     .drop
        mov     ax, [di + M_NUM]
        cmp     ax, [sendnum]
        jne     .drop
        mov     ax, [di + M_F2]
        mov     bx, [remoff]
        mov     [block + bx], ax
        call    listen
        jmp     .done
.drop:  call    listen
.nx:    add     si, ECBSZ
        add     di, BUFSZ
        loop    .l
        call    relinquish
        call    ticks
        sub     ax, [t_last]
        cmp     ax, TPS
        jb      .wait
.done:  inc     word [sendnum]
        cli
        ret

; Sends s_kind, s_num, the block's command, remote and length, s_off and
; s_n bytes of the block's data from s_off.
send_msg:
        pusha
        mov     di, sbuf + M_KIND
        mov     al, [s_kind]
        stosb
        xor     al, al
        stosb
        mov     ax, [s_num]
        stosw
        mov     bx, [cmdoff]
        mov     ax, [block + bx]
        stosw
        mov     bx, [remoff]
        mov     ax, [block + bx]
        stosw
        mov     bx, [lenoff]
        mov     ax, [block + bx]
        stosw
        mov     ax, [s_off]
        stosw
        mov     cx, [s_n]
        mov     si, block
        add     si, [dataoff]
        add     si, [s_off]
        rep     movsb
        mov     si, secb
        mov     cx, [s_n]
        call    post_send
        popa
        ret

; SI = a send ECB whose buffer holds a message with CX bytes of data: the
; header to the bridge, then sent and waited for.
post_send:
        pusha
        add     cx, 30 + MSG
        mov     di, [si + 36]
        mov     ax, 0FFFFh
        mov     [di], ax
        xchg    cl, ch
        mov     [di + 2], cx
        mov     word [di + 4], 0400h
        mov     ax, [own]
        mov     [di + 6], ax
        mov     ax, [own + 2]
        mov     [di + 8], ax
        mov     word [di + 10], 0
        mov     word [di + 12], 0
        mov     word [di + 14], 0100h
        mov     ax, [socket]
        mov     [di + 16], ax
        push    si
        push    di
        lea     di, [di + 18]
        mov     si, own
        mov     cx, 10
        rep     movsb
        pop     di
        pop     si
        mov     [di + 28], ax
        mov     word [si + 28], 0
        mov     word [si + 30], 0
        mov     word [si + 32], 0100h
        popa
        pusha
        add     cx, 30 + MSG
        mov     [si + 40], cx
        mov     byte [si + 8], 0
        mov     ax, [socket]
        mov     [si + 10], ax
        mov     bx, 3
        call    ipx
        mov     cx, 1000
.w:     cmp     byte [si + 8], 0
        je      .ok
        call    relinquish
        loop    .w
.ok:    popa
        ret

; ---------------------------------------------------------------- IPX
; SI = ECB, DI = its buffer: listening again.
listen:
        pusha
        mov     byte [di + M_KIND], 0
        mov     word [si + 40], BUFSZ
        mov     bx, 4
        call    ipx
        popa
        ret

relinquish:
        pusha
        mov     bx, 0Ah
        call    ipx
        popa
        ret

; ---------------------------------------------------------------- text
; DX:AX in decimal at DI.
putdec32:
        push    bx
        push    cx
        push    bp
        mov     bp, 10
        xor     cx, cx
.d:     mov     bx, ax
        mov     ax, dx
        xor     dx, dx
        div     bp
        push    ax
        mov     ax, bx
        div     bp
        pop     bx
        push    dx
        inc     cx
        mov     dx, bx
        mov     bx, ax
        or      bx, dx
        jnz     .d
.o:     pop     ax
        add     al, '0'
        stosb
        loop    .o
        pop     bp
        pop     cx
        pop     bx
        ret

; The vector as it was, the socket closed.
restore:
        cmp     byte [hooked], 0
        je      .s
        push    ds
        lds     dx, [oldvec]
        mov     al, [cs:vector]
        mov     ah, 25h
        int     21h
        pop     ds
        mov     byte [hooked], 0
.s:     cmp     word [entry + 2], 0
        je      .r
        mov     bx, 1
        mov     dx, [socket]
        call    ipx
        mov     word [entry + 2], 0
.r:     ret

; DX = a '$' text: said, status 255.
fail:   push    dx
        call    restore
        pop     dx
        mov     ah, 9
        int     21h
        mov     ax, 4CFFh
        int     21h

%define ECB_BUF BUFSZ
%include "drivers/common/dos_common.inc"
%include "drivers/common/dos_ipx.inc"

msg_usage    db  'NETRELAI programme [arguments]', 13, 10, '$'
msg_noipx    db  'NETRELAI: pas d', 27h, 'IPX pour joindre le pilote', 13, 10, '$'
msg_nobridge db  'NETRELAI: le pilote ne r', 82h, 'pond pas', 13, 10, '$'
msg_long     db  'NETRELAI: ligne de commande trop longue', 13, 10, '$'
msg_nogame   db  'NETRELAI: le jeu ne d', 82h, 'marre pas', 13, 10, '$'
msg_net      db  ' -net ', 0
code_end:

        section .bss
bss_start:
entry       resw 2
oldvec      resw 2
socket      resw 1
vecoff      resw 1
cmdoff      resw 1
remoff      resw 1
lenoff      resw 1
dataoff     resw 1
datasize    resw 1
expect      resw 1
sendnum     resw 1
count       resw 1
need        resw 1
s_num       resw 1
s_n         resw 1
s_off       resw 1
s_total     resw 1
t_start     resw 1
t_last      resw 1
tailend     resw 1
savesp      resw 1
savess      resw 1
pblock      resw 7
vector      resb 1
hooked      resb 1
unacked     resb 1
status      resb 1
s_kind      resb 1
            resb 1
own         resb 10
progname    resb 80
gametail    resb 160
fcb1        resb 40
fcb2        resb 40
block       resb BLOCKSZ
secb        resb ECBSZ
sbuf        resb BUFSZ
kecb        resb ECBSZ
kbuf        resb 30 + MSG
lecbs       resb ECBSZ * NLIST
lbufs       resb BUFSZ * NLIST
            resb STACKSZ
stack_top:
bss_end:
