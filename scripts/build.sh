#!/usr/bin/env bash
# Configures (once, and again when given options) and builds Pratlux into
# build/ (or $PRATLUX_BUILD_DIR): everything, or only the targets named in
# $PRATLUX_BUILD_TARGETS. Its arguments are options for CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PRATLUX_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
targets=()
for target in ${PRATLUX_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
