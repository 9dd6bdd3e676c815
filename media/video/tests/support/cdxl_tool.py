#!/usr/bin/env python3
"""Writes a CDXL file and the pixels and sound its frames hold.

cdxl_tool.py OUT_PREFIX WIDTH HEIGHT PLANES HAM FRAMES SOUND PADDING [PALETTE_BYTES]

OUT_PREFIX.cdxl: the file (standard frames, big-endian headers, 12-bit
palette, bit planes one after the other, signed 8-bit sound);
OUT_PREFIX_N.ppm: frame N's pixels as the format defines them (palette
colours, or HAM6 / HAM8 from the palette); OUT_PREFIX.sound: all sound bytes.
"""
import struct
import sys


def expand12(c):
    r, g, b = (c >> 8) & 15, (c >> 4) & 15, c & 15
    return (r * 17, g * 17, b * 17)


def main():
    prefix = sys.argv[1]
    width, height, planes, ham, frames, sound, padding = map(int, sys.argv[2:9])
    palette_bytes = int(sys.argv[9]) if len(sys.argv) > 9 else 2 * (1 << min(planes - 2 if ham else planes, 8))
    colours = palette_bytes // 2
    row_bytes = (width + 15) // 16 * 2
    picture = planes * height * row_bytes
    frame_size = 32 + palette_bytes + picture + sound + padding
    out = bytearray()
    sounds = bytearray()
    for f in range(frames):
        palette = [((i * 5 + f) & 15) << 8 | ((i * 3) & 15) << 4 | ((i * 7 + 2 * f) & 15)
                   for i in range(colours)]
        indices = [[((x * 7 + y * 3 + f * 11) ^ (x * y)) & ((1 << planes) - 1) for x in range(width)]
                   for y in range(height)]
        head = struct.pack('>BBIIIHHBBHH8x', 1, 1 if ham else 0, frame_size, frame_size if f else 0,
                           f, width, height, 0, planes, palette_bytes, sound)
        body = bytearray()
        for c in palette:
            body += struct.pack('>H', c)
        for p in range(planes):
            for y in range(height):
                row = bytearray(row_bytes)
                for x in range(width):
                    if indices[y][x] >> p & 1:
                        row[x // 8] |= 0x80 >> (x % 8)
                body += row
        snd = bytes(((f * 37 + i * 13) & 255) for i in range(sound))
        sounds += snd
        out += head + body + snd + bytes(padding)
        pix = bytearray()
        full = [expand12(c) for c in palette] + [(0, 0, 0)] * 256
        for y in range(height):
            r = g = b = 0
            for x in range(width):
                v = indices[y][x]
                if not ham:
                    pix += bytes(full[v])
                    continue
                bits = 4 if planes < 7 else 6
                control = v >> bits
                low = v & ((1 << bits) - 1)
                shift = 4 if bits == 4 else 2
                if control == 0:
                    r, g, b = full[low]
                elif control == 1:
                    b = low << shift
                elif control == 2:
                    r = low << shift
                else:
                    g = low << shift
                pix += bytes((r, g, b))
        with open('%s_%d.ppm' % (prefix, f), 'wb') as ppm:
            ppm.write(b'P6\n%d %d\n255\n' % (width, height) + bytes(pix))
    with open(prefix + '.cdxl', 'wb') as cdxl:
        cdxl.write(out)
    with open(prefix + '.sound', 'wb') as s:
        s.write(sounds)


if __name__ == '__main__':
    main()
