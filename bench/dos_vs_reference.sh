#!/usr/bin/env bash
# The dos library against references on the same data in the same run.
#
#   bash bench/dos_vs_reference.sh [build-dir] [runs]
#
# Builds vlasm and the wildcard benchmark in BUILD-DIR (default build;
# configured when missing), writes a text file of 10^6 lines (100 MB) in a
# temporary directory and prints, each the best of RUNS (default 3):
#   FileLines, ReadLine   a script that counts the file's lines (vlasm --run,
#                         the run alone) against python3's `for line in f`
#   CompressFile,         the file packed and unpacked again against
#   DecompressFile        python3's zlib streaming in 16 KB blocks at level -1
#   WildcardMatch         10^6 names matched with "*.txt" and "[a-c]*?.jpg"
#                         against glibc's fnmatch(3) (Google Benchmark)
# Each ratio is reference time / our time: above 1, ours is faster.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build}")
runs=${2:-3}
python=${PYTHON:-/usr/bin/python3}

# shellcheck source=bench/bench_common.sh
source "$top/bench/bench_common.sh"
start_listing_bench "$build" vl_libs_dos_wildcard_bench

"$python" - <<'PY'
import random
rng = random.Random(3)
pool = ["".join(rng.choice("abcdefghij klmnopqrstuvwxyz,.") for _ in range(99)) + "\n" for _ in range(1000)]
with open("lines.txt", "w") as f:
    for i in range(1000000):
        f.write(pool[i % 1000])
PY

# Registers above a call's function are the callee's: the count and the
# commands live below the calls.
cat >filelines.vls <<'VLS'
  LOADK 0 #0
  GETGLOBAL 1 "filelines"
  LOADK 2 "lines.txt"
  CALL 1 2 2
  LOADNIL 2 3
  JMP @t
b:
  ADD 0 0 #1
t:
  TFORLOOP 1 0
  JMP @b
  SETGLOBAL 0 "count"
  RETURN 0 1
VLS

cat >readline.vls <<'VLS'
  GETGLOBAL 4 "openfile"
  LOADK 5 #1
  LOADK 6 "lines.txt"
  CALL 4 3 1
  LOADK 0 #0
  GETGLOBAL 1 "readline"
  GETGLOBAL 2 "eof"
loop:
  MOVE 4 2
  LOADK 5 #1
  CALL 4 2 2
  EQ 1 4 #1
  JMP @done
  MOVE 4 1
  LOADK 5 #1
  CALL 4 2 2
  ADD 0 0 #1
  JMP @loop
done:
  SETGLOBAL 0 "count"
  RETURN 0 1
VLS

cat >compress.vls <<'VLS'
  GETGLOBAL 0 "compressfile"
  LOADK 1 "lines.txt"
  LOADK 2 "ours.vlpk"
  CALL 0 3 2
  SETGLOBAL 0 "size"
  RETURN 0 1
VLS

cat >decompress.vls <<'VLS'
  GETGLOBAL 0 "decompressfile"
  LOADK 1 "ours.vlpk"
  LOADK 2 "ours.txt"
  CALL 0 3 2
  SETGLOBAL 0 "size"
  RETURN 0 1
VLS


# best_python_ms KIND: the best time of the reference, in milliseconds.
best_python_ms() {
  "$python" - "$1" "$runs" <<'PY'
import sys, time, zlib
kind, runs = sys.argv[1], int(sys.argv[2])

def lines():
    n = 0
    with open("lines.txt") as f:
        for line in f:
            n += 1

def compress():
    c = zlib.compressobj(-1)
    with open("lines.txt", "rb") as f, open("py.vlpk", "wb") as out:
        out.write(b"VLPK\0\0\0\0")
        while True:
            block = f.read(16384)
            if not block:
                break
            out.write(c.compress(block))
        out.write(c.flush())

def decompress():
    d = zlib.decompressobj()
    with open("py.vlpk", "rb") as f, open("py.txt", "wb") as out:
        f.read(8)
        while True:
            block = f.read(16384)
            if not block:
                break
            out.write(d.decompress(block))
        out.write(d.flush())

work = {"lines": lines, "compress": compress, "decompress": decompress}[kind]
best = None
for _ in range(runs):
    t = time.perf_counter()
    work()
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.1f" % (best * 1000))
PY
}

echo "best of $runs runs; ratio = reference time / our time"
printf '%-16s %10s %10s %7s   %s\n' command "ours ms" "ref ms" ratio reference
py_lines=$(best_python_ms lines)
row FileLines "$(best_vm_run_ms filelines.vls)" "$py_lines" "python3 for line in f"
row ReadLine "$(best_vm_run_ms readline.vls)" "$py_lines" "python3 for line in f"
row CompressFile "$(best_vm_run_ms compress.vls)" "$(best_python_ms compress)" "python3 zlib, 16 KB blocks"
row DecompressFile "$(best_vm_run_ms decompress.vls)" "$(best_python_ms decompress)" "python3 zlib, 16 KB blocks"
cmp -s ours.txt lines.txt || { echo "DecompressFile did not give the file back" >&2; exit 1; }
cmp -s ours.vlpk py.vlpk || echo "note: the packed files differ from python's" >&2

"$program" --benchmark_format=csv 2>/dev/null | awk -F, '
  /^"BM_/ { gsub(/"/, "", $1); split($1, part, "/"); t[part[1] "/" part[2]] = $3; label[part[2]] = $8 }
  END {
    for (a = 0; a < 2; a++) {
      ours = t["BM_WildcardMatch/" a]; ref = t["BM_Fnmatch/" a]
      gsub(/"/, "", label[a])
      printf "%-16s %10.1f %10.1f %7.2f   %s\n", "WildcardMatch", ours, ref, (ours > 0 ? ref / ours : 0), "fnmatch(3) " label[a]
    }
  }'
