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
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/media/vl_media_sound_bench
[ -x "$bench" ] || { echo "missing $bench: build vl_media_sound_bench first" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_format=json --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
cases = [("LoadSampleData 200 MB WAVE vs read()", "BM_LoadWave", "BM_ReadWave", 0.8),
         ("LoadSampleData 100 MB stereo 8SVX vs read()", "BM_Load8svx", "BM_Read8svx", 0.5),
         ("sign flip of 64 MB vs memcpy", "BM_SignFlip", "BM_Memcpy", 0.8)]
print(f"{'case':44} {'ours ms':>8} {'ref ms':>8} {'ratio':>6} {'goal':>5}")
for name, ours, ref, goal in cases:
    o, r = runs[ours + "/real_time"], runs[ref + "/real_time"]
    print(f"{name:44} {o:8.1f} {r:8.1f} {r / o:6.2f} {goal:5.1f}")
PY
