"""GIF: tibconv against ImageMagick and netpbm, frames by index,
interlaced images of every small height, Tib-written files read back by
giflib, hand-made files for the damaged cases, and damage.

    python3 gif_check.py TIBCONV"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import common as c  # noqa: E402

c.setup(sys.argv)


def codes_to_bytes(codes):
    out, bits, count = bytearray(), 0, 0
    for code, size in codes:
        bits |= code << count
        count += size
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits)
    return bytes(out)


def literal_codes(pixels, mcs, end=True):
    """Every pixel as a literal code, code sizes growing as a decoder's do."""
    clear = 1 << mcs
    size, free, first = mcs + 1, clear + 2, True
    codes = [(clear, size)]
    for p in pixels:
        codes.append((p, size))
        if first:
            first = False
            continue
        free += 1
        if free == (1 << size) and size < 12:
            size += 1
        if free >= 4000:
            codes.append((clear, size))
            size, free, first = mcs + 1, clear + 2, True
    if end:
        codes.append((clear + 1, size))
    return codes


def sub_blocks(data):
    out = b""
    for i in range(0, len(data), 255):
        piece = data[i:i + 255]
        out += bytes([len(piece)]) + piece
    return out + b"\0"


def table_code(entries):
    code = 0
    while (2 << code) < entries:
        code += 1
    return code


def gif(width, height, frames, palette=None, colour_bits=8, before=b""):
    """frames: (left, top, w, h, pixels, local palette, minimum code size, codes or None)."""
    flags = ((colour_bits - 1) << 4)
    if palette:
        flags |= 0x80 | table_code(len(palette) // 3)
    out = b"GIF89a" + bytes([width & 255, width >> 8, height & 255, height >> 8, flags, 0, 0])
    if palette:
        out += palette + b"\0" * (3 * (2 << table_code(len(palette) // 3)) - len(palette))
    out += before
    for left, top, w, h, pixels, local, mcs, codes in frames:
        f = 0
        if local:
            f = 0x80 | table_code(len(local) // 3)
        out += b"\x2c" + bytes([left & 255, left >> 8, top & 255, top >> 8, w & 255, w >> 8, h & 255, h >> 8, f])
        if local:
            out += local + b"\0" * (3 * (2 << table_code(len(local) // 3)) - len(local))
        data = codes_to_bytes(codes if codes is not None else literal_codes(pixels, mcs))
        out += bytes([mcs]) + sub_blocks(data)
    return out + b"\x3b"


write, expect = c.write, c.expect


def giftopnm(file, index=0):
    return c.parse_pnm(c.output(["giftopnm", f"--image={index + 1}", file]))


fixtures = []
base = c.path("base.png")
c.output(["convert", "-size", "37x23", "plasma:fractal", "-seed", "4", base])
for colours in (2, 16, 256):
    f = c.path(f"c{colours}.gif")
    c.output(["convert", base, "-colors", str(colours), f])
    fixtures.append(f)
    rc, ours = c.tib_image(f)
    if rc:
        c.fail(f"{f}: tibconv gave {rc}")
        continue
    c.check_equal(f"{f} vs ImageMagick", ours, c.imagemagick(f), colour_only=True)
    c.check_equal(f"{f} vs giftopnm", ours, giftopnm(f), colour_only=True)
    # Tib's own GIF, read back by giflib.
    out = c.path(f"saved_c{colours}.gif")
    if c.tib(f, out) != 0:
        c.fail(f"{f}: save failed")
        continue
    rgb = c.path("saved.rgb")
    if c.run(["gif2rgb", "-1", "-o", rgb, out]) != 0:
        c.fail(f"{out}: giflib refuses it")
        continue
    data = open(rgb, "rb").read()
    w, h = ours[0], ours[1]
    theirs = (w, h, 255, [v for i in range(w * h) for v in (*data[3 * i:3 * i + 3], 255)])
    c.check_equal(f"{out} through giflib", ours, theirs)

for height in range(1, 11):
    f = c.path(f"interlaced_{height}.gif")
    c.output(["convert", "-size", f"7x{height}", "gradient:", "-colors", "8", "-interlace", "GIF", f])
    rc, ours = c.tib_image(f)
    if rc:
        c.fail(f"{f}: tibconv gave {rc}")
    else:
        c.check_equal(f"{f} vs ImageMagick", ours, c.imagemagick(f), colour_only=True)
    if c.tib(f, c.path("x.gif")) != 19:
        c.fail(f"{f}: saving an interlaced image did not give 19")

# Three frames with local colour tables of their own.
frames = []
for i, (w, h) in enumerate(((5, 4), (3, 6), (8, 2))):
    palette = bytes((40 * i + 20 * k + j) % 256 for k in range(4) for j in range(3))
    frames.append((i, i, w, h, [(x + y + i) % 4 for y in range(h) for x in range(w)], palette, 2, None))
anim = write("anim.gif", gif(10, 8, frames, palette=bytes(range(12))))
for index in range(3):
    rc, ours = c.tib_image(anim, "--index", str(index))
    if rc:
        c.fail(f"anim.gif[{index}]: tibconv gave {rc}")
        continue
    c.check_equal(f"anim.gif[{index}] vs giftopnm", ours, giftopnm(anim, index), colour_only=True)
rc, fields = c.info(anim, "--index", "0")
if fields.get("subImages") != "3":
    c.fail(f"anim.gif: {fields}")
if c.tib(anim, c.path("x.pam"), "--index", "3") != 32:
    c.fail("anim.gif: a fourth frame was not refused with 32")

# Hand-made files for the damaged cases.
pal = bytes(range(12))
pixels = [1, 2, 3, 0] * 3
one = lambda codes=None, mcs=2: [(0, 0, 4, 3, pixels, None, mcs, codes)]
expect("good.gif", gif(4, 3, one(), pal), 0)
expect("code_size_12.gif", gif(4, 3, one(literal_codes(pixels, 2), 12), pal), 13)
expect("code_size_1.gif", gif(4, 3, one(literal_codes(pixels, 2), 1), pal), 13)
expect("not_literal.gif", gif(4, 3, one([(4, 3), (6, 3), (5, 3)]), pal), 14)
expect("no_end_full.gif", gif(4, 3, one(literal_codes(pixels, 2, end=False)), pal), 0)
expect("no_end_short.gif", gif(4, 3, one(literal_codes(pixels[:7], 2, end=False)), pal), 37)
expect("extra_pixels.gif", gif(4, 3, one(literal_codes(pixels + [1] * 9, 2)), pal), 0)
# 256 colours behind a colour resolution of 1 bit: the indices keep 8 bits.
big = [(i * 37) % 256 for i in range(64)]
f = expect("resolution_1.gif", gif(8, 8, [(0, 0, 8, 8, big, None, 8, None)], bytes(range(256)) * 3,
                                   colour_bits=1), 0)
rc, ours = c.tib_image(f)
# Entry p of the palette has red 3p mod 256.
if ours and [ours[3][4 * i] for i in range(64)] != [(3 * p) % 256 for p in big]:
    c.fail("resolution_1.gif: indices lost their high bits")
# Extensions: an unknown label is skipped; a graphic control block must end.
expect("unknown_ext.gif", gif(4, 3, one(), pal, before=b"\x21\x42\x03abc\x02de\x00"), 0)
expect("comment.gif", gif(4, 3, one(), pal, before=b"\x21\xfe\x05hello\x00"), 0)
expect("gce_bad_end.gif", gif(4, 3, one(), pal, before=b"\x21\xf9\x04\x00\x00\x00\x00\x07"), 8)
expect("bad_block.gif", gif(4, 3, one(), pal)[:-1] + b"\x99", 8)
expect("bad_signature.gif", b"GIF88a" + gif(4, 3, one(), pal)[6:], 8)

for f in fixtures + [c.path("good.gif"), anim, c.path("interlaced_9.gif")]:
    c.damage(os.path.basename(f), f)
c.finish()
