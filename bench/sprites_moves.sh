#!/usr/bin/env bash
# Sprites and moving objects against direct composition on the same data in
# the same run (a 1920x1080 display without a window).
#
#   bash bench/sprites_moves.sh [build-dir]
#
# Builds vl_display_sprites_moves_bench in BUILD-DIR (default build;
# configured when missing), runs it and prints, per case, our time, the
# reference's time and the ratio reference time / our time (above 1: ours
# is faster), beside the goal:
#   DisplaySprites   200 masked 64x64 sprites moved 3 px by DisplaySprite vs
#                    the same rectangles composed with BltBitMap + BltMask  >= 0.7
#   MoveBrushStep    one step of a move of a 256x256 alpha brush vs three
#                    pixman_image_composite32 (SRC, OVER a8, SRC)          >= 0.8
#   TwentyAsyncMoves 20 background sprite moves stepped once vs one move
#                    stepped 20 times                                       >= 0.8
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build}")
min_time=${VL_BENCH_MIN_TIME:-1}
program=vl_display_sprites_moves_bench

# shellcheck source=bench/bench_common.sh
source "$top/bench/bench_common.sh"
configure_and_build "$build" "$program"
exe=$(find "$build/display" -type f -name "$program" -perm -u+x | head -n 1)
if [ -z "$exe" ]; then
  echo "$program was not built (is Google Benchmark installed?)" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true "$exe" --benchmark_min_time="$min_time" \
  --benchmark_repetitions=5 --benchmark_format=json >"$tmp/run.json" 2>/dev/null

python3 - "$tmp/run.json" <<'PY'
import json, sys

pairs = [("BM_DisplaySprites", "BM_ComposedDirectly", "0.7"),
         ("BM_MoveBrushStep", "BM_PixmanThreeComposites", "0.8"),
         ("BM_TwentyAsyncMoves", "BM_OneMoveTwentyTimes", "0.8")]
results = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
        results[b["run_name"].split("/")[0]] = b
print(f"{'case':20} {'ours':>10} {'reference':>10} {'ratio':>7} {'goal':>6}")
missing = False
for ours, theirs, goal in pairs:
    b, ref = results.get(ours), results.get(theirs)
    if b is None or ref is None:
        print(f"{ours}: {theirs} missing (built without pixman?)", file=sys.stderr)
        missing = True
        continue
    unit = b["time_unit"]
    print(f"{ours[3:]:20} {b['real_time']:8.2f}{unit} {ref['real_time']:8.2f}{unit} "
          f"{ref['real_time'] / b['real_time']:7.2f} {goal:>6}")
sys.exit(2 if missing else 0)
PY
