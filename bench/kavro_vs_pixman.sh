#!/usr/bin/env bash
# The Kavro plug-in's skin rasteriser against pixman on the same quads in
# the same run: RenderInstance of 200 and 1000 quads of a 64x32 texture at
# random angles into a 1024x768 brush, and pixman compositing the same quads
# OVER (affine, NEAREST, no repeat, each quad's box).
#
#   bash bench/kavro_vs_pixman.sh [build-dir]
#
# Prints each case's median time of five interleaved repetitions for both
# sides and the ratio pixman time / our time (above 1: ours is faster).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
min_time=${VL_BENCH_MIN_TIME:-0.5}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target vl_kavro_render_bench -j 6 >/dev/null
exe=$build/plugins/kavro/vl_kavro_render_bench
if [ ! -x "$exe" ]; then
  echo "vl_kavro_render_bench was not built (Google Benchmark and pixman-1 are needed)" >&2
  exit 2
fi
"$exe" --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_format=json 2>/dev/null |
  python3 -c "$(
    cat <<'PY'
import json, sys
medians = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name, quads = b["run_name"].split("/")[:2]
        medians[(name, quads)] = b["real_time"]
print(f"{'case':28} {'ours':>10} {'pixman':>10} {'ratio':>7}")
for (name, quads), ours in sorted(medians.items()):
    if name == "BM_RenderInstance":
        theirs = medians[("BM_PixmanQuads", quads)]
        print(f"{'RenderInstance/' + quads + ' quads':28} {ours:8.0f}us {theirs:8.0f}us {theirs / ours:7.2f}")
PY
  )"
