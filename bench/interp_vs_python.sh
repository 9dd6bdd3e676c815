#!/usr/bin/env bash
# Whole-process comparison of the interpreter with CPython on the same machine
# in the same run. Builds nothing: pass the vlasm program of a build as the
# first argument or in VLASM (default: build/tools/vlasm/vlasm).
#
#   bash bench/interp_vs_python.sh [path/to/vlasm] [runs]
#
# For each program it runs `vlasm --run LISTING` and `python3 SCRIPT`, keeps
# the best wall time of RUNS runs (default 5) and prints the ratio
# python time / VM time (above 1: the VM is faster). Both processes' start-up
# is measured too (an empty listing, `python3 -c pass`); the "net" ratio
# compares the times with the start-up taken off.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
vlasm=${1:-${VLASM:-$top/build/tools/vlasm/vlasm}}
runs=${2:-5}
python=${PYTHON:-python3}

if [ ! -x "$vlasm" ]; then
  echo "vlasm not found at $vlasm (build the target vlasm, or pass its path)" >&2
  exit 2
fi

# best_ms CMD...: the best wall time in microseconds over $runs runs.
best_ms() {
  local best="" t0 t1 ms i
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 ))  # microseconds
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

vm0=$(best_ms "$vlasm" --run "$top/runtime/vm/bench/interp_empty.vls")
py0=$(best_ms "$python" -c pass)
awk -v v="$vm0" -v p="$py0" 'BEGIN { printf "start-up: vm %.1f ms, python %.1f ms\n", v / 1000, p / 1000 }'
printf '%-12s %10s %10s %8s %8s\n' program "vm ms" "python ms" ratio net
for name in fib sum_loop table_fill concat; do
  vm_us=$(best_ms "$vlasm" --run "$top/runtime/vm/bench/interp_$name.vls")
  py_us=$(best_ms "$python" "$top/bench/python/$name.py")
  awk -v n="$name" -v v="$vm_us" -v p="$py_us" -v v0="$vm0" -v p0="$py0" \
    'BEGIN { nv = v - v0; np = p - p0; if (nv < 1) nv = 1;
             printf "%-12s %10.1f %10.1f %8.2f %8.2f\n", n, v / 1000, p / 1000, (v > 0 ? p / v : 0), np / nv }'
done
