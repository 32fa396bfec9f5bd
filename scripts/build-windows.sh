#!/usr/bin/env bash
# Cross-builds Pratlux for 64-bit Windows into build-windows/ (or
# $PRATLUX_WINDOWS_BUILD_DIR): the folder Pratlux/ (pratlux.exe, data/), its
# zip and the installer.
#
# The icon, the credits picture, the resource script and the recordings are
# made by tools that run here, so a host build of those assets alone comes
# first, in build-windows/host; the Windows build takes its files from there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
build=${PRATLUX_WINDOWS_BUILD_DIR:-build-windows}
host=$build/host
jobs=$(nproc)

if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DPRATLUX_ASSETS_ONLY=ON
fi
cmake --build "$host" -j "$jobs" --target programicon aboutpicture recordings

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DPRATLUX_HOST_ASSETS="$(cd "$host" && pwd)/pratlux-host-assets.cmake"
fi
cmake --build "$build" -j "$jobs"
echo "Built $build/Pratlux/pratlux.exe, $build/Pratlux-*-win64.zip and $build/Pratlux-*-setup.exe"
