# Sourced by the benchmark scripts that time assembled listings.
# best_vm_run_ms LISTING: the best of RUNS runs of `$vlasm --run --time
# LISTING` (vlasm's own figure for the run alone), in milliseconds. Needs
# the variables vlasm and runs.
best_vm_run_ms() {
  local i
  for ((i = 0; i < runs; i++)); do
    "$vlasm" --run --time "$1" 2>&1 >/dev/null | sed -n 's/^time: \([0-9.]*\) ms$/\1/p'
  done | sort -g | head -n 1
}
