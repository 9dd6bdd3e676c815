#!/usr/bin/env bash
# The picture readers and writers against the libraries on the same
# 1920 x 1080 picture in the same run.
#
#   bash bench/pictures_vs_libs.sh [build-dir]
#
# Builds vl_media_pictures_bench in BUILD-DIR (default build;
# configured when missing), runs it once and prints, per case, our time,
# the reference's time and the ratio reference time / our time (above 1:
# ours is faster), beside the goal of each case:
#   LoadPngFile RGB/RGBA   vs a direct libpng read with the same transforms  >= 0.9
#   LoadJpegFile q90       vs direct jpeg_read_scanlines                      >= 0.9
#   GIF frame 0            vs giflib's DGifSlurp plus palette mapping         >= 0.8
#   SavePngFile RGB/RGBA   vs a direct libpng write                           >= 0.9
#   EncodeJpeg q90         vs a direct libjpeg write to memory                >= 0.9
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
min_time=${VL_BENCH_MIN_TIME:-1}
program=vl_media_pictures_bench

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target "$program" -j 6 >/dev/null 2>&1 ||
  cmake --build "$build" --target "$program" -j 6
exe=$(find "$build/media" -type f -name "$program" -perm -u+x | head -n 1)
if [ -z "$exe" ]; then
  echo "$program was not built (is Google Benchmark installed?)" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Repetitions interleaved at random spread changes of machine load over
# both sides; medians are compared.
BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true "$exe" --benchmark_min_time="$min_time" \
  --benchmark_repetitions=5 --benchmark_format=json >"$tmp/run.json" 2>/dev/null

python3 - "$tmp/run.json" <<'PY'
import json, sys

pairs = [("BM_LoadPngFile", "BM_LibpngRead", 0.9), ("BM_LoadJpegFile", "BM_LibjpegRead", 0.9),
         ("BM_GifFrame0", "BM_GiflibSlurp", 0.8), ("BM_SavePngFile", "BM_LibpngWrite", 0.9),
         ("BM_EncodeJpeg", "BM_LibjpegWrite", 0.9)]
results = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    if b.get("run_type") != "aggregate":
        continue
    name, _, args = b["run_name"].partition("/")
    args = "/".join(a for a in args.split("/") if not a.startswith("repeats:"))
    results[(name, args)] = b
print(f"{'case':32} {'ours':>10} {'reference':>10} {'ratio':>7} {'goal':>6}")
missing = False
for ours, theirs, goal in pairs:
    for (name, args), b in sorted(results.items()):
        if name != ours:
            continue
        ref = results.get((theirs, args))
        if ref is None:
            print(f"{ours}: {theirs} missing (built without giflib?)", file=sys.stderr)
            missing = True
            continue
        case = ours[3:] + (" " + b.get("label", "") if b.get("label") else "")
        ratio = ref["real_time"] / b["real_time"]
        unit = b["time_unit"]
        print(f"{case:32} {b['real_time']:8.2f}{unit:>2} {ref['real_time']:8.2f}{unit:>2} "
              f"{ratio:7.2f} {goal:6.2f}")
sys.exit(2 if missing else 0)
PY
