#!/usr/bin/env python3
"""A second player that only makes up an arena: logs in to the reference
server over TCP, sends its identification (COM1, IRQ 4, 3F8h, 57600 bps) and
stays, ignoring what comes, until killed.
    arena_peer.py PORT PSEUDO PASSWORD
"""
import sys

from peer_line import frame, log_in


def main():
    port, pseudo, password = sys.argv[1:4]
    s, _ = log_in(port, pseudo, password, "arena_peer")
    s.sendall(frame(0xC5, bytes([0x00, 0xE1, 1, 4, 0xF8, 0x03])))
    while s.recv(4096):
        pass


main()
