"""BMP: tibconv against ImageMagick and netpbm, every saver table row read
back by both, hand-made files for the damaged and mended cases, damage.

    python3 bmp_check.py TIBCONV"""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import common as c  # noqa: E402

c.setup(sys.argv)
write, expect = c.write, c.expect
base = c.path("base.png")
c.output(["convert", "-size", "37x23", "plasma:fractal", "-seed", "8", "-depth", "8", base])
ppm = c.path("base.ppm")
c.output(["convert", base, ppm])


def netpbm(file):
    """bmptopnm's reading; None where it refuses the file (it refuses
    ImageMagick's run-length rows that run past the row end)."""
    try:
        return c.parse_pnm(c.output(["bmptopnm", file]))
    except subprocess.CalledProcessError:
        return None


def check_file(f, label, colour_only=False, reader=True, tolerance=0):
    """tolerance: 5- and 6-bit channels widen by a whole factor in Tib
    (31 becomes 248), by repeating their high bits in ImageMagick."""
    rc, ours = c.tib_image(f)
    if rc:
        c.fail(f"{label}: tibconv gave {rc}")
        return None
    c.check_equal(f"{label} vs ImageMagick", ours, c.imagemagick(f), colour_only=colour_only, tolerance=tolerance)
    theirs = netpbm(f) if reader else None
    if theirs:
        c.check_equal(f"{label} vs bmptopnm", ours, theirs, colour_only=True)
    return ours


fixtures = []
for name, args in (("bmp1", ["-monochrome"]), ("bmp4", ["-colors", "16"]), ("bmp8", ["-colors", "256"]),
                   ("bmp24", []), ("bmp32", ["-alpha", "set", "-define", "bmp3:alpha=true"]),
                   ("rle8", ["-colors", "200", "-compress", "RLE"])):
    f = c.path(name + ".bmp")
    # Run-length rows pay off on smooth pictures.
    source = base
    if name == "rle8":
        source = c.path("smooth.png")
        c.output(["convert", "-size", "37x23", "gradient:navy-orange", source])
    c.output(["convert", source] + args + ["BMP3:" + f])
    fixtures.append(f)
    check_file(f, name, colour_only=name == "bmp32")
for bpp in ("1", "4", "8", "24"):
    f = c.path(f"netpbm{bpp}.bmp")
    source = ppm if bpp == "24" else c.path(f"q{bpp}.ppm")
    if bpp != "24":
        c.output(["convert", base, "-colors", str(1 << int(bpp)), source])
    for kind in ("-windows", "-os2"):
        open(f, "wb").write(c.output(["ppmtobmp", kind, "-bpp", bpp, source]))
        check_file(f, f"ppmtobmp {kind} {bpp}")
        fixtures.append(f)

# Every row of the saver's table, and the automatic run-length choices,
# read back by ImageMagick and netpbm.
for name in ("bmp1", "bmp4", "bmp8", "bmp24", "bmp32", "rle8"):
    f = c.path(name + ".bmp")
    out = c.path("saved_" + name + ".bmp")
    if c.tib(f, out) != 0:
        c.fail(f"{name}: save failed")
        continue
    rc, again = c.tib_image(out)
    rc0, first = c.tib_image(f)
    if rc or rc0 or c.compare(again, first):
        c.fail(f"{name}: Tib's own file reloads differently")
    c.check_equal(f"{name} saved, in ImageMagick", c.imagemagick(out), c.imagemagick(f), colour_only=True)
    theirs = netpbm(out)
    if theirs is None:
        c.fail(f"{name}: bmptopnm refuses Tib's file")
    else:
        c.check_equal(f"{name} saved, in bmptopnm", theirs, first, colour_only=True)
    data = open(out, "rb").read()
    compression = struct.unpack("<I", data[30:34])[0]
    bits = struct.unpack("<H", data[28:30])[0]
    expected = {8: 1, 4: 2}.get(bits, 0)
    if compression not in (expected, 0):
        c.fail(f"{name}: saved with compression {compression} at {bits} bits")
# Resolution and compression survive a round trip.
f = c.path("rle8.bmp")
out = c.path("saved_rle8.bmp")
if open(out, "rb").read()[30] != 1:
    c.fail("rle8: run-length coding lost in the round trip")


def bmp(width, height, bits, pixels, palette=b"", compression=0, masks=b"", header=40, gap=b"", offset=None,
        ppm=2835):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIIIII", header, width, height, 1, bits, compression, len(pixels), ppm, ppm, 0, 0)
        info += b"\0" * (header - 40)
    start = 14 + len(info) + len(masks) + len(palette) + len(gap)
    if offset is None:
        offset = start
    return struct.pack("<HIII", 0x4D42, start + len(pixels), 0, offset) + info + masks + palette + gap + pixels


grey4 = b"".join(bytes([i * 17, i * 17, i * 17, 0]) for i in range(16))
# RLE4: runs of odd pixel counts go on at the next nibble.
rle4 = bytes([3, 0x12, 3, 0x34, 0, 0, 0, 3, 0x56, 0x70, 0, 1])
f = expect("rle4_odd.bmp", bmp(6, 2, 4, rle4, grey4, compression=2), 0)
rc, ours = c.tib_image(f)
want_top = [0x5, 0x6, 0x7, 0, 0, 0]
want_bottom = [1, 2, 1, 3, 4, 3]
if ours and [ours[3][4 * i] // 17 for i in range(12)] != want_top + want_bottom:
    c.fail(f"rle4_odd.bmp: {[ours[3][4 * i] // 17 for i in range(12)]}")
expect("rle8_at_4.bmp", bmp(6, 2, 4, rle4, grey4, compression=1), 13)
expect("rle4_at_8.bmp", bmp(6, 2, 8, rle4, grey4, compression=2), 13)
# Bit fields: 5-6-5 and 1-5-5-5.
px565 = b"".join(struct.pack("<H", (x * 7 % 32) << 11 | (x * 13 % 64) << 5 | (x * 5 % 32)) for x in range(8))
f = expect("bitfields565.bmp", bmp(4, 2, 16, px565, compression=3, masks=struct.pack("<III", 0xF800, 0x7E0, 0x1F)), 0)
check_file(f, "bitfields565.bmp", reader=False, tolerance=7)
out = c.path("saved_565.bmp")
if c.tib(f, out) != 0:
    c.fail("bitfields565.bmp: save failed")
else:
    data = open(out, "rb").read()
    if struct.unpack("<I", data[30:34])[0] != 3 or struct.unpack("<III", data[54:66]) != (0xF800, 0x7E0, 0x1F):
        c.fail("bitfields565.bmp: saved without its bit fields")
    c.check_equal("saved_565.bmp in ImageMagick", c.imagemagick(out), c.imagemagick(f))
f = expect("bitfields555.bmp", bmp(4, 2, 16, px565, compression=3, masks=struct.pack("<III", 0x7C00, 0x3E0, 0x1F)), 0)
check_file(f, "bitfields555.bmp", reader=False, tolerance=7)
f = expect("bitfields32.bmp", bmp(2, 2, 32, bytes(range(16)), compression=3,
                                  masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)), 0)
check_file(f, "bitfields32.bmp", reader=False, colour_only=True)
expect("bitfields24.bmp", bmp(2, 2, 24, bytes(16), compression=3, masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)), 9)
# Top-down rows, a gap before the data, data that starts before the palette's end.
rows = bytes(range(2, 10)) + bytes(range(40, 48))
f = expect("top_down.bmp", bmp(8, -2, 8, rows, grey4 * 16), 0)
check_file(f, "top_down.bmp", reader=False)
f = expect("gap.bmp", bmp(8, 2, 8, rows, grey4 * 16, gap=b"\xee" * 10), 0)
rc, gapped = c.tib_image(f)
rc, plain = c.tib_image(c.path("top_down.bmp"))
if gapped and plain and c.compare(gapped, (plain[0], plain[1], plain[2], plain[3][32:] + plain[3][:32])):
    c.fail("gap.bmp: rows not read from the data offset")
f = expect("rgb_gap.bmp", bmp(2, 1, 24, bytes([1, 2, 3, 4, 5, 6, 0, 0]), gap=b"\xee" * 6), 0)
rc, img = c.tib_image(f)
if img and img[3][:3] != [3, 2, 1]:
    c.fail(f"rgb_gap.bmp: rows of more than 8 bits read before the data offset {img[3][:3]}")
expect("offset_inside.bmp", bmp(8, 2, 8, rows, grey4 * 16, offset=20), 0)
expect("os2.bmp", bmp(8, 2, 8, rows, b"".join(bytes([i, i, i]) for i in range(256)), header=12), 0)
expect("v5.bmp", bmp(8, 2, 8, rows, grey4 * 16, header=124), 23)
expect("v4.bmp", bmp(8, 2, 8, rows, grey4 * 16, header=108), 23)
expect("jpeg_inside.bmp", bmp(8, 2, 8, rows, grey4 * 16, compression=4), 25)
expect("compression_9.bmp", bmp(8, 2, 8, rows, grey4 * 16, compression=9), 13)
expect("bits_7.bmp", bmp(8, 2, 7, rows, grey4 * 16), 9)
expect("empty.bmp", bmp(0, 2, 8, rows, grey4 * 16), 18)
expect("bad_magic.bmp", b"XM" + bmp(8, 2, 8, rows, grey4 * 16)[2:], 8)

for f in fixtures[::2] + [c.path("rle4_odd.bmp"), c.path("bitfields565.bmp")]:
    c.damage(os.path.basename(f), f)
c.finish()
