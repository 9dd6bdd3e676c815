# Sourced by the benchmark scripts. Needs the variable `runs`; the listing
# timers need `vlasm` as well.

# configure_and_build BUILD-DIR TARGET...: configures the build folder when
# it has no cache yet and builds the targets.
configure_and_build() {
  local build=$1
  shift
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
  fi
  cmake --build "$build" --target "$@" -j 6 >/dev/null
}

# best_vm_run_ms LISTING [PREPARE]: the best of RUNS runs of `$vlasm --run
# --time LISTING` (vlasm's own figure for the run alone), in milliseconds;
# the shell text PREPARE runs (untimed) before each run.
best_vm_run_ms() {
  local i
  for ((i = 0; i < runs; i++)); do
    eval "${2-:}"
    "$vlasm" --run --time "$1" 2>&1 >/dev/null | sed -n 's/^time: \([0-9.]*\) ms$/\1/p'
  done | sort -g | head -n 1
}

# best_ms PREPARE CMD...: the best wall time of RUNS runs of the command, in
# milliseconds; the shell text PREPARE runs (untimed) before each run.
best_ms() {
  local prepare=$1 best="" t0 t1 i
  shift
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    t1=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$t1" -lt "$best" ]; then best=$t1; fi
  done
  echo "$best"
}

# row NAME OURS REFERENCE TEXT: one line of a comparison table.
row() {
  awk -v n="$1" -v o="$2" -v r="$3" -v ref="$4" \
    'BEGIN { printf "%-16s %10.1f %10.1f %7.2f   %s\n", n, o, r, (o > 0 ? r / o : 0), ref }'
}

# start_listing_bench BUILD-DIR PROGRAM: builds vlasm and the benchmark
# program, sets `vlasm` and `program` to their paths, and moves into a new
# temporary directory that goes when the script exits.
start_listing_bench() {
  configure_and_build "$1" vlasm "$2"
  vlasm=$1/tools/vlasm/vlasm
  program=$(find "$1" -type f -name "$2" -perm -u+x | head -n 1)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}
