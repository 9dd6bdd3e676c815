#!/usr/bin/env bash
# The AVI reader and writer against ffmpeg and libjpeg on the same data in
# the same run.
#
#   bash bench/video_vs_ffmpeg.sh [build-dir]
#
# Writes a 1280 x 720, 300-frame Motion-JPEG AVI with ffmpeg, builds
# vl_media_avi_bench in BUILD-DIR (default build; configured when missing)
# and prints, per case, our time, the reference's time (medians of five
# repetitions), the ratio reference time / our time (above 1: ours is
# faster), the same ratio of the fastest repetitions ("best"), and the
# goal:
#   ReadAviFrame   every frame through ReadAviFrame vs `ffmpeg -threads 1
#                  -benchmark -i F -pix_fmt bgra -f null -` (its rtime,
#                  the best of five runs)                              >= 1.0
#   WriteAviFrame  30 of those frames at quality 90 vs a bare
#                  jpeg_write_scanlines + fwrite loop on RGB rows      >= 0.9
#   WriteAviFrame/32  the same, vs that loop on the 32-bit words that
#                  WriteAviFrame reads (its input as libjpeg would get
#                  it from our bitmaps; RGB rows are a quarter smaller)
#   ConvertVideoFrame/0, /1  a 1280 x 720 YUV 4:2:0 picture into a
#                  1920 x 1080 frame slot (nearest, smooth) and
#                  PresentVideoFrame of the slot (a 32-bit display bitmap
#                  queued for the window) vs libswscale's yuv420p to bgra
#                  scale (SWS_POINT, SWS_FAST_BILINEAR)                >= 0.8
#                  (vl_video_video_frames_bench, real time)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build}")
min_time=${VL_BENCH_MIN_TIME:-1}
program=vl_media_avi_bench
frames=vl_video_video_frames_bench

# shellcheck source=bench/bench_common.sh
source "$top/bench/bench_common.sh"
configure_and_build "$build" "$program" "$frames"
exe=$(find "$build/media" -type f -name "$program" -perm -u+x | head -n 1)
frames_exe=$(find "$build/media" -type f -name "$frames" -perm -u+x | head -n 1)
if [ -z "$exe" ] || [ -z "$frames_exe" ]; then
  echo "$program or $frames was not built (is Google Benchmark installed?)" >&2
  exit 2
fi
if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg is missing" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
avi="$tmp/clip.avi"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 300 \
  -c:v mjpeg -q:v 3 "$avi"

for _ in 1 2 3 4 5; do
  ffmpeg -nostdin -threads 1 -benchmark -i "$avi" -pix_fmt bgra -f null - 2>&1 |
    sed -n 's/^bench: .*rtime=\([0-9.]*\)s.*/\1/p'
done | sort -g | head -n 1 >"$tmp/ffmpeg.txt"

VL_BENCH_AVI="$avi" VL_BENCH_OUT="$tmp" BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true \
  "$exe" --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
  --benchmark_format=json >"$tmp/run.json" 2>/dev/null
VL_SCALE_THREADS=1 BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true \
  "$frames_exe" --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
  --benchmark_format=json >"$tmp/frames.json" 2>/dev/null

python3 - "$tmp/run.json" "$(cat "$tmp/ffmpeg.txt")" "$tmp/frames.json" <<'PY'
import json, sys

# The median of the repetitions, and the fastest one: on a shared machine
# single repetitions swing by a third, and both sides' fastest runs are
# the steadier comparison (ffmpeg's own figure is its best of five).
results, best = {}, {}
for run in (sys.argv[1], sys.argv[3]):
    for b in json.load(open(run))["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            results[b["run_name"]] = b["real_time"]
        elif b.get("run_type") == "iteration":
            name = b["run_name"]
            best[name] = min(best.get(name, b["real_time"]), b["real_time"])
print(f"{'case':16} {'ours':>10} {'reference':>10} {'ratio':>7} {'best':>6} {'goal':>6}")


def row(case, ours, ref, goal, digits=1, ref_best=None):
    if ours not in results or (ref not in results and ref_best is None):
        return False
    ref_time = results[ref] if ref_best is None else ref_best
    ref_fastest = best[ref] if ref_best is None else ref_best
    print(f"{case:16} {results[ours]:8.{digits}f}ms {ref_time:8.{digits}f}ms "
          f"{ref_time / results[ours]:7.2f} {ref_fastest / best[ours]:6.2f} {goal:>6}")
    return True


if sys.argv[2]:
    row("ReadAviFrame", "BM_ReadAviFrame", None, "1.0", ref_best=float(sys.argv[2]) * 1000)
row("WriteAviFrame", "BM_WriteAviFrame", "BM_LibjpegWriteLoop", "0.9")
row("WriteAviFrame/32", "BM_WriteAviFrame", "BM_LibjpegWriteLoopWords", "-")
for arg in ("0", "1"):
    if not row("ConvertVideoFrame/" + arg, "BM_ConvertVideoFrame/" + arg, "BM_Swscale/" + arg,
               "0.8", digits=2):
        print("ConvertVideoFrame: libswscale missing", file=sys.stderr)
PY
