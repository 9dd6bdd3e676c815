#!/usr/bin/env bash
# Window blits and window shapes on a virtual X server (the benchmark
# program starts its own Xvfb), each against its reference in the same run:
#   PutBitMapToWindow against a bare XPutImage of the same XImage (goal:
#   ratio XPutImage time / our time >= 0.9), XShmPutImage printed beside;
#   the alpha-window path against the plain path (goal >= 0.5);
#   the shape of a noisy 1920x1080 alpha channel, batched region requests
#   against one region request per rectangle (goal >= 10). The server's
#   region union slows down as the region grows, so one request per
#   rectangle over the whole picture takes minutes: it is run over the top
#   eighth of the same picture, and eight times that time, a lower bound
#   for the whole, gives the ratio (printed as "at least").
#
#   bash bench/x11_blit.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/display/x11/vl_display_x11_x11_blit_bench
[ -x "$bench" ] || { echo "missing $bench: build vl_display_x11_x11_blit_bench first" >&2; exit 1; }
out=$(mktemp)
single=$(mktemp)
trap 'rm -f "$out" "$single"' EXIT
"$bench" --benchmark_format=json --benchmark_filter=-BM_ShapePerRectangle --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$out" 2>/dev/null
"$bench" --benchmark_format=json --benchmark_filter=BM_ShapePerRectangle >"$single" 2>/dev/null
python3 - "$out" "$single" <<'PY'
import json, sys
runs = {}
for path in sys.argv[1:3]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name", "median") == "median":
            runs[b["name"]] = b["real_time"]
def t(name):
    for key, value in runs.items():
        if key.startswith(name + "/") or key.startswith(name + "_median") or key == name:
            return value
    sys.exit("missing " + name)
for size in ("1920/1080", "320/240"):
    ours = t(f"BM_PutBitMapToWindow/{size}/real_time")
    bare = t(f"BM_BareXPutImage/{size}/real_time")
    shm = t(f"BM_XShmPutImage/{size}/real_time")
    alpha = t(f"BM_PutBitMapToAlphaWindow/{size}/real_time")
    print(f"{size.replace('/', 'x'):>9}: PutBitMapToWindow {ours:7.3f} ms, XPutImage {bare:7.3f} ms, "
          f"ratio {bare / ours:5.2f}; XShmPutImage {shm:7.3f} ms")
    print(f"{'':>9}  alpha window {alpha:7.3f} ms, ratio plain / alpha {ours / alpha:5.2f}")
batched = t("BM_ShapeBatched/real_time")
single = t("BM_ShapePerRectangle/iterations:1/real_time")
print(f"shape of a noisy 1920x1080 alpha: batched {batched:8.1f} ms; per rectangle, top eighth "
      f"{single:8.1f} ms; ratio at least {8 * single / batched:6.1f}")
PY
