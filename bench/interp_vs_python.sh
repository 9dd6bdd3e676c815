#!/usr/bin/env bash
# Comparison of the interpreter with CPython on the same machine in the same
# run. Builds nothing: pass the vlasm program of a build as the first
# argument or in VLASM (default: build/tools/vlasm/vlasm).
#
#   bash bench/interp_vs_python.sh [path/to/vlasm] [runs]
#
# For each program it runs `vlasm --run LISTING` and `python3 SCRIPT` RUNS
# times (default 5) and keeps the best time of each:
#   process   the whole process, start-up included (wall time);
#   in-run    the program alone: vlasm's --time figure, and for CPython the
#             script run by runpy inside an already started interpreter.
# Each ratio is python time / VM time: above 1, the VM is faster.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
vlasm=${1:-${VLASM:-$top/build/tools/vlasm/vlasm}}
runs=${2:-5}
python=${PYTHON:-python3}

if [ ! -x "$vlasm" ]; then
  echo "vlasm not found at $vlasm (build the target vlasm, or pass its path)" >&2
  exit 2
fi

# best_process_us CMD...: the best wall time of the whole command, in microseconds.
best_process_us() {
  local best="" t0 t1 us i
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    us=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  echo "$best"
}

# shellcheck source=bench/bench_common.sh
source "$top/bench/bench_common.sh"

# best_python_run_ms SCRIPT: the best time of the script body, in milliseconds.
best_python_run_ms() {
  "$python" - "$1" "$runs" <<'PY'
import runpy, sys, time
best = None
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    runpy.run_path(sys.argv[1], run_name="__main__")
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.3f" % (best * 1000))
PY
}

echo "CPython $($python --version 2>&1 | cut -d' ' -f2), best of $runs runs"
printf '%-11s %10s %10s %7s   %10s %10s %7s\n' program "vm ms" "python ms" ratio "vm run" "py run" ratio
for name in fib sum_loop table_fill concat; do
  listing=$top/runtime/vm/bench/interp_$name.vls
  script=$top/bench/python/$name.py
  vm_us=$(best_process_us "$vlasm" --run "$listing")
  py_us=$(best_process_us "$python" "$script")
  vm_run=$(best_vm_run_ms "$listing")
  py_run=$(best_python_run_ms "$script")
  awk -v n="$name" -v v="$vm_us" -v p="$py_us" -v vr="$vm_run" -v pr="$py_run" \
    'BEGIN { printf "%-11s %10.1f %10.1f %7.2f   %10.1f %10.1f %7.2f\n",
             n, v / 1000, p / 1000, (v > 0 ? p / v : 0), vr, pr, (vr > 0 ? pr / vr : 0) }'
done
