#!/usr/bin/env bash
# The render core and the brush library against their references on the
# same data in the same run, each with its goal:
#   DisplayBrush of a 256x256 brush into a selected 1920x1080 brush, opaque
#   (memcpy of its rows), through an alpha channel (pixman OVER), rotated by
#   30 degrees smoothly (pixman's bilinear transform OVER) and at
#   transparency 128 (pixman OVER with a constant mask); Flip of a full
#   1920x1080 frame (memcpy of the frame); DisplayBrush onto an open window
#   of a virtual X server (XPutImage of the same rectangle); LoadBrush of a
#   1920x1080 PNG (LoadPngFile of the same file).
#
#   bash bench/render_vs_pixman.sh [build-dir]
#
# Prints, per case, our time, the reference's time and the ratio reference
# time / our time (above 1: ours is faster), medians of interleaved
# repetitions.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
min_time=${VL_BENCH_MIN_TIME:-0.3}
programs=(vl_display_render_bench vl_display_x11_display_brush_bench vl_player_brush_load_bench)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target "${programs[@]}" -j 6 >/dev/null 2>&1 ||
  cmake --build "$build" --target "${programs[@]}" -j 6

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for program in "${programs[@]}"; do
  exe=$(find "$build/display" "$build/player" -type f -name "$program" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then
    echo "$program was not built (is Google Benchmark installed?)" >&2
    exit 2
  fi
  TMPDIR=$tmp "$exe" --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
    --benchmark_format=json >"$tmp/$program.json" 2>/dev/null
done

python3 - "$tmp" <<'PY'
import json, os, sys

tmp = sys.argv[1]
times = {}
for name in os.listdir(tmp):
    if not name.endswith(".json"):
        continue
    for b in json.load(open(os.path.join(tmp, name)))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            times[b["run_name"].split("/")[0]] = b["real_time"]

cases = [
    ("DisplayBrush opaque into a brush", "BM_DisplayOpaque", "BM_MemcpyRows", "memcpy of its rows", 0.8),
    ("DisplayBrush with alpha", "BM_DisplayAlpha", "BM_PixmanOver", "pixman OVER", 1.0),
    ("DisplayBrush rotate 30 smooth", "BM_DisplayRotate", "BM_PixmanRotateOver", "pixman bilinear transform OVER", 1.0),
    ("DisplayBrush transparency 128", "BM_DisplayFaded", "BM_PixmanOverMask", "pixman OVER, constant mask", 1.0),
    ("Flip of a full frame", "BM_Flip", "BM_MemcpyFrame", "memcpy of the frame", 0.8),
    ("DisplayBrush onto an X window", "BM_DisplayBrushToWindow", "BM_XPutImage", "XPutImage", 0.8),
    ("LoadBrush of a 1920x1080 PNG", "BM_LoadBrush", "BM_LoadPngFile", "LoadPngFile", 0.9),
]
print(f"{'case':34} {'ours':>10} {'reference':>10} {'ratio':>6} {'goal':>5}   reference")
for label, ours, ref, text, goal in cases:
    if ours not in times or ref not in times:
        print(f"{label:34} {'missing':>10}   ({ours} / {ref}: built without pixman or without an X server?)")
        continue
    o, r = times[ours], times[ref]
    print(f"{label:34} {o:10.1f} {r:10.1f} {r / o:6.2f} {goal:5.1f}   {text}")
PY
