#!/usr/bin/env bash
# The bgpic library against its references on the same data in the same
# run, each with its goal: CreateGradientBGPic of a 1920x1080 radial
# gradient (pixman's radial gradient composited SRC), ScaleBGPic of a
# 1920x1080 picture to 1280x720 smoothly (pixman's bilinear scale
# composited SRC), LoadBGPic of a 1920x1080 PNG (LoadPngFile of the same
# file), and DisplayBGPic switching between two 640x480 pictures on an open
# window of a virtual X server (XPutImage of a 640x480 frame).
#
#   bash bench/bgpic_vs_pixman.sh [build-dir]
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
run_gbench_medians "$build" "$tmp" vl_display_bgpic_bench vl_display_x11_display_brush_bench \
  vl_player_brush_load_bench
print_goal_table "$tmp" "$(cat <<'CASES'
CreateGradientBGPic radial 1920x1080|BM_CreateGradientBGPic|BM_PixmanRadialSrc|pixman radial gradient SRC|1.0
ScaleBGPic smooth to 1280x720|BM_ScaleBGPicSmooth|BM_PixmanBilinearScale|pixman bilinear scale SRC|1.0
LoadBGPic of a 1920x1080 PNG|BM_LoadBGPic|BM_LoadPngFile|LoadPngFile|0.9
DisplayBGPic switching two pictures|BM_DisplayBGPicSwitch|BM_XPutImageFrame|XPutImage of the frame|0.8
CASES
)"
