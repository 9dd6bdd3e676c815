"""PSD: tibconv against ImageMagick, every saver table row read back by
ImageMagick, hand-made files for the damaged and mended cases, damage.

    python3 psd_check.py TIBCONV"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
import common as c  # noqa: E402

c.setup(sys.argv)
write, expect = c.write, c.expect
base = c.path("base.png")
c.output(["convert", "-size", "37x23", "plasma:fractal", "-seed", "10", base])

fixtures = []
for name, args in (("grey", ["-colorspace", "gray"]), ("rgb", []), ("rgba", ["-alpha", "set", "-channel", "A",
                   "-fx", "i/w", "+channel"]), ("greya", ["-colorspace", "gray", "-alpha", "set"])):
    for depth in (8, 16):
        for compression in ("None", "RLE"):
            f = c.path(f"{name}{depth}_{compression}.psd")
            c.output(["convert", base] + args + ["-depth", str(depth), "-compress", compression, f])
            fixtures.append(f)
            d16 = ["--depth", "16"] if depth == 16 else []
            rc, ours = c.tib_image(f, *d16)
            if rc:
                c.fail(f"{f}: tibconv gave {rc}")
                continue
            # ImageMagick reads a composite with alpha as matted colours: the
            # source picture is the reference there.
            alpha = name == "rgba"
            if alpha:
                source = c.path(f"src_{name}.png")
                c.output(["convert", base] + args + ["-depth", str(depth), source])
                reference = c.imagemagick(source, depth)
            else:
                reference = c.imagemagick(f, depth)
            c.check_equal(f"{f} vs ImageMagick", ours, reference)
            out = c.path("saved_" + os.path.basename(f))
            if c.tib(f, out) != 0:
                c.fail(f"{f}: save failed")
                continue
            if c.tib_image(out, *d16)[1] != ours:
                c.fail(f"{out}: reloads differently")
            if not alpha:
                c.check_equal(f"{out} in ImageMagick", c.imagemagick(out, depth), ours)
            # The compression survives: RLE for 8-bit PackBits files, raw otherwise.
            code = struct.unpack(">H", open(out, "rb").read()[26 + 4 + 4 + 4:26 + 14])[0]
            if code != (1 if compression == "RLE" and depth == 8 else 0):
                c.fail(f"{out}: compression {code}")
# A document with layers: the composite is what loads.
layered = c.path("layered.psd")
c.output(["convert", base, "(", "-size", "20x10", "xc:red", ")", "(", "-clone", "0", ")", "-insert", "0", layered])
rc, ours = c.tib_image(layered, "--depth", "16")
if rc:
    c.fail(f"layered.psd: tibconv gave {rc}")
else:
    c.check_equal("layered.psd vs ImageMagick", ours, c.imagemagick(layered + "[0]", 16))
fixtures.append(layered)


def psd(width, height, channels, depth, mode, planes, compression=0, mode_data=b"", resources=b"", layers=b"",
        layer_length=None):
    out = struct.pack(">4sH6xHIIHH", b"8BPS", 1, channels, height, width, depth, mode)
    out += struct.pack(">I", len(mode_data)) + mode_data
    out += struct.pack(">I", len(resources)) + resources
    out += struct.pack(">I", len(layers) if layer_length is None else layer_length & 0xFFFFFFFF) + layers
    return out + struct.pack(">H", compression) + planes


def resource(rid, name, data):
    name_field = bytes([len(name)]) + name + (b"\0" if len(name) % 2 == 0 else b"")
    return b"8BIM" + struct.pack(">H", rid) + name_field + struct.pack(">I", len(data)) + data + (b"\0" * (len(data) % 2))


grey_planes = bytes(range(12))
expect("plain.psd", psd(4, 3, 1, 8, 1, grey_planes), 0)
# Resources with names of even and odd lengths; a negative layer length.
res = resource(1005, b"", b"abc") + resource(1006, b"x", b"abcd") + resource(1007, b"xy", b"")
expect("resources.psd", psd(4, 3, 1, 8, 1, grey_planes, resources=res), 0)
expect("resources_short.psd", psd(4, 3, 1, 8, 1, grey_planes, resources=res)[:-20] + bytes(20), 0)
bad = bytearray(psd(4, 3, 1, 8, 1, grey_planes, resources=res))
struct.pack_into(">I", bad, 26 + 4, len(res) + 2)
expect("resources_mismatch.psd", bytes(bad), 15)
expect("layers_negative.psd", psd(4, 3, 1, 8, 1, grey_planes, layers=b"\0" * 6, layer_length=-6), 0)
expect("layers_past_end.psd", psd(4, 3, 1, 8, 1, grey_planes, layer_length=0x7FFFFFF0), 8)
expect("layers_min.psd", psd(4, 3, 1, 8, 1, grey_planes, layer_length=-0x80000000), 8)
# Bitmap mode: 1 is black.
f = expect("bitmap.psd", psd(8, 2, 1, 1, 0, bytes([0xF0, 0x0F])), 0)
rc, img = c.tib_image(f)
if img and [img[3][4 * i] for i in range(8)] != [0, 0, 0, 0, 255, 255, 255, 255]:
    c.fail(f"bitmap.psd: {[img[3][4 * i] for i in range(8)]}")
if img:
    c.check_equal("bitmap.psd vs ImageMagick", img, c.imagemagick(f))
# Indexed: a planar palette of 768 bytes.
palette = bytes(range(256)) + bytes(255 - i for i in range(256)) + bytes(i // 2 for i in range(256))
f = expect("indexed.psd", psd(4, 3, 1, 8, 2, grey_planes, mode_data=palette), 0)
rc, img = c.tib_image(f)
if img and img[3][4 * 5:4 * 5 + 3] != [5, 250, 2]:
    c.fail(f"indexed.psd: {img[3][20:23]}")
expect("indexed_short_palette.psd", psd(4, 3, 1, 8, 2, grey_planes, mode_data=palette[:300]), 8)
out = c.path("saved_indexed.psd")
if c.tib(f, out) != 0 or c.tib_image(out)[1] != img:
    c.fail("indexed.psd: round trip")
# Duotone: grey with the colour-mode data kept aside.
expect("duotone.psd", psd(4, 3, 1, 8, 8, grey_planes, mode_data=b"duotone data"), 0)
expect("mode_data_on_rgb.psd", psd(2, 2, 3, 8, 3, bytes(12), mode_data=b"x"), 8)
# Depths, channels and modes that are refused.
expect("depth_256.psd", psd(4, 3, 1, 256, 1, grey_planes), 12)
expect("depth_32.psd", psd(4, 3, 1, 32, 1, grey_planes * 4), 12)
for channels in (0, 5, 56):
    expect(f"channels_{channels}.psd", psd(2, 2, channels, 8, 3, bytes(4 * max(channels, 1))), 12)
expect("cmyk.psd", psd(2, 2, 4, 8, 4, bytes(16)), 24)
expect("lab.psd", psd(2, 2, 3, 8, 9, bytes(12)), 24)
expect("mode_5.psd", psd(2, 2, 3, 8, 5, bytes(12)), 12)
expect("zip.psd", psd(4, 3, 1, 8, 1, grey_planes, compression=2), 25)
expect("compression_7.psd", psd(4, 3, 1, 8, 1, grey_planes, compression=7), 13)
# PackBits: the count table must lie in the file.
table = struct.pack(">HHH", 2, 2, 2)
packed = table + bytes([0xFD, 1, 0xFD, 2, 0xFD, 3])
f = expect("packbits.psd", psd(4, 3, 1, 8, 1, packed, compression=1), 0)
expect("packbits_no_table.psd", psd(4, 3, 1, 8, 1, table[:3], compression=1), 8)
expect("packbits_counts_too_big.psd", psd(4, 3, 1, 8, 1, struct.pack(">HHH", 2, 2, 999) + packed[6:],
                                            compression=1), 14)
expect("bad_signature.psd", b"8BPX" + psd(4, 3, 1, 8, 1, grey_planes)[4:], 8)
expect("empty.psd", psd(0, 3, 1, 8, 1, b""), 18)

for f in fixtures[::3] + [c.path("packbits.psd"), c.path("indexed.psd")]:
    c.damage(os.path.basename(f), f)
c.finish()
