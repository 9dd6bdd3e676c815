#!/usr/bin/env bash
# The plug-in host against its references, in the same run:
#   - a plug-in command adding two numbers (GetArgNumber and VmPushNumber
#     through the host's VM table), called 10^6 times in a script loop,
#     against the math library's built-in Add in the same loop;
#   - the scan of a folder of 50 copies of the test plug-in against a bare
#     dlopen/dlsym/dlclose loop over the same files that holds all 50 open
#     as the scan does (and, for information, one that closes each file
#     before it opens the next).
#
#   bash bench/plugins_vs_reference.sh [build-dir]
#
# Builds vl_plugin_call_bench and vl_plugins_plugin_scan_bench in BUILD-DIR
# (default build; configured when missing), runs each case nine times
# (the cases of one program interleaved at random) and
# prints the medians and the ratios reference time / our time (above 1:
# ours is faster).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
python=/usr/bin/python3

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
targets=(vl_plugin_call_bench vl_plugins_plugin_scan_bench)
cmake --build "$build" --target "${targets[@]}" -j 6 >/dev/null 2>&1 ||
  cmake --build "$build" --target "${targets[@]}" -j 6
call=$(find "$build/bench" -type f -name vl_plugin_call_bench -perm -u+x | head -n 1)
scan=$(find "$build/runtime/plugins" -type f -name vl_plugins_plugin_scan_bench -perm -u+x | head -n 1)
if [ -z "$call" ] || [ -z "$scan" ]; then
  echo "the benchmark programs were not built (is Google Benchmark installed?)" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
options=(--benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
         --benchmark_report_aggregates_only=true --benchmark_format=json)
"$call" "${options[@]}" >"$tmp/call.json"
"$scan" "${options[@]}" >"$tmp/scan.json"

"$python" - "$tmp/call.json" "$tmp/scan.json" <<'PY'
import json, sys
medians = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"]
def show(ours, reference, what):
    o, r = medians[ours], medians[reference]
    print(f"{what}: ours {o:.2f} ms, reference {r:.2f} ms, ratio reference/ours {r / o:.2f}")
show("BM_PluginAdd", "BM_BuiltinAdd", "10^6 plug-in Add calls vs built-in Add")
show("BM_ScanPlugins", "BM_BareDlopenLoop", "scan of 50 plug-ins vs bare dlopen loop")
show("BM_ScanPlugins", "BM_BareDlopenLoopOneAtATime", "scan of 50 plug-ins vs bare loop, one open at a time")
PY
