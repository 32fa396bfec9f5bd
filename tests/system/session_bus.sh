#!/usr/bin/env bash
# A D-Bus session bus that the desktop gives is the one the program uses,
# whether its address is given or it waits in the runtime folder: Qt's
# accessibility bridge, which screen readers reach the window through, needs
# it. (Where no bus is given none is launched: writes_nothing.sh.)
# usage: session_bus.sh <build dir>
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool dbus-daemon dbus-send; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh test"
done

source "$(dirname "$0")/../../scripts/lib/desktop.sh"
scratch=$(mktemp -d)
pids=()
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  desktop_stop
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

desktop_start --no-window-manager || fail "no display"

# The session's bus, where a desktop with a bus per user keeps it.
runtime=$scratch/runtime
mkdir -m 700 "$runtime"
address=unix:path=$runtime/bus
dbus-daemon --session --nofork --nopidfile --address="$address" >"$scratch/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$runtime/bus" ] && break; sleep 0.1; done
bus() { dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@"; }
bus org.freedesktop.DBus.ListNames >/dev/null || fail "dbus-daemon did not start: $(cat "$scratch/bus.log")"

# Whether process $1 has a connection to the bus.
connected() {
  local name
  for name in $(bus org.freedesktop.DBus.ListNames | sed -n 's/^ *string "\(:[^"]*\)"$/\1/p'); do
    bus org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | grep -qw "uint32 $1" && return 0
  done
  return 1
}

home=$scratch/home
mkdir -m 700 "$home"
# Each case: how the session gives its bus.
for case in address runtime-folder; do
  settings=(XDG_RUNTIME_DIR="$home")
  case $case in
    address) settings+=(DBUS_SESSION_BUS_ADDRESS="$address") ;;
    runtime-folder) settings=(XDG_RUNTIME_DIR="$runtime") ;;
  esac
  env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    "${settings[@]}" "$build/pratlux" >"$scratch/pratlux.log" 2>&1 &
  app=$!
  pids+=("$app")
  timeout 20 xdotool search --sync --onlyvisible --pid "$app" >/dev/null \
    || fail "$case: no window: $(cat "$scratch/pratlux.log")"
  seen=no
  for _ in $(seq 50); do connected "$app" && { seen=yes; break; }; sleep 0.1; done
  kill "$app"
  wait "$app" 2>/dev/null || true
  [ "$seen" = yes ] || fail "$case: the program did not connect to the session's bus: $(cat "$scratch/pratlux.log")"
  echo "$case: the program used the session's bus"
done
echo "PASS: the session's bus used as given"
