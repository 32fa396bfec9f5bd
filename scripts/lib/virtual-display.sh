# Sourced by the scripts that show Pratlux on a virtual X display: the
# private desktop of desktop.sh (Xvfb and openbox), the program started on
# it and driven by the names of its controls.
#
#   start_virtual_display
#       Starts the desktop.
#   start_pratlux <command>
#       Starts the program and waits for its window (pratlux_start_seconds,
#       10 unless the script sets it); sets app, window, X
#       and Y (the window's place on the screen).
#   click <control>
#       A left click on the middle of a control of the window, found by
#       name with the build's windowplace tool ($build/windowplace; build is
#       build/ unless the script sets it); where the window is drawn at a
#       scale, pratlux_scale gives it (1.5 for 150 %).
#   quit_pratlux
#       Clicks "Avsluta" and waits for the program to end.
#   virtual_display_stop
#       Stops what start_pratlux and start_virtual_display started, and
#       the processes the script adds to virtual_display_pids. This
#       file sets no trap of its own: the script calls it from its EXIT
#       trap, beside its own clean-up.

source "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

virtual_display_pids=()

virtual_display_stop() {
  local p
  for p in "${virtual_display_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${virtual_display_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  virtual_display_pids=()
  desktop_stop
}

start_virtual_display() { desktop_start; }

start_pratlux() {
  "$1" & app=$!
  virtual_display_pids+=("$app")
  window=$(timeout "${pratlux_start_seconds:-10}" xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
  sleep 0.3
  eval "$(xdotool getwindowgeometry --shell "$window")"
}

# <origin> + <offset> * the window's scale, in whole pixels.
scaled() { awk -v o="$1" -v a="$2" -v s="${pratlux_scale:-1}" 'BEGIN { printf "%d", o + a * s }'; }

click() {
  local at
  at=$("${build:-build}/windowplace" "$1") || return 1
  xdotool mousemove "$(scaled "$X" "${at% *}")" "$(scaled "$Y" "${at#* }")" click 1
  sleep 0.3
}

quit_pratlux() {
  click Label1
  for _ in $(seq 30); do kill -0 "$app" 2>/dev/null || return 0; sleep 0.1; done
  echo "Pratlux did not quit." >&2
  return 1
}
