#!/usr/bin/env bash
# Installs what is missing, builds the player and the demo applet, and plays
# the demo (for now its output goes to the console).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -Wno-dev >/dev/null
cmake --build build -j "$(nproc)" --target ValloriumPlayer demo_applet
exec build/player/ValloriumPlayer build/examples/demo.vla
