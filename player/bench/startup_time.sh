#!/usr/bin/env bash
# Start-up time of the player against reading the applet file.
#
#   bash player/bench/startup_time.sh [build-dir]
#
# Writes an applet whose code section holds about 1 MB (a main function
# whose first instruction calls a command that does not exist, and a nested
# function of 262144 instructions), then times, over 21 runs each, the
# player from its start to that first instruction's report (an upper bound:
# the shutdown is included) and `cat applet > /dev/null`. Prints the
# medians and their ratio; the player should stay within a few times the
# time of reading the file.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
player=$build/player/ValloriumPlayer
vlasm=$build/tools/vlasm/vlasm
vlapplet=$build/tools/applet/vlapplet
for tool in "$player" "$vlasm" "$vlapplet"; do
  [ -x "$tool" ] || { echo "missing $tool: build ValloriumPlayer, vlasm and vlapplet first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/big.vls" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write('.source "big"\n.line 1\n  GETGLOBAL 0 "FirstInstruction"\n  CALL 0 1 1\n  RETURN 0 1\n')
    f.write('.function filler\n')
    f.write('  MOVE 0 0\n' * 262143)
    f.write('  RETURN 0 1\n.end\n')
PY
"$vlasm" "$work/big.vls" -o "$work/big.vlb"
printf 'version 5 3\nlinemap 1 10 0 big.vls big\n' > "$work/big.applet"
"$vlapplet" --code "$work/big.vlb" -o "$work/big.vla" "$work/big.applet"
echo "applet: $(stat -c %s "$work/big.vla") bytes"

python3 - "$player" "$work/big.vla" <<'PY'
import statistics, subprocess, sys, time
player, applet = sys.argv[1], sys.argv[2]

def median_ms(command, check=None):
    times = []
    for _ in range(21):
        start = time.perf_counter()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        times.append((time.perf_counter() - start) * 1000)
        if check and check not in done.stdout:
            sys.exit("unexpected output: " + done.stdout + done.stderr)
    return statistics.median(times)

read = median_ms(["sh", "-c", 'cat "$0" > /dev/null', applet])
run = median_ms([player, "-quiet", "-debugdevice", "stdout", applet], "big.vls:1:")
print(f"cat applet > /dev/null: {read:8.2f} ms")
print(f"player to first line:   {run:8.2f} ms")
print(f"ratio player / cat:     {run / read:8.2f}")
PY
