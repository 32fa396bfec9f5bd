# Sourced by the scripts and tests that need a sound server of their own: a
# private PulseAudio server in a scratch folder, which meets no user's
# configuration or server, with one sink, a pipe sink, whose output is read
# continuously into a capture file.
#
# The pipe sink runs on the system clock, so the capture is wall-clock time:
# signed 16-bit little-endian stereo at 48 kHz, silence where nothing plays,
# and nothing that played is lost. (The monitor of an idle null sink drops
# whole stretches of what then plays.)
#
#   soundserver_start [capture file]
#       Starts the server and exports PULSE_SERVER; sets soundserver_address
#       and soundserver_capture (the file given, /dev/null to keep nothing,
#       or by default capture.raw in the server's scratch folder, which goes
#       with soundserver_stop). Fails, with the server's log on standard
#       error, when it does not come up.
#   soundserver_pactl <arguments>
#       pactl on this server, with the server's folder as its home.
#   soundserver_streams
#       How many streams play into the server now.
#   soundserver_stop
#       Stops the server and the reader and removes the scratch folder. It
#       may be called more than once, and from an EXIT trap: this file sets
#       no trap of its own.
#
# Call soundserver_start in the script's own shell, not in $(...) or a pipe:
# the processes it starts must be children of the shell that stops them.

soundserver_pids=()
soundserver_dir=
soundserver_address=
soundserver_capture=

soundserver_start() {
  soundserver_dir=$(mktemp -d)
  soundserver_address=unix:$soundserver_dir/native
  soundserver_capture=${1:-$soundserver_dir/capture.raw}
  local fifo=$soundserver_dir/sink.fifo
  cat >"$soundserver_dir/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$soundserver_dir/native
load-module module-pipe-sink sink_name=pratlux file=$fifo format=s16le rate=48000 channels=2 use_system_clock_for_timing=yes
set-default-sink pratlux
PA
  # The reader waits on the FIFO until the server opens it, and ends when
  # the server closes it.
  mkfifo "$fifo"
  cat "$fifo" >"$soundserver_capture" &
  soundserver_pids+=($!)
  # It warns when run as root outside system mode, and runs all the same.
  HOME=$soundserver_dir XDG_RUNTIME_DIR=$soundserver_dir XDG_CONFIG_HOME=$soundserver_dir PULSE_SERVER= DISPLAY= \
    pulseaudio -n -F "$soundserver_dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=stderr >"$soundserver_dir/server.log" 2>&1 &
  soundserver_pids+=($!)
  # grep reads to the end (no -q): a caller with pipefail would otherwise
  # see the writer end on a broken pipe.
  local _
  for _ in $(seq 100); do
    soundserver_pactl list short sinks 2>/dev/null | grep pratlux >/dev/null && break
    sleep 0.1
  done
  if ! soundserver_pactl list short sinks 2>/dev/null | grep pratlux >/dev/null; then
    echo "pulseaudio did not start: $(tail -c 2000 "$soundserver_dir/server.log")" >&2
    return 1
  fi
  export PULSE_SERVER=$soundserver_address
}

soundserver_pactl() {
  HOME=$soundserver_dir XDG_RUNTIME_DIR=$soundserver_dir pactl -s "$soundserver_address" "$@"
}

soundserver_streams() {
  soundserver_pactl list short sink-inputs | grep -c . || true
}

soundserver_stop() {
  # The server first; the reader then reads to the end of what the server
  # wrote and ends, unless the server never opened the FIFO.
  if [ ${#soundserver_pids[@]} -eq 2 ]; then
    local reader=${soundserver_pids[0]} server=${soundserver_pids[1]} _
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    for _ in $(seq 20); do kill -0 "$reader" 2>/dev/null || break; sleep 0.1; done
    kill "$reader" 2>/dev/null || true
    wait "$reader" 2>/dev/null || true
  fi
  soundserver_pids=()
  [ -z "$soundserver_dir" ] || rm -rf "$soundserver_dir"
  soundserver_dir=
}
