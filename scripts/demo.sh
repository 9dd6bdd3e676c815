#!/usr/bin/env bash
# Installs what is missing, builds the player and the demo applet, and plays
# the demo (it opens its window, display 1, and prints its numbers on the
# console). The player connects to an X server at start-up: without a
# DISPLAY it runs on a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -Wno-dev >/dev/null
cmake --build build -j "$(nproc)" --target ValloriumPlayer demo_applet
if [ -n "${DISPLAY:-}" ]; then
  exec build/player/ValloriumPlayer build/examples/demo.vla
fi
exec xvfb-run -a build/player/ValloriumPlayer build/examples/demo.vla
