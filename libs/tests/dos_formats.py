#!/usr/bin/python3
"""Independent readers and writers of the dos library's formats for its tests.

  pack V...             hex of the bytes WriteChr, WriteShort, WriteInt and
                        WriteFloat give for each value
  vlt0-make SEED PATH   writes a random nested table record; prints its form
  vlt0-read PATH        reads a table record; prints its form
  vlpk-pack SRC DST     packs SRC (zlib level -1, 16 KB blocks)
  vlpk-unpack SRC DST   unpacks SRC; exit status 1 when it is damaged
  b64 HEX               the text body of a function chunk: count and lines
  wild PATH             for each line "pattern-hex string-hex": 1 or 0
  listdir PATH          hex names of the files, then of the directories,
                        each sorted through the Latin-1 upper-case map
  memblock PATH         runs the memory-block operations of the file (one a
                        line) on two blocks; prints each result, then the
                        blocks' bytes in hex

The printed form of a table: "{" key "=" value, ... "}" with the pairs
sorted by their text; numbers are "n" and the hex of their 8 big-endian
bytes, strings "s" and the hex of their bytes.
"""
import math
import os
import random
import re
import struct
import sys
import zlib


def int32_rule(v):
    t = math.trunc(v) if math.isfinite(v) else None
    if t is None or t < -2147483648 or t > 2147483647:
        return -2147483648
    return t


def cmd_pack(values):
    out = b""
    for text in values:
        v = float(text)
        u = int32_rule(v) & 0xFFFFFFFF
        out += struct.pack(">B", u & 0xFF) + struct.pack(">H", u & 0xFFFF) + struct.pack(">I", u)
        out += struct.pack(">d", v)
    print(out.hex())


def form(value):
    if isinstance(value, dict):
        return "{" + ",".join(sorted(form(k) + "=" + form(v) for k, v in value.items())) + "}"
    if isinstance(value, bytes):
        return "s" + value.hex()
    return "n" + struct.pack(">d", value).hex()


def random_number(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return float(rng.randrange(-1000, 1000))
    if kind == 1:
        return rng.uniform(-1e6, 1e6)
    if kind == 2:
        return struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0]
    return rng.choice([0.0, 1.0, -1.0, math.inf, -math.inf, 2.0 ** 53, 1e-310])


def random_string(rng):
    length = rng.choice([0, 1, 2, 5, 40, 255, 256, 257, 1000])
    return bytes(rng.randrange(256) for _ in range(length))


def random_table(rng, depth):
    table = {}
    for _ in range(rng.randrange(0, 8)):
        if rng.randrange(2):
            key = random_number(rng)
            if math.isnan(key) or key == 0.0:
                key = 0.0  # one spelling of zero
        else:
            key = random_string(rng)
        kind = rng.randrange(6)
        if kind < 2:
            value = random_number(rng)
        elif kind < 4 or depth >= 4:
            value = random_string(rng)
        else:
            value = random_table(rng, depth + 1)
        table[key] = value
    return table


def write_pairs(out, table):
    for key, value in table.items():
        if isinstance(key, bytes):
            out += b"\x03" + struct.pack(">I", len(key)) + key
        else:
            out += b"\x02" + struct.pack(">d", key)
        if isinstance(value, dict):
            out += b"\x04"
            write_pairs(out, value)
        elif isinstance(value, bytes):
            out += b"\x03" + struct.pack(">I", len(value)) + value
        else:
            out += b"\x02" + struct.pack(">d", value)
    out += b"\x00"


def read_scalar(data, at, kind):
    """A number (type 2) or a string (type 3) at `at`: the value and where it ends."""
    if kind == 2:
        return struct.unpack(">d", data[at:at + 8])[0], at + 8
    if kind == 3:
        n = struct.unpack(">I", data[at:at + 4])[0]
        return data[at + 4:at + 4 + n], at + 4 + n
    raise ValueError("type %d" % kind)


def read_pairs(data, at):
    table = {}
    while True:
        kind = data[at]
        if kind == 0:
            return table, at + 1
        key, at = read_scalar(data, at + 1, kind)
        kind = data[at]
        if kind == 4:
            value, at = read_pairs(data, at + 1)
        else:
            value, at = read_scalar(data, at + 1, kind)
        table[key] = value


def cmd_vlt0_make(seed, path):
    rng = random.Random(int(seed))
    table = random_table(rng, 1)
    out = bytearray(b"VLT0")
    write_pairs(out, table)
    with open(path, "wb") as f:
        f.write(out)
    print(form(table))


def cmd_vlt0_read(path):
    data = open(path, "rb").read()
    if data[:4] != b"VLT0":
        raise ValueError("magic")
    table, at = read_pairs(data, 4)
    if at != len(data):
        raise ValueError("%d bytes left" % (len(data) - at))
    print(form(table))


def cmd_vlpk_pack(source, destination):
    packer = zlib.compressobj(-1)
    with open(source, "rb") as f, open(destination, "wb") as out:
        out.write(b"VLPK\0\0\0\0")
        while True:
            block = f.read(16384)
            if not block:
                break
            out.write(packer.compress(block))
        out.write(packer.flush())


def cmd_vlpk_unpack(source, destination):
    data = open(source, "rb").read()
    if data[:4] != b"VLPK":
        sys.exit(1)
    unpacker = zlib.decompressobj()
    try:
        result = unpacker.decompress(data[8:])
    except zlib.error:
        sys.exit(1)
    if not unpacker.eof:
        sys.exit(1)
    with open(destination, "wb") as out:
        out.write(result)


def cmd_b64(hex_chunk):
    import base64
    text = base64.b64encode(bytes.fromhex(hex_chunk)).decode()
    lines = "\n".join(text[i:i + 72] for i in range(0, len(text), 72))
    sys.stdout.write("%08x%s" % (len(lines), lines))


def translate(pattern):
    """The wildcard pattern as a regular expression over bytes."""
    out = b""
    p = 0
    n = len(pattern)
    while p < n:
        c = pattern[p]
        if c == ord("*"):
            out += b".*"
            p += 1
        elif c == ord("?"):
            out += b"."
            p += 1
        elif c == ord("#"):
            out += b"[0-9]"
            p += 1
        elif c == ord("["):
            q = p + 1
            negated = q < n and pattern[q] == ord("!")
            if negated:
                q += 1
            end = pattern.find(b"]", q + 1) if q < n else -1
            if end < 0:
                return out + b"(?!)"
            members = set()
            i = q
            while i < end:
                low = pattern[i]
                if i + 2 < end and pattern[i + 1] == ord("-") and low < pattern[i + 2]:
                    members.update(range(low, pattern[i + 2] + 1))
                    i += 3
                else:
                    members.add(low)
                    i += 1
            chosen = members if not negated else set(range(256)) - members
            if not chosen:
                return out + b"(?!)"
            out += b"[" + b"".join(b"\\x%02x" % m for m in sorted(chosen)) + b"]"
            p = end + 1
        else:
            out += b"\\x%02x" % c
            p += 1
    return out


def cmd_wild(path):
    results = []
    for line in open(path):
        pattern_hex, string_hex = (line.rstrip("\n").split(" ") + [""])[:2]
        regex = re.compile(translate(bytes.fromhex(pattern_hex)), re.S)
        results.append("1" if regex.fullmatch(bytes.fromhex(string_hex)) else "0")
    print("".join(results))


def upper_latin1(name):
    return bytes(c - 0x20 if (0x61 <= c <= 0x7A or (0xE0 <= c <= 0xFD and c != 0xF7)) else c for c in name)


def cmd_listdir(path):
    files, dirs = [], []
    for name in os.listdir(path.encode()):
        (dirs if os.path.isdir(os.path.join(path.encode(), name)) else files).append(name)
    for group in (files, dirs):
        for name in sorted(group, key=upper_latin1):
            print(name.hex())
        print("-")


MEMRANGE, WRONGUSAGE = 1146, 1055
WIDTH = {1: 4, 6: 2, 7: 1}


def fits(offset, length, size):
    return offset >= 0 and length >= 0 and offset + length <= size


def memblock_op(blocks, words):
    op = words[0]
    n = [int(w) for w in words[1:]]
    if op in ("poke", "peek"):
        b, off, kind = n[0], n[1], n[-1]
        w = WIDTH.get(kind)
        if off < 0:
            return MEMRANGE
        if w is None:
            return WRONGUSAGE
        if not fits(off, w, len(blocks[b])):
            return MEMRANGE
        if op == "peek":
            return int.from_bytes(blocks[b][off:off + w], "big")
        blocks[b][off:off + w] = (n[2] & 0xFFFFFFFF).to_bytes(4, "big")[4 - w:]
        return "ok"
    if op == "fill":
        b, value, length, off, kind = n
        if length <= 0:
            return "ok"
        if off < 0 or not fits(off, length, len(blocks[b])):
            return MEMRANGE
        w = WIDTH.get(kind)
        if w is None or off % w or length % w:
            return WRONGUSAGE
        unit = (value & 0xFFFFFFFF).to_bytes(4, "big")[4 - w:]
        blocks[b][off:off + length] = unit * (length // w)
        return "ok"
    if op == "copy":
        src, dst, length, soff, doff = n
        if length <= 0:
            return "ok"
        if doff < 0 or soff < 0:
            return MEMRANGE
        if src == dst:
            return WRONGUSAGE
        if not fits(soff, length, len(blocks[src])) or not fits(doff, length, len(blocks[dst])):
            return MEMRANGE
        blocks[dst][doff:doff + length] = bytes(blocks[src][soff:soff + length])
        return "ok"
    raise ValueError(op)


def cmd_memblock(path):
    lines = open(path).read().split("\n")
    sizes = [int(w) for w in lines[0].split()]
    blocks = {i + 1: bytearray(size) for i, size in enumerate(sizes)}
    for line in lines[1:]:
        if line:
            print(memblock_op(blocks, line.split()))
    for i in sorted(blocks):
        print(blocks[i].hex())


def main():
    command, args = sys.argv[1], sys.argv[2:]
    {
        "pack": lambda: cmd_pack(args),
        "vlt0-make": lambda: cmd_vlt0_make(*args),
        "vlt0-read": lambda: cmd_vlt0_read(*args),
        "vlpk-pack": lambda: cmd_vlpk_pack(*args),
        "vlpk-unpack": lambda: cmd_vlpk_unpack(*args),
        "b64": lambda: cmd_b64(*args),
        "wild": lambda: cmd_wild(*args),
        "listdir": lambda: cmd_listdir(*args),
        "memblock": lambda: cmd_memblock(*args),
    }[command]()


if __name__ == "__main__":
    main()
