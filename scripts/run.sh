#!/usr/bin/env bash
# Installs what Pratlux needs, builds the program and its recordings (the
# tests and benchmarks are left to scripts/test.sh) and starts it.
#
# With no display to show it on, it says so and starts the program on a
# virtual X display instead, under a real window manager: it clicks the
# credits picture away, presses the button "Skratt 2", and leaves a
# screenshot (build/screenshot.png) and the recording it heard
# (build/heard.wav) behind, then quits through "Avsluta". What the program
# and its libraries write goes to build/demo.log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
PRATLUX_BUILD_TARGETS="pratlux recordings windowplace" bash scripts/build.sh
build=${PRATLUX_BUILD_DIR:-build}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/pratlux"
fi

echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set)."
echo "Showing Pratlux working on a virtual X display (Xvfb) instead: it clicks"
echo "the credits picture away, presses \"Skratt 2\", takes a screenshot and quits."

source scripts/lib/virtual-display.sh
trap virtual_display_stop EXIT
start_virtual_display

raw="$build/heard.raw"
rm -f "$raw"
# SDL's disk driver writes exactly what the mixer plays, in the device format
# the sound service opens: 48 kHz, signed 16-bit, stereo.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw"
# SDL's note that its disk driver is in use, and Qt's that there is no
# runtime folder, are for the log, not for the person watching.
log="$build/demo.log"
start_pratlux "$build/pratlux" 2>"$log"
click Picture1         # the credits picture: hides it
click Command50        # "Skratt 2"
sleep 2
import -window root "$build/screenshot.png"
quit_pratlux

sox -q -t raw -r 48000 -e signed -b 16 -c 2 "$raw" "$build/heard.wav"
rm -f "$raw"
echo "Screenshot: $build/screenshot.png"
echo "What it played: $build/heard.wav ($(soxi -D "$build/heard.wav") s)"
