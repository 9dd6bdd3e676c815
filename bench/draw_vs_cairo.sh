#!/usr/bin/env bash
# The draw library's shape fill against cairo and pixman on the same sizes
# in the same run, each with its goal: an anti-aliased filled Circle of
# radius 100 on a selected 640x480 brush (cairo filling the circle on a
# 640x480 ARGB32 surface), a 999-point anti-aliased Polygon (cairo filling
# the same points) and a direct 200x100 Box (pixman_fill).
#
#   bash bench/draw_vs_cairo.sh [build-dir]
#
# Prints, per case, our time, the reference's time (microseconds) and the
# ratio reference time / our time (above 1: ours is faster), medians of
# interleaved repetitions.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
min_time=${VL_BENCH_MIN_TIME:-0.3}
program=vl_draw_draw_bench

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target "$program" -j 6 >/dev/null 2>&1 || cmake --build "$build" --target "$program" -j 6

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
exe=$(find "$build/draw" -type f -name "$program" -perm -u+x | head -n 1)
if [ -z "$exe" ]; then
  echo "$program was not built (is Google Benchmark installed?)" >&2
  exit 2
fi
"$exe" --benchmark_min_time="$min_time" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_format=json >"$tmp/draw.json" 2>/dev/null

python3 - "$tmp/draw.json" <<'PY'
import json, sys

times = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        times[b["run_name"]] = b["real_time"] / 1000.0

cases = [
    ("AA Circle r=100 on a 640x480 brush", "BM_Circle", "BM_CairoCircle", "cairo fill", 0.8),
    ("AA Polygon of 999 points", "BM_Polygon", "BM_CairoPolygon", "cairo fill", 1.0),
    ("direct Box 200x100", "BM_Box", "BM_PixmanFill", "pixman_fill", 0.8),
]
print(f"{'case':36} {'ours us':>9} {'ref us':>9} {'ratio':>6} {'goal':>5}   reference")
for label, ours, ref, text, goal in cases:
    o, r = times[ours], times[ref]
    print(f"{label:36} {o:9.1f} {r:9.1f} {r / o:6.2f} {goal:5.1f}   {text}")
PY
