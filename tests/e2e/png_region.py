#!/usr/bin/env python3
"""Whether two screenshots of the machine (8-bit palette PNG) hold the same
pixels in every rectangle given as X1,Y1,X2,Y2 (inclusive). Exit 0 when they
do; otherwise prints the first rectangle that differs and exits 1.
  png_region.py A.png B.png X1,Y1,X2,Y2 ..."""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, width, height = 8, b'', 0, 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour == 3, 'an 8-bit palette image is expected'
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        f = raw[y * (width + 1)]
        line = bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if f == 1:
                line[x] = (line[x] + a) & 0xFF
            elif f == 2:
                line[x] = (line[x] + b) & 0xFF
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return rows


def main():
    a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
    for spec in sys.argv[3:]:
        x1, y1, x2, y2 = (int(v) for v in spec.split(','))
        for y in range(y1, y2 + 1):
            if a[y][x1:x2 + 1] != b[y][x1:x2 + 1]:
                print(f'{spec} differs at row {y}')
                return 1
    return 0


sys.exit(main())
