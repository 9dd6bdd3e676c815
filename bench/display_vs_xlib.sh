#!/usr/bin/env bash
# A display's picture into its window on a virtual X server (the benchmark
# program starts its own Xvfb 1920x1080x24), each against its reference in
# the same run and window, medians of five repetitions:
#   RefreshDisplay of a 1920x1080 and a 640x480 display against XPutImage of
#   the same image (goal: our time at most 1.25 times XPutImage's), with
#   XShmPutImage's time printed beside;
#   RefreshDisplay of a 640x480 display auto-scaled to 1920x1080, nearest and
#   smooth, against pixman's NEAREST or BILINEAR scale followed by XPutImage
#   of the result (goal: at most 1.1 times);
#   SaveSnapshot(SNAPDISPLAY) of a 1920x1080 display to BMP against one fwrite
#   of the same 6.2 MB (goal: at most 3 times);
#   a 256x256 SafeBlt through a shaped clip region against pixman's OVER with
#   an a1 mask of the same bits (goal: pixman's time / ours at least 1.0).
#
#   bash bench/display_vs_xlib.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/display/vl_display_display_xlib_bench
if [ ! -x "$bench" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
  cmake --build "$build" --target vl_display_display_xlib_bench >/dev/null
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_format=json --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time="${VL_BENCH_MIN_TIME:-0.3}" >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        runs[b["run_name"]] = b["real_time"]
def t(name):
    if name not in runs:
        sys.exit("missing " + name + " (built without pixman or MIT-SHM?)")
    return runs[name]
for size in ("1920/1080", "640/480"):
    ours = t(f"BM_RefreshDisplay/{size}/real_time")
    put = t(f"BM_XPutImage/{size}/real_time")
    shm = t(f"BM_XShmPutImage/{size}/real_time")
    print(f"{size.replace('/', 'x'):>9}: RefreshDisplay {ours:6.3f} ms, XPutImage {put:6.3f} ms, "
          f"ours / XPutImage {ours / put:5.2f} (goal <= 1.25); XShmPutImage {shm:6.3f} ms, "
          f"ours / XShmPutImage {ours / shm:5.2f}")
for arg, name in (("0", "nearest"), ("1", "smooth")):
    ours = t(f"BM_AutoscaleRefresh/{arg}/real_time")
    ref = t(f"BM_PixmanScalePut/{arg}/real_time")
    print(f"autoscale 640x480 -> 1920x1080 {name:>7}: RefreshDisplay {ours:6.3f} ms, pixman + XPutImage "
          f"{ref:6.3f} ms, ours / reference {ours / ref:5.2f} (goal <= 1.1)")
ours = t("BM_SaveSnapshotBmp/real_time")
ref = t("BM_FwriteBmpSize/real_time")
print(f"SaveSnapshot 1920x1080 BMP: {ours:6.3f} ms, fwrite of 6.2 MB {ref:6.3f} ms, "
      f"ours / fwrite {ours / ref:5.2f} (goal <= 3)")
ours = t("BM_ShapedClipBlit/real_time")
ref = t("BM_PixmanOverA1/real_time")
print(f"shaped clip 256x256 SafeBlt: {ours:7.1f} us, pixman OVER a1 {ref:7.1f} us, "
      f"pixman / ours {ref / ours:5.2f} (goal >= 1.0)")
PY
