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
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/media/vl_media_module_bench
[ -x "$bench" ] || { echo "missing $bench: build vl_media_module_bench first" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_format=json --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true >"$out" 2>/dev/null
python3 - "$out" <<'PY'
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
m, f = runs["BM_MixSample/real_time"], runs["BM_MixFloat/real_time"]
print(f"MixSample of 8 x 10 s 16-bit stereo: ours {m:.1f} ms, float loop {f:.1f} ms, ratio {f / m:.2f} (goal >= 0.8)")
PY
