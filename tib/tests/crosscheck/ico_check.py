"""ICO and CUR: tibconv against ImageMagick and netpbm, entries by index,
Tib-written icons read back by both, hand-made files for the damaged and
mended cases, damage.

    python3 ico_check.py TIBCONV"""
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import common as c  # noqa: E402

c.setup(sys.argv)
write, expect = c.write, c.expect
base = c.path("base.png")
c.output(["convert", "-size", "64x64", "plasma:fractal", "-seed", "11", "-depth", "8", base])


def netpbm(file, index=0):
    return c.parse_pnm(c.output(["winicontopam", f"-image={index}", file]))


fixtures = []
for size, args in ((16, ["-colors", "16"]), (32, []), (48, ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"]),
                   (256, [])):
    f = c.path(f"im{size}.ico")
    c.output(["convert", base, "-resize", f"{size}x{size}!"] + args + [f])
    fixtures.append(f)
    rc, ours = c.tib_image(f)
    if rc:
        c.fail(f"{f}: tibconv gave {rc}")
        continue
    c.check_equal(f"{f} vs ImageMagick", ours, c.imagemagick(f))
multi = c.path("multi.ico")
c.output(["convert", base, "-define", "icon:auto-resize=48,32,16", multi])
for index in range(3):
    rc, ours = c.tib_image(multi, "--index", str(index))
    if rc:
        c.fail(f"multi.ico[{index}]: tibconv gave {rc}")
    else:
        c.check_equal(f"multi.ico[{index}] vs ImageMagick", ours, c.imagemagick(f"{multi}[{index}]"))
if c.tib(multi, c.path("x.pam"), "--index", "3") != 32:
    c.fail("multi.ico: a fourth entry was not refused with 32")
for name, args in (("netpbm_bmp.ico", []), ("netpbm_png.ico", ["-pngthreshold=1"])):
    pam = c.path("in.pam")
    c.output(["convert", base, "-resize", "24x24!", "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel",
              "-depth", "8", "pam:" + pam])
    f = c.path(name)
    open(f, "wb").write(c.output(["pamtowinicon"] + args + [pam]))
    fixtures.append(f)
    rc, ours = c.tib_image(f)
    if rc:
        c.fail(f"{name}: tibconv gave {rc}")
    else:
        c.check_equal(f"{name} vs winicontopam", ours, netpbm(f))

# Tib's own icons: bitmap entries of every row of the saver's table and a
# PNG entry, read back by ImageMagick and netpbm.
for source, args in ((c.path("im16.ico"), []), (c.path("im32.ico"), []), (c.path("im48.ico"), ["--compression", "1"]),
                     (c.path("im48.ico"), []), (c.path("im256.ico"), [])):
    out = c.path("saved.ico")
    if c.tib(source, out, *args) != 0:
        c.fail(f"{source} {args}: save failed")
        continue
    rc, first = c.tib_image(source)
    rc2, again = c.tib_image(out)
    if rc2 or c.compare(again, first):
        c.fail(f"{source} {args}: Tib's icon reloads differently")
    c.check_equal(f"{source} {args} saved, in ImageMagick", c.imagemagick(out), first)
    try:
        c.check_equal(f"{source} {args} saved, in winicontopam", netpbm(out), first)
    except subprocess.CalledProcessError:
        c.fail(f"{source} {args}: winicontopam refuses Tib's icon")
    data = open(out, "rb").read()
    size, offset = struct.unpack("<II", data[14:22])
    if offset != 22 or size != len(data) - 22:
        c.fail(f"{source} {args}: entry at {offset} of {size} bytes in a file of {len(data)}")


def bitmap_entry(width, height, bits, rows, mask, palette=b"", header=40, colours=0):
    info = struct.pack("<IiiHHIIIIII", header, width, 2 * height, 1, bits, 0, 0, 0, 0, 0, 0) + b"\0" * (header - 40)
    return info + palette + rows + mask, colours


def icon(entries, cursor=False, hot=(0, 0), offsets=None):
    out = struct.pack("<HHH", 0, 2 if cursor else 1, len(entries))
    at = 6 + 16 * len(entries)
    blobs = b""
    for i, (data, width, height, colours, bits) in enumerate(entries):
        offset = offsets[i] if offsets else at + len(blobs)
        planes, count = (hot if cursor else (1, bits))
        out += struct.pack("<BBBBHHII", width & 255, height & 255, colours, 0, planes, count, len(data), offset)
        blobs += data
    return out + blobs


def mask_rows(width, height, bits):
    line = (width + 31) // 32 * 4
    return b"".join(bytes(line) for _ in range(height)) if bits is None else bits


grey16 = b"".join(bytes([i * 17, i * 17, i * 17, 0]) for i in range(16))
rows4 = b"".join(bytes([0x01, 0x23, 0x45, 0x67]) for _ in range(8))  # 8 x 8, bottom-up
data, _ = bitmap_entry(8, 8, 4, rows4, bytes(32), grey16)
f = expect("four_bit.ico", icon([(data, 8, 8, 0, 4)]), 0)
rc, fields = c.info(f)
if fields.get("layout") != "2" or fields.get("palette") != "16":
    c.fail(f"four_bit.ico: {fields}")
rc, img = c.tib_image(f)
if img:
    c.check_equal("four_bit.ico vs ImageMagick", img, c.imagemagick(f))
# A mask with a transparent pixel, rows bottom-up: the last row in the file is the top.
mask = bytes([0x80, 0, 0, 0]) + bytes(28)
data, _ = bitmap_entry(8, 8, 4, rows4, mask, grey16)
rc, img = c.tib_image(write("masked.ico", icon([(data, 8, 8, 16, 4)])))
if img and (img[3][4 * 56 + 3] != 0 or img[3][3] != 255):
    c.fail("masked.ico: the mask's bottom row is not the picture's")
# Size bytes of 0 mean 256.
rows8 = bytes(256 * 256)
data, _ = bitmap_entry(256, 256, 8, rows8, bytes(256 * 32), grey16 * 16)
rc, fields = c.info(expect("size_256.ico", icon([(data, 0, 0, 0, 8)]), 0))
if fields.get("width") != "256":
    c.fail(f"size_256.ico: {fields}")
# 32-bit entries keep their alpha; all-zero alpha takes the mask.
rows32 = bytes([10, 20, 30, 128]) * 16
data, _ = bitmap_entry(4, 4, 32, rows32, bytes(16))
rc, img = c.tib_image(expect("alpha32.ico", icon([(data, 4, 4, 0, 32)]), 0))
if img and img[3][3] != 128:
    c.fail(f"alpha32.ico: alpha {img[3][3]}")
data, _ = bitmap_entry(4, 4, 32, bytes([10, 20, 30, 0]) * 16, bytes([0x80, 0, 0, 0]) + bytes(12))
rc, img = c.tib_image(expect("alpha_zero.ico", icon([(data, 4, 4, 0, 32)]), 0))
if img and (img[3][4 * 12 + 3] != 0 or img[3][3] != 255):
    c.fail(f"alpha_zero.ico: {[img[3][4 * i + 3] for i in range(16)]}")
# A header of another size: the palette follows it.
data, _ = bitmap_entry(8, 8, 4, rows4, bytes(32), grey16, header=56)
expect("header_56.ico", icon([(data, 8, 8, 16, 4)]), 0)
data, _ = bitmap_entry(8, 8, 4, rows4, bytes(32), grey16, header=40)
expect("header_12.ico", icon([(struct.pack("<I", 12) + data[4:], 8, 8, 16, 4)]), 8)
# Entries outside the file, inside the directory, and missing ones.
expect("outside.ico", icon([(data, 8, 8, 16, 4)], offsets=[5000]), 8)
expect("in_directory.ico", icon([(data, 8, 8, 16, 4)], offsets=[4]), 8)
expect("index_missing.ico", icon([(data, 8, 8, 16, 4)]), 32, "--index", "1")
expect("cursor_named_icon.ico", icon([(data, 8, 8, 16, 4)], cursor=True), 8)
# A PNG entry behind a bitmap one, loaded by index; a cursor's hot spot.
png = open(c.path("im256.ico"), "rb").read()
png_entry = png[struct.unpack("<I", png[18:22])[0]:]
f = expect("mixed.ico", icon([(data, 8, 8, 16, 4), (png_entry, 0, 0, 0, 32)]), 0, "--index", "1")
rc, img = c.tib_image(f, "--index", "1")
if img:
    c.check_equal("mixed.ico[1] vs ImageMagick", img, c.imagemagick(f + "[1]"))
cur = write("hot.cur", icon([(data, 8, 8, 16, 4)], cursor=True, hot=(3, 5)))
out = c.path("hot_saved.cur")
if c.tib(cur, out) != 0:
    c.fail("hot.cur: save failed")
elif struct.unpack("<HH", open(out, "rb").read()[10:14]) != (3, 5):
    c.fail("hot.cur: the hot spot was not kept")
cur_png = write("hot_png.cur", icon([(png_entry, 0, 0, 0, 32)], cursor=True, hot=(7, 9)))
expect("hot_png.cur", open(cur_png, "rb").read(), 0)
out = c.path("hot_png_saved.cur")
if c.tib(cur_png, out) != 0:
    c.fail("hot_png.cur: save failed")

for f in fixtures[::2] + [c.path("four_bit.ico"), c.path("mixed.ico"), cur]:
    c.damage(os.path.basename(f), f)
c.finish()
