"""What the Tib cross-checks share: running tibconv and the independent
tools, reading PAM/PNM files into RGBA samples, and comparing them."""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

TIBCONV = None
WORK = None
FAILURES = []


def setup(argv):
    global TIBCONV, WORK
    TIBCONV = argv[1]
    WORK = tempfile.mkdtemp(prefix="tibcheck")


def path(name):
    return os.path.join(WORK, name)


def fail(message):
    FAILURES.append(message)
    print("FAIL", message)


def finish():
    print(f"{len(FAILURES)} failures")
    sys.exit(1 if FAILURES else 0)


def run(args, timeout=20):
    """Runs a command; its exit status (negative for a signal)."""
    try:
        return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return "timeout"


def output(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout


def tib(*args):
    return run([TIBCONV] + list(args))


def info(file, *extra):
    out = subprocess.run([TIBCONV, "--info", file] + list(extra), stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    if out.returncode:
        return out.returncode, {}
    return 0, dict(kv.split("=") for kv in out.stdout.decode().split())


# ---- Images as (width, height, maxval, [RGBA samples]) ----

def parse_pnm(data):
    if data[:2] == b"P7":
        head, _, body = data.partition(b"ENDHDR\n")
        fields = {}
        for line in head.split(b"\n")[1:]:
            if b" " in line:
                k, v = line.split(b" ", 1)
                fields[k.decode()] = v.decode()
        w, h, depth, maxval = (int(fields[k]) for k in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"))
    else:
        # P4/P5/P6: magic, width, height, maxval (not for P4), then one
        # whitespace byte.
        tokens, at = [], 2
        need = 2 if data[:2] == b"P4" else 3
        while len(tokens) < need:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            tokens.append(int(data[start:at]))
        body = data[at + 1:]
        if data[:2] == b"P4":
            w, h = tokens
            line = (w + 7) // 8
            # 1 is black.
            bits = [255 - 255 * ((body[y * line + x // 8] >> (7 - x % 8)) & 1) for y in range(h) for x in range(w)]
            return w, h, 255, [v for b in bits for v in (b, b, b, 255)]
        w, h, maxval = tokens
        depth = 1 if data[:2] == b"P5" else 3
    size = 2 if maxval > 255 else 1
    count = w * h * depth
    if size == 1:
        samples = list(body[:count])
    else:
        samples = list(struct.unpack(f">{count}H", body[:2 * count]))
    rgba = []
    for i in range(w * h):
        px = samples[i * depth:(i + 1) * depth]
        if depth == 1:
            px = [px[0]] * 3 + [maxval]
        elif depth == 2:
            px = [px[0]] * 3 + [px[1]]
        elif depth == 3:
            px = px + [maxval]
        rgba.extend(px)
    return w, h, maxval, rgba


def read_image(file):
    return parse_pnm(open(file, "rb").read())


def imagemagick(file, depth=8, extra=()):
    data = output(["convert"] + list(extra) + [file, "-depth", str(depth), "pam:-"])
    return parse_pnm(data)


def tib_image(file, *extra):
    out = path("tib_out.pam")
    if os.path.exists(out):
        os.remove(out)
    rc = tib(file, out, *extra)
    if rc != 0:
        return rc, None
    return 0, read_image(out)


def compare(a, b, tolerance=0, mean_limit=None, colour_only=False):
    """None when equal enough, else a description."""
    if a[:3] != b[:3]:
        return f"geometry {a[:3]} vs {b[:3]}"
    worst, total, n = 0, 0, 0
    for i, (x, y) in enumerate(zip(a[3], b[3])):
        if colour_only and i % 4 == 3:
            continue
        d = abs(x - y)
        worst = max(worst, d)
        total += d
        n += 1
    mean = total / max(n, 1)
    if worst > tolerance or (mean_limit is not None and mean > mean_limit):
        return f"max {worst} mean {mean:.3f}"
    return None


def check_equal(label, a, b, **kw):
    problem = compare(a, b, **kw)
    if problem:
        fail(f"{label}: {problem}")


def write(name, data):
    """Writes a hand-made file into the work directory."""
    f = path(name)
    open(f, "wb").write(data)
    return f


def expect(name, data, code, *extra):
    """A hand-made file that tibconv must answer with code."""
    f = write(name, data)
    rc = tib(f, path("x.pam"), *extra)
    if rc != code:
        fail(f"{name}: gave {rc}, wanted {code}")
    return f


def damage(label, file, runs=24, seed=1):
    """Cuts and byte flips of a file: tibconv must give a code or an image,
    never a signal or a hang."""
    data = open(file, "rb").read()
    rng = random.Random(seed)
    cases = [data[:n] for n in sorted({rng.randrange(len(data)) for _ in range(runs // 2)})]
    for _ in range(runs // 2):
        b = bytearray(data)
        for _ in range(rng.randrange(1, 4)):
            b[rng.randrange(len(b))] ^= rng.randrange(1, 256)
        cases.append(bytes(b))
    name = os.path.basename(file)
    damaged = path("damaged_" + name)
    for i, case in enumerate(cases):
        open(damaged, "wb").write(case)
        for args in (["--info", damaged], [damaged, path("damaged.pam")]):
            rc = run([TIBCONV] + args, timeout=10)
            if rc == "timeout" or rc < 0 or rc >= 128:
                fail(f"{label}: damaged case {i} gave {rc}")


def png_bytes(width, height, depth, colour, rows, interlace=0, palette=None, extra_chunks=()):
    """A PNG from filtered row bytes (each row starting with its filter byte)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    if palette:
        out += chunk(b"PLTE", palette)
    for kind, data in extra_chunks:
        out += chunk(kind, data)
    out += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    return out
