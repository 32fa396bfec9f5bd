#!/usr/bin/env bash
# The program writes nothing. It is started from a copy of the build (the
# program and its data/ in a scratch folder) on a private X display, with
# HOME and every XDG folder pointing at one empty folder and its sound going
# to a private PulseAudio server; it is clicked (the credits picture away,
# three phrase buttons, each heard by the server) and quit with "Avsluta".
# Then the home folder must still be empty (but for libpulse's cookie, see
# below), the program's folder as it was, and nothing the program started may
# still run. The X session has no D-Bus session bus, and dbus-x11 is
# installed, with which libdbus launches one for a program that asks.
# usage: writes_nothing.sh <build dir>
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool pulseaudio pactl dbus-launch; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh test"
done

lib=$(dirname "$0")/../../scripts/lib
source "$lib/virtual-display.sh"
source "$lib/soundserver.sh"
scratch=$(mktemp -d)
finish() {
  virtual_display_stop
  soundserver_stop
  rm -rf "$scratch"
}
trap finish EXIT

home=$scratch/home
program=$scratch/program
mkdir -m 700 "$home"
mkdir "$program"
cp -a "$build/pratlux" "$build/data" "$program/"
listing() { (cd "$1" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort); }
before=$(listing "$program")

# The display, with no window manager, and the sound server, each with a
# home of its own.
desktop_start --no-window-manager || fail "no display"
display=$DISPLAY
soundserver_start "$build" || fail "no sound server"
pa() { soundserver_pactl "$@"; }

# The program, with nothing of the caller's environment but PATH (and the
# sanitizers' settings, for the sanitizer build).
env -i PATH="$PATH" DISPLAY="$display" HOME="$home" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
  XDG_CONFIG_HOME="$home" XDG_CACHE_HOME="$home" XDG_DATA_HOME="$home" XDG_STATE_HOME="$home" \
  XDG_RUNTIME_DIR="$home" PULSE_SERVER="$soundserver_address" \
  "$program/pratlux" >"$scratch/pratlux.log" 2>&1 &
app=$!
virtual_display_pids+=("$app")
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" | head -n 1) \
  || fail "no window: $(cat "$scratch/pratlux.log")"
eval "$(xdotool getwindowgeometry --shell "$window")"
click Picture1  # the credits picture, away
heard=0
# "Skratt 2", "Du", "Bush": each one's sound reaches the server.
for control in Command50 Command6 skit8; do
  click "$control"
  for _ in $(seq 200); do
    pa list short sink-inputs | grep -q . && { heard=$((heard + 1)); break; }
    sleep 0.05
  done
  sleep 0.5
done
[ "$heard" -eq 3 ] || fail "$heard of 3 clicks reached the sound server"

click Label1  # "Avsluta"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "Pratlux did not quit"
wait "$app" || fail "Pratlux ended with status $?: $(cat "$scratch/pratlux.log")"

# A process that still has the program's home folder in its environment
# came from the program, such as a session bus launched for it.
left=()
for environ in /proc/[0-9]*/environ; do
  tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "HOME=$home" || continue
  p=${environ#/proc/}
  left+=("${p%/environ}")
done
if [ ${#left[@]} -gt 0 ]; then
  still=$(ps -o pid=,args= -p "$(IFS=,; echo "${left[*]}")" || true)
  kill "${left[@]}" 2>/dev/null || true
  fail "processes the program started outlive it:
$still"
fi

# libpulse, the system's sound client library, makes its client cookie when
# the home folder has none, as every PulseAudio client does; that file is
# the sound system's, named here, and nothing else may appear.
written=$(cd "$home" && find . -mindepth 1 | grep -vxF -e ./pulse -e ./pulse/cookie || true)
[ -z "$written" ] || fail "the program wrote into its home folder:
$written"
[ -e "$home/pulse/cookie" ] && echo "note: libpulse made its cookie, pulse/cookie, in the empty home folder"
after=$(listing "$program")
[ "$before" = "$after" ] || fail "the program's folder changed:
$(diff <(echo "$before") <(echo "$after"))"
echo "PASS: nothing written (3 clicks heard)"
