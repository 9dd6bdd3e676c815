#!/usr/bin/env python3
"""Writes the sample files the sound tests read into the folder given.

Each file's frames, as the reader must deliver them, go beside it in
NAME.expect (raw bytes); refused files have no .expect. The WAVE files of
plain layouts come from the wave module; the others are packed by hand.
"""
import os
import struct
import sys
import wave

out = sys.argv[1]


def put(name, data, expect=None):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    if expect is not None:
        with open(os.path.join(out, name + ".expect"), "wb") as f:
            f.write(expect)


def chunk(cid, body, big):
    n = struct.pack(">I" if big else "<I", len(body))
    return cid + n + body + (b"\0" if len(body) % 2 else b"")


def iff(kind, rate, body, chans=None, extra=b"", vhdr_len=20, compression=0):
    vhdr = struct.pack(">IIIHBBI", len(body), 0, 0, rate, 1, compression, 0x10000)
    vhdr = vhdr[:vhdr_len] if vhdr_len <= 20 else vhdr + b"\0" * (vhdr_len - 20)
    data = b"VHDR" + struct.pack(">I", vhdr_len) + vhdr
    data += extra
    if chans is not None:
        data += chunk(b"CHAN", struct.pack(">I", chans), True)
    data += chunk(b"BODY", body, True)
    return b"FORM" + struct.pack(">I", len(data) + 4) + kind + data


def riff(chunks):
    data = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(data)) + data


def fmt(channels, rate, bits, tag=1, length=16):
    bpf = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * bpf, bpf, bits)
    return chunk(b"fmt ", body[:length] + b"\0" * max(0, length - 16), False)


# 16SV stereo, 1000 frames: left k, right -k (big-endian planes).
left = b"".join(struct.pack(">h", k) for k in range(1000))
right = b"".join(struct.pack(">h", -k) for k in range(1000))
inter = b"".join(left[2 * k:2 * k + 2] + right[2 * k:2 * k + 2] for k in range(1000))
put("stereo.16sv", iff(b"16SV", 11025, left + right, chans=6), inter)
# 16SV mono, an odd-length chunk with its pad byte before BODY.
mono16 = b"".join(struct.pack(">h", 100 * k - 5000) for k in range(101))
put("oddpad.16sv", iff(b"16SV", 8000, mono16, extra=chunk(b"ANNO", b"odd", True)), mono16)
# 8SVX: CHAN 2 (left only) is mono; signed bytes delivered unsigned.
m8 = bytes((k * 7) & 0xFF for k in range(333))
unsigned = bytes(b ^ 0x80 for b in m8)
put("chan2.8svx", iff(b"8SVX", 8363, m8, chans=2), unsigned)
# An odd BODY (stereo 8SVX of 3 frames has 6 bytes; mono of 5 frames).
put("odd.8svx", iff(b"8SVX", 8000, m8[:5]), unsigned[:5])
# Refused IFF files.
put("compressed.8svx", iff(b"8SVX", 8000, m8, compression=1))
put("vhdr19.8svx", iff(b"8SVX", 8000, m8, vhdr_len=19))
put("rate0.8svx", iff(b"8SVX", 0, m8))
put("nobody.8svx", iff(b"8SVX", 8000, m8)[:-len(m8) - 8])
# A chunk length that would wrap a 32-bit position backwards.
huge = iff(b"8SVX", 8000, b"")
huge = huge[:40] + b"ANNO" + struct.pack(">I", 0xFFFFFFF8) + b"\0" * 16
put("hugechunk.8svx", huge)

# WAVE through the wave module: 16-bit stereo and 8-bit mono.
pcm16 = b"".join(struct.pack("<hh", 300 * k - 30000, 30000 - 250 * k) for k in range(200))
with wave.open(os.path.join(out, "s16.wav"), "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(pcm16)
open(os.path.join(out, "s16.wav.expect"), "wb").write(pcm16)
pcm8 = bytes((k * 3) & 0xFF for k in range(301))
with wave.open(os.path.join(out, "u8.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(1)
    w.setframerate(8000)
    w.writeframes(pcm8)
open(os.path.join(out, "u8.wav.expect"), "wb").write(pcm8)
# LIST before "fmt ", an odd LIST with its pad.
put("list.wav", riff([chunk(b"LIST", b"INFOabc", False), fmt(1, 8000, 8), chunk(b"data", pcm8, False)]), pcm8)
# Refused WAVE files.
put("float.wav", riff([fmt(1, 8000, 32, tag=3), chunk(b"data", b"\0" * 16, False)]))
put("fmt18.wav", riff([fmt(1, 8000, 16, length=18), chunk(b"data", b"\0" * 16, False)]))
put("datafirst.wav", riff([chunk(b"data", pcm8, False), fmt(1, 8000, 8)]))
put("rate0.wav", riff([fmt(1, 0, 8), chunk(b"data", pcm8, False)]))
# A "data" chunk that claims 4 GiB in a small file: the frames present.
claim = riff([fmt(1, 8000, 8)]) + b"data" + struct.pack("<I", 0xFFFFFFF0) + pcm8[:56]
claim = b"RIFF" + struct.pack("<I", len(claim) - 8) + claim[8:]
put("claim.wav", claim, pcm8[:56])
