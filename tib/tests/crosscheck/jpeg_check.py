"""JPEG: tibconv against djpeg (integer transform, no smoothing) on files
made by cjpeg and ImageMagick, Tib-written files checked through djpeg,
hand-made files for the damaged cases, and damage.

    python3 jpeg_check.py TIBCONV"""
import math
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import common as c  # noqa: E402

c.setup(sys.argv)


def djpeg(file):
    return c.parse_pnm(c.output(["djpeg", "-dct", "int", "-nosmooth", "-pnm", file]))


write, expect = c.write, c.expect


def psnr(a, b):
    errors = [(x - y) ** 2 for i, (x, y) in enumerate(zip(a[3], b[3])) if i % 4 != 3]
    mse = sum(errors) / len(errors)
    return 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)


fixtures = []
for size in ("1x1", "17x9", "33x17", "100x75"):
    src = c.path(f"src_{size}.ppm")
    c.output(["convert", "-size", size, "plasma:fractal", "-seed", "5", src])
    for sample in ("1x1", "2x1", "2x2", "1x2", "grey", "restart"):
        f = c.path(f"{size}_{sample}.jpg")
        args = ["cjpeg", "-quality", "90"]
        args += ["-grayscale"] if sample == "grey" else ["-restart", "1", "-sample", "2x2"] if sample == "restart" \
            else ["-sample", sample]
        open(f, "wb").write(c.output(args + [src]))
        fixtures.append(f)
        rc, ours = c.tib_image(f)
        if rc:
            c.fail(f"{f}: tibconv gave {rc}")
            continue
        if sample == "grey":
            c.check_equal(f"{f} vs djpeg", ours, djpeg(f), tolerance=2, mean_limit=1.0)
        else:
            c.check_equal(f"{f} vs djpeg", ours, djpeg(f), tolerance=6, mean_limit=1.0)

# ImageMagick's own files, 4:2:0 and 4:4:4.
for factors in ("2x2", "1x1"):
    f = c.path(f"im_{factors}.jpg")
    c.output(["convert", "-size", "64x40", "plasma:fractal", "-quality", "85", "-sampling-factor", factors, f])
    rc, ours = c.tib_image(f)
    if rc:
        c.fail(f"{f}: tibconv gave {rc}")
    else:
        c.check_equal(f"{f} vs djpeg", ours, djpeg(f), tolerance=6, mean_limit=1.0)

# Tib's own files from a smooth image: 2x2 chroma, at least 30 dB.
smooth = c.path("smooth.png")
c.output(["convert", "-size", "96x64", "gradient:orange-navy", "-swirl", "90", smooth])
for source in (smooth, c.path("33x17_2x2.jpg")):
    out = c.path("saved.jpg")
    if c.tib(source, out) != 0:
        c.fail(f"{source}: save failed")
        continue
    data = open(out, "rb").read()
    sof = data.find(b"\xff\xc0")
    if sof < 0 or data[sof + 11] != 0x22:
        c.fail(f"{source}: saved file is not 2x2 sampled")
    theirs = djpeg(out)
    reference = c.imagemagick(source)
    if psnr(theirs, reference) < 30 and source == smooth:
        c.fail(f"{source}: PSNR {psnr(theirs, reference):.1f} dB")
    rc, ours = c.tib_image(out)
    if rc:
        c.fail(f"{out}: reload gave {rc}")
ga = c.path("ga.png")
c.output(["convert", smooth, "-colorspace", "gray", "-alpha", "set", "-define", "png:color-type=4", ga])
if c.tib(ga, c.path("ga.jpg")) != 19:
    c.fail("a grey and alpha image was not refused with 19")
for other in ("rgba.png", "indexed.gif"):
    f = c.path(other)
    c.output(["convert", smooth] + (["-colors", "16"] if other.endswith("gif") else ["-alpha", "set"]) + [f])
    if c.tib(f, c.path("other.jpg")) != 0:
        c.fail(f"{other}: save to JPEG failed")
    elif psnr(djpeg(c.path("other.jpg")), c.imagemagick(f)) < 28:
        c.fail(f"{other}: saved JPEG too far from its source")


# ---- Hand-made files: flat Huffman tables so that codes are easy to write ----

class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.n = 0, 0

    def done(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)
        return bytes(self.out)


def segment(marker, payload):
    return struct.pack(">HH", marker, len(payload) + 2) + payload


def jpeg(width, height, comps, blocks, scan=None, sof=0xFFC0, precision=8, app0=None, dri=0, tail=b"\xff\xd9",
         dc_symbols=16):
    """comps: (id, h, v); blocks: (dc symbol, dc bits, [(ac symbol, bits, count), ...]) per block."""
    out = b"\xff\xd8"
    out += app0 if app0 is not None else segment(0xFFE0, b"JFIF\0\x01\x01\0\0\1\0\1\0\0")
    out += segment(0xFFDB, b"\0" + b"\1" * 64)
    out += segment(sof, bytes([precision]) + struct.pack(">HHB", height, width, len(comps)) +
                   b"".join(bytes([i, h << 4 | v, 0]) for i, h, v in comps))
    counts = [0] * 16
    counts[4] = dc_symbols  # DC: symbols 0..15 (or 16), five bits each
    out += segment(0xFFC4, b"\x00" + bytes(counts) + bytes(range(dc_symbols)))
    counts = [0] * 16
    counts[7] = 255  # AC: symbols 0..254, eight bits each
    out += segment(0xFFC4, b"\x10" + bytes(counts) + bytes(range(255)))
    if dri:
        out += segment(0xFFDD, struct.pack(">H", dri))
    scan = scan if scan is not None else [i for i, _, _ in comps]
    out += segment(0xFFDA, bytes([len(scan)]) + b"".join(bytes([i, 0]) for i in scan) + b"\0\x3f\0")
    bits = Bits()
    for dc, dcbits, acs in blocks:
        bits.put(dc, 5)
        if dc:
            bits.put(dcbits, dc)
        for symbol, value, count in acs:
            bits.put(symbol, 8)
            bits.put(value, count)
    return out + bits.done() + tail


flat = (0, 0, [(0, 0, 0)])  # DC difference 0, end of block
grey = [(1, 1, 1)]
expect("flat.jpg", jpeg(8, 8, grey, [flat]), 0)
# Coefficients past position 63: read, not stored; djpeg agrees.
past = (3, 5, [(0xF1, 1, 1), (0xF1, 0, 1), (0xF1, 1, 1), (0xF1, 1, 1)])
f = expect("past_63.jpg", jpeg(16, 8, grey, [past, (2, 3, [(0x01, 1, 1), (0, 0, 0)])]), 0)
rc, ours = c.tib_image(f)
if ours:
    c.check_equal("past_63.jpg vs djpeg", ours, djpeg(f), tolerance=2)
# One component with factors 2x2 takes one block per MCU.
f = expect("grey_2x2.jpg", jpeg(16, 16, [(1, 2, 2)], [(4, 9, [(0, 0, 0)]), flat, (4, 3, [(0, 0, 0)]), flat]), 0)
rc, ours = c.tib_image(f)
if ours:
    c.check_equal("grey_2x2.jpg vs djpeg", ours, djpeg(f), tolerance=2)
ycc = [(1, 2, 2), (2, 1, 1), (3, 1, 1)]
expect("ycc.jpg", jpeg(16, 16, ycc, [flat] * 6), 0)
# Factors that do not divide the first component's.
expect("factors.jpg", jpeg(16, 16, [(1, 1, 1), (2, 2, 1), (3, 1, 1)], [flat] * 4), 19)
expect("factors3.jpg", jpeg(24, 8, [(1, 3, 1), (2, 2, 1), (3, 1, 1)], [flat] * 6), 19)
# Scans without every component of the frame.
expect("scan_one_of_three.jpg", jpeg(8, 8, [(1, 1, 1), (2, 1, 1), (3, 1, 1)], [flat], scan=[1]), 19)
expect("scan_three_over_grey.jpg", jpeg(8, 8, grey, [flat] * 3, scan=[1, 1, 1]), 19)
expect("scan_two.jpg", jpeg(8, 8, grey, [flat], scan=[1, 1]), 12)
expect("precision_12.jpg", jpeg(8, 8, grey, [flat], sof=0xFFC1, precision=12), 19)
expect("progressive.jpg", jpeg(8, 8, grey, [flat], sof=0xFFC2), 19)
expect("dc_size_16.jpg", jpeg(8, 8, grey, [(16, 0, [])], dc_symbols=17), 14)
expect("short_app0.jpg", jpeg(8, 8, grey, [flat], app0=b"\xff\xe0\x00\x05JF\0"), 8)
expect("bad_jfif_length.jpg", jpeg(8, 8, grey, [flat], app0=segment(0xFFE0, b"JFIF\0\x01\x01\0\0\1\0\1\2\2")), 8)
expect("jfif_version.jpg", jpeg(8, 8, grey, [flat], app0=segment(0xFFE0, b"JFIF\0\x02\x01\0\0\1\0\1\0\0")), 27)
expect("fill_at_end.jpg", b"\xff\xd8" + segment(0xFFE0, b"JFIF\0\x01\x01\0\0\1\0\1\0\0") + b"\xff\xff\xff", 8)
expect("eoi_first.jpg", b"\xff\xd8\xff\xd9", 14)
expect("no_soi.jpg", b"\xff\xd9\xff\xd8", 8)
# Eight flat blocks end on a byte boundary; the other 56 decode from zero bits.
expect("cut_entropy.jpg", jpeg(64, 64, grey, [flat] * 8, tail=b""), 0)
# Restart intervals: markers in place, and a scan that ends at a restart point.
blocks = [flat, flat]


def with_restarts(count, interval, end_early=False):
    """count flat blocks, a restart marker after every interval of them (or
    the end of the image at the first restart point)."""
    data = jpeg(8 * count, 8, grey, [], dri=interval, tail=b"")
    for group in range(0, count, interval):
        if group:
            if end_early:
                return data + b"\xff\xd9"
            data += bytes([0xFF, 0xD0 + (group // interval - 1) % 8])
        bits = Bits()
        for _ in range(min(interval, count - group)):
            bits.put(0, 5)
            bits.put(0, 8)
        data += bits.done()
    return data + b"\xff\xd9"


expect("restart.jpg", with_restarts(6, 1), 0)
expect("restart_eoi.jpg", with_restarts(6, 2, end_early=True), 0)
expect("restart_missing.jpg", jpeg(48, 8, grey, [flat] * 6, dri=1), 14)

for f in fixtures[::5] + [c.path("flat.jpg"), c.path("ycc.jpg"), c.path("restart.jpg")]:
    c.damage(os.path.basename(f), f)
c.finish()
