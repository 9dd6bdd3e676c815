#!/usr/bin/env bash
# Installs what is missing, builds the player and plays the shipped demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -Wno-dev >/dev/null
cmake --build build -j "$(nproc)"
exec build/examples/vl_demo
