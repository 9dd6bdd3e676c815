#!/usr/bin/env bash
# The dos library's checksums, copies and deletes, and the memblock
# library, against references on the same data in the same run.
#
#   bash bench/dos2_vs_reference.sh [build-dir] [runs]
#
# Builds vlasm and the benchmark program in BUILD-DIR (default build;
# configured when missing), writes a 1 GB file and a tree of 10^4 files in a
# temporary directory and prints, each the best of RUNS (default 3):
#   CRC32, MD5        of the 1 GB file (vlasm --run, the run alone) against
#                     python3's zlib.crc32 and md5sum(1)
#   CopyFile          of the 1 GB file and of the tree against cp -r
#   DeleteFile        of the copied tree against rm -r
#   FillMem, CopyMem  of a 64 MB block against memset and memmove, and
#   ApplyPatch        of 64 MB against a getc/putc XOR loop (Google Benchmark)
# Each ratio is reference time / our time: above 1, ours is faster.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build}")
runs=${2:-3}
python=${PYTHON:-/usr/bin/python3}

# shellcheck source=bench/bench_common.sh
source "$top/bench/bench_common.sh"
start_listing_bench "$build" vl_libs_dos2_bench

head -c 1G /dev/urandom >big.bin
"$python" - <<'PY'
import os
for d in range(10):
    os.makedirs("tree/d%d/sub" % d)
    for f in range(1000):
        where = "tree/d%d%s/f%d.txt" % (d, "/sub" if f % 2 else "", f)
        with open(where, "wb") as out:
            out.write(os.urandom(512 + f))
PY

# One command of the dos library on two names, as a listing.
listing() {
  cat >"$1.vls" <<VLS
  GETGLOBAL 0 "$2"
  LOADK 1 "$3"
$( [ -n "${4-}" ] && echo "  LOADK 2 \"$4\"" )
  CALL 0 $( [ -n "${4-}" ] && echo 3 || echo 2 ) 2
  SETGLOBAL 0 "result"
  RETURN 0 1
VLS
}
listing crc32 crc32 big.bin
listing md5 md5 big.bin
listing copybig copyfile big.bin copies
listing copytree copyfile tree ours
listing deletetree deletefile ours

crc_py() {
  "$python" -c "
import zlib
c = 0
with open('big.bin', 'rb') as f:
    for block in iter(lambda: f.read(1 << 20), b''):
        c = zlib.crc32(block, c)
print(c)"
}

echo "best of $runs runs; ratio = reference time / our time"
printf '%-16s %10s %10s %7s   %s\n' command "ours ms" "ref ms" ratio reference
cat big.bin >/dev/null
row CRC32 "$(best_vm_run_ms crc32.vls)" "$(best_ms : crc_py)" "python3 zlib.crc32, 1 MB blocks"
row MD5 "$(best_vm_run_ms md5.vls)" "$(best_ms : md5sum big.bin)" "md5sum"
row "CopyFile 1 GB" "$(best_vm_run_ms copybig.vls 'rm -rf copies')" \
  "$(best_ms 'rm -rf ref; mkdir ref' cp -r big.bin ref/)" "cp -r"
cmp -s big.bin copies/big.bin || { echo "CopyFile did not copy the file" >&2; exit 1; }
row "CopyFile tree" "$(best_vm_run_ms copytree.vls 'rm -rf ours')" \
  "$(best_ms 'rm -rf reftree' cp -r tree reftree)" "cp -r, 10^4 files"
diff -r tree ours >/dev/null || { echo "CopyFile did not copy the tree" >&2; exit 1; }
row "DeleteFile tree" "$(best_vm_run_ms deletetree.vls 'rm -rf ours; cp -r tree ours')" \
  "$(best_ms 'rm -rf reftree; cp -r tree reftree' rm -r reftree)" "rm -r, 10^4 files"
[ ! -e ours ] || { echo "DeleteFile left the tree" >&2; exit 1; }
rm -rf copies ref reftree big.bin

"$program" --benchmark_format=csv 2>/dev/null | awk -F, '
  /^"BM_/ { gsub(/"/, "", $1); t[$1] = $3 }
  END {
    split("FillMem:Memset:memset CopyMem:Memmove:memmove ApplyPatch:GetcPutcXor:getc/putc XOR loop", pairs, " ")
    for (i = 1; i <= 3; i++) {
      split(pairs[i], p, ":")
      ours = t["BM_" p[1]]; ref = t["BM_" p[2]]
      printf "%-16s %10.1f %10.1f %7.2f   %s\n", p[1], ours, ref, (ours > 0 ? ref / ours : 0), p[3] (i < 3 ? ", 64 MB" : ", 64 MB")
    }
  }'
