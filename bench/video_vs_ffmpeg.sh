#!/usr/bin/env bash
# The AVI reader and writer against ffmpeg and libjpeg on the same data in
# the same run.
#
#   bash bench/video_vs_ffmpeg.sh [build-dir]
#
# Writes a 1280 x 720, 300-frame Motion-JPEG AVI with ffmpeg, builds
# vl_media_avi_bench in BUILD-DIR (default build; configured when missing)
# and prints, per case, our time, the reference's time and the ratio
# reference time / our time (above 1: ours is faster), beside the goal:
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

results = {}
for run in (sys.argv[1], sys.argv[3]):
    for b in json.load(open(run))["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            results[b["run_name"]] = b
            results.setdefault(b["run_name"].split("/")[0], b)
print(f"{'case':16} {'ours':>10} {'reference':>10} {'ratio':>7} {'goal':>6}")
read = results.get("BM_ReadAviFrame")
if read is not None and sys.argv[2]:
    ref = float(sys.argv[2]) * 1000
    print(f"{'ReadAviFrame':16} {read['real_time']:8.1f}ms {ref:8.1f}ms {ref / read['real_time']:7.2f} {'1.0':>6}")
write, loop = results.get("BM_WriteAviFrame"), results.get("BM_LibjpegWriteLoop")
if write is not None and loop is not None:
    print(f"{'WriteAviFrame':16} {write['real_time']:8.1f}ms {loop['real_time']:8.1f}ms "
          f"{loop['real_time'] / write['real_time']:7.2f} {'0.9':>6}")
words = results.get("BM_LibjpegWriteLoopWords")
if write is not None and words is not None:
    print(f"{'WriteAviFrame/32':16} {write['real_time']:8.1f}ms {words['real_time']:8.1f}ms "
          f"{words['real_time'] / write['real_time']:7.2f} {'-':>6}")
for arg in ("0", "1"):
    ours, ref = results.get("BM_ConvertVideoFrame/" + arg), results.get("BM_Swscale/" + arg)
    if ours is None or ref is None:
        print("ConvertVideoFrame: libswscale missing", file=sys.stderr)
        continue
    print(f"{'ConvertVideoFrame/' + arg:16} {ours['real_time']:8.2f}ms {ref['real_time']:8.2f}ms "
          f"{ref['real_time'] / ours['real_time']:7.2f} {'0.8':>6}")
PY
