#!/usr/bin/env bash
# The layer redraw against pixman on the same rectangles in the same run:
# a 1920x1080 display with 256 layers of 128x128 brushes with soft 8-bit
# alpha channels; per frame 256 (then 16) layers move (PlaceLayer into the
# layer engine's rectangle list), the list is merged and each rectangle is
# composed again (Redraw into the composite). The reference composes the
# same rectangles with pixman (SRC of the background, OVER of each layer
# that meets the rectangle, in order, premultiplied copies made once);
# beside it pixman's composite of the whole frame, and the 256-move frame
# with every layer at transparency 64 against OVER through a solid mask;
# the collision test of two 256x256 shapes that lie on each other with
# one shared pixel in the last row or none (masks, alpha channels, a mask
# against an alpha channel, a mask under a clip region) against the
# per-pixel loop; the 16-move frame put into an open window of a virtual X
# server against pixman on the same rectangles with XPutImage of each;
# DoMove of a move list of 256 LAYER entries against pixman on the
# rectangles it refreshes; and RotateLayer one degree further a frame on a
# smooth 512x512 layer against pixman's bilinear rotation OVER the
# background into the same area.
#
#   bash bench/layers_vs_pixman.sh [build-dir]
#
# Prints, per case, our time, the reference's time and the ratio reference
# time / our time (above 1: ours is faster) against its goal, medians of
# interleaved repetitions.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
source "$top/bench/bench_common.sh"
min_time=${VL_BENCH_MIN_TIME:-0.3}
program=vl_display_layers_bench
window_program=vl_display_display_xlib_bench

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target "$program" "$window_program" -j 6 >/dev/null 2>&1 ||
  cmake --build "$build" --target "$program" "$window_program" -j 6

exe=$(find "$build/display" -type f -name "$program" -perm -u+x | head -n 1)
if [ -z "$exe" ]; then
  echo "$program was not built (is Google Benchmark installed?)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$exe" --benchmark_min_time="$min_time" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_format=json >"$tmp/layers.json" 2>/dev/null
# The window case runs on a virtual X server of the program's own.
window_exe=$(find "$build/display" -type f -name "$window_program" -perm -u+x | head -n 1)
echo '{"benchmarks": []}' >"$tmp/window.json"
if [ -n "$window_exe" ]; then
  "$window_exe" --benchmark_filter='LayersToWindow' --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
    --benchmark_format=json >"$tmp/window.json" 2>/dev/null || true
fi

print_goal_table "$tmp" "$(cat <<'CASES'
256 moves per frame|BM_LayersMove256|BM_PixmanMove256|pixman on the same rectangles|1.0
16 moves per frame|BM_LayersMove16|BM_PixmanMove16|pixman on the same rectangles|1.0
16 moves vs a full frame|BM_LayersMove16|BM_PixmanFullFrame|pixman composite of the frame|5.0
256 moves at transparency 64|BM_LayersMove256Transparent|BM_PixmanMove256Transparent|pixman OVER, solid mask|1.0
16 moves into an X window|BM_LayersToWindow|BM_PixmanLayersToWindow|pixman + XPutImage|0.9
DoMove of 256 LAYER entries|BM_DoMove256|BM_PixmanDoMove256|pixman on the same rectangles|0.9
RotateLayer 512x512 smooth|BM_RotateLayer|BM_PixmanRotateLayer|pixman bilinear OVER|0.8
collision mask/mask 256x256|BM_CollisionMasks|BM_CollisionMasksReference|per-pixel loop|10.0
collision alpha/alpha 256x256|BM_CollisionAlpha|BM_CollisionAlphaReference|per-pixel loop|4.0
collision mask/mask, no hit|BM_CollisionMasksApart|BM_CollisionMasksApartReference|per-pixel loop|10.0
collision mask/alpha 256x256|BM_CollisionMaskAlpha|BM_CollisionMaskAlphaReference|per-pixel loop|4.0
collision with a clip mask|BM_CollisionClipMask|BM_CollisionClipMaskReference|per-pixel loop|4.0
CASES
)"
