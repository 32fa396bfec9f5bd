#!/usr/bin/env bash
# Remakes the pictures of the README from the running program: the window at
# start, with the credits picture, and with the picture clicked away; and
# the board again at 150 %, as on a screen set to that size.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
PRATLUX_BUILD_TARGETS="pratlux recordings windowplace" bash scripts/build.sh
build=${PRATLUX_BUILD_DIR:-build}
source scripts/lib/virtual-display.sh
trap virtual_display_stop EXIT
# Room for the window at 150 %.
desktop_size=1280x1024
start_virtual_display
SDL_AUDIODRIVER=dummy start_pratlux "$build/pratlux"
mkdir -p docs
import -window "$window" docs/pratlux-start.png
click Picture1
xdotool mousemove 0 0
sleep 0.3
import -window "$window" docs/pratlux-board.png
quit_pratlux

QT_SCALE_FACTOR=1.5 SDL_AUDIODRIVER=dummy start_pratlux "$build/pratlux"
pratlux_scale=1.5
click Picture1
xdotool mousemove 0 0
sleep 0.3
import -window "$window" docs/pratlux-board-150.png
quit_pratlux
echo "Made docs/pratlux-start.png, docs/pratlux-board.png and docs/pratlux-board-150.png"
