# Sourced by the scripts and tests that need a sound server of their own: a
# private PulseAudio server, or a private PipeWire instance (pipewire,
# WirePlumber, pipewire-pulse), in a scratch folder that is its home and
# runtime folder, so that it meets no user's configuration, server or session
# bus; its default sink is a pipe sink whose output is read continuously
# into a capture file (signed 16-bit little-endian stereo at 48 kHz).
# tests/support/soundserver.* is the same for the C++ tests and benchmarks,
# and shares WirePlumber's configuration with this file.
#
# PulseAudio's pipe sink runs on the system clock, so its capture is
# wall-clock time, silence where nothing plays; PipeWire's writes only while
# a stream plays. Nothing that played is lost either way. (The monitor of an
# idle null sink drops whole stretches of what then plays.)
#
#   soundserver_start [capture file] [pulseaudio|pipewire]
#       Starts the server (PulseAudio unless told) and exports PULSE_SERVER;
#       sets soundserver_address and soundserver_capture (the file given,
#       /dev/null to keep nothing, or, given as "", capture.raw in the
#       server's scratch folder, which goes with soundserver_stop). Fails,
#       with the server's log on standard error, when it does not come up.
#   soundserver_pactl <arguments>
#       pactl on this server, with the server's folder as its home.
#   soundserver_streams
#       How many streams the server has now, corked or not.
#   soundserver_running_streams
#       How many of them run (are not corked).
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
  local kind=${2:-pulseaudio}
  soundserver_dir=$(mktemp -d)
  soundserver_capture=${1:-$soundserver_dir/capture.raw}
  local fifo=$soundserver_dir/sink.fifo
  local sink="sink_name=pratlux file=$fifo format=s16le rate=48000 channels=2"
  # The reader waits on the FIFO until the server opens it, and ends when
  # the server closes it.
  mkfifo "$fifo"
  cat "$fifo" >"$soundserver_capture" &
  soundserver_pids+=($!)
  # A bus address that leads nowhere: nothing autolaunches a bus, and the
  # user's is never reached.
  local -a env=(-u PULSE_SERVER -u DISPLAY -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR
    HOME="$soundserver_dir" XDG_RUNTIME_DIR="$soundserver_dir" XDG_CONFIG_HOME="$soundserver_dir"
    XDG_STATE_HOME="$soundserver_dir" XDG_DATA_HOME="$soundserver_dir"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$soundserver_dir/no-bus")
  local _
  case $kind in
    pulseaudio)
      soundserver_address=unix:$soundserver_dir/native
      cat >"$soundserver_dir/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$soundserver_dir/native
load-module module-pipe-sink $sink use_system_clock_for_timing=yes
set-default-sink pratlux
PA
      # It warns when run as root outside system mode, and runs all the same.
      env "${env[@]}" pulseaudio -n -F "$soundserver_dir/server.pa" --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --log-target=stderr >>"$soundserver_dir/server.log" 2>&1 &
      soundserver_pids+=($!)
      ;;
    pipewire)
      soundserver_address=unix:$soundserver_dir/pulse/native
      # WirePlumber 0.4 (Debian 12) takes a configuration of ours; 0.5
      # (Debian 13) has a profile of its own for the same: the policy, with
      # no devices watched and no session bus needed.
      local -a wireplumber_args=(--profile policy)
      if wireplumber --version 2>/dev/null | grep 'libwireplumber 0\.4' >/dev/null; then
        wireplumber_args=()
        cp -r "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/pipewire/." "$soundserver_dir/"
      fi
      env "${env[@]}" pipewire >>"$soundserver_dir/server.log" 2>&1 &
      soundserver_pids+=($!)
      for _ in $(seq 100); do [ -S "$soundserver_dir/pipewire-0" ] && break; sleep 0.1; done
      env "${env[@]}" wireplumber "${wireplumber_args[@]}" >>"$soundserver_dir/server.log" 2>&1 &
      soundserver_pids+=($!)
      env "${env[@]}" pipewire-pulse >>"$soundserver_dir/server.log" 2>&1 &
      soundserver_pids+=($!)
      for _ in $(seq 100); do soundserver_pactl info >/dev/null 2>&1 && break; sleep 0.1; done
      # shellcheck disable=SC2086
      if soundserver_pactl load-module module-pipe-sink $sink >/dev/null 2>&1; then
        # The sink can be made the default once WirePlumber has seen it.
        for _ in $(seq 100); do soundserver_pactl set-default-sink pratlux 2>/dev/null && break; sleep 0.1; done
      fi
      ;;
    *) echo "soundserver_start: no such server: $kind" >&2; return 2 ;;
  esac
  # grep reads to the end (no -q): a caller with pipefail would otherwise
  # see the writer end on a broken pipe.
  for _ in $(seq 100); do
    soundserver_pactl get-default-sink 2>/dev/null | grep pratlux >/dev/null && break
    sleep 0.1
  done
  if ! soundserver_pactl get-default-sink 2>/dev/null | grep pratlux >/dev/null; then
    echo "$kind did not start: $(tail -c 2000 "$soundserver_dir/server.log")" >&2
    return 1
  fi
  if [ "$kind" = pulseaudio ]; then
    # A desktop's PulseAudio runs its sinks' threads with real-time priority
    # (round robin, 5); the pipe sink does not ask for it. Given where we may
    # (as root), so that the sink wakes on time on a busy machine.
    local task
    for task in /proc/"${soundserver_pids[1]}"/task/*; do
      if [ "$(cat "$task/comm" 2>/dev/null)" = pipe-sink ]; then
        chrt --rr --reset-on-fork -p 5 "${task##*/}" >/dev/null 2>&1 || true
      fi
    done
  fi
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
  # The servers first; the reader then reads to the end of what the sink
  # wrote and ends, unless the sink never opened the FIFO.
  if [ ${#soundserver_pids[@]} -ge 2 ]; then
    local reader=${soundserver_pids[0]} server _
    for server in "${soundserver_pids[@]:1}"; do
      kill "$server" 2>/dev/null || true
      wait "$server" 2>/dev/null || true
    done
    for _ in $(seq 20); do kill -0 "$reader" 2>/dev/null || break; sleep 0.1; done
    kill "$reader" 2>/dev/null || true
    wait "$reader" 2>/dev/null || true
  fi
  soundserver_pids=()
  [ -z "$soundserver_dir" ] || rm -rf "$soundserver_dir"
  soundserver_dir=
}
