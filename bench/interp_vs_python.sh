#!/usr/bin/env bash
# Whole-process comparison of the interpreter with CPython on the same machine
# in the same run. Builds nothing: pass the vlasm program of a build as the
# first argument or in VLASM (default: build/tools/vlasm/vlasm).
#
#   bash bench/interp_vs_python.sh [path/to/vlasm] [runs]
#
# For each program it runs `vlasm --run LISTING` and `python3 SCRIPT`, keeps
# the best wall time of RUNS runs (default 5) and prints the ratio
# python time / VM time (above 1: the VM is faster).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
vlasm=${1:-${VLASM:-$top/build/tools/vlasm/vlasm}}
runs=${2:-5}
python=${PYTHON:-python3}

if [ ! -x "$vlasm" ]; then
  echo "vlasm not found at $vlasm (build the target vlasm, or pass its path)" >&2
  exit 2
fi

# best_ms CMD...: the best wall time in milliseconds over $runs runs.
best_ms() {
  local best="" t0 t1 ms i
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

printf '%-12s %12s %12s %8s\n' program "vm ms" "python ms" ratio
printf '%-12s %12s %12s %8s\n' "" "" "($($python --version 2>&1 | cut -d' ' -f2))" ""
for name in fib sum_loop table_fill concat; do
  vm_us=$(best_ms "$vlasm" --run "$top/runtime/vm/bench/interp_$name.vls")
  py_us=$(best_ms "$python" "$top/bench/python/$name.py")
  awk -v n="$name" -v v="$vm_us" -v p="$py_us" \
    'BEGIN { printf "%-12s %12.1f %12.1f %8.2f\n", n, v / 1000, p / 1000, (v > 0 ? p / v : 0) }'
done
