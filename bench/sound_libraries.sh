#!/usr/bin/env bash
# The shared libraries a running Pratlux maps and its peak resident memory
# (VmHWM), beside the bare Qt window's (bench/bareqt.cpp): idle after its
# start, and after a click through each output of the sound service: libpulse
# to a private PulseAudio server; ALSA, as where no server answers, on the
# tests' card for it (tests/support/alsacard.h), with the card's
# configuration alone and with the system's configuration loaded first (its
# plug-ins and hooks, as a machine has them); and SDL2's audio on its "disk"
# driver, as where the user names a driver. Then the libraries each way maps
# beyond the bare window's, by name. Not a test: nothing here fails on a
# figure.
# usage: bash bench/sound_libraries.sh [build folder]
# Run by scripts/bench.sh; alone, it starts a private desktop and sound
# server of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${PRATLUX_BUILD_DIR:-build}}
source scripts/lib/virtual-display.sh
source scripts/lib/soundserver.sh
scratch=$(mktemp -d)
card=
finish() {
  virtual_display_stop
  soundserver_stop
  [ -z "$card" ] || kill "$card" 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
desktop_start --black-root --no-window-manager
export XDG_RUNTIME_DIR=$scratch
unset QT_QPA_PLATFORM
soundserver_start "$build"
mkdir "$scratch/card"
"$build/tests/support/alsacard" "$scratch/card" >"$scratch/card.said" &
card=$!
for _ in $(seq 100); do
  [ -s "$scratch/card.said" ] && break
  sleep 0.1
done
card_config=$(cat "$scratch/card.said")
[ -n "$card_config" ] || { echo "the ALSA card did not start" >&2; exit 1; }
no_server=(PULSE_SERVER=unix:$scratch/no-server SDL_AUDIODRIVER=)

libraries() { awk '$6 ~ /\.so/ { n = $6; sub(/.*\//, "", n); print n }' "/proc/$1/maps" | sort -u; }
peak_mib() { awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
resident_mib() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
# <label> <pid>: a row of the table, and the libraries kept for the list.
row() {
  libraries "$2" >"$scratch/$1.libs"
  printf '| %s | %s | %s MiB | %s MiB |\n' "$1" "$(wc -l <"$scratch/$1.libs")" "$(peak_mib "$2")" "$(resident_mib "$2")"
}

echo "| process | shared libraries mapped | peak resident memory | resident now |"
echo "|---|---|---|---|"
"$build/bench/bareqt" 2>/dev/null &
bare=$!
virtual_display_pids+=("$bare")
sleep 3
row "bare Qt window" "$bare"
kill "$bare"

# <way> [environment...]: Pratlux started, measured idle, clicked, measured
# again once the phrase has played.
pratlux() {
  local way=$1
  shift
  env "$@" "$build/pratlux" 2>/dev/null &
  app=$!
  virtual_display_pids+=("$app")
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  sleep 3
  row "Pratlux idle, $way" "$app"
  click Picture1  # the credits picture, away
  click Command50  # "Skratt 2"
  sleep 3
  row "Pratlux after a click, $way" "$app"
  kill "$app"
  wait "$app" 2>/dev/null || true
}
ways=("libpulse (PulseAudio)" "ALSA (the card alone)" "ALSA (the system's configuration, the card)"
  "SDL2 audio (disk driver)")
pratlux "${ways[0]}"
pratlux "${ways[1]}" "${no_server[@]}" ALSA_CONFIG_PATH="$card_config"
pratlux "${ways[2]}" "${no_server[@]}" ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$card_config"
pratlux "${ways[3]}" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

echo
for way in "${ways[@]}"; do
  echo "Beyond the bare window's, after a click through $way:"
  comm -13 "$scratch/bare Qt window.libs" "$scratch/Pratlux after a click, $way.libs" | tr '\n' ' ' | fold -s -w 100
  echo
done
