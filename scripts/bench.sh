#!/usr/bin/env bash
# Measures Pratlux beside a bare Qt program (bench/bareqt.cpp) on one private
# X display and prints the benchmark tables: start-up to the first painted
# frame and peak memory (also with a screen reader's accessibility bus
# running), CPU while idle after a sound, what a click and a
# sound request cost and how soon they are heard, and how soon the program
# ends after a click on "Avsluta"; then phrases clicked through a private
# PulseAudio server and a private PipeWire instance, the machine idle and
# with both cores busy: gaps, press to sink, CPU. Not a
# test: figures depend on the machine, and nothing here fails on a missed
# target.
# usage: bash scripts/bench.sh [runs] [phrases]
#   (start-ups per program, default 20; phrases per sound server row,
#   default 100)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test >/dev/null
bash scripts/build.sh >/dev/null
build=${PRATLUX_BUILD_DIR:-build}
runs=${1:-20}
phrases=${2:-100}

source scripts/lib/virtual-display.sh
source scripts/lib/soundserver.sh
scratch=$(mktemp -d)
bus=
finish() {
  virtual_display_stop
  soundserver_stop
  if [ -n "$bus" ]; then
    kill "$bus" 2>/dev/null || true
    wait "$bus" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT

# A black root and no window manager, which bench_startup's first-frame
# watch needs.
# Room for the window at 150 %.
desktop_size=1280x1024 desktop_start --black-root --no-window-manager
export XDG_RUNTIME_DIR=$scratch
unset QT_QPA_PLATFORM

# Both programs start in the same environment, that of a desktop session: a
# session bus in the runtime folder, where libdbus looks for it. Without one,
# a Qt program launches a bus of its own through dbus-x11 where that is
# installed (Pratlux declines to), and the yardstick would pay for it.
unset DBUS_SESSION_BUS_ADDRESS
dbus-daemon --session --nofork --nopidfile --address="unix:path=$scratch/bus" >/dev/null 2>&1 &
bus=$!
for _ in $(seq 100); do [ -S "$scratch/bus" ] && break; sleep 0.1; done
[ -S "$scratch/bus" ] || { echo "dbus-daemon did not start" >&2; exit 1; }

# A private PulseAudio server stands in for the desktop's; what it plays is
# not kept.
soundserver_start "$build"

echo "## Start-up and memory, beside a bare Qt program"
echo
"$build/bench/bench_startup" "$runs" "$build/pratlux" "$build/bench/bareqt" 2>/dev/null
echo
echo "## Start-up and memory at 150 % (Qt's scale factor 1.5), beside a bare Qt program"
echo
QT_SCALE_FACTOR=1.5 "$build/bench/bench_startup" "$runs" "$build/pratlux" "$build/bench/bareqt" 2>/dev/null
echo

# The same with a screen reader running: Debian's accessibility bus on the
# session's bus and the screen reader's switch on, so that both programs'
# accessibility bridges connect to it as they start. The launcher keeps the
# switch in memory, not in GSettings on disk.
echo "## Start-up and memory with a screen reader's accessibility bus, beside a bare Qt program"
echo
session="unix:path=$scratch/bus"
DBUS_SESSION_BUS_ADDRESS=$session GSETTINGS_BACKEND=memory HOME=$scratch \
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
a11y=$!
a11y_bus() {
  dbus-send --bus="$session" --print-reply --dest=org.a11y.Bus /org/a11y/bus "$@" >/dev/null 2>&1
}
for _ in $(seq 100); do a11y_bus org.a11y.Bus.GetAddress && break; sleep 0.1; done
a11y_bus org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true \
  || { echo "the accessibility bus did not start" >&2; exit 1; }
"$build/bench/bench_startup" "$runs" "$build/pratlux" "$build/bench/bareqt" 2>/dev/null
a11y_bus org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:false || true
kill "$a11y" 2>/dev/null || true
wait "$a11y" 2>/dev/null || true
echo

# CPU time (user + system, all threads) of a process over 10 seconds, in ms.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
idle_cpu_ms() {
  local before after
  before=$(ticks "$1")
  sleep 10
  after=$(ticks "$1")
  echo $(((after - before) * 1000 / $(getconf CLK_TCK)))
}

"$build/pratlux" 2>/dev/null &
app=$!
virtual_display_pids+=("$app")
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
click Picture1  # the credits picture, away
sleep 0.2
click Command50  # "Skratt 2"
heard=0
for _ in $(seq 50); do heard=$(soundserver_streams); [ "$heard" -ge 1 ] && break; sleep 0.1; done
# From the moment no stream of the program runs (its stream is kept,
# corked): this takes in the sound service's letting go of it half a second
# after a sound.
for _ in $(seq 100); do [ "$(soundserver_running_streams)" -eq 0 ] && break; sleep 0.1; done
pratlux_cpu=$(idle_cpu_ms "$app")
kill "$app"

"$build/bench/bareqt" 2>/dev/null &
bare=$!
virtual_display_pids+=("$bare")
sleep 3.2
bare_cpu=$(idle_cpu_ms "$bare")
kill "$bare"

tick_ms=$((1000 / $(getconf CLK_TCK)))
echo "## CPU while idle"
echo
echo "| measurement | Pratlux | bare Qt | target | met |"
echo "|---|---|---|---|---|"
met=NO
[ "$pratlux_cpu" -lt "$tick_ms" ] && met=yes
echo "| CPU time over the 10 idle seconds after a sound ended (PulseAudio; resolution $tick_ms ms) | $pratlux_cpu ms | $bare_cpu ms | nothing measurable | $met |"
[ "$heard" -ge 1 ] || echo "(the click was not heard by the sound server: $heard streams)"
echo

echo "## Clicks and sound requests (SDL dummy driver)"
echo
SDL_AUDIODRIVER=dummy "$build/bench/bench_click" 200 2>/dev/null
echo
SDL_AUDIODRIVER=dummy "$build/bench/bench_sound" 200 2>/dev/null
echo

echo "## Sound requests through the ALSA output (the tests' card for it)"
echo
"$build/bench/bench_sound" --alsa-card 200 2>/dev/null
echo

echo "## Libraries and memory, idle and after a click through each output"
echo
PRATLUX_BUILD_DIR=$build bash bench/sound_libraries.sh "$build"
echo

echo "## Quit"
echo
PRATLUX_BUILD_DIR=$build "$build/bench/bench_quit" "$runs" 2>/dev/null
echo

echo "## Phrases clicked through sound servers"
echo
echo "Each row: $phrases phrases clicked on the real program (one in three while"
echo "another phrase plays, the others after a pause of two seconds); load"
echo "average at the start: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| server | way | load | phrases with a gap | press to sink after a pause, median / p90 (n) | while playing, median / p90 (n) | block the sink wrote most, frames; at rest before a click after a pause; before the first sound | after a pause, later than the sink's next block | CPU while playing | CPU idle |"
echo "|---|---|---|---|---|---|---|---|---|---|"
busy_pids=()
busy_start() { for _ in 1 2; do (while :; do :; done) & busy_pids+=($!); pids+=($!); done; }
busy_stop() { for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; busy_pids=(); }
row() {  # <server> <load> [SDL driver] [sink format]
  local out
  [ "$2" = busy ] && busy_start
  out=$(PRATLUX_BUILD_DIR=$build "$build/bench/bench_soundserver" --sink-format "${4:-s16le}" "$1" "$phrases" ${3:-} \
    2>/dev/null) || out="| $1 | failed |"
  [ "$2" = busy ] && busy_stop
  echo "$out" | sed "s/^| \([^|]*\)| \([^|]*\)|/| \1| \2| $2 |/"
}
for server in pulseaudio pipewire; do
  row "$server" idle
  # PulseAudio's pipe sink idles at a pipe's buffer a block: 1024 frames of
  # 16-bit stereo, 512 of floats. The same row with the sink in floats, next
  # to the one in 16-bit samples, shows what that costs a click: only the
  # first, since the program's stream, kept corked, holds the sink at its
  # own period of 512 frames from then on.
  [ "$server" = pulseaudio ] && row "$server" idle "" float32le
  row "$server" busy
done
row pulseaudio idle pulseaudio
row pipewire idle pulseaudio
row pipewire idle pipewire
# The rig itself: paplay at its default buffer, no program; a gap here is
# the server's or the sink's.
row pulseaudio idle paplay
row pipewire idle paplay
