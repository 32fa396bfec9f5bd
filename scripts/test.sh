#!/usr/bin/env bash
# Installs what the tests need, builds Pratlux for Linux and for Windows and
# runs the whole test suite, the Windows build under Wine among it; then
# fuzzes the click path and the reading of a WAV file's header for a bounded
# time, and runs the Linux suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
# usage: scripts/test.sh [--suite | --sanitize]
#   --suite     the builds and the suite alone: no fuzzing, no sanitizer build
#               (what CI runs on the release the machine is not)
#   --sanitize  the sanitizer build and its suite alone
set -euo pipefail
cd "$(dirname "$0")/.."
steps=
case ${1:-} in
  --suite) steps=suite ;;
  --sanitize) steps=sanitize ;;
  "") steps="suite fuzz sanitize" ;;
  *) echo "usage: $0 [--suite | --sanitize]" >&2; exit 2 ;;
esac
bash scripts/setup.sh test
build=${PRATLUX_BUILD_DIR:-build}

suite() {
  bash scripts/build-windows.sh
  local windows=${PRATLUX_WINDOWS_BUILD_DIR:-build-windows}
  bash scripts/build.sh -DPRATLUX_WINDOWS_BUILD_DIR="$(cd "$windows" && pwd)"
  ctest --test-dir "$build" --output-on-failure -j 2
}

# libFuzzer: a clang build of its own beside this one, seeded with its recordings.
fuzz() {
  PRATLUX_BUILD_DIR=$build bash tests/fuzz/run.sh "${PRATLUX_FUZZ_SECONDS:-60}"
}

# The sanitizer build leaves out the benchmarks and the Debian package test,
# which checks packaging rather than the program; everything else runs.
sanitize() {
  local sanitize=${PRATLUX_SANITIZE_BUILD_DIR:-$build-sanitize}
  PRATLUX_BUILD_DIR=$sanitize bash scripts/build.sh -DPRATLUX_SANITIZE=ON -DPRATLUX_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$sanitize" --output-on-failure -j 2 -E '^package_deb$'
}

for step in $steps; do "$step"; done
