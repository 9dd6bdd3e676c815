#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server of its own
# (Xvfb -displayfd picks a free display number), and stops the server
# afterwards. Tests that run the player through CMake use it, so that no
# test ever talks to the display of the person running the tests.
#
#   bash tools/test/with_xvfb.sh COMMAND [ARG...]
set -euo pipefail
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fifo_dir/display" </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 500); do
  [ -s "$fifo_dir/display" ] && break
  sleep 0.01
done
number=$(head -n1 "$fifo_dir/display")
[ -n "$number" ] || { echo "with_xvfb: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$number" "$@"
