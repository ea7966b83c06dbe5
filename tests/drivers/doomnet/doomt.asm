; DOOMT.COM: a genuine DOS "-net" game for the tests. It finds the block from
; the "-net" address, tells its layout by the Doom identifier, checks the
; fields the driver set, and plays at 35 tics a second: at every tic it calls
; get until remote is -1. It speaks the packets of the machine's NETGAME, so
; either can be the other player.
;   DOOMT prog J NODE COUNT SIDE FICHIER [OFF=VAL ...] -net ADDR
;       the series: COUNT packets each way with the player at NODE, checked
;       byte for byte and in order; OFF=VAL: the block's word at OFF must be VAL
;   DOOMT prog P NODE COUNT SIDE FICHIER -net ADDR
;       COUNT round trips of a 64-byte packet, timed; send and get timed too
;   DOOMT prog E NODE COUNT SIDE FICHIER -net ADDR
;       answers P until the pinger says it is done
; prog is the program's own name, which the drivers repeat. The report goes to
; FICHIER; exit status 0 when all went well.
        cpu     186
        bits    16
        org     100h

TICDIV  equ     34091           ; 1193182 / 35
TPS     equ     35
MAXPING equ     500
MAXCHK  equ     16

start:
        cld
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     sp, stack_top
        mov     si, 81h
        call    skipsp
        call    skiptok                 ; the program's name, repeated
        call    skipsp
        lodsb
        and     al, 0DFh
        mov     [mode], al
        call    skiptok
        call    skipsp
        call    getdec
        mov     [node], ax
        call    skipsp
        call    getdec
        mov     [count], ax
        call    skipsp
        call    getdec
        mov     [side], ax
        call    skipsp
        mov     di, fname
.fn:    lodsb
        cmp     al, ' '
        jbe     .fnend
        stosb
        cmp     di, fname + 79
        jb      .fn
.fnend: mov     byte [di], 0
        dec     si
        ; OFF=VAL checks until -net
        mov     di, checks
.chk:   call    skipsp
        cmp     byte [si], '-'
        je      .net
        cmp     byte [si], 13
        je      .nonet
        call    getdec
        stosw
        cmp     byte [si], '='
        jne     .nonet
        inc     si
        call    getsdec
        stosw
        inc     word [nchecks]
        cmp     word [nchecks], MAXCHK
        jb      .chk
.net:   cmp     word [si], '-n'
        jne     .nonet
        add     si, 4
        call    skipsp
        call    getdec32
        ; the block's far address: segment = linear / 16
        mov     bx, ax
        and     bx, 15
        mov     [blk], bx
        mov     cx, 4
.sh:    shr     dx, 1
        rcr     ax, 1
        loop    .sh
        mov     [blk + 2], ax
        jmp     .found
.nonet: mov     dx, msg_nonet
        jmp     fail

.found: les     di, [blk]
        cmp     word [es:di], 5678h
        jne     .nd
        cmp     word [es:di + 2], 1234h
        jne     .nd
        mov     byte [doom], 1
        mov     word [o_vec], 4
        mov     word [o_cmd], 6
        mov     word [o_rem], 8
        mov     word [o_len], 10
        mov     word [o_data], 36
        mov     word [dsize], 512
        jmp     .lay
.nd:    mov     word [o_vec], 0
        mov     word [o_cmd], 2
        mov     word [o_rem], 4
        mov     word [o_len], 6
        mov     word [o_data], 16
        mov     word [dsize], 2048
.lay:   push    cs
        pop     es
        ; the vector: one of 60h..66h, hooked
        call    blkword_vec
        cmp     ax, 60h
        jb      .badvec
        cmp     ax, 66h
        ja      .badvec
        mov     [intno], al
        mov     [netcall.int + 1], al
        push    ds
        xor     bx, bx
        mov     ds, bx
        mov     bx, ax
        shl     bx, 2
        mov     ax, [bx]
        or      ax, [bx + 2]
        pop     ds
        jnz     .vecok
.badvec:
        mov     dx, msg_vector
        jmp     fail
.vecok: mov     si, checks
        mov     cx, [nchecks]
        jcxz    .checked
.c:     lodsw
        mov     bx, ax
        lodsw
        push    es
        les     di, [blk]
        cmp     [es:di + bx], ax
        pop     es
        je      .cn
        inc     word [badfields]
.cn:    loop    .c
.checked:
        call    timer_on
        mov     al, [mode]
        cmp     al, 'J'
        je      series
        cmp     al, 'P'
        je      pinger
        cmp     al, 'E'
        je      echoer
        mov     dx, msg_usage
        jmp     fail

; The game's interrupt, on the block's command (the vector is patched in).
netcall:
        push    es
        les     di, [blk]
        mov     bx, [o_cmd]
        mov     [es:di + bx], ax
        pop     es
.int:   int     60h
        ret

; AX = the block's word at [BX].
blkword:
        push    es
        push    di
        les     di, [blk]
        mov     ax, [es:di + bx]
        pop     di
        pop     es
        ret
blkword_vec:
        mov     bx, [o_vec]
        jmp     blkword
setword:                        ; [BX] = AX
        push    es
        push    di
        les     di, [blk]
        mov     [es:di + bx], ax
        pop     di
        pop     es
        ret

; ---------------------------------------------------------------- timing
; PIT channel 0 at 35 Hz in rate mode; the BIOS's handler is called at its own
; 18.2 Hz pace.
timer_on:
        cli
        mov     ax, 3508h
        int     21h
        mov     [old8], bx
        mov     [old8 + 2], es
        push    cs
        pop     es
        mov     dx, tick8
        mov     ax, 2508h
        int     21h
        mov     al, 34h
        out     43h, al
        mov     ax, TICDIV
        out     40h, al
        mov     al, ah
        out     40h, al
        mov     byte [timerset], 1
        sti
        ret

restore:
        cmp     byte [timerset], 0
        je      .r
        cli
        mov     al, 36h
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        push    ds
        lds     dx, [old8]
        mov     ax, 2508h
        int     21h
        pop     ds
        mov     byte [timerset], 0
        sti
.r:     ret

tick8:  push    ax
        inc     word [cs:tics]
        add     word [cs:acc], TICDIV
        jc      .bios
        mov     al, 20h
        out     20h, al
        pop     ax
        iret
.bios:  pop     ax
        jmp     far [cs:old8]

; DX:AX = tics * TICDIV + what the timer has counted of the current tic.
now:
        push    bx
        push    cx
.again: mov     bx, [tics]
        cli
        xor     al, al
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        sti
        cmp     bx, [tics]
        jne     .again
        mov     cx, TICDIV
        sub     cx, ax
        mov     ax, bx
        mov     dx, TICDIV
        mul     dx
        add     ax, cx
        adc     dx, 0
        pop     cx
        pop     bx
        ret

; Waits for the next tic.
next_tic:
        mov     ax, [tics]
.w:     sti
        hlt
        cmp     ax, [tics]
        je      .w
        ret

; ---------------------------------------------------------------- packets
; Packet k of player s: (k * 97 + 3) mod (data size + 1) bytes, byte i is
; k * 31 + i * 7 + s * 101.
psize:  push    bx
        push    dx
        mov     bx, 97
        mul     bx
        add     ax, 3
        adc     dx, 0
        mov     bx, [dsize]
        inc     bx
        div     bx
        mov     ax, dx
        pop     dx
        pop     bx
        ret
; AX = k, DX = s: AL = byte 0 of the pattern.
pstart: push    bx
        mov     bl, 31
        mul     bl
        mov     bl, al
        mov     al, dl
        mov     dl, 101
        mul     dl
        add     al, bl
        pop     bx
        ret

; Sends CX bytes of pkt with command AX (1 send, 4 to all, ...) to the node.
send:   pusha
        push    ax
        push    es
        les     di, [blk]
        add     di, [o_data]
        mov     si, pkt
        push    cx
        rep     movsb
        pop     cx
        pop     es
        mov     bx, [o_len]
        mov     ax, cx
        call    setword
        mov     bx, [o_rem]
        mov     ax, [node]
        call    setword
        call    now
        mov     [t0], ax
        mov     [t0 + 2], dx
        pop     ax
        call    netcall
        call    now
        sub     ax, [t0]
        sbb     dx, [t0 + 2]
        add     [sendcost], ax
        adc     [sendcost + 2], dx
        inc     word [sends]
        popa
        ret

; One get; CF set when nothing came (remote -1), else the packet is in
; rbuf, its length in [r_n] and its sender in [r_from].
get:    pusha
        call    now
        mov     [t0], ax
        mov     [t0 + 2], dx
        mov     ax, 2
        call    netcall
        call    now
        sub     ax, [t0]
        sbb     dx, [t0 + 2]
        add     [getcost], ax
        adc     [getcost + 2], dx
        inc     word [gets]
        mov     bx, [o_rem]
        call    blkword
        mov     [r_from], ax
        cmp     ax, 0FFFFh
        je      .none
        mov     bx, [o_len]
        call    blkword
        mov     [r_n], ax
        cmp     ax, [dsize]
        jbe     .copy
        inc     word [errors]
        jmp     .none
.copy:  mov     cx, ax
        push    ds
        lds     si, [blk]
        add     si, [cs:o_data]
        mov     di, rbuf
        rep     movsb
        pop     ds
        popa
        clc
        ret
.none:  popa
        stc
        ret

; The command of the next data packet: netdoom's every other one to all.
datacmd:
        mov     ax, 1
        cmp     byte [doom], 0
        jne     .r
        test    word [sent], 1
        jz      .r
        mov     ax, 4
.r:     ret

hello:  mov     byte [pkt], 'H'
        mov     al, [found]
        or      al, [heard]
        mov     [pkt + 1], al
        mov     cx, 2
        mov     ax, 1
        jmp     send

; netdoom's renumbering as the game sees it: commands 3, 4 and 5 write 12,
; 15 and 13 back, command 1 the node less one.
fixed_stations:
        cmp     byte [doom], 0
        jne     .r
        mov     byte [pkt], 'X'
        mov     ax, 3
        mov     dx, 12
        call    .one
        mov     ax, 5
        mov     dx, 13
        call    .one
        mov     ax, 4
        mov     dx, 15
        call    .one
        mov     ax, 1
        mov     dx, [node]
        dec     dx
        call    .one
.r:     ret
.one:   mov     cx, 1
        call    send
        mov     bx, [o_rem]
        call    blkword
        cmp     ax, dx
        je      .ok
        inc     word [badfields]
.ok:    ret

; ---------------------------------------------------------------- the series
series:
        call    fixed_stations
        mov     ax, [tics]
        mov     [t_start], ax
        sub     ax, TPS
        mov     [t_hello], ax
.tic:   call    next_tic
        mov     ax, [tics]
        sub     ax, [t_start]
        cmp     ax, 90 * TPS
        jb      .drain
        mov     dx, msg_nopeer
        jmp     fail
.drain: call    get
        jc      .drained
        call    take
        jmp     .drain
.drained:
        mov     ax, [count]
        cmp     [sent], ax
        jb      .sendsome
        cmp     [got], ax
        jb      .tic
        jmp     .done
.sendsome:
        cmp     byte [found], 0
        jne     .data
        mov     ax, [tics]
        sub     ax, [t_hello]
        cmp     ax, TPS / 2
        jb      .tic
        mov     ax, [tics]
        mov     [t_hello], ax
        call    hello
        jmp     .tic
.data:  mov     ax, [tics]
        sub     ax, [t_data]
        cmp     ax, [gap]
        jb      .tic
        cmp     word [sent], 0
        jne     .d
        mov     byte [heard], 1
        call    hello
.d:     mov     ax, [sent]
        call    psize
        mov     cx, ax
        mov     byte [pkt], 'D'
        mov     ax, [sent]
        mov     [pkt + 1], ax
        mov     di, pkt + 3
        mov     ax, [sent]
        mov     dx, [side]
        call    pstart
        push    cx
        jcxz    .sd
.f:     stosb
        add     al, 7
        loop    .f
.sd:    pop     cx
        ; no faster than a 57600 bps line carries it
        mov     ax, cx
        xor     dx, dx
        mov     bx, 150
        div     bx
        add     ax, 2
        mov     [gap], ax
        mov     ax, [tics]
        mov     [t_data], ax
        add     cx, 3
        call    datacmd
        call    send
        inc     word [sent]
        jmp     .tic
.done:  ; the last packet may still be on its way out of the driver's ring
        mov     cx, [gap]
        add     cx, TPS
.linger:
        push    cx
        call    next_tic
.ld:    call    get
        jc      .le
        call    take
        jmp     .ld
.le:    pop     cx
        loop    .linger
        mov     di, line
        mov     si, msg_game
        call    puts
        mov     si, msg_doom
        cmp     byte [doom], 0
        jne     .l1
        mov     si, msg_nd
.l1:    call    puts
        mov     al, [intno]
        xor     ah, ah
        call    putdec
        mov     si, msg_fields
        call    puts
        mov     ax, [badfields]
        call    putdec
        mov     ax, 0A0Dh
        stosw
        mov     si, msg_game
        call    puts
        mov     ax, [got]
        call    putdec
        mov     al, '/'
        stosb
        mov     ax, [count]
        call    putdec
        mov     si, msg_fromnode
        call    puts
        mov     ax, [node]
        call    putdec
        call    put_errors
        call    put_costs
        xor     al, al
        mov     cx, [count]
        cmp     [got], cx
        jne     .bad
        cmp     word [errors], 0
        jne     .bad
        cmp     word [badfields], 0
        je      .end
.bad:   mov     al, 1
.end:   jmp     report

; A packet from the other player (rbuf, r_n, r_from).
take:   pusha
        mov     ax, [r_from]
        cmp     ax, [node]
        jne     .bad
        mov     al, [rbuf]
        cmp     al, 'H'
        je      .hello
        cmp     al, 'X'
        je      .ret
        mov     bl, [mode]
        cmp     bl, 'J'
        je      .data
        cmp     bl, 'E'
        je      .echo
        cmp     al, 'R'
        jne     .bad
        mov     ax, [rbuf + 1]
        cmp     ax, [wantseq]
        jne     .ret
        mov     byte [answered], 1
        jmp     .ret
.echo:  cmp     al, 'Q'
        jne     .p
        mov     byte [done], 1
        jmp     .ret
.p:     cmp     al, 'P'
        jne     .bad
        inc     word [got]
        mov     byte [found], 1
        mov     si, rbuf
        mov     di, pkt
        mov     cx, [r_n]
        rep     movsb
        mov     byte [pkt], 'R'
        mov     cx, [r_n]
        mov     ax, 1
        call    send
        jmp     .ret
.hello: cmp     word [r_n], 2
        jb      .bad
        mov     byte [heard], 1
        cmp     byte [rbuf + 1], 0
        je      .h
        mov     byte [found], 1
.h:     cmp     byte [mode], 'J'
        je      .ret
        ; pinger and echoer: a hello is answered until the other one has heard
        cmp     byte [rbuf + 1], 0
        jne     .ret
        call    hello
        jmp     .ret
.data:  cmp     al, 'D'
        jne     .bad
        mov     byte [found], 1
        mov     byte [heard], 1
        mov     ax, [rbuf + 1]
        cmp     ax, [got]
        jne     .bad
        call    psize
        add     ax, 3
        cmp     ax, [r_n]
        jne     .bad
        sub     ax, 3
        mov     cx, ax
        mov     ax, [got]
        mov     dx, [side]
        xor     dx, 1
        call    pstart
        mov     si, rbuf + 3
        jcxz    .ok
.cmp:   cmp     [si], al
        jne     .bad
        inc     si
        add     al, 7
        loop    .cmp
.ok:    inc     word [got]
        jmp     .ret
.bad:   inc     word [errors]
.ret:   popa
        ret

; ---------------------------------------------------------------- round trips
pinger:
        mov     word [wantseq], 0FFFFh
        call    find
        mov     di, rtts
        mov     word [sent], 0
.next:  mov     ax, [sent]
        cmp     ax, [count]
        jae     .over
        mov     [wantseq], ax
        mov     byte [answered], 0
        ; one packet at a tic's start, as a game sends
        push    di
        call    next_tic
        mov     byte [pkt], 'P'
        mov     ax, [sent]
        mov     [pkt + 1], ax
        call    now
        mov     [tp], ax
        mov     [tp + 2], dx
        mov     cx, 64
        mov     ax, 1
        call    send
        mov     ax, [tics]
        mov     [t_start], ax
.wait:  call    get
        jc      .idle
        call    take
        cmp     byte [answered], 0
        jne     .got
        jmp     .wait
.idle:  mov     ax, [tics]
        sub     ax, [t_start]
        cmp     ax, 2 * TPS
        jb      .wait
        pop     di
        inc     word [lost]
        jmp     .step
.got:   call    now
        pop     di
        sub     ax, [tp]
        sbb     dx, [tp + 2]
        stosw
        mov     ax, dx
        stosw
        inc     word [answers]
.step:  inc     word [sent]
        jmp     .next
.over:  mov     [rtt_end], di
        mov     cx, 3
.quit:  push    cx
        mov     byte [pkt], 'Q'
        mov     cx, 1
        mov     ax, 1
        call    send
        mov     cx, TPS / 2
.lq:    push    cx
        call    next_tic
.lqd:   call    get
        jnc     .lqd
        pop     cx
        loop    .lq
        pop     cx
        loop    .quit
        mov     di, line
        mov     si, msg_game
        call    puts
        mov     ax, [answers]
        call    putdec
        mov     al, '/'
        stosb
        mov     ax, [count]
        call    putdec
        mov     si, msg_answers
        call    puts
        call    put_errors
        call    put_costs
        mov     si, rtts
.hex:   cmp     si, [rtt_end]
        jae     .hexend
        lodsw
        mov     bx, ax
        lodsw
        call    puthex16
        mov     ax, bx
        call    puthex16
        mov     ax, 0A0Dh
        stosw
        jmp     .hex
.hexend:
        xor     al, al
        mov     cx, [answers]
        cmp     cx, [count]
        jne     .bad
        cmp     word [errors], 0
        je      .end
.bad:   mov     al, 1
.end:   jmp     report

; Hellos every half second until the other one has heard us.
find:   mov     ax, [tics]
        mov     [t_start], ax
.loop:  cmp     byte [found], 0
        jne     .ret
        call    next_tic
.d:     call    get
        jc      .dd
        call    take
        jmp     .d
.dd:    mov     ax, [tics]
        sub     ax, [t_start]
        cmp     ax, 90 * TPS
        jb      .h
        mov     dx, msg_nopeer
        jmp     fail
.h:     mov     ax, [tics]
        sub     ax, [t_hello]
        cmp     ax, TPS / 2
        jb      .loop
        mov     ax, [tics]
        mov     [t_hello], ax
        call    hello
        jmp     .loop
.ret:   ret

; It answers as soon as a packet is there, not at its next tic: the round
; trip is the pinger's tic to its answer.
echoer:
        mov     ax, [tics]
        mov     [t_start], ax
.tic:   cmp     byte [done], 0
        jne     .over
.d:     call    get
        jc      .dd
        call    take
        jmp     .d
.dd:    cmp     byte [found], 0
        jne     .tic
        mov     ax, [tics]
        sub     ax, [t_start]
        cmp     ax, 120 * TPS
        jb      .tic
        mov     dx, msg_nopeer
        jmp     fail
.over:  mov     di, line
        mov     si, msg_game
        call    puts
        mov     ax, [got]
        call    putdec
        mov     si, msg_echoes
        call    puts
        call    put_errors
        call    put_costs
        mov     al, 0
        cmp     word [errors], 0
        je      .end
        mov     al, 1
.end:   jmp     report

; ---------------------------------------------------------------- text
getsdec:
        cmp     byte [si], '-'
        jne     getdec
        inc     si
        call    getdec
        neg     ax
        ret

; DX:AX = the decimal number at SI.
getdec32:
        xor     ax, ax
        xor     dx, dx
.l:     mov     bl, [si]
        sub     bl, '0'
        cmp     bl, 9
        ja      .r
        ; DX:AX * 10 + digit
        push    bx
        mov     cx, ax
        mov     bx, dx
        shl     ax, 1
        rcl     dx, 1
        shl     ax, 1
        rcl     dx, 1
        add     ax, cx
        adc     dx, bx
        shl     ax, 1
        rcl     dx, 1
        pop     bx
        xor     bh, bh
        add     ax, bx
        adc     dx, 0
        inc     si
        jmp     .l
.r:     ret

; "DOOMT: send n hhhhhhhh, get n hhhhhhhh": calls and their total time in
; timer counts (1/1193182 s).
put_costs:
        mov     si, msg_cost
        call    puts
        mov     ax, [sends]
        call    putdec
        mov     al, ' '
        stosb
        mov     ax, [sendcost + 2]
        call    puthex16
        mov     ax, [sendcost]
        call    puthex16
        mov     si, msg_cost2
        call    puts
        mov     ax, [gets]
        call    putdec
        mov     al, ' '
        stosb
        mov     ax, [getcost + 2]
        call    puthex16
        mov     ax, [getcost]
        call    puthex16
        mov     ax, 0A0Dh
        stosw
        ret

%include "drivers/common/dos_common.inc"
%include "tests/drivers/dosipx/report.inc"

msg_usage   db  'DOOMT prog J|P|E noeud n camp fichier [off=val ...] -net adresse', 13, 10, '$'
msg_nonet   db  'DOOMT: pas de -net', 13, 10, '$'
msg_vector  db  'DOOMT: vecteur du bloc invalide', 13, 10, '$'
msg_nopeer  db  'DOOMT: l', 27h, 'autre joueur ne r', 82h, 'pond pas', 13, 10, '$'
msg_game    db  'DOOMT: ', 0
msg_doom    db  'bloc Doom, vecteur ', 0
msg_nd      db  'bloc 16 octets, vecteur ', 0
msg_fields  db  ', champs faux ', 0
msg_fromnode db ' paquets du noeud ', 0
msg_answers db  ' r', 82h, 'ponses', 0
msg_echoes  db  ' paquets ', 82h, 'chos', 0
msg_errors  db  ' erreurs', 0
msg_cost    db  'DOOMT: envois ', 0
msg_cost2   db  ', lectures ', 0

        section .bss
bss_start:
blk         resw 2
old8        resw 2
tics        resw 1
acc         resw 1
node        resw 1
count       resw 1
side        resw 1
nchecks     resw 1
badfields   resw 1
o_vec       resw 1
o_cmd       resw 1
o_rem       resw 1
o_len       resw 1
o_data      resw 1
dsize       resw 1
sent        resw 1
got         resw 1
errors      resw 1
answers     resw 1
lost        resw 1
wantseq     resw 1
r_from      resw 1
r_n         resw 1
t_start     resw 1
t_hello     resw 1
t_data      resw 1
gap         resw 1
sends       resw 1
gets        resw 1
line_at     resw 1
rtt_end     resw 1
t0          resw 2
tp          resw 2
sendcost    resw 2
getcost     resw 2
mode        resb 1
doom        resb 1
intno       resb 1
timerset    resb 1
found       resb 1
heard       resb 1
answered    resb 1
done        resb 1
status      resb 1
            resb 1
checks      resw 2 * MAXCHK
fname       resb 80
pkt         resb 2052
rbuf        resb 2052
rtts        resd MAXPING
line        resb 10 * MAXPING + 300
            resb 512
stack_top:
bss_end:
