"""TGA: tibconv against ImageMagick and netpbm, every saver table row read
back by both, hand-made files for the damaged and mended cases, damage.

    python3 tga_check.py TIBCONV"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
import common as c  # noqa: E402

c.setup(sys.argv)
write, expect = c.write, c.expect
base = c.path("base.png")
c.output(["convert", "-size", "37x23", "plasma:fractal", "-seed", "9", "-depth", "8", base])
ppm = c.path("base.ppm")
c.output(["convert", base, ppm])


def im(file):
    # ImageMagick keeps a bottom-up file's rows as stored unless told to orient them.
    return c.parse_pnm(c.output(["convert", file, "-auto-orient", "-depth", "8", "pam:-"]))


def netpbm(file):
    return c.parse_pnm(c.output(["tgatoppm", file]))


fixtures = []
for name, args in (("grey", ["-colorspace", "gray", "-type", "grayscale"]), ("palette", ["-colors", "200", "-type", "palette"]),
                   ("bgr", ["-type", "truecolor"]), ("bgra", ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"]),
                   ("rle", ["-compress", "RLE"]), ("rle_bgra", ["-alpha", "set", "-compress", "RLE"])):
    f = c.path(name + ".tga")
    c.output(["convert", base] + args + [f])
    fixtures.append(f)
    rc, ours = c.tib_image(f)
    if rc:
        c.fail(f"{name}: tibconv gave {rc}")
        continue
    c.check_equal(f"{name} vs ImageMagick", ours, im(f))
    c.check_equal(f"{name} vs tgatoppm", ours, netpbm(f), colour_only=True)
for args in (["-norle"], [], ["-cmap"], ["-mono"]):
    f = c.path("netpbm%s.tga" % "".join(args))
    source = c.path("grey.pgm") if args == ["-mono"] else ppm
    if args == ["-mono"]:
        c.output(["convert", base, "-colorspace", "gray", source])
    if args == ["-cmap"]:
        source = c.path("few.ppm")
        c.output(["convert", base, "-colors", "100", source])
    open(f, "wb").write(c.output(["pamtotga"] + args + [source]))
    fixtures.append(f)
    rc, ours = c.tib_image(f)
    if rc:
        c.fail(f"{f}: tibconv gave {rc}")
    else:
        c.check_equal(f"{f} vs tgatoppm", ours, netpbm(f), colour_only=True)

# The saver's rows, read back by both; a GIF's palette comes out in TGA's order.
gif = c.path("palette.gif")
c.output(["convert", base, "-colors", "64", gif])
for source in fixtures[:4] + [gif]:
    out = c.path("saved_" + os.path.basename(source) + ".tga")
    if c.tib(source, out) != 0:
        c.fail(f"{source}: save failed")
        continue
    rc, first = c.tib_image(source)
    c.check_equal(f"{out} in ImageMagick", im(out), first)
    c.check_equal(f"{out} in tgatoppm", netpbm(out), first, colour_only=True)


def tga(width, height, depth, pixels, image_type=2, descriptor=0, cmap=b"", first=0, entry_bits=0, map_type=None):
    entries = len(cmap) * 8 // entry_bits if entry_bits else 0
    map_type = (1 if cmap else 0) if map_type is None else map_type
    head = struct.pack("<BBBHHBHHHHBB", 0, map_type, image_type, first, entries, entry_bits, 0, 0, width, height,
                       depth, descriptor)
    return head + cmap + pixels


# 15-bit pixels are 16-bit words; their top bit is no alpha.
px15 = b"".join(struct.pack("<H", 0x8000 | (i * 3) << 10 | (i * 5 % 32) << 5 | (i * 7 % 32)) for i in range(6))
f = expect("15bit.tga", tga(3, 2, 15, px15, descriptor=0x20), 0)
rc, img = c.tib_image(f)
if img and (img[3][3] != 255 or img[3][0] != 0 or img[3][4 + 2] != 7 * 8):
    c.fail(f"15bit.tga: {img[3][:8]}")
px16 = b"".join(struct.pack("<H", (i % 2) << 15 | (i * 3) << 10) for i in range(6))
f = expect("16bit_alpha.tga", tga(3, 2, 16, px16, descriptor=0x21), 0)
rc, img = c.tib_image(f)
if img and [img[3][4 * i + 3] for i in range(6)] != [0, 255, 0, 255, 0, 255]:
    c.fail(f"16bit_alpha.tga: alpha {[img[3][4 * i + 3] for i in range(6)]}")
# 32-bit with 8 alpha bits keeps its alpha; without them it is opaque.
px32 = bytes([10, 20, 30, 40] * 6)
rc, img = c.tib_image(expect("32_alpha.tga", tga(3, 2, 32, px32, descriptor=0x28), 0))
if img and img[3][:4] != [30, 20, 10, 40]:
    c.fail(f"32_alpha.tga: {img[3][:4]}")
rc, img = c.tib_image(expect("32_no_alpha.tga", tga(3, 2, 32, px32, descriptor=0x20), 0))
if img and img[3][3] != 255:
    c.fail("32_no_alpha.tga: not opaque")
# A colour map from index 2: the entries below it are zero.
cmap = b"".join(bytes([i, i, 255 - i]) for i in range(254))
rc, fields = c.info(expect("first_index.tga", tga(2, 1, 8, bytes([0, 3]), image_type=1, cmap=cmap, first=2,
                                                  entry_bits=24), 0))
if fields.get("palette") != "256":
    c.fail(f"first_index.tga: {fields}")
rc, img = c.tib_image(c.path("first_index.tga"))
if img and (img[3][:3] != [0, 0, 0] or img[3][4:7] != [254, 1, 1]):
    c.fail(f"first_index.tga: {img[3][:8]}")
expect("right_to_left.tga", tga(3, 2, 24, bytes(18), descriptor=0x10), 22)
expect("depth_12.tga", tga(3, 2, 12, bytes(12)), 9)
expect("alpha_too_wide.tga", tga(3, 2, 16, bytes(12), descriptor=15), 9)
expect("type_32.tga", tga(3, 2, 24, bytes(18), image_type=32), 25)
expect("type_5.tga", tga(3, 2, 24, bytes(18), image_type=5), 12)
expect("map_type_2.tga", tga(3, 2, 24, bytes(18), map_type=2), 8)
expect("empty.tga", tga(0, 2, 24, bytes(18)), 18)
# No image data: success without rows; a header of zeros is not taken for a TGA.
expect("no_data.tga", tga(3, 2, 24, b"", image_type=0), 0)
zeros = write("zeros.bin", bytes(600))
if c.info(zeros)[0] != 7:
    c.fail("a file of zeros was taken for a picture")

for f in fixtures[::2] + [c.path("15bit.tga"), c.path("first_index.tga")]:
    c.damage(os.path.basename(f), f)
c.finish()
