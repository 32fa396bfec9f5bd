#!/usr/bin/env bash
# The program starts without the sound libraries: libpulse, or libasound
# where no sound server answers (SDL2 where the user names a driver of its),
# and what each brings, are loaded by the sound service's thread after the
# first frame, and the GSM and MP3 decoders' and the rate converter's when a
# sound first needs them; never at start-up.
# usage: startup_libraries.sh <program>
set -euo pipefail
program=$1
loaded=$(ldd "$program")
if grep -iE 'libSDL2|libfluidsynth|libpulse|libasound|libgsm|libmpg123|libsoxr' <<<"$loaded"; then
  echo "FAIL: $program loads the sound libraries at start-up" >&2
  exit 1
fi
echo "OK: $(grep -c '=>' <<<"$loaded") libraries at start-up, no sound libraries"
