#!/usr/bin/env bash
# Remakes the pictures of the README from the running program: the window at
# start, with the credits picture, and with the picture clicked away.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
PRATLUX_BUILD_TARGETS="pratlux recordings windowplace" bash scripts/build.sh
build=${PRATLUX_BUILD_DIR:-build}
source scripts/lib/virtual-display.sh
trap virtual_display_stop EXIT
start_virtual_display
SDL_AUDIODRIVER=dummy start_pratlux "$build/pratlux"
mkdir -p docs
import -window "$window" docs/pratlux-start.png
click Picture1
xdotool mousemove 0 0
sleep 0.3
import -window "$window" docs/pratlux-board.png
quit_pratlux
echo "Made docs/pratlux-start.png and docs/pratlux-board.png"
