#!/usr/bin/env bash
# The test of scripts/check_layers.sh over a small fixture tree: a tree whose
# includes all run down passes; each case then adds one file to a fresh copy
# of it and the check must fail (or pass) as the case says, naming the file
# and the header it reports.
set -euo pipefail

check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# put TREE PATH [HEADER...]: a source file that includes the headers.
put() {
  local tree=$1 path=$2
  shift 2
  mkdir -p "$tree/$(dirname "$path")"
  : >"$tree/$path"
  for header in "$@"; do
    printf '#include "%s"\n' "$header" >>"$tree/$path"
  done
}

fixture=$work/fixture
put "$fixture" base/error_codes.h
put "$fixture" platform/linux/file.h base/error_codes.h
put "$fixture" platform/linux/file.cpp platform/linux/file.h
put "$fixture" imaging/bitmap.h platform/linux/file.h
put "$fixture" runtime/vm/vm.h base/error_codes.h
put "$fixture" runtime/core/startup.h runtime/vm/vm.h imaging/bitmap.h
put "$fixture" runtime/plugins/plugins.h runtime/core/startup.h
put "$fixture" runtime/core/plugin_list.cpp runtime/plugins/plugins.h
put "$fixture" libs/system/system.h runtime/core/startup.h
put "$fixture" display/display.h libs/system/system.h
put "$fixture" text/text.h display/display.h
put "$fixture" tools/vlasm/src/asm.h runtime/vm/vm.h
put "$fixture" player/tests/support/run.h tools/vlasm/src/asm.h
put "$fixture" player/main.cpp libs/system/system.h tools/vlasm/src/asm.h
put "$fixture" tib/tib.h
put "$fixture" tib/tib.c tib/tib.h
put "$fixture" imaging/tests/support/pixels.h imaging/bitmap.h
put "$fixture" imaging/tests/bitmap_test.cpp imaging/tests/support/pixels.h
put "$fixture" runtime/vm/tests/vm_test.cpp tools/vlasm/src/asm.h
put "$fixture" runtime/vm/fuzz/vm_fuzz.cpp tools/vlasm/src/asm.h
put "$fixture" libs/tests/process_test.cpp player/tests/support/run.h
# Headers that are no files of the tree (system and generated ones) are not
# the check's business.
printf '#include "gtest/gtest.h"\n#include <cstdio>\n' >>"$fixture/imaging/tests/bitmap_test.cpp"
printf '#include "display/display.h"\n' >"$fixture/README.md"

failures=0
# expect NAME STATUS PATTERN TREE: the check of TREE exits with STATUS and
# its output matches PATTERN (a line for each fault, nothing when it passes).
expect() {
  local name=$1 status=$2 pattern=$3 tree=$4 out rc=0
  out=$(bash "$check" "$tree" 2>&1) || rc=$?
  if [ "$rc" != "$status" ] || ! grep -Eq -- "$pattern" <<<"${out:-<none>}"; then
    echo "FAIL $name: exit $rc (want $status), output:"
    echo "${out:-<none>}"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "downward includes pass" 0 '^<none>$' "$fixture"

# case NAME STATUS PATTERN PATH [HEADER...]: the fixture plus one file.
case_with() {
  local name=$1 status=$2 pattern=$3
  shift 3
  local tree=$work/case$((++cases))
  cp -r "$fixture" "$tree"
  put "$tree" "$@"
  expect "$name" "$status" "$pattern" "$tree"
}
cases=0

case_with "imaging includes the runtime core" 1 \
  '^imaging/draw_state\.h:1: includes runtime/core/startup\.h: runtime/core, layer 5, is above imaging, layer 3$' \
  imaging/draw_state.h runtime/core/startup.h
case_with "the platform includes the command libraries" 1 \
  '^platform/linux/event\.cpp:2: includes libs/system/system\.h: ' \
  platform/linux/event.cpp platform/linux/file.h libs/system/system.h
case_with "the base includes the platform" 1 '^base/latin1\.h:1: includes platform/linux/file\.h: ' \
  base/latin1.h platform/linux/file.h
case_with "the core registers the libraries itself" 1 \
  '^runtime/core/cmdline\.cpp:1: includes libs/system/system\.h: libs, layer 6, is above runtime/core, layer 5$' \
  runtime/core/cmdline.cpp libs/system/system.h
case_with "a library includes a later one" 1 \
  '^display/window\.cpp:1: includes text/text\.h: text comes after display among the command libraries of layer 6$' \
  display/window.cpp text/text.h
case_with "product code includes the test tools" 1 '^runtime/vm/vm_load\.cpp:1: includes tools/vlasm/src/asm\.h: ' \
  runtime/vm/vm_load.cpp tools/vlasm/src/asm.h
case_with "a test includes a higher layer" 1 '^runtime/vm/tests/error_test\.cpp:1: includes runtime/core/startup\.h: ' \
  runtime/vm/tests/error_test.cpp runtime/core/startup.h
case_with "a benchmark uses the test tools" 0 '^<none>$' runtime/vm/bench/vm_bench.cpp tools/vlasm/src/asm.h
case_with "tib uses the player" 1 '^tib/tib_png\.c:1: includes base/error_codes\.h: tib uses nothing of the player$' \
  tib/tib_png.c base/error_codes.h
case_with "the player uses tib" 0 '^<none>$' player/picture.cpp tib/tib.h
case_with "a source outside every layer" 1 '^scripts/helper\.cpp: is in no layer' scripts/helper.cpp base/error_codes.h

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
