#!/usr/bin/env bash
# Checks the include layers (scripts/check_layers.sh), then builds
# everything and runs the whole test suite:
#   1. the normal build (RelWithDebInfo) and all its tests;
#   2. the AddressSanitizer + UndefinedBehaviorSanitizer build and all its tests;
#   3. the ThreadSanitizer build of the tests labelled "threads";
#   4. the libFuzzer targets (clang), each for VL_FUZZ_SECONDS (default 30).
# Set VL_QUICK=1 to run only step 1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${VL_FUZZ_SECONDS:-30}

summary=$(mktemp)
# Each stage's wall time, printed at the end (also when a stage fails).
stage_name=""
stage_start=$SECONDS
stage_times=()
stage() { # name of the next stage, or "" at the end
  if [ -n "$stage_name" ]; then
    stage_times+=("$(printf '%-34s %4d s' "$stage_name" $((SECONDS - stage_start)))")
  fi
  stage_name=$1
  stage_start=$SECONDS
  if [ -n "$1" ]; then echo "== $1"; fi
}
print_times() {
  stage ""
  echo "== stage times"
  for t in "${stage_times[@]}"; do echo "$t"; done
  printf '%-34s %4d s\n' "total" "$SECONDS"
}
trap 'print_times; rm -f "$summary"' EXIT
# Runs ctest and keeps its closing count for the summary at the end.
run_ctest() {
  ctest "$@" 2>&1 | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

# With ccache a run after the first rebuilds only what changed.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "${launcher[@]}" "$@" >/dev/null
}

stage "include layers"
bash scripts/check_layers.sh
bash scripts/check_layers_test.sh >/dev/null

stage "normal build"
configure build
cmake --build build -j "$jobs"
stage "normal tests"
run_ctest --test-dir build -j "$jobs" --output-on-failure

if [ "${VL_QUICK:-0}" = 1 ]; then
  exit 0
fi

stage "sanitizer build (address, undefined)"
configure build-asan -DVL_SANITIZE=ON -DVL_BENCH=OFF
cmake --build build-asan -j "$jobs"
stage "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest --test-dir build-asan -j "$jobs" --output-on-failure

stage "thread sanitizer build"
configure build-tsan -DVL_TSAN=ON -DVL_BENCH=OFF
mapfile -t tsan_targets < <(ninja -C build-tsan -t targets all | sed -n 's/^\([^:/]*_threads_test\): .*/\1/p' | sort -u)
if [ ${#tsan_targets[@]} -gt 0 ]; then
  cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
  stage "thread sanitizer tests (threads)"
  run_ctest --test-dir build-tsan -j "$jobs" -L threads --output-on-failure
fi

stage "fuzz build"
CC=clang CXX=clang++ configure build-fuzz -DVL_FUZZ=ON -DVL_TESTS=OFF -DVL_BENCH=OFF \
  -DVL_FUZZ_SECONDS="$fuzz_seconds"
cmake --build build-fuzz -j "$jobs"
stage "fuzz runs (${fuzz_seconds} s each)"
run_ctest --test-dir build-fuzz -j "$jobs" -L fuzz --output-on-failure --no-tests=ignore

# One closing line over every stage.
awk '/tests passed, [0-9]+ tests failed out of/ { total += $NF; failed += $4 }
     END { printf "all stages: %d passed, %d failed\n", total - failed, failed }' "$summary"
