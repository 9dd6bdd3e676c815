#!/usr/bin/env bash
# The event library's hot paths against their references, in the same run.
#
#   bash bench/events_vs_reference.sh [build-dir]
#
# Builds the event benchmark program in BUILD-DIR (default build; configured
# when missing), runs every case with interleaved repetitions (so that
# changes of machine load fall on both sides) and prints, per comparison,
# the median time of ours, the median time of the reference and the ratio
# reference time / our time (above 1: ours is faster).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
min_time=${VL_BENCH_MIN_TIME:-0.2}
repetitions=${VL_BENCH_REPETITIONS:-10}

# One line per comparison: our benchmark, the reference's, and what is compared.
pairs=(
  "PluginEventThroughCheckEvent HandlerCalledDirectly PostPluginEvent+CheckEvent running a one-line handler vs VmPCall of it with an equal table"
  "PostEventFromThreads/real_time/threads:4 RecursiveMutexFromThreads/real_time/threads:4 PostEvent from 4 threads vs recursive pthread mutex lock/unlock pairs"
  "HoverOverAThousandButtons AThousandRectangleTests the hover stage over 1000 area buttons per pointer motion vs a plain loop of the 1000 rectangle tests"
  "IntervalHandlersThroughWaitEvent/min_time:0.500/real_time PosixTimerExpiries/min_time:0.500/real_time a 1 ms interval's handlers through WaitEvent vs a bare POSIX timer's expiries (sigwaitinfo)"
  "CopyTableOfAMillionEntries BuildingTheTableDirectly CopyTable of 10^6 entries vs building the table with VmRawSetIndex/VmRawSet"
)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target vl_libs_event_bench -j 8 >/dev/null
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/libs/vl_libs_event_bench" --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$json" 2>/dev/null

/usr/bin/python3 - "$json" "${pairs[@]}" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
median = {b["run_name"]: b["real_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
unit = {b["run_name"]: b["time_unit"] for b in data["benchmarks"]}
for line in sys.argv[2:]:
    ours, ref, what = line.split(" ", 2)
    print(f"{what}\n  ours {median[ours]:.1f} {unit[ours]}  reference {median[ref]:.1f} {unit[ref]}"
          f"  ratio {median[ref] / median[ours]:.2f}")
PY
