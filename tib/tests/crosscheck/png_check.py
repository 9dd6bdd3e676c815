"""PNG: tibconv against ImageMagick and netpbm on files of every colour
type and depth, Tib-written files checked by pngcheck and ImageMagick,
hand-made files for the damaged cases, and damage that must not crash.

    python3 png_check.py TIBCONV"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from common import *  # noqa: E402,F401,F403
import common as c  # noqa: E402

c.setup(sys.argv)
base = c.path("base.png")
c.output(["convert", "-size", "33x17", "gradient:red-blue", "(", "-size", "33x17", "plasma:fractal", ")",
          "-compose", "blend", "-define", "compose:args=60", "-composite", "-seed", "3", base])

MAKE = {
    "gray": ["-colorspace", "gray", "-define", "png:color-type=0"],
    "rgb": ["-define", "png:color-type=2"],
    "pal": ["-define", "png:color-type=3"],
    "ga": ["-colorspace", "gray", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel",
           "-define", "png:color-type=4"],
    "rgba": ["-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "-define", "png:color-type=6"],
}
CASES = [("gray", d) for d in (1, 2, 4, 8, 16)] + [("rgb", 8), ("rgb", 16), ("ga", 8), ("ga", 16),
                                                 ("rgba", 8), ("rgba", 16)] + [("pal", d) for d in (1, 2, 4, 8)]


def netpbm(file, depth):
    """pngtopam's reading, scaled to 8 or 16 bits like Tib's delivery."""
    w, h, maxval, rgba = c.parse_pnm(c.output(["pngtopam", "-alphapam", file]))
    target = 65535 if depth == 16 else 255
    return w, h, target, [v * (target // maxval) for v in rgba]


fixtures = []
for kind, depth in CASES:
    for interlace in ("none", "Plane"):
        name = f"{kind}{depth}_{interlace}.png"
        f = c.path(name)
        extra = ["-colors", str(1 << depth)] if kind == "pal" else []
        c.output(["convert", base] + MAKE[kind] + extra + ["-depth", str(depth), "-define",
                 f"png:bit-depth={depth}", "-interlace", interlace, f])
        fixtures.append(f)
        d16 = ["--depth", "16"] if depth == 16 else []
        rc, ours = c.tib_image(f, *d16)
        if rc:
            c.fail(f"{name}: tibconv gave {rc}")
            continue
        c.check_equal(f"{name} vs ImageMagick", ours, c.imagemagick(f, 16 if depth == 16 else 8))
        c.check_equal(f"{name} vs pngtopam", ours, netpbm(f, depth))
        # Tib's own PNG of the same rows: clean for pngcheck, equal in ImageMagick.
        out = c.path("saved_" + name)
        rc = c.tib(f, out)
        if interlace == "Plane":
            if rc != 19:
                c.fail(f"{name}: saving an interlaced image gave {rc}, not 19")
            continue
        if rc:
            c.fail(f"{name}: save gave {rc}")
            continue
        if c.run(["pngcheck", "-q", out]) != 0:
            c.fail(f"{name}: pngcheck refuses Tib's file")
        ae = subprocess.run(["compare", "-metric", "AE", f, out, "null:"], stderr=subprocess.PIPE).stderr.strip()
        if ae != b"0":
            c.fail(f"{name}: saved file differs in ImageMagick ({ae})")

# Adam7 at small sizes.
for size in ("1x1", "3x3", "8x1", "33x17"):
    for kind in ("rgb", "gray"):
        f = c.path(f"adam7_{kind}_{size}.png")
        depth = ["-depth", "8"] if kind == "rgb" else ["-depth", "1", "-define", "png:bit-depth=1"]
        c.output(["convert", "-size", size, "plasma:fractal"] + MAKE[kind] + depth + ["-interlace", "Plane", f])
        rc, ours = c.tib_image(f)
        if rc:
            c.fail(f"{f}: tibconv gave {rc}")
        else:
            c.check_equal(f"{f} vs ImageMagick", ours, c.imagemagick(f))

# Resolution survives a round trip.
def phys(file):
    data = open(file, "rb").read()
    at = data.find(b"pHYs")
    return struct.unpack(">IIB", data[at + 4:at + 13]) if at > 0 else None


f = c.path("dpi.png")
c.output(["convert", base, "-units", "PixelsPerInch", "-density", "72", f])
out = c.path("dpi_saved.png")
if c.tib(f, out) != 0:
    c.fail("dpi.png: save failed")
elif phys(out) != phys(f) or phys(f) is None:
    c.fail(f"dpi.png: pHYs {phys(f)} saved as {phys(out)}")


write, expect = c.write, c.expect


# Hand-made files.
rgb_rows = b"".join(b"\x00" + bytes(range(y, y + 12)) for y in range(3))
good = c.png_bytes(4, 3, 8, 2, rgb_rows)
expect("good.png", good, 0)
# Adam7 8x1 at 1 bit: four non-empty passes of one byte each.
passes = [(0, [1]), (4, [0]), (2, [1, 1]), (1, [0, 1, 0, 0])]
data = b""
for start, bits in passes:
    v = 0
    for i, b in enumerate(bits):
        v |= b << (7 - i)
    data += bytes([0, v])
f = expect("adam7_8x1.png", c.png_bytes(8, 1, 1, 0, data, interlace=1), 0)
rc, img = c.tib_image(f)
if img and [img[3][4 * i] for i in range(8)] != [255, 0, 255, 255, 0, 0, 255, 0]:
    c.fail(f"adam7_8x1.png: pixels {[img[3][4 * i] for i in range(8)]}")
# Image data longer than the rows, or shorter: damaged.
expect("long_idat.png", c.png_bytes(4, 3, 8, 2, rgb_rows + b"\x00" * 13), 13)
expect("short_idat.png", c.png_bytes(4, 3, 8, 2, rgb_rows[:-5]), 13)
# A chunk longer than what follows it.
cut = bytearray(good)
ihdr_end = 8 + 8 + 13 + 4
struct.pack_into(">I", cut, ihdr_end, 0x7FFFFFF0)
expect("huge_chunk.png", bytes(cut), 8)
# A CRC mismatch.
bad_crc = bytearray(good)
bad_crc[8 + 8 + 13] ^= 1
expect("bad_crc.png", bytes(bad_crc), 16)
# Depths and colour types that do not exist.
expect("depth3.png", c.png_bytes(4, 3, 3, 0, rgb_rows), 9)
expect("type5.png", c.png_bytes(4, 3, 8, 5, rgb_rows), 12)
expect("pal16.png", c.png_bytes(4, 3, 16, 3, rgb_rows), 9)
# Chunks: an unknown critical one, an unknown ancillary one, text between data chunks.
expect("critical.png", c.png_bytes(4, 3, 8, 2, rgb_rows, extra_chunks=[(b"QxYz", b"1")]), 19)
expect("ancillary.png", c.png_bytes(4, 3, 8, 2, rgb_rows, extra_chunks=[(b"qxYz", b"1")]), 0)
split = zlib.compress(rgb_rows)


def chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


head = good[:ihdr_end]
three = head + chunk(b"IDAT", split[:5]) + chunk(b"IDAT", split[5:9]) + chunk(b"IDAT", split[9:]) + chunk(b"IEND", b"")
expect("three_idat.png", three, 0)
text = head + chunk(b"IDAT", split[:5]) + chunk(b"tEXt", b"a\0b") + chunk(b"IDAT", split[5:]) + chunk(b"IEND", b"")
expect("text_between.png", text, 14)
expect("palette_missing.png", c.png_bytes(4, 3, 8, 3, rgb_rows), 17)
expect("palette_on_grey.png", c.png_bytes(4, 3, 8, 0, rgb_rows, palette=b"\0\0\0"), 17)

for f in fixtures[::4] + [c.path("good.png"), c.path("adam7_8x1.png")]:
    c.damage(os.path.basename(f), f)
c.finish()
