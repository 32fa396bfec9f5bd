#!/usr/bin/env bash
# Builds the fuzz targets (the main project configured with clang and
# -DPRATLUX_FUZZ=ON, in a build folder of its own) and runs each for its
# share of a bounded time on the seed corpus (the build's recordings and the
# handmade files): the click path, then file inspection alone; then the GSM
# 6.10 and MP3 decoders alone for a quarter of that time again. Fails on a
# crash, a hang, a leak or a sanitizer report.
# usage: tests/fuzz/run.sh [seconds]     (default 60, split between the first two)
#   PRATLUX_FUZZ_BUILD_DIR  where the fuzz targets are built
#                           (default: ${PRATLUX_BUILD_DIR:-build}-fuzz)
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz=${PRATLUX_FUZZ_BUILD_DIR:-${PRATLUX_BUILD_DIR:-build}-fuzz}
seconds=${1:-60}

if [ ! -f "$fuzz/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRATLUX_FUZZ=ON >/dev/null
fi
cmake --build "$fuzz" -j 2 --target fuzz_recording fuzz_wavcheck fuzz_decoders fuzz_corpus
seeds=$fuzz/tests/fuzz/seeds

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

# New inputs each run finds go to a scratch corpus; the seeds stay as built.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first=$(( (seconds + 1) / 2 ))
second=$(( seconds - first > 0 ? seconds - first : 1 ))
third=$(( (seconds + 3) / 4 ))
for run in "fuzz_recording $first" "fuzz_wavcheck $second" "fuzz_decoders $third"; do
  read -r target time <<<"$run"
  mkdir -p "$work/$target"
  echo "== $target, ${time} s"
  "$fuzz/tests/fuzz/$target" -max_total_time="$time" -timeout=10 -max_len=65536 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$fuzz/$target-" "$work/$target" "$seeds"
done
