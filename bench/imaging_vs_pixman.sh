#!/usr/bin/env bash
# Imaging kernels, and the display library's tiling and picture resizing,
# against pixman on the same data in the same run.
#
#   bash bench/imaging_vs_pixman.sh [build-dir]
#
# Builds the imaging benchmark programs listed below in BUILD-DIR (default
# build; configured when missing), runs each once and prints, per case, the
# time of our kernel, the time of the reference (pixman's equivalent, or
# memcpy and memset of the same rows) and the ratio reference time / our
# time (above 1: ours is faster). Benchmarks that repeat themselves report
# aggregates; their medians are compared (marked "median").
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
source "$top/bench/bench_common.sh"

# One line per comparison: benchmark program, our benchmark, the reference's
# (pixman's, or memcpy and memset for the plain copy and fill), and
# optionally comma-separated NAME=VALUE settings the program runs with (the
# default run has none). Both benchmarks take the same arguments; results
# are paired by them. The scaler and the transform split large jobs across threads;
# VL_SCALE_THREADS=1 shows them on one thread, as pixman runs. Repetitions
# run interleaved (the coverage blend and pixman's OVER repeat themselves)
# spread changes of machine load over both sides; their medians are
# compared.
interleaved="BENCHMARK_REPETITIONS=5,BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true"
pairs=(
  "vl_imaging_blend_bench BM_Blend BM_PixmanOver"
  "vl_imaging_scale_bench BM_Scale BM_PixmanScale"
  "vl_imaging_scale_bench BM_Scale BM_PixmanScale VL_SCALE_THREADS=1,$interleaved"
  "vl_imaging_transform_bench BM_Transform BM_PixmanTransform"
  "vl_imaging_transform_bench BM_Transform BM_PixmanTransform VL_SCALE_THREADS=1,$interleaved"
  "vl_imaging_gradient_bench BM_Gradient BM_PixmanGradient"
  "vl_imaging_blit_bench BM_BltBitMap BM_Memcpy"
  "vl_imaging_blit_bench BM_RectFill BM_Memset"
  "vl_imaging_blit_bench BM_BltMask BM_PixmanMaskA1"
  "vl_imaging_blit_bench BM_BlendCoverage BM_PixmanOverSolidA8 BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true"
  "vl_display_display_imaging_bench BM_TileBitMap BM_PixmanTile"
  "vl_display_display_imaging_bench BM_ResizeDisplay BM_PixmanResize"
  "vl_display_display_imaging_bench BM_ResizeDisplay BM_PixmanResize VL_SCALE_THREADS=1"
)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
VL_BENCH_MIN_TIME=${VL_BENCH_MIN_TIME:-0.5} run_gbench_pairs "$build" "$tmp" "$(printf '%s\n' "${pairs[@]}")"
python3 - "$tmp" <<'PY'
import json, os, re, sys

tmp = sys.argv[1]
rows = []
for line in open(os.path.join(tmp, "pairs")).read().splitlines():
    fields = line.split()
    program, ours, theirs = fields[:3]
    setting = fields[3] if len(fields) > 3 else ""
    data = json.load(open(os.path.join(tmp, program + ("." + setting if setting else "") + ".json")))
    results = {}
    for b in data["benchmarks"]:
        aggregate = b.get("aggregate_name", "")
        if b.get("run_type") == "aggregate" and aggregate != "median":
            continue
        name, _, args = b.get("run_name", b["name"]).partition("/")
        if aggregate:
            b["label"] = (b.get("label", "") + " median").strip()
        results[(name, args)] = b
    if not any(name == theirs for name, _ in results):
        print(f"{program}: {theirs} missing (built without pixman?)", file=sys.stderr)
        sys.exit(2)
    for (name, args), b in sorted(results.items()):
        if name != ours or (theirs, args) not in results:
            continue
        p = results[(theirs, args)]
        label = b.get("label", "") or args
        args = re.sub(r"/repeats:\d+", "", args.replace("/real_time", ""))
        shown = " ".join(f for f in setting.split(",") if f and not f.startswith("BENCHMARK_"))
        case = f"{ours}/{args} {label}" + (f" {shown}" if shown else "")
        rows.append((case, b["real_time"], p["real_time"], b["time_unit"]))

print(f"{'case':52} {'ours':>12} {'reference':>12} {'ratio':>7}")
for case, t_ours, t_pix, unit in rows:
    print(f"{case:52} {t_ours:10.0f}{unit:>2} {t_pix:10.0f}{unit:>2} {t_pix / t_ours:7.2f}")
PY
