"""PICT: tibconv against ImageMagick on its own files and netpbm's, every
saver table row read back by ImageMagick (Debian's netpbm has no PICT
reader), hand-made files for the damaged and mended cases, damage.

    python3 pict_check.py TIBCONV"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
import common as c  # noqa: E402

c.setup(sys.argv)
write, expect = c.write, c.expect
base = c.path("base.png")
c.output(["convert", "-size", "300x60", "plasma:fractal", "-seed", "12", "-depth", "8", base])


fixtures = []
for width in (8, 100, 300):
    f = c.path(f"indexed{width}.pict")
    c.output(["convert", base, "-resize", f"{width}x20!", "-colors", "200", f"PICT:{f}"])
    fixtures.append(f)
for name, args in (("direct.pict", []), ("alpha.pict", ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"])):
    f = c.path(name)
    c.output(["convert", base, "-resize", "40x20!"] + args + [f"PICT:{f}"])
    fixtures.append(f)
ppm = c.path("few.ppm")
c.output(["convert", base, "-resize", "50x20!", "-colors", "100", ppm])
f = c.path("netpbm.pict")
open(f, "wb").write(c.output(["ppmtopict", ppm]))
fixtures.append(f)
for f in fixtures:
    d16 = [] if "direct" in f or "alpha" in f else ["--depth", "16"]
    rc, ours = c.tib_image(f, *d16)
    if rc:
        c.fail(f"{f}: tibconv gave {rc}")
        continue
    # ImageMagick reads no alpha from pictures.
    c.check_equal(f"{f} vs ImageMagick", ours, c.imagemagick(f, 16 if d16 else 8), colour_only="alpha" in f)

# The saver's rows, read back by ImageMagick.
sources = []
for bits in (1, 2, 4, 8):
    g = c.path(f"index{bits}.png")
    c.output(["convert", base, "-resize", "37x9!", "-colors", str(1 << bits), "-depth", str(bits), g])
    sources.append(g)
sources += [c.path("direct.pict"), c.path("alpha.pict")]
# A 16-bit bitmap (5 bits a colour) as the source of 16-bit pictures.
px = b"".join(struct.pack("<H", (x * 3 % 32) << 10 | (y * 7 % 32) << 5 | (x * y % 32)) for y in range(5) for x in range(10))
info = struct.pack("<IiiHHIIIIII", 40, 10, 5, 1, 16, 0, len(px), 0, 0, 0, 0)
bmp555 = write("555.bmp", struct.pack("<HIII", 0x4D42, 54 + len(px), 0, 54) + info + px)
sources.append(bmp555)
for source in sources:
    for compression in ([], ["--compression", "1"]):
        out = c.path("saved.pict")
        if c.tib(source, out, *compression) != 0:
            c.fail(f"{source} {compression}: save failed")
            continue
        rc, first = c.tib_image(source)
        rc2, again = c.tib_image(out)
        if rc2 or c.compare(again, first):
            c.fail(f"{source} {compression}: Tib's picture reloads differently ({rc2})")
        # ImageMagick unpacks every row of 8 bytes or more, whatever the
        # opcode and pack type say: unpacked pictures (and 16-bit ones, whose
        # rows are never packed) are checked by Tib alone.
        if compression or source.endswith(".bmp"):
            continue
        c.check_equal(f"{source} {compression} saved, in ImageMagick", c.imagemagick(out), first,
                      colour_only="alpha" in source)


def pict_v2(body, frame=(0, 0, 2, 4)):
    head = struct.pack(">H4H", 0, *frame) + struct.pack(">HIH", 0x0011, 0x02FF0C00, 0xFFFF) + bytes(22)
    return bytes(512) + head + body + b"\x00\xff"


def pixmap(row_bytes, bounds, pack_type, pixel_type, pixel_size, components, component_size):
    return struct.pack(">H4HHHIIIHHHHIII", row_bytes, *bounds, 0, pack_type, 0, 72 << 16, 72 << 16, pixel_type,
                       pixel_size, components, component_size, 0, 0, 0)


rects = struct.pack(">4H4HH", 0, 0, 2, 4, 0, 0, 2, 4, 0)
bounds = (0, 0, 2, 4)
# Unpacked 32-bit pixels of three components: pad, red, green, blue.
px = bytes([9, 200, 100, 50] * 8)
f = expect("unpacked32.pict", pict_v2(b"\x00\x9a" + bytes(4) + pixmap(0x8010, bounds, 1, 16, 32, 3, 8) + rects + px), 0)
rc, img = c.tib_image(f)
if img and img[3][:4] != [200, 100, 50, 255]:
    c.fail(f"unpacked32.pict: {img[3][:4]}")
# 24-bit rows (pack type 2): three bytes a pixel.
px = bytes([200, 100, 50] * 8)
f = expect("rgb24.pict", pict_v2(b"\x00\x9a" + bytes(4) + pixmap(0x8010, bounds, 2, 16, 32, 3, 8) + rects + px), 0)
rc, img = c.tib_image(f)
if img and img[3][:4] != [200, 100, 50, 255]:
    c.fail(f"rgb24.pict: {img[3][:4]}")
# 16-bit pixels: a pad bit and 5-bit components, big-endian.
px = struct.pack(">H", 31 << 10 | 1 << 5 | 16) * 8
f = expect("rgb16.pict", pict_v2(b"\x00\x9a" + bytes(4) + pixmap(0x8008, bounds, 1, 16, 16, 3, 5) + rects + px), 0)
rc, img = c.tib_image(f)
if img and img[3][:4] != [248, 8, 128, 255]:
    c.fail(f"rgb16.pict: {img[3][:4]}")
# A BitMap (row bytes without bit 15): 1 is black.
bitmap = struct.pack(">H4H", 2, *bounds) + rects + bytes([0xA0, 0, 0x50, 0])
f = expect("bitmap.pict", pict_v2(b"\x00\x90" + bitmap), 0)
rc, img = c.tib_image(f)
if img and [img[3][4 * i] for i in range(4)] != [0, 255, 0, 255]:
    c.fail(f"bitmap.pict: {[img[3][4 * i] for i in range(4)]}")
# Version 1: one-byte opcodes.
v1 = bytes(512) + struct.pack(">H4H", 0, *bounds) + b"\x11\x01" + b"\x01\x00\x0a" + struct.pack(">4H", *bounds) + \
    b"\x90" + bitmap + b"\xff"
expect("version1.pict", v1, 0)
# Odd data lengths: version 2 opcodes start on even offsets.
odd = b"\x00\x11\x01" + b"\x00" + b"\x00\x90" + bitmap
expect("odd_opcode.pict", pict_v2(odd), 0)
# Damage: cut pictures, length words below 2, the end before any image, empty bounds.
expect("cut.pict", pict_v2(b"\x00\x01\x00\x0a\x00\x00")[:540], 7)
expect("short_length.pict", pict_v2(b"\x00\x01\x00\x01" + b"\x00\x90" + bitmap), 7)
expect("end_first.pict", pict_v2(b""), 25)
expect("region.pict", pict_v2(b"\x00\x91\x00\x02" + b"\x00\x90" + bitmap), 25)
expect("empty_bounds.pict", pict_v2(b"\x00\x90" + struct.pack(">H4H", 2, 0, 0, 0, 4) + rects), 18)
expect("pack_type_5.pict", pict_v2(b"\x00\x9a" + bytes(4) + pixmap(0x8010, bounds, 5, 16, 32, 3, 8) + rects), 25)
expect("row_bytes.pict", pict_v2(b"\x00\x9a" + bytes(4) + pixmap(0x8013, bounds, 1, 16, 32, 3, 8) + rects), 20)
expect("direct_as_indexed.pict", pict_v2(b"\x00\x98" + pixmap(0x8010, bounds, 1, 16, 32, 3, 8) + rects), 7)
expect("version_3.pict", bytes(512) + struct.pack(">H4H", 0, *bounds) + b"\x00\x33" + bytes(40), 7)

for f in fixtures[::2] + [c.path("bitmap.pict"), c.path("version1.pict")]:
    c.damage(os.path.basename(f), f)
c.finish()
