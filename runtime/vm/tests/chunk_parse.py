#!/usr/bin/env python3
"""Reads a compiled chunk on its own (independently of the machine's reader)
and prints one line per function record, depth first, for the chunk tests."""
import struct
import sys


class Chunk:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.order = "<"

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("cut at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def byte(self):
        return self.take(1)[0]

    def int(self):
        return struct.unpack(self.order + "i", self.take(4))[0]

    def string(self):
        n = struct.unpack(self.order + "I", self.take(4))[0]
        if n == 0:
            return None
        b = self.take(n)
        if b[-1] != 0:
            raise ValueError("string without its NUL")
        return b[:-1].decode("latin-1")

    def header(self):
        if self.take(4) != b"\x1bVLB":
            raise ValueError("signature")
        if self.byte() != 1:
            self.order = ">"
        sizes = list(self.take(8))
        if sizes != [4, 4, 4, 6, 8, 9, 9, 8]:
            raise ValueError("sizes %r" % sizes)
        test = struct.unpack(self.order + "d", self.take(8))[0]
        if int(test) != 31415926:
            raise ValueError("test number %r" % test)

    def function(self, parent, depth, out):
        source = self.string() or parent
        line = self.int()
        ups, params, vararg, maxstack = self.take(4)
        lines = [self.int() for _ in range(self.int())]
        locals_ = ["%s:%d-%d" % (self.string(), self.int(), self.int()) for _ in range(self.int())]
        upnames = [self.string() for _ in range(self.int())]
        constants = []
        for _ in range(self.int()):
            t = self.byte()
            if t == 0:
                constants.append("nil")
            elif t == 3:
                constants.append("%g" % struct.unpack(self.order + "d", self.take(8))[0])
            elif t == 4:
                constants.append(repr(self.string()))
            else:
                raise ValueError("constant type %d" % t)
        nested = self.int()
        record = len(out)
        out.append(None)
        for _ in range(nested):
            self.function(source, depth + 1, out)
        code = [struct.unpack(self.order + "I", self.take(4))[0] for _ in range(self.int())]
        out[record] = ("%sfunction source=%s line=%d ups=%d params=%d vararg=%d maxstack=%d lines=%s "
                       "locals=%s upnames=%s constants=[%s] nested=%d code=%d ops=%s") % (
            "  " * depth, source, line, ups, params, vararg, maxstack, ",".join(map(str, lines)),
            ",".join(locals_), ",".join(upnames), ",".join(constants), nested, len(code),
            ",".join(str(i & 63) for i in code))


def main():
    with open(sys.argv[1], "rb") as f:
        c = Chunk(f.read())
    c.header()
    out = []
    c.function(None, 0, out)
    if c.pos != len(c.data):
        raise ValueError("%d bytes after the main function" % (len(c.data) - c.pos))
    print("\n".join(out))


if __name__ == "__main__":
    main()
