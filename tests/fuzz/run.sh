#!/usr/bin/env bash
# Builds the fuzz targets with clang beside a main build and runs the click
# path's, then the decoders', for a bounded time on the seed corpus (the
# main build's recordings, some of them compressed, and the handmade files).
# Fails on a crash, a hang, a leak or a sanitizer report.
# usage: tests/fuzz/run.sh [seconds]     (default 60)
#   PRATLUX_BUILD_DIR       the main build, whose data/ seeds the corpus (build)
#   PRATLUX_FUZZ_BUILD_DIR  where the fuzz target is built (<main build>-fuzz)
set -euo pipefail
cd "$(dirname "$0")/../.."
main=$(realpath "${PRATLUX_BUILD_DIR:-build}")
fuzz=${PRATLUX_FUZZ_BUILD_DIR:-$main-fuzz}
seconds=${1:-60}

if [ ! -f "$fuzz/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S tests/fuzz -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPRATLUX_DATA_DIR="$main/data" >/dev/null
fi
cmake --build "$fuzz" -j 2

# New inputs the run finds go to a scratch corpus; the seeds stay as built.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No sound card: SDL's disk driver into /dev/null with no pause between
# device buffers, so the mixer plays each input to its end at once (the
# dummy driver keeps real time: a sixth of the inputs a minute). Either can
# be chosen with SDL_AUDIODRIVER.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk}
export SDL_DISKAUDIOFILE=${SDL_DISKAUDIOFILE:-/dev/null}
export SDL_DISKAUDIODELAY=${SDL_DISKAUDIODELAY:-0}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$fuzz/fuzz_recording" -max_total_time="$seconds" -timeout=10 -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$fuzz/" "$work" "$fuzz/seeds"
# The decoders of GSM 6.10 and MPEG Layer-3 files alone, in process, for a
# quarter of that again: thousands of inputs a second.
mkdir "$work/decoders"
"$fuzz/fuzz_decoders" -max_total_time="$(( (seconds + 3) / 4 ))" -timeout=10 -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$fuzz/" "$work/decoders" "$fuzz/seeds"
