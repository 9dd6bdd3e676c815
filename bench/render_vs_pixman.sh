#!/usr/bin/env bash
# The render core and the brush library against their references on the
# same data in the same run, each with its goal:
#   DisplayBrush of a 256x256 brush into a selected 1920x1080 brush, opaque
#   (memcpy of its rows), through an alpha channel (pixman OVER), rotated by
#   30 degrees smoothly (pixman's bilinear transform OVER) and at
#   transparency 128 (pixman OVER with a constant mask); Flip of a full
#   1920x1080 frame (memcpy of the frame); DisplayBrush onto an open window
#   of a virtual X server (XPutImage of the same rectangle); LoadBrush of a
#   1920x1080 PNG (LoadPngFile of the same file).
#
#   bash bench/render_vs_pixman.sh [build-dir]
#
# Prints, per case, our time, the reference's time and the ratio reference
# time / our time (above 1: ours is faster), medians of interleaved
# repetitions.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
source "$top/bench/bench_common.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run_gbench_medians "$build" "$tmp" vl_display_render_bench vl_display_x11_display_brush_bench \
  vl_player_brush_load_bench
print_goal_table "$tmp" "$(cat <<'CASES'
DisplayBrush opaque into a brush|BM_DisplayOpaque|BM_MemcpyRows|memcpy of its rows|0.8
DisplayBrush with alpha|BM_DisplayAlpha|BM_PixmanOver|pixman OVER|1.0
DisplayBrush rotate 30 smooth|BM_DisplayRotate|BM_PixmanRotateOver|pixman bilinear transform OVER|1.0
DisplayBrush transparency 128|BM_DisplayFaded|BM_PixmanOverMask|pixman OVER, constant mask|1.0
Flip of a full frame|BM_Flip|BM_MemcpyFrame|memcpy of the frame|0.8
DisplayBrush onto an X window|BM_DisplayBrushToWindow|BM_XPutImage|XPutImage|0.8
LoadBrush of a 1920x1080 PNG|BM_LoadBrush|BM_LoadPngFile|LoadPngFile|0.9
CASES
)"
