#!/usr/bin/env bash
# The transition effects against their references on the same data in the
# same run, at 1920x1080 with the frame wait a no-op:
#   one PUSHLEFT frame against two pixman SRC composites of the same two
#   rectangles (goal 0.9); the PUZZLE initialisation at tile size 5 (83,545
#   tiles) against a Fisher-Yates shuffle of as many ints (goal 0.1); and
#   the cost of one pass of the synchronous loop around an empty step; a
#   CROSSFADE frame at speed 1 (goal 1.0) and a DISSOLVE frame (goal 0.8)
#   against pixman SRC of the new picture, OVER of the old one through a
#   solid a8 mask and a memcpy to the canvas; ZOOMCENTER, STRUDEL and WATER1
#   frames per second; SUN seeks at speed 1 (2,706 frames): from frame 0 to
#   the frame before the last and to frame 1 (one ellipse: the least a seek
#   costs), and from the middle frame to the next.
#
#   bash bench/transitions_vs_pixman.sh [build-dir]
#
# Prints our time, the reference's time and the ratio reference time / our
# time (above 1: ours is faster), medians of interleaved repetitions.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
source "$top/bench/bench_common.sh"
program=vl_transitions_transitions_bench

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run_gbench_medians "$build" "$tmp" "$program"
print_goal_table "$tmp" "$(cat <<'CASES'
PUSHLEFT frame 1920x1080|BM_PushLeftFrame|BM_PixmanTwoSrc|two pixman SRC composites|0.9
PUZZLE init, tile 5|BM_PuzzleInit|BM_FisherYates|Fisher-Yates of 83,545 ints|0.1
CROSSFADE frame, speed 1|BM_CrossFadeFrame|BM_PixmanCrossFade|pixman SRC + OVER through a8 + memcpy|1.0
DISSOLVE frame|BM_DissolveFrame|BM_PixmanCrossFade|pixman SRC + OVER through a8 + memcpy|0.8
CASES
)"

python3 - "$tmp/$program.json" <<'PY'
import json, sys

times = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        times[b["run_name"].split("/")[0]] = b["real_time"]

for label, name in (("ZOOMCENTER", "BM_ZoomCenterFrame"), ("STRUDEL", "BM_StrudelFrame"), ("WATER1", "BM_Water1Frame")):
    if name in times:
        print(f"{label} frame: {times[name]:.1f} us, {1e6 / times[name]:.0f} fps")
    else:
        print(f"{label} frame: not built")
for label, name in (("to the frame before the last", "BM_SunSeekSpeed1"), ("to frame 1", "BM_SunSeekFrame1"),
                    ("from the middle to the next frame", "BM_SunSeekNextFrame")):
    if name in times:
        print(f"SUN seek at speed 1, {label}: {times[name]:.2f} ms")
if "BM_EmptyStepLoop" in times:
    print(f"empty-step loop: {times['BM_EmptyStepLoop'] / 1001 * 1000:.0f} ns per pass (1001 passes, {times['BM_EmptyStepLoop']:.1f} us)")
PY
