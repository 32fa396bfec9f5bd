# Sourced by the scripts and tests that need a desktop of their own: a private
# X display (Xvfb) on a number Xvfb picks itself, managed by openbox with the
# system's configuration, whatever the user's is.
#
#   desktop_start [--black-root] [--no-window-manager]
#       Starts the display (1024 x 768, 24-bit, or the size that
#       desktop_size gives as WIDTHxHEIGHT) and, unless told not to, openbox
#       on it; exports DISPLAY. Fails, with what went wrong on standard
#       error, when either does not come up.
#   desktop_stop
#       Stops what desktop_start started and removes its scratch folder. It
#       may be called more than once, and from an EXIT trap: this file sets
#       no trap of its own, so that the caller's stay as they are.
#
# Call desktop_start in the script's own shell, not in $(...) or a pipe: the
# processes it starts must be children of the shell that stops them.

desktop_pids=()
desktop_dir=

desktop_start() {
  local root=() manage=yes
  while [ $# -gt 0 ]; do
    case $1 in
      --black-root) root=(-br) ;;
      --no-window-manager) manage= ;;
      *) echo "desktop_start: unknown option $1" >&2; return 2 ;;
    esac
    shift
  done
  desktop_dir=$(mktemp -d)

  # Xvfb writes the number it chose to the descriptor given once it takes
  # connections, so that parallel runs never meet on one display.
  local fd number
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" "${root[@]}" -screen 0 "${desktop_size:-1024x768}x24" -nolisten tcp >"$desktop_dir/xvfb.log" 2>&1 &
  desktop_pids+=($!)
  if ! read -r -t 20 number <&"$fd"; then
    exec {fd}<&-
    echo "Xvfb did not start: $(cat "$desktop_dir/xvfb.log")" >&2
    return 1
  fi
  exec {fd}<&-
  export DISPLAY=:$number
  [ -n "$manage" ] || return 0

  XDG_CONFIG_HOME=$desktop_dir/config XDG_CACHE_HOME=$desktop_dir/cache \
    openbox --sm-disable >"$desktop_dir/openbox.log" 2>&1 &
  desktop_pids+=($!)
  # openbox names its check window on the root once it manages the display.
  # grep reads to the end (no -q): a caller with pipefail would otherwise
  # see the writer end on a broken pipe.
  local _
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null && break
    sleep 0.1
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null; then
    echo "openbox did not take the display: $(cat "$desktop_dir/openbox.log")" >&2
    return 1
  fi
  # On a fresh server the first key sent now and then misses openbox's key
  # bindings, whereas later ones never do; one harmless key takes that first
  # place.
  xdotool key shift
  sleep 0.5
}

desktop_stop() {
  local i
  for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
    kill "${desktop_pids[i]}" 2>/dev/null || true
    wait "${desktop_pids[i]}" 2>/dev/null || true
  done
  desktop_pids=()
  [ -z "$desktop_dir" ] || rm -rf "$desktop_dir"
  desktop_dir=
}
