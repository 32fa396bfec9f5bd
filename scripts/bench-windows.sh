#!/usr/bin/env bash
# Measures the Windows build under Wine beside a bare Win32 program
# (bench/windows/bare.cpp: one empty window of Pratlux's outer size and
# frame) on one private X display, with a private PulseAudio server and a
# throwaway Wine prefix, and prints the benchmark tables: start-up to the
# first painted frame and peak memory (at 100 % and with the prefix at 144
# dpi, 150 %), and the time sndPlaySoundA takes to
# return for a 1-second recording, which is what a click's handler waits
# for; then phrases clicked on the program through a private PulseAudio
# server, as bench.sh clicks the Linux build: gaps, and press to sink after a
# pause and while a phrase plays. Wine is not Windows: the figures say how
# the build fares under Wine on this machine. Not a test; nothing here fails
# on a missed target.
# usage: bash scripts/bench-windows.sh [runs] [phrases]
#   (start-ups per program, default 20; phrases clicked, default 90: a
#   third of them while another phrase plays)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test >/dev/null
bash scripts/build-windows.sh >/dev/null
windows=$(cd "${PRATLUX_WINDOWS_BUILD_DIR:-build-windows}" && pwd)
# The host build knows the Windows build, for the bench that clicks it.
bash scripts/build.sh -DPRATLUX_WINDOWS_BUILD_DIR="$windows" >/dev/null
build=${PRATLUX_BUILD_DIR:-build}
runs=${1:-20}
phrases=${2:-90}

source scripts/lib/desktop.sh
source scripts/lib/soundserver.sh
source scripts/lib/wine.sh
scratch=$(mktemp -d)
finish() {
  wine_prefix_stop
  soundserver_stop
  desktop_stop
  rm -rf "$scratch"
}
trap finish EXIT

# A black root and no window manager, which bench_startup's first-frame
# watch needs.
desktop_start --black-root --no-window-manager
soundserver_start "$build"
wine_prefix_start
# One Wine server for the whole run, so that neither program pays for
# starting it.
wine_run wineserver -p

# Each program started by exec from a script, so that bench_startup watches
# the Windows process itself.
for program in "pratlux:$windows/Pratlux/pratlux.exe" "bare:$windows/bench/windows/bare.exe"; do
  cat >"$scratch/${program%%:*}.sh" <<SH
#!/bin/sh
HOME='$wine_home' exec wine '${program#*:}'
SH
  chmod +x "$scratch/${program%%:*}.sh"
done

echo "## Under Wine: start-up and memory, beside a bare Win32 program"
echo
"$build/bench/bench_startup" --bare "bare Win32" --target 1.2 "$runs" "$scratch/pratlux.sh" "$scratch/bare.sh" 2>/dev/null
echo

# The same with the prefix at 144 dpi, as on a screen set to 150 %: the
# window, its fonts and the credits picture made at that size.
wine_set_dpi 144
wine_run wineserver -p
echo "## Under Wine at 150 % (144 dpi): start-up and memory, beside a bare Win32 program"
echo
"$build/bench/bench_startup" --bare "bare Win32" --target 1.2 "$runs" "$scratch/pratlux.sh" "$scratch/bare.sh" 2>/dev/null
echo
wine_set_dpi 96
wine_run wineserver -p

sox -n -r 22050 -b 16 -c 1 "$scratch/second.wav" synth 1 sine 440 vol 0.5
read -r median p90 max < <(wine_run wine "$windows/bench/windows/soundrequest.exe" "Z:${scratch//\//\\}\\second.wav" 200 | tr -d '\r')
echo "## Under Wine: the sound request of a click"
echo
echo "| measurement (µs, 200 runs) | median | p90 | max |"
echo "|---|---|---|---|"
echo "| sndPlaySoundA returning, 1 s recording (Wine's winmm over PulseAudio) | $median | $p90 | $max |"
echo

# The clicking bench brings its own display, window manager and sound
# server, and takes the prefix from a record, as the Windows tests do.
echo "$wine_folder" >"$scratch/wine-record"
echo "## Under Wine: phrases clicked through PulseAudio"
echo
echo "$phrases phrases clicked on the program (one in three while another phrase"
echo "plays, the others after a pause of two seconds); load average at the"
echo "start: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| server | way | phrases with a gap | press to sink after a pause, median / p90 (n) | while playing, median / p90 (n) | CPU while playing | CPU idle |"
echo "|---|---|---|---|---|---|---|"
PRATLUX_WINE_RECORD=$scratch/wine-record PRATLUX_WINDOWS_BUILD_DIR=$windows \
  "$build/bench/bench_soundserver_wine" pulseaudio "$phrases" 2>"$scratch/clicks.log" || {
  echo "| PulseAudio | failed: $(tail -n 3 "$scratch/clicks.log" | tr '\n' ' ') |"
}
grep -E '^sink latency' "$scratch/clicks.log" || true
