#!/usr/bin/env bash
# Comparison of the interpreter with CPython on the same machine in the same
# run. Builds nothing: pass the vlasm program of a build as the first
# argument or in VLASM (default: build/tools/vlasm/vlasm).
#
#   bash bench/interp_vs_python.sh [path/to/vlasm] [runs]
#
# For each program it runs `vlasm --run LISTING` and `python3 SCRIPT` RUNS
# times (default 5) and keeps the median time of each (the machine may be
# shared):
#   process   the whole process, start-up included (wall time);
#   in-run    the program alone, run RUNS times in one started process:
#             `vlasm --run --time --runs RUNS` (each run starts from the
#             same globals), and for CPython the script run by runpy
#             inside one started interpreter.
# Each ratio is python time / VM time: above 1, the VM is faster. The three
# string-building programs (10^4, 5*10^4 and 10^6 appends) are followed by
# the VM's time per append of each, which stays flat when the total time
# grows linearly with the number of appends.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
vlasm=${1:-${VLASM:-$top/build/tools/vlasm/vlasm}}
runs=${2:-5}
python=${PYTHON:-python3}

if [ ! -x "$vlasm" ]; then
  echo "vlasm not found at $vlasm (build the target vlasm, or pass its path)" >&2
  exit 2
fi

# median: the middle one of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# process_us CMD...: the median wall time of the whole command, in microseconds.
process_us() {
  local t0 t1 i
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 ))
  done | median
}

# vm_run_ms LISTING: the median of vlasm's own run times, in milliseconds.
vm_run_ms() {
  "$vlasm" --run --time --runs "$runs" "$1" 2>&1 >/dev/null | sed -n 's/^time: \([0-9.]*\) ms$/\1/p' | median
}

# python_run_ms SCRIPT: the median time of the script body, in milliseconds.
python_run_ms() {
  "$python" - "$1" "$runs" <<'PY'
import runpy, statistics, sys, time
times = []
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    runpy.run_path(sys.argv[1], run_name="__main__")
    times.append(time.perf_counter() - t)
print("%.3f" % (statistics.median(times) * 1000))
PY
}

echo "CPython $($python --version 2>&1 | cut -d' ' -f2), median of $runs runs"
printf '%-11s %10s %10s %7s   %10s %10s %7s\n' program "vm ms" "python ms" ratio "vm run" "py run" ratio
appends=""
for name in fib sum_loop table_fill concat append_5e4 append_1e6; do
  listing=$top/runtime/vm/bench/interp_$name.vls
  script=$top/bench/python/$name.py
  vm_us=$(process_us "$vlasm" --run "$listing")
  py_us=$(process_us "$python" "$script")
  vm_run=$(vm_run_ms "$listing")
  py_run=$(python_run_ms "$script")
  awk -v n="$name" -v v="$vm_us" -v p="$py_us" -v vr="$vm_run" -v pr="$py_run" \
    'BEGIN { printf "%-11s %10.1f %10.1f %7.2f   %10.1f %10.1f %7.2f\n",
             n, v / 1000, p / 1000, (v > 0 ? p / v : 0), vr, pr, (vr > 0 ? pr / vr : 0) }'
  case $name in
    concat) appends="$appends 10000:$vm_run" ;;
    append_5e4) appends="$appends 50000:$vm_run" ;;
    append_1e6) appends="$appends 1000000:$vm_run" ;;
  esac
done
printf 'VM time per append (program alone):'
for a in $appends; do
  awk -v n="${a%%:*}" -v ms="${a#*:}" 'BEGIN { printf "  %d appends %.1f ms = %.1f ns", n, ms, ms * 1e6 / n }'
done
echo
