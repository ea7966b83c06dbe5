; IPXT.COM: a genuine DOS IPX program for the tests. It finds IPX through
; interrupt 2Fh AX=7A00h, opens a socket, keeps ECBs listening and speaks the
; same packets as the machine's IPXGAME, so either can be the other station.
;   IPXT J autre socket fichier     the series: 24 packets of 1 to 600 bytes of
;                                   data, every other one broadcast, all checked
;   IPXT P autre socket fichier n   n round trips of a 64-byte packet, timed
;   IPXT E autre socket fichier     answers P until the pinger says it is done
;   IPXT L autre socket fichier     the series, but listening first: nothing is
;                                   sent before the other station is heard
; autre: the other station's number (last node byte), or * to take the first
; station heard. socket: hexadecimal. The report goes to fichier (and the
; screen): for J, its own station (the last byte of its node) first; for P, one
; line of hexadecimal timer counts (1/1193182 s) per answer.
; Exit status 0 when everything arrived intact.
        cpu     186
        bits    16
        org     100h

NLIST   equ     32
MAXDATA equ     600
HEAD    equ     6               ; kind, sequence (2), station, data length (2)
FRAGSZ  equ     30 + HEAD + MAXDATA
ECBSZ   equ     42
SERIES  equ     24
PINGDATA equ    64 - HEAD       ; a 64-byte game packet
MAXPING equ     2000
TPS     equ     18              ; timer ticks per second

start:
        cld
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     si, 81h
        call    skipsp
        lodsb
        and     al, 0DFh
        mov     [mode], al
        call    skiptok
        call    skipsp
        cmp     byte [si], '*'
        jne     .num
        inc     si
        jmp     .sock
.num:   call    getdec
        mov     [autre], al
        mov     byte [peerknown], 2
.sock:  call    skiptok
        call    skipsp
        call    gethex
        mov     [socket], ax
        call    skiptok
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
        call    skipsp
        call    getdec
        cmp     ax, MAXPING
        jbe     .cnt
        mov     ax, MAXPING
.cnt:   mov     [count], ax
        mov     al, [mode]
        cmp     al, 'J'
        je      .modeok
        cmp     al, 'P'
        je      .modeok
        cmp     al, 'E'
        je      .modeok
        cmp     al, 'L'
        je      .modeok
        mov     dx, msg_usage
        jmp     fail

.modeok:
        call    ipx_start
        jnc     .opened
        mov     dx, msg_noipx
        cmp     al, 1
        je      .nope
        mov     dx, msg_nosock
.nope:  jmp     fail
.opened:
        cmp     byte [peerknown], 2
        jne     .listen
        mov     si, own + 4
        mov     di, peer
        mov     cx, 6
        rep     movsb
        mov     al, [autre]
        mov     [peer + 5], al
        mov     byte [peerknown], 1
.listen:
        mov     si, lecbs
        mov     di, lbufs
        mov     cx, NLIST
.mk:    call    make_ecb
        call    listen
        add     si, ECBSZ
        add     di, FRAGSZ
        loop    .mk
        mov     si, secb
        mov     di, sbuf
        call    make_ecb
        mov     al, [mode]
        cmp     al, 'J'
        je      series
        cmp     al, 'L'
        je      series
        cmp     al, 'P'
        je      pinger
        jmp     echoer

; ---------------------------------------------------------------- the series
series:
        call    find
        mov     word [sent], 0
        call    ticks
        mov     [t_start], ax
        mov     [t_last], ax
.loop:  cmp     word [sent], SERIES
        jb      .more
        cmp     word [received], SERIES
        jae     .done
.more:  call    ticks
        sub     ax, [t_start]
        cmp     ax, 60 * TPS
        jae     .done
        call    pump
        cmp     word [sent], SERIES
        jae     .idle
        ; one packet every other tick: no faster than a 57600 bps line
        ; carries them, whatever the emulator's clock does
        call    ticks
        mov     bx, ax
        sub     ax, [t_last]
        cmp     ax, 2
        jb      .idle
        mov     [t_last], bx
        mov     ax, [sent]
        mov     [s_seq], ax
        and     al, 1
        mov     [s_bcast], al
        mov     ax, [sent]
        call    data_size
        mov     [s_n], ax
        mov     byte [s_kind], 'D'
        call    send_pkt
        inc     word [sent]
.idle:  jmp     .loop
.done:  call    linger
        mov     di, line
        mov     si, msg_station
        call    puts
        mov     al, [own + 9]
        xor     ah, ah
        call    putdec
        mov     ax, 0A0Dh
        stosw
        mov     si, msg_series
        call    puts
        mov     ax, [received]
        call    putdec
        mov     al, '/'
        stosb
        mov     ax, SERIES
        call    putdec
        mov     si, msg_fromsta
        call    puts
        mov     al, [peer + 5]
        xor     ah, ah
        call    putdec
        call    put_errors
        xor     al, al
        cmp     word [received], SERIES
        jne     .bad
        cmp     word [errors], 0
        je      .end
.bad:   mov     al, 1
.end:   jmp     report

; Hellos every half second until a good packet of the other station arrives
; (none when listening first).
find:
        call    ticks
        mov     [t_start], ax
        sub     ax, TPS / 2
        mov     [t_last], ax
.loop:  cmp     byte [heard], 0
        jne     .ret
        call    pump
        call    ticks
        mov     bx, ax
        sub     ax, [t_start]
        cmp     ax, 60 * TPS
        jb      .wait
        mov     dx, msg_nopeer
        jmp     fail
.wait:  cmp     byte [mode], 'L'
        je      .loop
        mov     ax, bx
        sub     ax, [t_last]
        cmp     ax, TPS / 2
        jb      .loop
        mov     [t_last], bx
        call    hello
        jmp     .loop
.ret:   ret

hello:
        mov     byte [s_kind], 'H'
        mov     word [s_seq], 0
        mov     word [s_n], 0
        mov     al, 1
        cmp     byte [peerknown], 0
        je      .b
        mov     al, 0
.b:     mov     [s_bcast], al
        jmp     send_pkt

; A second of listening: the other side may still be finishing.
linger:
        call    ticks
        mov     [t_last], ax
.l:     call    pump
        call    ticks
        sub     ax, [t_last]
        cmp     ax, TPS
        jb      .l
        ret

; ---------------------------------------------------------------- round trips
pinger:
        call    find
        ; the timer in rate mode: its count falls once per period, so that it
        ; gives the time inside a tick
        cli
        mov     al, 34h
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        sti
        mov     byte [pitset], 1
        mov     word [sent], 0
        mov     di, rtts
.next:  mov     ax, [sent]
        cmp     ax, [count]
        jae     .over
        mov     [wantseq], ax
        mov     byte [answered], 0
        mov     [s_seq], ax
        mov     byte [s_kind], 'P'
        mov     word [s_n], PINGDATA
        mov     byte [s_bcast], 0
        push    di
        call    now
        mov     [t0], ax
        mov     [t0 + 2], dx
        call    send_pkt
        call    ticks
        mov     [t_last], ax
.wait:  call    pump
        cmp     byte [answered], 0
        jne     .got
        call    ticks
        sub     ax, [t_last]
        cmp     ax, 2 * TPS
        jb      .wait
        pop     di
        inc     word [lost]
        jmp     .step
.got:   call    now
        pop     di
        sub     ax, [t0]
        sbb     dx, [t0 + 2]
        stosw
        mov     ax, dx
        stosw
        inc     word [answers]
.step:  inc     word [sent]
        jmp     .next
.over:  mov     [rtt_end], di
        mov     cx, 3
.quit:  push    cx
        mov     byte [s_kind], 'Q'
        mov     word [s_n], 0
        mov     byte [s_bcast], 0
        call    send_pkt
        call    linger
        pop     cx
        loop    .quit
        mov     di, line
        mov     si, msg_ping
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
        cmp     di, line_end - 16
        jb      .hex
.hexend:
        xor     al, al
        mov     cx, [answers]
        cmp     cx, [count]
        jne     .bad
        cmp     word [errors], 0
        je      .end
.bad:   mov     al, 1
.end:   jmp     report

echoer:
        ; says hello first: what a game has not sent from, the bridge does not
        ; listen on yet
        call    find
        call    ticks
        mov     [t_last], ax
.loop:  cmp     byte [done], 0
        jne     .over
        call    pump
        cmp     byte [heard], 0
        jne     .loop
        call    ticks
        sub     ax, [t_last]
        cmp     ax, 120 * TPS
        jb      .loop
        mov     dx, msg_nopeer
        jmp     fail
.over:  call    linger
        mov     di, line
        mov     si, msg_echo
        call    puts
        mov     ax, [received]
        call    putdec
        mov     si, msg_pkts
        call    puts
        call    put_errors
        mov     al, 0
        cmp     word [errors], 0
        je      .end
        mov     al, 1
.end:   jmp     report

; ---------------------------------------------------------------- packets
; SI = ECB, DI = its buffer, emptied so that trimmed zeros read back as zeros.
listen:
        pusha
        mov     cx, FRAGSZ
        xor     al, al
        rep     stosb
        mov     bx, 4
        call    ipx
        popa
        ret

pump:
        pusha
        mov     bx, 0Ah
        call    ipx
        mov     si, lecbs
        mov     di, lbufs
        mov     cx, NLIST
.l:     cmp     byte [si + 8], 0
        jne     .n
        call    take
        call    listen
.n:     add     si, ECBSZ
        add     di, FRAGSZ
        loop    .l
        popa
        ret

; A completed listen: SI = ECB, DI = buffer. Its own broadcasts, which the
; emulator hands back, are not news.
take:
        pusha
        lea     bx, [di + 22]
        push    si
        push    di
        mov     si, bx
        mov     di, own + 4
        mov     cx, 6
        repe    cmpsb
        pop     di
        pop     si
        je      .ret
        cmp     byte [peerknown], 0
        jne     .known
        push    si
        push    di
        mov     si, bx
        mov     di, peer
        mov     cx, 6
        rep     movsb
        pop     di
        pop     si
        mov     byte [peerknown], 1
.known: push    si
        push    di
        mov     si, bx
        mov     di, peer
        mov     cx, 6
        repe    cmpsb
        pop     di
        pop     si
        jne     .bad
        cmp     byte [si + 9], 0
        jne     .bad
        mov     al, [di + 33]
        cmp     al, [peer + 5]
        jne     .bad
        mov     ax, [di + 34]
        mov     [r_n], ax
        cmp     ax, MAXDATA
        ja      .bad
        mov     ax, [di + 2]
        xchg    al, ah
        mov     [r_len], ax
        mov     ax, [di + 31]
        mov     [r_seq], ax
        ; to us, or to all
        mov     byte [r_bcast], 1
        push    di
        lea     di, [di + 10]
        mov     cx, 6
        mov     al, 0FFh
        repe    scasb
        pop     di
        je      .dest
        mov     byte [r_bcast], 0
        push    si
        push    di
        lea     si, [di + 10]
        mov     di, own + 4
        mov     cx, 6
        repe    cmpsb
        pop     di
        pop     si
        jne     .bad
.dest:  mov     al, [di + 30]
        cmp     al, 'H'
        je      .hello
        mov     bl, [mode]
        cmp     bl, 'J'
        je      .data
        cmp     bl, 'L'
        je      .data
        cmp     bl, 'E'
        je      .echo
        ; the pinger
        cmp     al, 'R'
        jne     .bad
        mov     ax, [r_seq]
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
        inc     word [received]
        mov     byte [heard], 1
        mov     byte [s_kind], 'R'
        jmp     .reply
.hello: mov     byte [heard], 1
        ; the echoer answers every hello, so that the pinger knows it is there
        cmp     byte [mode], 'E'
        jne     .ret
        mov     byte [s_kind], 'H'
.reply: mov     ax, [r_seq]
        mov     [s_seq], ax
        mov     ax, [r_n]
        mov     [s_n], ax
        mov     byte [s_bcast], 0
        call    send_pkt
        jmp     .ret
.data:  cmp     al, 'D'
        jne     .bad
        mov     ax, [r_n]
        add     ax, 30 + HEAD
        cmp     ax, [r_len]
        jne     .bad
        mov     ax, [r_seq]
        cmp     ax, SERIES
        jae     .bad
        mov     bx, ax
        and     al, 1
        cmp     al, [r_bcast]
        jne     .bad
        mov     ax, bx
        call    data_size
        cmp     ax, [r_n]
        jne     .bad
        mov     cx, ax
        mov     dl, [peer + 5]
        mov     ax, bx
        call    pattern_start
        lea     di, [di + 30 + HEAD]
.cmp:   mov     ah, al
        or      ah, 1
        cmp     [di], ah
        jne     .bad
        inc     di
        add     al, 7
        loop    .cmp
        cmp     byte [got + bx], 0
        jne     .bad
        mov     byte [got + bx], 1
        inc     word [received]
        mov     byte [heard], 1
        jmp     .ret
.bad:   inc     word [errors]
.ret:   popa
        ret

; AX = sequence: AX = its data size, 1 to MAXDATA.
data_size:
        push    bx
        push    dx
        mov     bx, 97
        mul     bx
        xor     dx, dx
        mov     bx, MAXDATA - 1
        div     bx
        mov     ax, dx
        inc     ax
        pop     dx
        pop     bx
        ret

; AX = sequence, DL = sending station: AL = the pattern's first value; byte i
; of the data is (value + 7 i) | 1, never zero, so no driver trims it.
pattern_start:
        push    bx
        push    dx
        mov     bx, 31
        mul     bl
        pop     dx
        push    dx
        mov     bl, al
        mov     al, dl
        mov     dl, 5
        mul     dl
        add     al, bl
        pop     dx
        pop     bx
        ret

; Sends s_kind, s_seq, s_n bytes of data, to the other station or to all.
send_pkt:
        pusha
        mov     di, sbuf
        mov     ax, 0FFFFh
        stosw
        xor     ax, ax
        stosw
        mov     al, 0
        stosb
        mov     al, 4
        stosb
        mov     si, own
        movsw
        movsw
        cmp     byte [s_bcast], 0
        je      .to
        mov     al, 0FFh
        mov     cx, 6
        rep     stosb
        jmp     .sock
.to:    mov     si, peer
        mov     cx, 6
        rep     movsb
.sock:  mov     ax, [socket]
        stosw
        mov     si, own
        mov     cx, 10
        rep     movsb
        mov     ax, [socket]
        stosw
        mov     al, [s_kind]
        stosb
        mov     ax, [s_seq]
        stosw
        mov     al, [own + 9]
        stosb
        mov     ax, [s_n]
        stosw
        mov     cx, ax
        mov     dl, [own + 9]
        mov     ax, [s_seq]
        call    pattern_start
        jcxz    .ecb
.fill:  mov     ah, al
        or      ah, 1
        mov     [di], ah
        inc     di
        add     al, 7
        loop    .fill
.ecb:   mov     si, secb
        mov     ax, di
        sub     ax, sbuf
        mov     [si + 40], ax
        mov     word [si + 8], 0
        mov     ax, [socket]
        mov     [si + 10], ax
        push    si
        lea     di, [si + 28]
        mov     si, sbuf + 10
        mov     cx, 6
        rep     movsb
        pop     si
        mov     bx, 3
        call    ipx
        mov     cx, 1000
.wait:  cmp     byte [secb + 8], 0
        je      .ok
        push    cx
        mov     bx, 0Ah
        call    ipx
        pop     cx
        loop    .wait
        inc     word [errors]
.ok:    popa
        ret

; ---------------------------------------------------------------- time
; DX:AX = ticks * 65536 + what the timer has counted of the current tick.
now:
        push    bx
.again: call    ticks
        mov     bx, ax
        cli
        xor     al, al
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        sti
        neg     ax
        push    ax
        call    ticks
        cmp     ax, bx
        pop     ax
        jne     .again
        mov     dx, bx
        pop     bx
        ret

; The timer as the BIOS set it, the socket closed.
restore:
        cmp     byte [pitset], 0
        je      .s
        cli
        mov     al, 36h
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        sti
        mov     byte [pitset], 0
.s:     cmp     word [entry + 2], 0
        je      .r
        mov     bx, 1
        mov     dx, [socket]
        call    ipx
        mov     word [entry + 2], 0
.r:     ret

%define ECB_BUF FRAGSZ
%include "drivers/common/dos_common.inc"
%include "drivers/common/dos_ipx.inc"
%include "tests/drivers/dosipx/report.inc"

msg_usage   db  'IPXT J|L|P|E autre socket fichier [n]', 13, 10, '$'
msg_noipx   db  'IPXT: pas d', 27h, 'IPX', 13, 10, '$'
msg_nosock  db  'IPXT: socket refus', 82h, 13, 10, '$'
msg_nopeer  db  'IPXT: l', 27h, 'autre station ne r', 82h, 'pond pas', 13, 10, '$'
msg_station db  'IPXT: station ', 0
msg_series  db  'IPXT: ', 0
msg_fromsta db  ' paquets de la station ', 0
msg_ping    db  'IPXT: ', 0
msg_answers db  ' r', 82h, 'ponses', 0
msg_echo    db  'IPXT: ', 0
msg_pkts    db  ' paquets ', 82h, 'chos', 0
msg_errors  db  ' erreurs', 0

        section .bss
bss_start:
entry       resw 2
mode        resb 1
autre       resb 1
peerknown   resb 1              ; 0 not yet, 1 known, 2 from the command line
heard       resb 1
answered    resb 1
done        resb 1
pitset      resb 1
status      resb 1
s_kind      resb 1
s_bcast     resb 1
r_bcast     resb 1
            resb 1
socket      resw 1
count       resw 1
sent        resw 1
received    resw 1
errors      resw 1
answers     resw 1
lost        resw 1
wantseq     resw 1
s_seq       resw 1
s_n         resw 1
r_seq       resw 1
r_n         resw 1
r_len       resw 1
t_start     resw 1
t_last      resw 1
t0          resw 2
rtt_end     resw 1
line_at     resw 1
own         resb 10
peer        resb 6
got         resb SERIES
fname       resb 80
secb        resb ECBSZ
sbuf        resb FRAGSZ
lecbs       resb ECBSZ * NLIST
lbufs       resb FRAGSZ * NLIST
rtts        resd MAXPING
line        resb 10 * MAXPING + 200
line_end:
bss_end:
