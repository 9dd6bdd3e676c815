#!/usr/bin/env bash
# RenderModuleFrames against libxmp (48000 Hz, nearest-neighbour
# interpolation, no effects processing) on 60 seconds of each "M.K."
# module of tecnoballz-data, in the same run (media/bench/module_bench.cpp);
# medians of three interleaved repetitions; prints each module's times and
# the ratio libxmp time / our time (goal >= 0.6); and the mixing of eight
# 10-second 16-bit stereo samples into one (the MixSample core) against a
# plain float loop with the same sum, clamp and store (goal >= 0.8).
#
#   bash bench/module_vs_libxmp.sh [build-dir]
#
# Builds the benchmark in BUILD-DIR (default build; configured when
# missing). VL_BENCH_REPETITIONS (default 3) and VL_BENCH_MIN_TIME (default
# 0.5 s) shorten or lengthen the run.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
source "$top/bench/bench_common.sh"
program=vl_media_module_bench

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
VL_BENCH_REPETITIONS=${VL_BENCH_REPETITIONS:-3} VL_BENCH_MIN_TIME=${VL_BENCH_MIN_TIME:-0.5} \
  run_gbench_medians "$build" "$tmp" "$program"

python3 - "$tmp/$program.json" <<'PY'
import json, sys

runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
ours = {k.split("/")[1]: v for k, v in runs.items() if k.startswith("BM_RenderModuleFrames/")}
theirs = {k.split("/")[1]: v for k, v in runs.items() if k.startswith("BM_Libxmp/")}
print(f"{'module':>6} {'ours ms':>8} {'libxmp ms':>9} {'ratio':>6}")
for k in sorted(ours, key=int):
    print(f"{k:>6} {ours[k]:8.1f} {theirs[k]:9.1f} {theirs[k] / ours[k]:6.2f}")
o, t = sum(ours.values()), sum(theirs.values())
print(f"{'all':>6} {o:8.1f} {t:9.1f} {t / o:6.2f}  (goal >= 0.6)")
PY
print_goal_table "$tmp" \
  "MixSample of 8 x 10 s 16-bit stereo|BM_MixSample|BM_MixFloat|plain float loop, same sum, clamp and store|0.8"
