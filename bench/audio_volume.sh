#!/usr/bin/env bash
# The audio volume kernel against memcpy of the same bytes (the full-volume
# path), 96000 frames of each PCM code at volume 32 (code 6 here: 16-bit
# big-endian stereo), medians of five runs interleaved in one program; prints
# the ratio memcpy time / kernel time (goal >= 0.5) and those of the AVX2
# form (processors without AVX-512 VBMI) and of the plain kernel.
#
#   bash bench/audio_volume.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/platform/linux/vl_platform_audio_volume_bench
[ -x "$bench" ] || { echo "missing $bench: build vl_platform_audio_volume_bench first" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_format=json --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
names = ["U8 mono", "U8 stereo", "S8 mono", "S8 stereo", "S16 mono", "S16 stereo", "S16BE stereo"]
print(f"{'code':14} {'kernel us':>10} {'memcpy us':>10} {'ratio':>6} {'AVX2 ratio':>10} {'plain ratio':>11}")
worst = None
for code, name in enumerate(names):
    k, m, p = (runs[f"{n}/{code}"] / 1000 for n in ("BM_Volume", "BM_Memcpy", "BM_VolumePlain"))
    ratio = m / k
    worst = ratio if worst is None else min(worst, ratio)
    a = runs.get(f"BM_VolumeAvx2/{code}")
    avx2 = f"{m / (a / 1000):10.2f}" if a else f"{'-':>10}"
    print(f"{name:14} {k:10.1f} {m:10.1f} {ratio:6.2f} {avx2} {m / p:11.2f}")
print(f"lowest ratio {worst:.2f} (goal >= 0.5); kernel form {json.load(open(sys.argv[1]))['context'].get('volume_kernel', '?')}")
PY
