#!/usr/bin/env bash
# Configures (once) and builds Pratlux into build/ (or $PRATLUX_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PRATLUX_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build" -j "$(nproc)"
