#!/usr/bin/env python3
"""Writes Protracker "M.K." modules for effects the game modules never use
into the folder given, with what the player must show, in expect.txt:

    FILE FRAMES period|volume VALUE   voice 0 after FRAMES frames at 48000 Hz
    FILE FRAMES right V1 V2 ...       the last right-side samples of FRAMES frames

The expected values follow the effect rules: speed 6, a tick every 960
frames (the first, which reads row 0, at frame 960); tremolo and vibrato
waves; sample offsets; and the filter that E00 turns on, two cascaded
first-order sections y = b0 (x + x_prev) + a1 y_prev in 32-bit floats at
the internal rate of 96000 Hz, whose output frames are pairs averaged.
"""
import math
import os
import struct
import sys

out = sys.argv[1]
TICK = 960
SINE = [0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
        255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24]
expect = []


def module(cells, samples):
    """cells: {(row, voice): (period, sample, effect, param)}; samples: list of
    (bytes, volume, repeat start, repeat length) for samples 1, 2, ..."""
    head = b"crafted".ljust(20, b"\0")
    for i in range(31):
        if i < len(samples):
            data, volume, start, length = samples[i]
            head += b"".ljust(22, b"\0") + struct.pack(">HBBHH", len(data) // 2, 0, volume, start // 2, length // 2)
        else:
            head += b"".ljust(22, b"\0") + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    head += bytes([1, 127]) + bytes(128) + b"M.K."
    pattern = bytearray(1024)
    for (row, voice), (period, sample, effect, param) in cells.items():
        at = 16 * row + 4 * voice
        pattern[at:at + 4] = bytes([(sample & 0xF0) | (period >> 8 & 0x0F), period & 0xFF,
                                    (sample & 0x0F) << 4 | effect, param])
    return head + bytes(pattern) + b"".join(s[0] for s in samples)


def put(name, cells, samples):
    with open(os.path.join(out, name), "wb") as f:
        f.write(module(cells, samples))


def square(n, level=100):
    return bytes(((level if (i // 8) % 2 else -level) & 0xFF) for i in range(n))


def wave(kind, position):
    """The vibrato and tremolo wave: sine, ramp (1 and 3) or square (2)."""
    half = position >= 32
    kind &= 3
    if kind == 0:
        v = SINE[position % 32]
        return -v if half else v
    if kind == 2:
        return -255 if half else 255
    return 8 * position - (512 if half else 0)


LOOPED = [(square(4000), 32, 0, 4000)]

# 7xy tremolo around volume 32 (speed 4, depth 2 x 8) over two rows; the
# second row's 700 keeps both. E7y chooses the wave first.
for name, wave_kind, first in (("tremolo_sine.mod", 0, None), ("tremolo_square.mod", 2, 0x72),
                               ("tremolo_ramp.mod", 1, 0x71)):
    cells = {(0, 0): (428, 1, 0xE, first) if first is not None else (428, 1, 0, 0),
             (1, 0): (0, 0, 0x7, 0x48), (2, 0): (0, 0, 0x7, 0x00)}
    put(name, cells, LOOPED)
    position = 0
    for tick in range(8, 19):
        if tick != 13:  # the row tick runs no tick effect
            position = (position + 4) & 63
            volume = max(0, min(63, 32 + (wave(wave_kind, position) * 16 >> 8)))
            expect.append(f"{name} {TICK * tick + 1} volume {volume}")

# 4xy vibrato of depth 8 on a square wave chosen by E42.
put("vibrato_square.mod", {(0, 0): (428, 1, 0xE, 0x42), (1, 0): (0, 0, 0x4, 0x88)}, LOOPED)
position = 0
for tick in range(8, 13):
    position = (position + 8) & 63
    expect.append(f"vibrato_square.mod {TICK * tick + 1} period "
                  f"{max(113, min(856, 428 + (wave(2, position) * 8 >> 7)))}")

# 9xx: a sample of 256 silent bytes and then a level of 100, heard at once
# from offset 256 (901), after 256 bytes without the effect. Voice 0 is
# heard on the right only: 100 x 63 (a sample volume of 64 plays as 63)
# x 255 >> 7 per internal sample.
LEVEL = (100 * 63 * 255) >> 7
step_sample = [(bytes(256) + bytes([100]) * 1000, 64, 0, 2)]
put("offset.mod", {(0, 0): (428, 1, 0x9, 0x01)}, step_sample)
put("no_offset.mod", {(0, 0): (428, 1, 0, 0)}, step_sample)
expect.append(f"offset.mod 964 right {LEVEL} {LEVEL} {LEVEL}")
expect.append("no_offset.mod 964 right 0 0 0")

# E00: a constant level on voice 0 from frame 960; the filter from row 1
# (internal sample 7 x 1920) starts from an empty memory.
put("filter.mod", {(0, 0): (428, 1, 0, 0), (1, 0): (0, 0, 0xE, 0x00)}, [(bytes([100]) * 400, 64, 0, 400)])


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


t = math.atan(4000.0 * math.pi / 48000)
a1d = (1 - t) / (1 + t)
a1, b0 = f32(a1d), f32((1 - a1d) / 2)
x_prev = y1_prev = y2_prev = 0.0
internal = []
for _ in range(2 * 200):
    x = f32(float(LEVEL))
    y1 = f32(f32(b0 * f32(x + x_prev)) + f32(a1 * y1_prev))
    y2 = f32(f32(b0 * f32(y1 + y1_prev)) + f32(a1 * y2_prev))
    x_prev, y1_prev, y2_prev = x, y1, y2
    internal.append(max(-32768, min(32767, round(y2))))
frames = [LEVEL] * 20 + [(internal[2 * k] + internal[2 * k + 1]) * 256 >> 9 for k in range(200)]
expect.append(f"filter.mod {7 * TICK + 200} right " + " ".join(map(str, frames)))

with open(os.path.join(out, "expect.txt"), "w") as f:
    f.write("\n".join(expect) + "\n")
