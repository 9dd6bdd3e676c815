#!/usr/bin/env python3
"""Writes the hand-made picture files of the picture tests into a directory:
BMP, GIF and IFF ILBM files with exactly the structures the tests need
(crafted RLE8 streams, odd headers, GIF code streams no encoder writes,
ILBM colour tricks), and, where a picture has known pixels, a PPM of what
it must decode to.

    python3 crafted_pictures.py OUTDIR
"""
import os
import struct
import sys

OUT = sys.argv[1]


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def ppm(name, width, height, rgb):
    """rgb: a list of 0xRRGGBB, row by row."""
    body = b"".join(struct.pack(">I", c)[1:] for c in rgb)
    write(name, b"P6\n%d %d\n255\n" % (width, height) + body)


# ---- BMP ------------------------------------------------------------------

def bmp(width, height, bits, data, palette=(), compression=0, colours_used=None,
        header_size=40, file_size=None, table_entries=None):
    table = b"".join(struct.pack("<BBBB", c & 255, (c >> 8) & 255, (c >> 16) & 255, 0)
                     for c in palette)
    if table_entries is not None:
        table += b"\0" * 4 * (table_entries - len(palette))
    extra = b"\0" * (header_size - 40)
    offset = 14 + header_size + len(table)
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                       len(data), 2835, 2835,
                       len(palette) if colours_used is None else colours_used, 0)
    size = offset + len(data) if file_size is None else file_size
    return b"BM" + struct.pack("<IIII", size, 0, offset, 0)[:12] + info + extra + table + data


def bmp_files():
    grey = [0x000000, 0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0xFF0000, 0x00FF00]
    # RLE8, 8 x 4: row 3 (bottom) "1 1 1 2 2", delta (2, 1) to row 2 x 7,
    # "5", end of line, row 1: absolute 3 4 5, end of bitmap; row 0 uncoded.
    rle = bytes([3, 1, 2, 2, 0, 2, 2, 1, 1, 5, 0, 0, 0, 3, 3, 4, 5, 0, 0, 1])
    write("rle8_delta.bmp", bmp(8, 4, 8, rle, grey, compression=1))
    expected = [0] * 32
    for x, v in enumerate([1, 1, 1, 2, 2]):
        expected[3 * 8 + x] = v
    expected[2 * 8 + 7] = 5
    for x, v in enumerate([3, 4, 5]):
        expected[1 * 8 + x] = v
    ppm("rle8_delta.ppm", 8, 4, [grey[i] for i in expected])

    # End of bitmap on row 10 (from the bottom) of 100: rows above are index 0.
    rows = b"".join(bytes([6, 7, 0, 0]) for _ in range(10)) + bytes([0, 1])
    write("rle8_early_end.bmp", bmp(6, 100, 8, rows, grey, compression=1))

    # Runs longer than the line, an absolute run past it, a delta past it.
    over = bytes([255, 6, 0, 0, 0, 20] + list(range(20)) + [0, 0, 0, 2, 250, 0, 4, 3, 0, 1])
    write("rle8_overlong.bmp", bmp(5, 3, 8, over, grey, compression=1))

    # Colours-used 1000 with 1000 table entries: only 256 are read.
    pal = [(i * 0x010203) & 0xFFFFFF for i in range(256)]
    pixels = bytes(range(0, 256, 64)) * 1  # 4 pixels: 0, 64, 128, 192
    write("colours_1000.bmp", bmp(4, 1, 8, pixels, pal, colours_used=1000, table_entries=1000))

    write("width_negative.bmp", bmp(-5, 4, 24, b"\0" * 64))
    write("huge.bmp", bmp(70000, 70000, 24, b"\0" * 64))
    write("bits32.bmp", bmp(2, 2, 32, b"\0" * 16))
    write("bits16.bmp", bmp(2, 2, 16, b"\0" * 16))
    write("cut_header.bmp", bmp(4, 4, 24, b"")[:30])
    write("header12.bmp", b"BM" + struct.pack("<IIII", 40, 0, 26, 12) + struct.pack("<HHHH", 2, 2, 1, 24) + b"\0" * 48)
    write("topdown.bmp", bmp(3, -2, 24, b"\0" * 24))

    # A 4-bit picture with a 108-byte header: its colours follow that header.
    pal4 = [0x102030, 0x405060, 0x708090, 0xA0B0C0]
    data4 = bytes([0x01, 0x23, 0, 0])  # 4 pixels: 0 1 2 3, padded to 4 bytes
    write("header108.bmp", bmp(4, 1, 4, data4, pal4, header_size=108))
    ppm("header108.ppm", 4, 1, pal4)

    # 8-bit, 3 x 4, only the two bottom rows stored: the top rows are index 0.
    write("missing_rows.bmp",
          bmp(3, 4, 8, bytes([1, 2, 3, 0, 4, 5, 6, 0]), grey, file_size=None))
    ppm("missing_rows.ppm", 3, 4, [grey[0]] * 6 + [grey[i] for i in [4, 5, 6, 1, 2, 3]])


# ---- GIF ------------------------------------------------------------------

def sub_blocks(data, size=255):
    out = b""
    for i in range(0, len(data), size):
        piece = data[i:i + size]
        out += bytes([len(piece)]) + piece
    return out + b"\0"


def pack_codes(codes):
    """codes: (code, width) pairs, packed least significant bit first."""
    acc = 0
    bits = 0
    out = bytearray()
    for code, width in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 255)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 255)
    return bytes(out)


def lzw_codes(pixels, min_size, clear_when_full=True):
    """A plain LZW encoder: (code, width) pairs. With clear_when_full False
    it keeps going with a full table (the deferred clear some files use)."""
    clear = 1 << min_size
    table = {}
    next_free = clear + 2
    width = min_size + 1
    codes = [(clear, width)]
    current = (pixels[0],)
    for p in pixels[1:]:
        s = current + (p,)
        if s in table or len(s) == 1:
            current = s
            continue
        codes.append((table[current] if len(current) > 1 else current[0], width))
        if next_free < 4096:
            table[s] = next_free
            next_free += 1
            if next_free > (1 << width) and width < 12:
                width += 1
        elif clear_when_full:
            codes.append((clear, width))
            table = {}
            next_free = clear + 2
            width = min_size + 1
        current = (p,)
    codes.append((table[current] if len(current) > 1 else current[0], width))
    if next_free >= (1 << width) and width < 12:
        width += 1
    codes.append((clear + 1, width))
    return codes


def gif(width, height, frames, palette, version=b"GIF89a"):
    """frames: dicts with left, top, width, height, data (LZW bytes with
    min size first), optional control (bytes of the control block), local
    palette, interlaced."""
    bits = max(1, (len(palette) - 1).bit_length())
    table = b"".join(struct.pack(">I", c)[1:] for c in palette)
    table += b"\0" * (3 * (1 << bits) - len(table))
    out = version + struct.pack("<HHBBB", width, height, 0x80 | (bits - 1), 0, 0) + table
    for f in frames:
        if "control" in f:
            out += b"\x21\xF9" + f["control"]
        packed = 0x40 if f.get("interlaced") else 0
        local = b""
        if "palette" in f:
            lbits = max(1, (len(f["palette"]) - 1).bit_length())
            packed |= 0x80 | (lbits - 1)
            local = b"".join(struct.pack(">I", c)[1:] for c in f["palette"])
            local += b"\0" * (3 * (1 << lbits) - len(local))
        out += b"\x2C" + struct.pack("<HHHHB", f["left"], f["top"], f["width"], f["height"],
                                     packed) + local + f["data"]
    return out + b"\x3B"


def image_data(pixels, min_size=8, clear_when_full=True):
    return bytes([min_size]) + sub_blocks(pack_codes(lzw_codes(pixels, min_size, clear_when_full)))


def control(disposal=0, transparent=None, delay=0):
    flags = disposal << 2 | (1 if transparent is not None else 0)
    return bytes([4, flags, delay & 255, delay >> 8, transparent or 0, 0])


def gif_files():
    pal = [(i * 0x010101) ^ 0x00FF00 for i in range(256)]
    # A picture long enough to fill the code table: pseudo-random indices
    # in 0..255, encoded without a clear code once the table is full.
    seed = 12345
    pixels = []
    for _ in range(160 * 120):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        pixels.append((seed >> 16) & 15 if len(pixels) % 7 else (seed >> 8) & 255)
    frame = {"left": 0, "top": 0, "width": 160, "height": 120,
             "data": image_data(pixels, 8, clear_when_full=False)}
    write("deferred_clear.gif", gif(160, 120, [frame], pal))
    ppm("deferred_clear.ppm", 160, 120, [pal[p] for p in pixels])

    # A code above the next free one (258 is next; 300 comes).
    codes = [(256, 9), (1, 9), (300, 9), (257, 9)]
    bad = {"left": 0, "top": 0, "width": 4, "height": 1,
           "data": bytes([8]) + sub_blocks(pack_codes(codes))}
    write("code_above_next.gif", gif(4, 1, [bad], pal))

    # Minimum code size 9.
    nine = {"left": 0, "top": 0, "width": 2, "height": 1,
            "data": bytes([9]) + sub_blocks(pack_codes([(512, 10), (1, 10), (2, 10), (513, 10)]))}
    write("code_size_9.gif", gif(2, 1, [nine], pal))

    # A 4 x 4 image at 2, 2 on a 4 x 4 screen, then a full frame at 0, 0:
    # the first is clipped, its data still read, the second follows.
    small = [(0x11 * i) & 255 for i in range(16)]
    off = {"left": 2, "top": 2, "width": 4, "height": 4, "data": image_data(small)}
    full = {"left": 0, "top": 0, "width": 4, "height": 4, "data": image_data([7] * 16)}
    write("off_screen.gif", gif(4, 4, [off, full], pal))
    screen = [pal[0]] * 16
    for y in range(2):
        for x in range(2):
            screen[(2 + y) * 4 + 2 + x] = pal[small[y * 4 + x]]
    ppm("off_screen.ppm", 4, 4, screen)

    # An image far outside the screen.
    far = {"left": 60000, "top": 60000, "width": 3, "height": 2, "data": image_data([5] * 6)}
    write("far_off_screen.gif", gif(3, 3, [far], pal))

    # Data cut inside the LZW stream.
    whole = gif(160, 120, [frame], pal)
    write("cut_data.gif", whole[:len(whole) // 2])

    # A graphic control block of 6 bytes in two sub-blocks: its first four
    # bytes count (transparent index 9, disposal 1).
    long_control = bytes([6, 0x05, 0, 0, 9, 0xEE, 0xEE, 2, 0xAA, 0xBB, 0])
    bg = {"left": 0, "top": 0, "width": 2, "height": 1, "data": image_data([3, 3])}
    top = {"left": 0, "top": 0, "width": 2, "height": 1, "control": long_control,
           "data": image_data([9, 4])}
    write("long_control.gif", gif(2, 1, [bg, top], pal))
    ppm("long_control_1.ppm", 2, 1, [pal[3], pal[4]])

    write("zero_screen.gif", gif(0, 5, [bg], pal))

    # A first frame with disposal 2 and a transparent index: the canvas
    # starts in that index's colour where the image is transparent.
    first = {"left": 0, "top": 0, "width": 3, "height": 1, "control": control(2, 6),
             "data": image_data([6, 1, 6])}
    write("first_disposal2.gif", gif(3, 1, [first], pal))
    ppm("first_disposal2.ppm", 3, 1, [pal[6], pal[1], pal[6]])


# ---- IFF ILBM -------------------------------------------------------------

def chunk(name, data):
    return name + struct.pack(">I", len(data)) + data + (b"\0" if len(data) & 1 else b"")


def byterun1(row):
    """Literal stretches only: a valid (if plain) ByteRun1 stream."""
    out = b""
    for i in range(0, len(row), 128):
        piece = row[i:i + 128]
        out += bytes([len(piece) - 1]) + piece
    return out


def planes_body(width, height, planes, indices, masking=0, packed=False):
    bpr = (width + 15) // 16 * 2
    body = b""
    for y in range(height):
        rows = []
        for p in range(planes):
            row = bytearray(bpr)
            for x in range(width):
                if (indices[y * width + x] >> p) & 1:
                    row[x >> 3] |= 0x80 >> (x & 7)
            rows.append(bytes(row))
        if masking == 1:
            rows.append(b"\xFF" * bpr)
        for r in rows:
            body += byterun1(r) if packed else r
    return body


def ilbm(width, height, planes, body, cmap=(), camg=None, masking=0, transparent=0,
         compression=0, before=b"", after=b""):
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, planes, masking, compression, 0,
                       transparent, 1, 1, width, height)
    data = b"ILBM" + before + chunk(b"BMHD", bmhd)
    if camg is not None:
        data += chunk(b"CAMG", struct.pack(">I", camg))
    if cmap:
        data += chunk(b"CMAP", b"".join(struct.pack(">I", c)[1:] for c in cmap))
    data += chunk(b"BODY", body) + after
    return b"FORM" + struct.pack(">I", len(data)) + data


def ilbm_files():
    colours = [(i * 8) << 16 | (255 - i * 8) << 8 | (i * 4) for i in range(32)]
    indices = list(range(64))
    write("ehb32.ilbm", ilbm(64, 1, 6, planes_body(64, 1, 6, indices), colours, camg=0x80))
    write("ehb64.ilbm", ilbm(64, 1, 6, planes_body(64, 1, 6, indices),
                             colours + [0x123456] * 32, camg=0x80))

    # Masking 2, transparent index 3; 0xA8A8A8 and 0xA8A8B7 are taken, so
    # the key colour is 0xA8A8C6.
    key_cmap = [0x000000, 0xA8A8A8, 0xA8A8B7, 0x303030] + [0x010101 * i for i in range(4, 32)]
    key_pixels = [0, 1, 2, 3, 4]
    write("key_colour.ilbm", ilbm(5, 1, 5, planes_body(5, 1, 5, key_pixels), key_cmap,
                                  masking=2, transparent=3))
    write("index_300.ilbm", ilbm(5, 1, 5, planes_body(5, 1, 5, key_pixels), key_cmap,
                                 masking=2, transparent=300))

    # One plane: a stencil.
    write("pen.ilbm", ilbm(4, 1, 1, planes_body(4, 1, 1, [1, 0, 1, 1]), [0x0000AA, 0x00BB00]))

    write("planes_12.ilbm", ilbm(4, 1, 12, b"\0" * 4 * 12, [0] * 16))
    write("planes_0.ilbm", ilbm(4, 1, 0, b"", [0] * 16))
    write("zero_width.ilbm", ilbm(0, 4, 4, b"", [0] * 16))

    # An annotation whose text holds chunk names: the chunk walk skips it.
    anno = chunk(b"ANNO", b"xxBODY\0\0\0\x04\xFF\xFF\xFF\xFFBMHD\0\0\0\x14" + b"\x7F" * 20)
    small = [1, 2, 3, 0]
    pal4 = [0x101010, 0x202020, 0x303030, 0x404040]
    write("chunk_names_in_anno.ilbm",
          ilbm(4, 1, 2, planes_body(4, 1, 2, small), pal4, before=anno))
    ppm("chunk_names_in_anno.ppm", 4, 1, [pal4[i] for i in small])

    # HAM6: palette pixel 0x102030, then "replace blue" with 15.
    write("ham6_pixel.ilbm", ilbm(2, 1, 6, planes_body(2, 1, 6, [1, 0x1F]),
                                  [0, 0x102030] + [0] * 14, camg=0x800))

    # A packed BODY that holds one row of two; the next chunk's bytes would
    # decode as more rows if the decoder ran on past the BODY.
    one_row = planes_body(4, 1, 2, [3, 3, 3, 3], packed=True)
    trailer = chunk(b"XTRA", bytes([1, 0xFF, 0xFF]) * 6)
    write("body_end.ilbm", ilbm(4, 2, 2, one_row, pal4, compression=1, after=trailer))
    ppm("body_end.ppm", 4, 2, [pal4[3]] * 4 + [pal4[0]] * 4)

    # Masking 1: each row's mask row follows its planes.
    mask_pixels = [1, 2, 3, 1, 0, 2]
    write("masking1.ilbm", ilbm(3, 2, 2, planes_body(3, 2, 2, mask_pixels, masking=1, packed=True),
                                pal4, masking=1, compression=1))
    ppm("masking1.ppm", 3, 2, [pal4[i] for i in mask_pixels])


os.makedirs(OUT, exist_ok=True)
bmp_files()
gif_files()
ilbm_files()
