#!/usr/bin/env python3
"""A second player for the lobby scenario: logs in to the reference server over
TCP as a client would, reports its games, opens an arena and stays until killed.
    lobby_peer.py PORT PSEUDO PASSWORD GAME READY_FILE
"""
import socket
import sys
import time


def frame(kind, payload=b""):
    header = bytes([kind, 0, len(payload) & 0xFF, len(payload) >> 8])
    check = lambda data: (~sum((~b) & 0xFF for b in data)) & 0xFF
    header = bytes([kind, check(header)]) + header[2:]
    out = b"\x02\x01" + header
    if payload:
        out += payload + bytes([check(payload)])
    return out


def main():
    port, pseudo, password, game, ready = sys.argv[1:6]
    game = int(game)
    s = socket.create_connection(("127.0.0.1", int(port)))
    seen = b""

    def wait_for(text):
        nonlocal seen
        deadline = time.time() + 60
        while text not in seen:
            if time.time() > deadline:
                sys.exit("lobby_peer: no %r from the server" % text)
            s.settimeout(max(deadline - time.time(), 0.1))
            try:
                got = s.recv(4096)
            except socket.timeout:
                continue
            if not got:
                sys.exit("lobby_peer: the server hung up")
            seen += got
        seen = seen[seen.index(text) + len(text):]

    wait_for(b"etablie")
    s.sendall(b"DIVEZEDIZO1.3\r")
    wait_for(b"bienvenue")
    s.sendall(frame(0xC7, pseudo.encode() + b"\r\x00"))
    wait_for(b"passe")
    s.sendall(frame(0xC7, password.encode() + b"\r\x00"))
    wait_for(b"Bon fun")
    # The game report: one catalogue row counted, the one game owned.
    s.sendall(frame(0xC1, bytes([game, 1, 0, game, 1])))
    # An arena for that game, four seats, public.
    s.sendall(frame(0xCA, bytes([game, 4, 0])))
    s.settimeout(None)
    open(ready, "w").close()
    while s.recv(4096):
        pass


main()
