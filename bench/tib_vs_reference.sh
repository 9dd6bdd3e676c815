#!/usr/bin/env bash
# Tib against its references on the same data in the same run.
#
#   bash bench/tib_vs_reference.sh [build-dir]
#
# Builds the Tib benchmark programs in BUILD-DIR (default build; configured
# when missing), runs each once with three interleaved repetitions and
# prints, per case, the median time of Tib's code, the median time of the
# reference (pixman's SRC composite for the conversions, memcpy for row
# bands, zlib's uncompress for inflation) and the ratio reference time /
# Tib's time (above 1: Tib is faster).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
min_time=${VL_BENCH_MIN_TIME:-0.3}

# One line per comparison: benchmark program, Tib's benchmark, the
# reference's. Results are paired by their arguments.
pairs=(
  "tib_convert_bench BM_ConvertBgrToRgba BM_PixmanBgrToRgba"
  "tib_convert_bench BM_Convert565ToRgba BM_Pixman565ToRgba"
  "tib_convert_bench BM_ConvertIndexedToBgra BM_PixmanIndexedToBgra"
  "tib_convert_bench BM_LoadBands BM_MemcpyBands"
  "tib_convert_bench BM_LoadBandsFromHostStream BM_MemcpyBands"
  "tib_convert_bench BM_Inflate BM_ZlibUncompress"
)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi

programs=()
for line in "${pairs[@]}"; do
  read -r program _ <<<"$line"
  case " ${programs[*]-} " in *" $program "*) ;; *) programs+=("$program") ;; esac
done
cmake --build "$build" --target "${programs[@]}" -j 6 >/dev/null 2>&1 ||
  cmake --build "$build" --target "${programs[@]}" -j 6

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for program in "${programs[@]}"; do
  exe="$build/tib/$program"
  if [ ! -x "$exe" ]; then
    echo "$program was not built (is Google Benchmark installed?)" >&2
    exit 2
  fi
  "$exe" --benchmark_min_time="$min_time" --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true --benchmark_format=json >"$tmp/$program.json" 2>/dev/null
done

printf '%s\n' "${pairs[@]}" >"$tmp/pairs"
python3 - "$tmp" <<'PY'
import json, os, sys

tmp = sys.argv[1]
rows = []
for line in open(os.path.join(tmp, "pairs")).read().splitlines():
    program, ours, theirs = line.split()[:3]
    data = json.load(open(os.path.join(tmp, program + ".json")))
    results = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") != "aggregate" and any(x.get("run_type") == "aggregate" for x in data["benchmarks"]):
            continue
        name, _, args = b.get("run_name", b["name"]).partition("/")
        results[(name, args)] = b
    if not any(name == theirs for name, _ in results):
        print(f"{program}: {theirs} missing (built without its reference?)", file=sys.stderr)
        sys.exit(2)
    for (name, args), b in sorted(results.items()):
        if name != ours or (theirs, args) not in results:
            continue
        p = results[(theirs, args)]
        case = f"{ours}" + (f"/{args}" if args else "")
        rows.append((case, theirs, b["real_time"], p["real_time"], b["time_unit"]))

print(f"{'case':40} {'reference':28} {'Tib':>10} {'reference':>10} {'ratio':>7}")
for case, ref, t_ours, t_ref, unit in rows:
    print(f"{case:40} {ref:28} {t_ours:8.3f}{unit:>2} {t_ref:8.3f}{unit:>2} {t_ref / t_ours:7.2f}")
PY
