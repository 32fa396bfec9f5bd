# Sourced by the scripts and tests that need a sound server of their own: a
# private PulseAudio server, or a private PipeWire instance (pipewire,
# WirePlumber, pipewire-pulse), started by the build's `soundserver` tool,
# which is the tests' and benchmarks' own server (tests/support/soundserver.h):
# a scratch folder that is its home and runtime folder, so that it meets no
# user's configuration, server or session bus, and a pipe sink as its
# default sink, on the system clock. What the sink plays is read and
# dropped, not kept in the folder.
#
#   soundserver_start <build folder> [pulseaudio|pipewire] [s16le|float32le]
#       Starts the server (PulseAudio unless told, its sink in 16-bit
#       samples unless told) and exports PULSE_SERVER; sets
#       soundserver_address and soundserver_dir. Fails, with what went wrong
#       on standard error, when it does not come up.
#   soundserver_pactl <arguments>
#       pactl on this server, with the server's folder as its home.
#   soundserver_streams
#       How many streams the server has now, corked or not.
#   soundserver_running_streams
#       How many of them run (are not corked).
#   soundserver_stop
#       Stops the server and removes its folder. It may be called more than
#       once, and from an EXIT trap: this file sets no trap of its own.
#
# Call soundserver_start in the script's own shell, not in $(...) or a pipe:
# the process it starts must be a child of the shell that stops it.

soundserver_pid=
soundserver_dir=
soundserver_address=

soundserver_start() {
  local tool=$1/tests/support/soundserver kind=${2:-pulseaudio} format=${3:-s16le} said _
  said=$(mktemp)
  "$tool" --sink-format "$format" "$kind" >"$said" 2>"$said.err" &
  soundserver_pid=$!
  # It says the address and the folder once the server serves, or ends.
  for _ in $(seq 600); do
    [ "$(wc -l <"$said")" -ge 2 ] && break
    kill -0 "$soundserver_pid" 2>/dev/null || break
    sleep 0.1
  done
  soundserver_address=$(sed -n 1p "$said")
  soundserver_dir=$(sed -n 2p "$said")
  if [ -z "$soundserver_dir" ]; then
    echo "$kind did not start: $(cat "$said.err")" >&2
    rm -f "$said" "$said.err"
    soundserver_stop
    return 1
  fi
  rm -f "$said" "$said.err"
  export PULSE_SERVER=$soundserver_address
}

soundserver_pactl() {
  HOME=$soundserver_dir XDG_RUNTIME_DIR=$soundserver_dir pactl -s "$soundserver_address" "$@"
}

soundserver_streams() {
  soundserver_pactl list short sink-inputs | grep -c . || true
}

soundserver_running_streams() {
  local all corked
  all=$(soundserver_pactl list sink-inputs | grep -c "^Sink Input #" || true)
  corked=$(soundserver_pactl list sink-inputs | grep -c "Corked: yes" || true)
  echo $((all - corked))
}

soundserver_stop() {
  if [ -n "$soundserver_pid" ]; then
    kill "$soundserver_pid" 2>/dev/null || true
    wait "$soundserver_pid" 2>/dev/null || true
  fi
  soundserver_pid=
  soundserver_dir=
  soundserver_address=
}
