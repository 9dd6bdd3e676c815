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

# bench_exe BUILD-DIR PROGRAM: the path of the built benchmark program;
# ends the script when it is missing.
bench_exe() {
  local exe
  exe=$(find "$1" -type f -name "$2" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then
    echo "$2 was not built (is Google Benchmark installed?)" >&2
    exit 2
  fi
  echo "$exe"
}

# run_gbench_medians BUILD-DIR OUT-DIR PROGRAM...: builds the Google
# Benchmark programs, runs each ($VL_BENCH_REPETITIONS interleaved
# repetitions, default 5, at least 2 for a median, of $VL_BENCH_MIN_TIME
# seconds, default 0.3) with TMPDIR=OUT-DIR and leaves their JSON reports
# there.
run_gbench_medians() {
  local build=$1 out=$2 program exe
  shift 2
  configure_and_build "$build" "$@" 2>/dev/null || configure_and_build "$build" "$@"
  for program in "$@"; do
    exe=$(bench_exe "$build" "$program")
    TMPDIR=$out "$exe" --benchmark_min_time="${VL_BENCH_MIN_TIME:-0.3}" \
      --benchmark_repetitions="${VL_BENCH_REPETITIONS:-5}" \
      --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
      --benchmark_format=json >"$out/$program.json" 2>/dev/null
  done
}

# run_gbench_pairs BUILD-DIR OUT-DIR PAIRS [FLAG...]: PAIRS holds lines
# "program our-benchmark reference-benchmark [NAME=VALUE,...]". Builds the
# programs named, runs each once per distinct list of settings, with those
# settings in its environment, the FLAGs and $VL_BENCH_MIN_TIME seconds
# (default 0.3), and leaves OUT-DIR/PROGRAM[.SETTINGS].json and the lines
# in OUT-DIR/pairs.
run_gbench_pairs() {
  local build=$1 out=$2 pairs=$3 program setting exe run
  shift 3
  local programs=() program_runs=() settings=()
  while read -r program _ _ setting; do
    case " ${programs[*]-} " in *" $program "*) ;; *) programs+=("$program") ;; esac
    case " ${program_runs[*]-} " in *" $program:${setting-} "*) ;; *) program_runs+=("$program:${setting-}") ;; esac
  done <<<"$pairs"
  configure_and_build "$build" "${programs[@]}" 2>/dev/null || configure_and_build "$build" "${programs[@]}"
  for run in "${program_runs[@]}"; do
    program=${run%%:*}
    setting=${run#*:}
    exe=$(bench_exe "$build" "$program")
    IFS=, read -r -a settings <<<"$setting"
    env "${settings[@]}" "$exe" --benchmark_min_time="${VL_BENCH_MIN_TIME:-0.3}" --benchmark_format=json "$@" \
      >"$out/$program${setting:+.$setting}.json" 2>/dev/null
  done
  printf '%s\n' "$pairs" >"$out/pairs"
}

# print_goal_table OUT-DIR CASES: one line per case of the medians in
# OUT-DIR's reports: our time, the reference's, the ratio reference / ours
# (above 1: ours is faster) and the goal. CASES holds lines
# "label|our benchmark|reference benchmark|reference text|goal".
print_goal_table() {
  python3 - "$1" "$2" <<'PY'
import json, os, sys

out, cases = sys.argv[1], sys.argv[2]
times = {}
for name in os.listdir(out):
    if name.endswith(".json"):
        for b in json.load(open(os.path.join(out, name)))["benchmarks"]:
            if b.get("aggregate_name") == "median":
                times[b["run_name"].split("/")[0]] = b["real_time"]
print(f"{'case':36} {'ours':>10} {'reference':>10} {'ratio':>6} {'goal':>5}   reference")
for line in cases.splitlines():
    if not line.strip():
        continue
    label, ours, ref, text, goal = line.split("|")
    if ours not in times or ref not in times:
        print(f"{label:36} {'missing':>10}   ({ours} / {ref}: built without pixman or without an X server?)")
        continue
    o, r = times[ours], times[ref]
    print(f"{label:36} {o:10.2f} {r:10.2f} {r / o:6.2f} {float(goal):5.1f}   {text}")
PY
}
