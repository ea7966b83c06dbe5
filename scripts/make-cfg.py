#!/usr/bin/env python3
"""Writes a KORVANE.CFG for a player who has already chosen a pseudonym and a
password and the service's numbers: what the client would have saved after
its first run. The password is read from standard input.

usage: make-cfg.py OUT PSEUDO PHONE1 PHONE2 [SPEED [GAMEDIR]] < password

GAMEDIR: the directory in which game 1, the one of the personal list, is
installed (a catalogue row of its own, as "Ajouter" leaves it).
"""
import sys

SIZE = 477


def put_text(rec, offset, size, text):
    data = text.encode("cp437")[: size - 1]
    rec[offset : offset + len(data)] = data


def put_word(rec, offset, value):
    rec[offset] = value & 0xFF
    rec[offset + 1] = value >> 8


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    out, pseudo, phone1, phone2 = sys.argv[1:5]
    speed = int(sys.argv[5]) if len(sys.argv) > 5 else 9600
    game_dir = sys.argv[6] if len(sys.argv) > 6 else None
    password = sys.stdin.readline().rstrip("\r\n")
    rec = bytearray(SIZE)
    rec[0] = 6  # version
    put_text(rec, 1, 21, phone1)
    put_text(rec, 22, 21, phone2)
    put_text(rec, 43, 16, pseudo)
    rec[61] = 1  # one game in the personal list
    rec[63] = 1
    put_text(rec, 103, 9, password)
    for i in range(8):  # an empty visiting card: 8 lines of spaces
        rec[112 + i * 37 : 112 + i * 37 + 36] = b" " * 36
        rec[112 + i * 37 + 36] = 0x0A
    put_word(rec, 409, 1)  # COM1
    put_word(rec, 411, speed)
    put_text(rec, 417, 41, "ATZ")
    put_text(rec, 458, 2, "T")
    put_text(rec, 460, 4, "+++")
    put_text(rec, 464, 11, "ATH0")
    put_word(rec, 475, 0)  # no catalogue rows yet: the service sends its catalogue
    if game_dir is not None:
        row = bytearray(85)
        row[0] = 1
        put_text(row, 1, 20, "Command & Conq 1.07")
        put_text(row, 21, 31, "Command & Conquer 1.07")
        put_text(row, 52, 31, game_dir)
        row[83] = 2
        row[84] = 2
        put_word(rec, 475, 1)
        rec += row
    with open(out, "wb") as f:
        f.write(rec)


main()
