#!/usr/bin/env bash
# DownloadFile against curl and python3's urllib on the same 100 MB file,
# served by python3's http.server on 127.0.0.1, in the same run.
#
#   bash bench/network_vs_curl.sh [build-dir]
#
# Builds the benchmark program vl_libs_network_download_bench in BUILD-DIR
# (default build; configured when missing), times five downloads of each
# kind (DownloadFile into memory and into a file, `curl -o`, urllib into a
# file) and prints the medians and the ratios reference time / our time
# (above 1: ours is faster).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
python=/usr/bin/python3

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target vl_libs_network_download_bench -j 6 >/dev/null 2>&1 ||
  cmake --build "$build" --target vl_libs_network_download_bench -j 6
exe=$(find "$build/libs" -type f -name vl_libs_network_download_bench -perm -u+x | head -n 1)
if [ -z "$exe" ]; then
  echo "vl_libs_network_download_bench was not built (is Google Benchmark installed?)" >&2
  exit 2
fi

tmp=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir "$tmp/www"
head -c 100000000 /dev/urandom >"$tmp/www/big.bin"
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$python" -m http.server "$port" --bind 127.0.0.1 --directory "$tmp/www" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then break; fi
  sleep 0.1
done
url="http://127.0.0.1:$port/big.bin"

# Five timed runs of a command; one time in seconds per line.
time_runs() {
  for _ in 1 2 3 4 5; do
    "$python" - "$@" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True)
print("%.4f" % (time.perf_counter() - start))
PY
  done
}
time_runs curl -s -o "$tmp/curl.bin" "$url" >"$tmp/curl.times"
time_runs "$python" -c "import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])" \
  "$url" "$tmp/urllib.bin" >"$tmp/urllib.times"
VL_BENCH_URL="$url" VL_BENCH_FILE="$tmp/ours.bin" "$exe" --benchmark_format=json >"$tmp/ours.json" 2>/dev/null
cmp -s "$tmp/ours.bin" "$tmp/www/big.bin" || { echo "DownloadFile wrote a different file" >&2; exit 1; }

"$python" - "$tmp" <<'PY'
import json, os, statistics, sys

tmp = sys.argv[1]
def times(name):
    return [float(x) for x in open(os.path.join(tmp, name)).read().split()]
curl, urllib = statistics.median(times("curl.times")), statistics.median(times("urllib.times"))
ours = {}
for b in json.load(open(os.path.join(tmp, "ours.json")))["benchmarks"]:
    if b.get("run_type") == "iteration":
        ours.setdefault(b["run_name"].split("/")[0], []).append(b["real_time"] / 1000.0)
print("100 MB from python3 http.server, median of 5 runs (seconds)")
print("  %-22s %.3f" % ("curl -o file", curl))
print("  %-22s %.3f" % ("python3 urllib", urllib))
for name, label in (("BM_DownloadToFile", "DownloadFile to file"), ("BM_DownloadToMemory", "DownloadFile to memory")):
    t = statistics.median(ours[name])
    print("  %-22s %.3f   curl/ours %.2f   urllib/ours %.2f" % (label, t, curl / t, urllib / t))
PY
