#!/usr/bin/env python3
"""A second player for the lobby scenario: logs in to the reference server over
TCP as a client would, reports its games, opens an arena and stays until killed.
    lobby_peer.py PORT PSEUDO PASSWORD GAME READY_FILE
"""
import sys

from peer_line import frame, log_in


def main():
    port, pseudo, password, game, ready = sys.argv[1:6]
    game = int(game)
    s, _ = log_in(port, pseudo, password, "lobby_peer")
    # The game report: one catalogue row counted, the one game owned.
    s.sendall(frame(0xC1, bytes([game, 1, 0, game, 1])))
    # An arena for that game, four seats, public.
    s.sendall(frame(0xCA, bytes([game, 4, 0])))
    open(ready, "w").close()
    while s.recv(4096):
        pass


main()
