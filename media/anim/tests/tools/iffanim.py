#!/usr/bin/env python3
"""Writes IFF ANIM files and the frames a reader must hand out for them.

    iffanim.py OUTDIR

For every case it writes OUTDIR/NAME.anim and, for cases that open, the
expected result OUTDIR/NAME.frames: a line "W H N DEINTERLACE", a line
"delays D0 D1 ..." (milliseconds), then N frames of W x H RGB bytes.
OUTDIR/cases.txt lists the cases, one a line: "NAME frames FLAGS" (FLAGS
"ffmpeg" when ffmpeg's iff decoder is expected to agree, else "-"),
"NAME openfails", or "NAME framefails K" (frame K, 0-based, cannot be
decoded; the frames before it are in NAME.frames).

The deltas are encoded from the frames a case describes, against the plane
set a delta applies to: with interleave 0 the frame two back (double
buffering), else the frame before. What a reader shows is modelled here
from the format's rules: mode 7 with 32-bit elements leaves the 16-bit
rest of each plane row alone, field deltas (modes 100/101 with bits bit 6)
write every second row and the reader rebuilds the other field by
repeating the neighbouring line or weaving in the previous state.
"""

import os
import random
import struct
import sys


def chunk(name, data):
    out = name + struct.pack(">I", len(data)) + data
    return out + (b"\0" if len(data) & 1 else b"")


def form(kind, chunks):
    return chunk(b"FORM", kind + b"".join(chunks))


def bytes_per_row(width):
    return (width + 15) // 16 * 2


def to_planes(indices, width, height, planes):
    bpr = bytes_per_row(width)
    out = [bytearray(bpr * height) for _ in range(planes)]
    for y in range(height):
        for x in range(width):
            v = indices[y * width + x]
            for p in range(planes):
                if v >> p & 1:
                    out[p][y * bpr + x // 8] |= 0x80 >> (x & 7)
    return out


def to_indices(planes, width, height):
    bpr = bytes_per_row(width)
    out = bytearray(width * height)
    for y in range(height):
        for x in range(width):
            v = 0
            for p, plane in enumerate(planes):
                if plane[y * bpr + x // 8] & (0x80 >> (x & 7)):
                    v |= 1 << p
            out[y * width + x] = v
    return out


def packbits(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 3:
            out += bytes([257 - run, row[i]])
            i += run
            continue
        start = i
        while i < len(row) and i - start < 128:
            if i + 2 < len(row) and row[i] == row[i + 1] == row[i + 2]:
                break
            i += 1
        out += bytes([i - start - 1]) + row[start:i]
    return bytes(out)


def body(planes, width, height, compress):
    bpr = bytes_per_row(width)
    out = bytearray()
    for y in range(height):
        for plane in planes:
            row = bytes(plane[y * bpr:(y + 1) * bpr])
            out += packbits(row) if compress else row
    return bytes(out)


def colours_of(indices, palette, width, height, ham):
    """RGB bytes of index pixels; ham is 0, 6 or 8."""
    out = bytearray()
    for y in range(height):
        r = g = b = 0
        for x in range(width):
            v = indices[y * width + x]
            if ham:
                bits = ham - 2
                value = v & ((1 << bits) - 1)
                control = v >> bits & 3
                shift = 8 - bits
                if control == 0:
                    c = palette[value]
                    r, g, b = c >> 16 & 255, c >> 8 & 255, c & 255
                elif control == 1:
                    b = value << shift
                elif control == 2:
                    r = value << shift
                else:
                    g = value << shift
            else:
                c = palette[v]
                r, g, b = c >> 16 & 255, c >> 8 & 255, c & 255
            out += bytes([r, g, b])
    return bytes(out)


def halve(palette):
    for i in range(32):
        palette[32 + i] = palette[i] >> 1 & 0x7F7F7F


# ---- Delta encoders: old and new plane bytes to one plane's delta ----------


def column_runs(changed, values, same_min=3, limit=127):
    """Ops over a column: ('skip', n), ('copy', [values]), ('same', n, value)."""
    ops = []
    y = 0
    h = len(changed)
    while y < h:
        if not changed[y]:
            s = y
            while y < h and not changed[y] and y - s < limit:
                y += 1
            if y < h:
                ops.append(("skip", y - s))
            continue
        s = y
        while y < h and changed[y]:
            y += 1
        seg = values[s:y]
        i = 0
        while i < len(seg):
            run = 1
            while i + run < len(seg) and seg[i + run] == seg[i] and run < 255:
                run += 1
            if run >= same_min:
                ops.append(("same", run, seg[i]))
                i += run
                continue
            start = i
            while i < len(seg) and i - start < limit:
                if i + same_min - 1 < len(seg) and len(set(seg[i:i + same_min])) == 1:
                    break
                i += 1
            ops.append(("copy", seg[start:i]))
    return ops


def element(plane, bpr, y, offset, size):
    return bytes(plane[y * bpr + offset:y * bpr + offset + size])


def encode_mode5(old, new, bpr, height, xor):
    out = bytearray()
    for c in range(bpr):
        vals = []
        changed = []
        for y in range(height):
            o, n = old[y * bpr + c], new[y * bpr + c]
            vals.append(o ^ n if xor else n)
            changed.append(o != n)
        ops = column_runs(changed, vals)
        assert len(ops) < 256
        out.append(len(ops))
        for op in ops:
            if op[0] == "skip":
                out.append(op[1])
            elif op[0] == "same":
                out += bytes([0, op[1], op[2]])
            else:
                out += bytes([0x80 | len(op[1])]) + bytes(op[1])
    return bytes(out)


def element_columns(old, new, bpr, height, size, offset, step=1, first=0):
    vals, changed = [], []
    for y in range(first, height, step):
        o, n = element(old, bpr, y, offset, size), element(new, bpr, y, offset, size)
        vals.append(n)
        changed.append(o != n)
    return changed, vals


def encode_mode7(old, new, bpr, height, size):
    ops, data = bytearray(), bytearray()
    for c in range(bpr // size):
        changed, vals = element_columns(old, new, bpr, height, size, c * size)
        col = column_runs(changed, vals)
        assert len(col) < 256
        ops.append(len(col))
        for op in col:
            if op[0] == "skip":
                ops.append(op[1])
            elif op[0] == "same":
                ops += bytes([0, op[1]])
                data += op[2]
            else:
                ops.append(0x80 | len(op[1]))
                data += b"".join(op[1])
    return bytes(ops), bytes(data)


def encode_mode8_column(out, changed, vals, size):
    fmt = ">H" if size == 2 else ">I"
    top = 0x8000 if size == 2 else 0x80000000
    col = column_runs(changed, vals, limit=1000)
    out += struct.pack(fmt, len(col))
    for op in col:
        if op[0] == "skip":
            out += struct.pack(fmt, op[1])
        elif op[0] == "same":
            out += struct.pack(fmt, 0) + struct.pack(fmt, op[1]) + op[2]
        else:
            out += struct.pack(fmt, top | len(op[1])) + b"".join(op[1])


def encode_mode8(old, new, bpr, height, size):
    out = bytearray()
    for c in range(bpr // size):
        changed, vals = element_columns(old, new, bpr, height, size, c * size)
        encode_mode8_column(out, changed, vals, size)
    if size == 4 and bpr % 4 == 2:
        changed, vals = element_columns(old, new, bpr, height, 2, bpr - 2)
        encode_mode8_column(out, changed, vals, 2)
    return bytes(out)


def encode_offsets(old, new, bpr, height, short, field=None):
    """Modes 100 (short False) and 101; field None for every row, else the
    first row of the field written (rows field, field + 2, ...)."""
    size = 2 if short else 4
    step = 1 if field is None else 2
    first = 0 if field is None else field
    entries = []
    offsets = list(range(0, bpr - size + 1, size))
    if bpr % size:
        offsets.append(bpr - size)
    for off in offsets:
        changed, vals = element_columns(old, new, bpr, height, size, off, step, first)
        rows = list(range(first, height, step))
        i = 0
        while i < len(rows):
            if not changed[i]:
                i += 1
                continue
            s = i
            while i < len(rows) and changed[i]:
                i += 1
            seg = vals[s:i]
            at = rows[s] * bpr + off
            if len(set(seg)) == 1 and len(seg) > 1:
                entries.append((len(seg), at, [seg[0]]))
            else:
                entries.append((-len(seg), at, seg))
    out = bytearray(struct.pack(">H" if short else ">I", len(entries)))
    for count, at, vals in entries:
        out += struct.pack(">h" if short else ">i", count) + struct.pack(">I", at) + b"".join(vals)
    return bytes(out)


# ---- Frames ----------------------------------------------------------------


def moving_frames(rng, width, height, colours, count):
    """Index frames: a random first frame, then rectangles and runs that
    change from frame to frame (also repeated values and unchanged rows)."""
    first = bytearray(rng.randrange(colours) for _ in range(width * height))
    frames = [first]
    for k in range(1, count):
        f = bytearray(frames[-1])
        for _ in range(3):
            w = rng.randrange(1, max(2, width // 2))
            h = rng.randrange(1, max(2, height // 2))
            x0 = rng.randrange(0, width - w + 1)
            y0 = rng.randrange(0, height - h + 1)
            c = rng.randrange(colours)
            noisy = rng.random() < 0.5
            for y in range(y0, y0 + h):
                for x in range(x0, x0 + w):
                    f[y * width + x] = rng.randrange(colours) if noisy else c
        if k % 3 == 0:
            # A frame that changes a single column of pixels at the right edge.
            for y in range(height):
                f[y * width + width - 1] = rng.randrange(colours)
        frames.append(f)
    return frames


def random_palette(rng, count=256):
    return [rng.randrange(1 << 24) for _ in range(count)]


class Case:
    def __init__(self, name, width, height, planes=4, mode=5, interleave=0, bits=0, frames=6,
                 compress=True, camg=None, cmap_frames=(), dpan=None, loop=False, fields=None,
                 deinterlace=0, first_anhd=True, ffmpeg=False, keep_from=None, seed=1):
        self.__dict__.update(locals())
        del self.__dict__["self"]


def encode_delta(case, old, new):
    """DLTA bytes that turn the plane set `old` into `new`, and the plane set
    a reader ends with (mode 7 with 32-bit elements keeps the rows' 16-bit
    rests from `old`)."""
    bpr = bytes_per_row(case.width)
    h = case.height
    size = 4 if case.bits & 1 else 2
    result = [bytearray(p) for p in new]
    if case.mode == 7 and size == 4 and bpr % 4 == 2:
        for p in range(case.planes):
            for y in range(h):
                result[p][y * bpr + bpr - 2:y * bpr + bpr] = old[p][y * bpr + bpr - 2:y * bpr + bpr]
    header_words = 16
    pointers = [0] * header_words
    payload = bytearray()
    base = 4 * header_words
    for p in range(case.planes):
        if old[p] == result[p]:
            continue
        if case.mode == 5:
            data = encode_mode5(old[p], result[p], bpr, h, case.interleave == 1)
            pointers[p] = base + len(payload)
            payload += data
        elif case.mode == 7:
            ops, data = encode_mode7(old[p], result[p], bpr, h, size)
            pointers[p] = base + len(payload)
            payload += ops
            pointers[8 + p] = base + len(payload)
            payload += data
        elif case.mode == 8:
            data = encode_mode8(old[p], result[p], bpr, h, size)
            pointers[p] = base + len(payload)
            payload += data
        else:
            data = encode_offsets(old[p], result[p], bpr, h, case.mode == 101, case.field_now)
            pointers[p] = base + len(payload)
            payload += data
    dlta = struct.pack(">16I", *pointers) + bytes(payload) + b"\0" * 8
    return dlta, result


def anhd(mode, reltime, interleave, bits):
    return struct.pack(">BBHHhhIIBBI16x", mode, 0, 0, 0, 0, 0, 0, reltime, interleave, 0, bits)


def bmhd(width, height, planes, compress):
    return struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, planes, 0, 1 if compress else 0, 0, 0,
                       10, 11, width, height)


def build(case):
    """The file's bytes, the frames a reader shows (RGB) and their delays."""
    rng = random.Random(case.seed)
    w, h = case.width, case.height
    ham = 6 if case.camg == "ham6" else 8 if case.camg == "ham8" else 0
    colours = 1 << case.planes
    source = moving_frames(rng, w, h, colours, case.frames)
    if case.keep_from is not None:
        # Columns from keep_from on never change.
        for f in source[1:]:
            for y in range(h):
                f[y * w + case.keep_from:(y + 1) * w] = source[0][y * w + case.keep_from:(y + 1) * w]
    if case.loop:
        source += [source[0], source[1]]
    palette = random_palette(rng)
    camg_value = {"ehb": 0x80, "ham6": 0x800, "ham8": 0x800}.get(case.camg, 0)

    first_chunks = [chunk(b"BMHD", bmhd(w, h, case.planes, case.compress))]
    if case.first_anhd:
        first_chunks.append(chunk(b"ANHD", anhd(0, 7, 0, 0)))
    cmap_count = 32 if case.camg == "ehb" else colours if not ham else 1 << (ham - 2)
    first_chunks.append(chunk(b"CMAP", b"".join(struct.pack(">I", c)[1:] for c in palette[:cmap_count])))
    if case.dpan is not None:
        first_chunks.append(chunk(b"DPAN", struct.pack(">HHI", 4, case.dpan, 0)))
    if camg_value:
        first_chunks.append(chunk(b"CAMG", struct.pack(">I", camg_value)))
    first_planes = to_planes(source[0], w, h, case.planes)
    first_chunks.append(chunk(b"BODY", body(first_planes, w, h, case.compress)))
    parts = [form(b"ILBM", first_chunks)]

    shown = list(palette)
    if case.camg == "ehb":
        halve(shown)
    palette_history = [list(shown)]
    work = [[bytearray(p) for p in first_planes], [bytearray(p) for p in first_planes]]
    toggle = 0
    history = []  # per delta: (target before, target after, palette after, fields)
    delays = [7 * 1000 // 60 if case.first_anhd else 0]
    for k in range(1, len(source)):
        target = work[toggle]
        if case.interleave == 0:
            toggle ^= 1
        wanted = to_planes(source[k], w, h, case.planes)
        case.field_now = None
        if case.fields is not None:
            # The delta writes one field: rows of parity (k + fields) % 2.
            case.field_now = (k + case.fields) % 2
            bpr = bytes_per_row(w)
            mixed = [bytearray(p) for p in target]
            for p in range(case.planes):
                for y in range(case.field_now, h, 2):
                    mixed[p][y * bpr:(y + 1) * bpr] = wanted[p][y * bpr:(y + 1) * bpr]
            wanted = mixed
        dlta, result = encode_delta(case, target, wanted)
        before = [bytearray(p) for p in target]
        for p in range(case.planes):
            target[p][:] = result[p]
        chunks = []
        reltime = 1 + (k * 5) % 13
        bits = case.bits | (0x40 if case.fields is not None else 0)
        chunks.append(chunk(b"ANHD", anhd(case.mode, reltime, case.interleave, bits)))
        if k in case.cmap_frames:
            # Replace eight colours from entry k.
            new = random_palette(rng, 8)
            chunks.append(chunk(b"CMAP", b"".join(struct.pack(">I", c)[1:] for c in palette[:k] + new)))
            palette[k:k + 8] = new
        chunks.append(chunk(b"DLTA", dlta))
        parts.append(form(b"ILBM", chunks))
        shown = list(palette)
        if case.camg == "ehb":
            halve(shown)
        history.append((before, [bytearray(p) for p in target], list(shown)))
        delays.append(reltime * 1000 // 60)
    data = form(b"ANIM", parts)

    # The frame count a reader finds.
    count = len(source)
    if case.dpan is not None:
        count = case.dpan
    elif case.mode in (100, 101) and len(source) > 2:
        count -= 2
    delays = delays[:count]

    # Field order: the first delta that changes anything, and its first
    # changed row.
    field_order, parity = 0, 0
    if case.fields is not None:
        bpr = bytes_per_row(w)
        for n, (before, after, _) in enumerate(history[:count - 1], start=1):
            row = next((y for y in range(h) for p in range(case.planes)
                        if before[p][y * bpr:(y + 1) * bpr] != after[p][y * bpr:(y + 1) * bpr]), None)
            if row is not None:
                field_order = 1 if row & 1 else 2
                parity = int(n % 2 == 0) if field_order == 1 else int(n % 2 == 1)
                break

    frames = []
    first_shown = list(palette_history[0])
    for f in range(count):
        if f == 0:
            planes, pal, field = first_planes, first_shown, first_planes
        else:
            before, after, pal = history[f - 1]
            planes = after
            field = before
        indices = to_indices(planes, w, h)
        if field_order:
            weave = to_indices(field, w, h) if case.deinterlace == 0 else None
            even = f % 2 == 0
            rebuilt = bytearray(indices)
            for i in range(h):
                odd = i & 1 == 1
                if parity:
                    if even == odd:
                        continue
                    src = i + 1 if even else i - 1
                else:
                    if even != odd:
                        continue
                    src = i - 1 if even else i + 1
                if weave is not None:
                    rebuilt[i * w:(i + 1) * w] = weave[i * w:(i + 1) * w]
                elif 0 <= src < h:
                    rebuilt[i * w:(i + 1) * w] = indices[src * w:(src + 1) * w]
            indices = rebuilt
        frames.append(colours_of(indices, pal, w, h, ham))
    return data, frames, delays, count


def write_case(out, case, lines):
    data, frames, delays, count = build(case)
    with open(os.path.join(out, case.name + ".anim"), "wb") as f:
        f.write(data)
    with open(os.path.join(out, case.name + ".frames"), "wb") as f:
        f.write(b"%d %d %d %d\n" % (case.width, case.height, count, case.deinterlace))
        f.write(b"delays " + b" ".join(b"%d" % d for d in delays) + b"\n")
        for rgb in frames:
            f.write(rgb)
    lines.append("%s frames %s" % (case.name, "ffmpeg" if case.ffmpeg else "-"))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    cases = []
    for width in (40, 48, 50, 64, 320):
        small = width <= 64
        h = 12 if small else 6
        cases += [
            Case("m5_w%d" % width, width, h, mode=5, ffmpeg=small, seed=width),
            Case("m7s_w%d" % width, width, h, mode=7, bits=0, ffmpeg=small, seed=width + 1),
            Case("m7l_w%d" % width, width, h, mode=7, bits=1, seed=width + 2),
            Case("m8s_w%d" % width, width, h, mode=8, bits=0, ffmpeg=small, seed=width + 3),
            # ffmpeg reads the 16-bit rest of a 32-bit delta's rows otherwise.
            Case("m8l_w%d" % width, width, h, mode=8, bits=1,
                 ffmpeg=small and bytes_per_row(width) % 4 == 0, seed=width + 4),
        ]
    cases += [
        Case("m8l_keep_w40", 40, 12, mode=8, bits=1, keep_from=32, ffmpeg=True, seed=5),
        Case("m5_xor", 40, 10, mode=5, interleave=1, seed=7),
        Case("m5_raw", 48, 9, mode=5, compress=False, first_anhd=False, ffmpeg=True, seed=8),
        Case("m100", 40, 8, mode=100, interleave=1, dpan=6, seed=9),
        Case("m101", 50, 8, mode=101, interleave=0, dpan=6, seed=10),
        Case("m100_weave", 40, 9, mode=100, interleave=1, fields=1, frames=8, deinterlace=0, seed=11),
        Case("m100_double", 40, 9, mode=100, interleave=1, fields=1, frames=8, deinterlace=1, seed=11),
        Case("m101_weave", 48, 10, mode=101, interleave=1, fields=0, frames=8, deinterlace=0, seed=12),
        Case("m101_double", 48, 10, mode=101, interleave=1, fields=0, frames=8, deinterlace=1, seed=12),
        Case("m101_fields_i0", 40, 8, mode=101, interleave=0, fields=1, frames=7, dpan=7, deinterlace=0, seed=13),
        Case("ehb", 40, 8, planes=6, mode=5, camg="ehb", seed=14),
        Case("ham6", 48, 8, planes=6, mode=5, camg="ham6", seed=15),
        Case("ham8", 40, 6, planes=8, mode=8, bits=1, camg="ham8", seed=16),
        Case("cmap", 40, 8, planes=5, mode=5, cmap_frames=(2, 4), frames=6, seed=17),
        Case("dpan", 40, 8, mode=5, frames=6, dpan=6, seed=18),
        Case("loop", 48, 8, mode=5, frames=6, loop=True, seed=19),
    ]
    for case in cases:
        write_case(out, case, lines)
    write_hostile(out, lines)
    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- Hostile files ---------------------------------------------------------


def simple_anim(width=16, height=4, planes=2, deltas=None, first_extra=b"", planes_field=None,
                first_size=None, cmap_entries=4):
    """A small ANIM: a first FORM and the given DLTA byte strings (mode 5)."""
    rng = random.Random(3)
    idx = bytearray(rng.randrange(1 << planes) for _ in range(width * height))
    pl = to_planes(idx, width, height, planes)
    first = [chunk(b"BMHD", bmhd(width, height, planes if planes_field is None else planes_field, True)),
             chunk(b"CMAP", bytes(rng.randrange(256) for _ in range(3 * cmap_entries))),
             first_extra, chunk(b"BODY", body(pl, width, height, True))]
    parts = [form(b"ILBM", first)]
    for k, d in enumerate(deltas or []):
        parts.append(form(b"ILBM", [chunk(b"ANHD", anhd(5, 2, 0, 0)), d]))
    data = bytearray(form(b"ANIM", parts))
    if first_size is not None:
        data[16:20] = struct.pack(">I", first_size)
    return bytes(data), idx


def write_hostile(out, lines):
    def put(name, data, expect):
        with open(os.path.join(out, name + ".anim"), "wb") as f:
            f.write(data)
        lines.append(name + " " + expect)

    ok_delta = chunk(b"DLTA", struct.pack(">16I", *([0] * 16)))
    # Plane 0's ops start past the DLTA.
    put("offset_past_dlta", simple_anim(deltas=[ok_delta, chunk(b"DLTA", struct.pack(">16I", 200, *([0] * 15)))])[0],
        "framefails 2")
    # A copy of 100 bytes down a column of 4 rows.
    col = bytes([1, 0x80 | 100]) + bytes(100)
    put("count_past_column", simple_anim(deltas=[chunk(b"DLTA", struct.pack(">16I", 64, *([0] * 15)) + col)])[0],
        "framefails 1")
    # A repeat of 200 rows.
    put("repeat_past_column", simple_anim(deltas=[chunk(b"DLTA", struct.pack(">16I", 64, *([0] * 15)) + bytes([1, 0, 200, 7]))])[0],
        "framefails 1")
    # A DLTA claiming 0xFFFFFFFF bytes.
    huge = b"DLTA" + struct.pack(">I", 0xFFFFFFFF) + bytes(64)
    put("dlta_huge", simple_anim(deltas=[ok_delta, huge])[0], "framefails 2")
    # Ops that end early: a column op count with no ops behind it.
    put("ops_cut", simple_anim(deltas=[chunk(b"DLTA", struct.pack(">16I", 64, *([0] * 15)) + bytes([5, 0x81]))])[0],
        "framefails 1")
    put("planes0", simple_anim(planes_field=0, deltas=[ok_delta])[0], "openfails")
    put("planes9", simple_anim(planes_field=9, deltas=[ok_delta])[0], "openfails")
    put("lone_form", simple_anim(deltas=[])[0], "openfails")
    # A first FORM whose size field is far off: the delta after the BODY is used.
    put("first_size_wrong", simple_anim(deltas=[ok_delta, ok_delta], first_size=0xFFFFFFF0)[0], "opens 3")
    # A CMAP of 300 entries: 256 are taken.
    put("cmap300", simple_anim(deltas=[ok_delta], cmap_entries=300)[0], "opens 2")
    # 4100 frames, each delay its own.
    many = [ok_delta] * 4099
    data, _ = simple_anim(deltas=many)
    put("frames4100", data, "opens 4100")
    # BMHD of width 0.
    zero = bytearray(simple_anim(deltas=[ok_delta])[0])
    at = zero.find(b"BMHD") + 8
    zero[at:at + 2] = b"\0\0"
    put("width0", bytes(zero), "openfails")
    # A delta FORM of an unknown compression.
    bad = bytearray(simple_anim(deltas=[ok_delta])[0])
    at = bad.find(b"ANHD") + 8
    bad[at] = 3
    put("mode3", bytes(bad), "openfails")
    # Something other than a FORM after the first delta.
    tail = simple_anim(deltas=[ok_delta])[0] + b"JUNK" + struct.pack(">I", 4) + b"abcd"
    put("junk_after_delta", tail, "openfails")


if __name__ == "__main__":
    main()
