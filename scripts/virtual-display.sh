# Sourced by the scripts that show Pratlux on a virtual X display: starts the
# private desktop of scripts/lib/desktop.sh (Xvfb and openbox), drives the
# program on it, and stops everything it started when the script exits.

source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"

pids=()
stop_started() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  desktop_stop
}
trap stop_started EXIT

start_virtual_display() { desktop_start; }

# start_pratlux <binary>: starts it and sets app, window, X and Y.
start_pratlux() {
  "$1" & app=$!
  pids+=("$app")
  window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
  sleep 0.3
  eval "$(xdotool getwindowgeometry --shell "$window")"
}

# click <x> <y>: a left click at a window point, counted from the inside, 3
# pixels within the frame.
click() { xdotool mousemove $((X + 3 + $1)) $((Y + 3 + $2)) click 1; sleep 0.3; }

# quit_pratlux: clicks "Avsluta" and waits for the program to end.
quit_pratlux() {
  click 650 11
  for _ in $(seq 30); do kill -0 "$app" 2>/dev/null || return 0; sleep 0.1; done
  echo "Pratlux did not quit." >&2
  return 1
}
