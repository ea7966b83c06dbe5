#!/usr/bin/env python3
"""The second player of the lobby actions scenario: logs in to the reference
server over TCP, writes a private message to PARTNER once it is listed, enters
the first arena PARTNER opens, and writes every dialog and arena it receives to
LOG, until killed.
    actions_peer.py PORT PSEUDO PASSWORD PARTNER READY_FILE LOG
"""
import sys

from peer_line import check, frame, log_in


def frames(buf):
    """The server frames at the start of buf, and the bytes left over."""
    found = []
    while True:
        at = buf.find(b"\x02\x01")
        if at < 0:
            return found, buf[-1:]
        head = buf[at + 2:at + 6]
        if len(head) < 4:
            return found, buf[at:]
        kind, n = head[0], head[2] | (head[3] << 8)
        if not 0xE0 <= kind <= 0xF7 or check(bytes([kind, 0]) + head[2:]) != head[1]:
            buf = buf[at + 2:]
            continue
        end = at + 6 + (n + 1 if n else 0)
        if len(buf) < end:
            return found, buf[at:]
        found.append((kind, buf[at + 6:at + 6 + n]))
        buf = buf[end:]


def texts(payload):
    return [t.decode("cp437") for t in payload.split(b"\x00")]


def main():
    port, pseudo, password, partner, ready, log_path = sys.argv[1:7]
    log = open(log_path, "w", buffering=1)
    s, seen = log_in(port, pseudo, password, "actions_peer")
    # Doom 2 and Command & Conquer 1.07: the partner's game among them.
    s.sendall(frame(0xC1, bytes([31, 2, 0, 3, 1, 1, 1])))
    open(ready, "w").close()

    own_id = partner_id = None
    written = entered = False
    buf = seen
    while True:
        got, buf = frames(buf)
        for kind, p in got:
            if kind == 0xE8:
                own_id = p[0] | (p[1] << 8)
            elif kind == 0xE2 and p[:16].split(b"\x00")[0] == partner.encode():
                partner_id = p[16] | (p[17] << 8)
            elif kind == 0xF1:
                log.write("dialog %02X %s\n" % (p[2], "|".join(texts(p[7:]))))
            elif kind == 0xF0:
                log.write("message %s\n" % texts(p)[0])
            elif kind == 0xED:
                members = [p[6 + 2 * i] | (p[7 + 2 * i] << 8) for i in range(p[3])]
                log.write("arena %d game %d %d/%d\n" % (p[0], p[1], p[3], p[2]))
                if not entered and members == [partner_id]:
                    s.sendall(frame(0xCB, bytes([p[0]])))
                    entered = True
        if partner_id is not None and own_id is not None and not written:
            text = b"Salut %s\n" % partner.encode()
            ids = bytes([own_id & 0xFF, own_id >> 8, partner_id & 0xFF, partner_id >> 8])
            s.sendall(frame(0xC4, ids + text + b"\x00"))
            written = True
        more = s.recv(4096)
        if not more:
            return
        buf += more


main()
