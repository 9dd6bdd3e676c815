#!/usr/bin/env bash
# The sample readers against read() and the sign flip against memcpy on the
# same data in the same run (media/bench/sound_bench.cpp): LoadSampleData
# of a 200 MB 16-bit stereo WAVE (goal >= 0.8) and of a 100 MB stereo 8SVX
# (goal >= 0.5) in /dev/shm against read() of the whole file into a fresh
# buffer, and the flip of 64 MB of signed bytes against memcpy (goal >=
# 0.8); medians of five interleaved repetitions, ratio reference time / our
# time.
#
#   bash bench/sound_vs_reference.sh [build-dir]
#
# Builds the benchmark in BUILD-DIR (default build; configured when
# missing). VL_BENCH_REPETITIONS and VL_BENCH_MIN_TIME (default 0.5 s)
# shorten or lengthen the run.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
source "$top/bench/bench_common.sh"
program=vl_media_sound_bench

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
VL_BENCH_MIN_TIME=${VL_BENCH_MIN_TIME:-0.5} run_gbench_medians "$build" "$tmp" "$program"
print_goal_table "$tmp" "$(cat <<'CASES'
LoadSampleData 200 MB WAVE|BM_LoadWave|BM_ReadWave|read() into a fresh buffer|0.8
LoadSampleData 100 MB stereo 8SVX|BM_Load8svx|BM_Read8svx|read() into a fresh buffer|0.5
sign flip of 64 MB|BM_SignFlip|BM_Memcpy|memcpy|0.8
CASES
)"
