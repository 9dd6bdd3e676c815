#!/usr/bin/env bash
# The anim readers and the GIF writer against giflib and ffmpeg on the same
# data in the same run.
#
#   bash bench/anims_vs_giflib.sh [build-dir]
#
# Builds vl_anim_anims_bench in BUILD-DIR (default build; configured when
# missing), runs it and prints, per case, our time, the reference's time and
# the ratio reference time / our time (above 1: ours is faster), beside the
# goal of each case:
#   AnimGifFrames   every frame of a 640 x 480, 100-frame GIF that `convert
#                   -layers Optimize` wrote, through GetAnimFileFrame, vs
#                   giflib's DGifSlurp plus the same compositing       >= 0.8
#   WriteGifFrame   one 640 x 480 frame of 256 colours vs EGifPutLine  >= 0.8
#   IffAnimFrames   every frame of a 640 x 480, 8-plane, 100-frame mode-5
#                   ANIM vs `ffmpeg -threads 1 -benchmark` decoding it to
#                   its palette frames (user time; printed, no goal)
#   PlayAnimStep    one step of a masked 256 x 256 anim's playback in a
#                   window of a private Xvfb vs the step's three blits done
#                   directly (vl_anim_anim_playback_bench)              >= 0.9
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build}")
min_time=${VL_BENCH_MIN_TIME:-1}
program=vl_anim_anims_bench
playback=vl_anim_anim_playback_bench

# shellcheck source=bench/bench_common.sh
source "$top/bench/bench_common.sh"
configure_and_build "$build" "$program" "$playback"
exe=$(find "$build/media" -type f -name "$program" -perm -u+x | head -n 1)
playback_exe=$(find "$build/media" -type f -name "$playback" -perm -u+x | head -n 1)
if [ -z "$exe" ] || [ -z "$playback_exe" ]; then
  echo "$program or $playback was not built (is Google Benchmark installed?)" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Repetitions interleaved at random spread changes of machine load over
# both sides; medians are compared.
BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true "$exe" --benchmark_min_time="$min_time" \
  --benchmark_repetitions=5 --benchmark_format=json >"$tmp/run.json" 2>/dev/null
BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true "$playback_exe" --benchmark_min_time="$min_time" \
  --benchmark_repetitions=5 --benchmark_format=json >"$tmp/playback.json" 2>/dev/null

# ffmpeg's user time for the same ANIM, the best of five runs.
ffmpeg_ms=""
if command -v ffmpeg >/dev/null; then
  mkdir -p "$tmp/fixtures"
  "$exe" --write-fixtures "$tmp/fixtures"
  for _ in 1 2 3 4 5; do
    ffmpeg -nostdin -threads 1 -benchmark -i "$tmp/fixtures/scene.anim" -f null - 2>&1 |
      sed -n 's/^bench: utime=\([0-9.]*\)s.*/\1/p'
  done | sort -g | head -n 1 >"$tmp/ffmpeg.txt"
  ffmpeg_ms=$(awk '{ printf "%.2f", $1 * 1000 }' "$tmp/ffmpeg.txt")
fi

python3 - "$tmp/run.json" "$ffmpeg_ms" "$tmp/playback.json" <<'PY'
import json, sys

pairs = [("BM_AnimGifFrames", "BM_GiflibFrames", "0.8"), ("BM_WriteGifFrame", "BM_GiflibPutLine", "0.8"),
         ("BM_PlayAnimStep", "BM_DirectBlits", "0.9")]
results = {}
for run in (sys.argv[1], sys.argv[3]):
    for b in json.load(open(run))["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            results[b["run_name"].split("/")[0]] = b
print(f"{'case':20} {'ours':>10} {'reference':>10} {'ratio':>7} {'goal':>6}")
missing = False
for ours, theirs, goal in pairs:
    b, ref = results.get(ours), results.get(theirs)
    if b is None or ref is None:
        print(f"{ours}: {theirs} missing (built without giflib?)", file=sys.stderr)
        missing = True
        continue
    unit = b["time_unit"]
    print(f"{ours[3:]:20} {b['real_time']:8.2f}{unit} {ref['real_time']:8.2f}{unit} "
          f"{ref['real_time'] / b['real_time']:7.2f} {goal:>6}")
b = results.get("BM_IffAnimFrames")
if b is not None and sys.argv[2]:
    ref = float(sys.argv[2])
    print(f"{'IffAnimFrames':20} {b['cpu_time']:8.2f}ms {ref:8.2f}ms {ref / b['cpu_time']:7.2f} {'-':>6}")
elif b is not None:
    print("IffAnimFrames: ffmpeg missing", file=sys.stderr)
sys.exit(2 if missing else 0)
PY
