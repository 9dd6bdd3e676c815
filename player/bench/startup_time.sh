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
#
# The player connects to an X server at start-up: every run here goes to a
# virtual server of its own (Xvfb) with openbox managing it. The platform
# start-up (binding the optional libraries, GTK's and the player's
# connections, the visuals, the threads, the window manager's frame sizes)
# is timed inside the player (its "x11" trace line) beside a reference
# client (bench/x11_startup_reference.c: GTK loaded at run time,
# gtk_init_check, XOpenDisplay, XGetVisualInfo) on the same server; the
# frame-size probe on a server without a window manager, which waits its
# 100 ms, is printed apart.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
player=$build/player/ValloriumPlayer
vlasm=$build/tools/vlasm/vlasm
vlapplet=$build/tools/applet/vlapplet
reference=$build/bench/x11_startup_reference
for tool in "$player" "$vlasm" "$vlapplet" "$reference"; do
  [ -x "$tool" ] || { echo "missing $tool: build ValloriumPlayer, vlasm, vlapplet and x11_startup_reference first" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_xvfb FILE: a server whose display number goes to FILE.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$1" </dev/null >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -s "$1" ] && break; sleep 0.01; done
  echo ":$(head -n1 "$1")"
}
managed=$(start_xvfb "$work/managed")
DISPLAY=$managed openbox --sm-disable </dev/null >/dev/null 2>&1 &
pids+=($!)
bare=$(start_xvfb "$work/bare")
# openbox manages the screen once it answers a frame-size request.
for _ in $(seq 200); do
  DISPLAY=$managed VL_TRACE=x11 "$player" -quiet 2>&1 </dev/null | grep -q 'frame extents [1-9]' && break
  sleep 0.05
done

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

DISPLAY=$managed python3 - "$player" "$work/big.vla" "$reference" "$bare" <<'PY'
import os, re, statistics, subprocess, sys, time
player, applet, reference, bare = sys.argv[1:5]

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

def traced_ms(env_display, pattern):
    times = []
    for _ in range(21):
        env = dict(os.environ, DISPLAY=env_display, VL_TRACE="x11")
        done = subprocess.run([player, "-quiet", applet], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, env=env)
        m = re.search(pattern, done.stderr)
        if not m:
            sys.exit("no start-up trace: " + done.stdout + done.stderr)
        times.append(float(m.group(1)))
    return statistics.median(times)

def reference_ms():
    times = []
    for _ in range(21):
        done = subprocess.run([reference], stdin=subprocess.DEVNULL, capture_output=True, text=True)
        m = re.search(r"reference start-up ([0-9.]+) ms", done.stdout)
        if not m:
            sys.exit("reference failed: " + done.stdout + done.stderr)
        times.append(float(m.group(1)))
    return statistics.median(times)

platform = traced_ms(os.environ["DISPLAY"], r"platform start-up ([0-9.]+) ms")
ref = reference_ms()
probe = traced_ms(bare, r"frame probe ([0-9.]+) ms")
print(f"platform start-up (X server with openbox):   {platform:8.2f} ms")
print(f"reference client on the same server:        {ref:8.2f} ms")
print(f"ratio platform / reference:                  {platform / ref:8.2f}")
print(f"frame probe without a window manager:        {probe:8.2f} ms")
PY
