"""Writes Kavro "ske" files for the plug-in's tests and fuzz seeds.

A file is a header and a list of chunks. Each chunk writer takes plain
Python values (lists of dicts) and a chunk version, and lays the fields out
as the format says: little-endian, no gaps, names as a u32 length counting
the terminating zero followed by the bytes. Hostile files come from the
same writers with wrong values, or from raw() chunks and size overrides.
"""

import math
import struct

CHUNK_TEXTURES = 4
CHUNK_ANIMS = 6
CHUNK_SKINS = 7
CHUNK_NAMES = 8
CHUNK_EVENTS = 9
CHUNK_AABBS = 10
CHUNK_END = 255


def u8(v):
    return struct.pack('<B', v & 0xFF)


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def i32(v):
    return struct.pack('<i', v)


def f32(v):
    return struct.pack('<f', v)


def name(text, length=None, terminate=True):
    """A stored name: length (counting the zero byte) and the bytes."""
    data = text.encode('latin-1') + (b'\0' if terminate else b'')
    return u32(len(data) if length is None else length) + data


class Ske:
    def __init__(self, version=3, flags=None, pin_count=0, time_base=1200, unit_scale=None,
                 magic=b'Tvln', zero=0):
        self.head = magic + u8(zero) + u8(version)
        if version > 2:
            if flags is None:
                flags = 1 if unit_scale is not None else 0
            self.head += u8(flags)
        self.head += u32(pin_count) + u32(time_base)
        if version > 2 and flags:
            self.head += i32(150 if unit_scale is None else unit_scale)
        self.chunks = []

    def chunk(self, chunk_id, body, size=None):
        """A chunk with its size field (the body's length unless given)."""
        self.chunks.append(u8(chunk_id) + u32(len(body) if size is None else size) + body)
        return self

    def raw(self, data):
        self.chunks.append(data)
        return self

    def textures(self, files, textures, version=2, size=None):
        """files: [(name, colorKey)], textures: [(file, x, y, w, h)]."""
        body = u8(version) + u32(len(files))
        for f in files:
            body += name(f[0]) if isinstance(f[0], str) else f[0]
            if version >= 2:
                body += u32(f[1])
        body += u32(len(textures))
        for t in textures:
            body += b''.join(u32(v) for v in t)
        return self.chunk(CHUNK_TEXTURES, body, size)

    def anims(self, anims, version=4, size=None):
        """anims: [{name, speed, keyframes: [{duration, firstEvent,
        eventCount, pins: [{angle, length, parent, flags, skin, size,
        extra, id}]}]}]."""
        body = u8(version) + u32(len(anims))
        for a in anims:
            body += name(a['name']) if isinstance(a['name'], str) else a['name']
            body += f32(a.get('speed', 1.0)) + u32(len(a['keyframes']))
            if version >= 4:
                body += u32(a.get('pins', len(a['keyframes'][0]['pins']) if a['keyframes'] else 0))
            for k in a['keyframes']:
                body += u32(k.get('duration', 600))
                if version >= 2:
                    body += i32(k.get('firstEvent', -1)) + u32(k.get('eventCount', 0))
                for i, p in enumerate(k['pins']):
                    body += f32(p.get('angle', 0.0)) + f32(p.get('length', 0.0)) + i32(p.get('parent', -1))
                    body += u32(p.get('flags', 0)) + i32(p.get('skin', -1)) + f32(p.get('size', 1.0))
                    if version >= 3:
                        body += i32(p.get('extra', -1)) + u32(p.get('id', i))
        return self.chunk(CHUNK_ANIMS, body, size)

    def skins(self, skins, version=2, size=None):
        """skins: [(texture, offsetX, offsetY, scaleX, scaleY, angle, layer)]."""
        body = u8(version) + u32(len(skins))
        for s in skins:
            body += i32(s[0]) + b''.join(f32(v) for v in s[1:6])
            if version >= 2:
                body += i32(s[6] if len(s) > 6 else 0)
        return self.chunk(CHUNK_SKINS, body, size)

    def names(self, pins, events=(), boxes=(), version=3, skip=None, size=None):
        """Pin names (as many as the header's pin count), then from version
        3 event and box names; version 1 follows each pin name with u32 k
        and 4k bytes (skip: the k of each)."""
        body = u8(version)
        for i, n in enumerate(pins):
            body += name(n) if isinstance(n, str) else n
            if version == 1:
                k = skip[i] if skip else 0
                body += u32(k) + b'\xAB' * (4 * k)
        if version >= 3:
            body += u32(len(events)) + b''.join(name(n) for n in events)
            body += u32(len(boxes)) + b''.join(name(n) for n in boxes)
        return self.chunk(CHUNK_NAMES, body, size)

    def events(self, events, version=2, size=None):
        """events: [(nameIndex, types, [values])]; values are ints, or
        floats stored by their bits."""
        body = u8(version) + u32(len(events))
        for e in events:
            body += u32(e[0])
            if version >= 2:
                body += u32(e[1])
            values = list(e[2]) + [0] * 6
            for v in values[:6 if version >= 2 else 3]:
                body += f32(v) if isinstance(v, float) else i32(v)
        return self.chunk(CHUNK_EVENTS, body, size)

    def aabbs(self, boxes, version=1, size=None):
        body = u8(version) + u32(len(boxes))
        for b in boxes:
            body += b''.join(f32(v) for v in b[:4]) + u32(b[4]) + u32(b[5])
        return self.chunk(CHUNK_AABBS, body, size)

    def end(self, size=0):
        self.chunks.append(u8(CHUNK_END) + u32(size))
        return self

    def data(self):
        return self.head + b''.join(self.chunks)

    def write(self, path):
        with open(path, 'wb') as f:
            f.write(self.data())


def pin(angle=0.0, length=0.0, parent=-1, flags=0, skin=-1, size=1.0, extra=-1, id=None):
    p = {'angle': angle, 'length': length, 'parent': parent, 'flags': flags, 'skin': skin, 'size': size,
         'extra': extra}
    if id is not None:
        p['id'] = id
    return p


HALF_PI = math.pi / 2
