#!/usr/bin/env bash
# Image operations against OpenCV, libswscale and libimagequant on the same
# 1920x1080 picture in the same run.
#
#   bash bench/ops_vs_opencv.sh [build-dir]
#
# Builds vl_imaging_ops_bench in BUILD-DIR (default build; configured when
# missing), runs it twice (as the player runs: our bands of rows and
# OpenCV's own threads; then everything on one thread) and prints, per
# pair, our time, the reference's, the ratio reference time / our time
# (above 1: ours is faster) and the goal. The quantiser line also prints
# the mean squared error of both results.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
min_time=${VL_BENCH_MIN_TIME:-0.5}

# ours reference goal
pairs=(
  "BM_Blur BM_CvGaussianBlur 0.5"
  "BM_Edge BM_CvFilter2D 0.5"
  "BM_Modulate BM_CvHls 0.5"
  "BM_Quantize BM_ImageQuant 1.0"
  "BM_Yuv BM_SwsYuv 0.8"
  "BM_YuvScaled BM_SwsYuvScaled 0.8"
  "BM_Perspective BM_CvWarpPerspective 0.3"
  "BM_Swirl BM_CvRemap 0.5"
)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target vl_imaging_ops_bench -j 6 >/dev/null 2>&1 ||
  cmake --build "$build" --target vl_imaging_ops_bench -j 6
exe=$(find "$build/imaging" -type f -name vl_imaging_ops_bench -perm -u+x | head -n 1)
if [ -z "$exe" ]; then
  echo "vl_imaging_ops_bench was not built (is Google Benchmark installed?)" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$exe" --benchmark_min_time="$min_time" --benchmark_format=json >"$tmp/threads.json" 2>/dev/null
VL_SCALE_THREADS=1 VL_BENCH_ONE_THREAD=1 "$exe" --benchmark_min_time="$min_time" \
  --benchmark_format=json >"$tmp/one.json" 2>/dev/null

printf '%s\n' "${pairs[@]}" >"$tmp/pairs"
python3 - "$tmp" <<'PY'
import json, os, sys

tmp = sys.argv[1]
pairs = [l.split() for l in open(os.path.join(tmp, "pairs")).read().splitlines()]
print(f"{'case':38} {'ours':>10} {'reference':>10} {'ratio':>7} {'goal':>6}")
missing = False
for run, label in (("threads.json", "threads"), ("one.json", "one thread")):
    data = {b["name"].split("/")[0]: b for b in json.load(open(os.path.join(tmp, run)))["benchmarks"]}
    for ours, ref, goal in pairs:
        if ours not in data or ref not in data:
            print(f"{ours}: {ref} missing (built without its library?)", file=sys.stderr)
            missing = True
            continue
        o, r = data[ours], data[ref]
        ratio = r["real_time"] / o["real_time"]
        mark = "" if ratio >= float(goal) else "  below goal"
        extra = ""
        if "mse" in o and "mse" in r:
            extra = f"  mse {o['mse']:.1f} vs {r['mse']:.1f}"
        print(f"{ours + ' (' + label + ')':38} {o['real_time']:8.2f}{o['time_unit']} "
              f"{r['real_time']:8.2f}{r['time_unit']} {ratio:7.2f} {goal:>6}{mark}{extra}")
sys.exit(2 if missing else 0)
PY
