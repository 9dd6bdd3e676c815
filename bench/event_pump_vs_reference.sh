#!/usr/bin/env bash
# The X event pump against its references, in the same run (the benchmark
# program starts its own Xvfb and opens one display's window):
#   a loop summing 1..10^7 with the line hook pumping X events against the
#   same loop with a line hook that has nothing to do (goal: ratio >= 0.9);
#   4 MB of text offered on the clipboard and read by `xclip -o` against
#   `xclip -o` reading it from an `xclip -i` owner (goal: ratio >= 0.5).
# Prints the median times of interleaved repetitions and the ratios
# reference time / our time.
#
#   bash bench/event_pump_vs_reference.sh [build-dir]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
repetitions=${VL_BENCH_REPETITIONS:-10}

. "$top/bench/bench_common.sh"
configure_and_build "$build" vl_display_x11_event_pump_bench
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/display/x11/vl_display_x11_event_pump_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$json" 2>/dev/null

/usr/bin/python3 - "$json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
median = {b["run_name"]: b["real_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
pairs = [
    ("BM_SumWithThePumpingLineHook/real_time", "BM_SumWithAnIdleLineHook/real_time", 0.9,
     "sum of 10^7 with the pumping line hook vs an idle line hook"),
    ("BM_OfferToXclip/real_time", "BM_XclipToXclip/real_time", 0.5,
     "4 MB offered to xclip -o vs xclip -i to xclip -o"),
]
for ours, reference, goal, what in pairs:
    if ours not in median or reference not in median:
        sys.exit("missing " + ours + " or " + reference)
    o, r = median[ours], median[reference]
    print(f"{what}: ours {o:8.2f} ms, reference {r:8.2f} ms, ratio {r / o:5.2f} (goal {goal})")
PY
