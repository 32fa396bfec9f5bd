#!/usr/bin/env bash
# Installs what the tests need, builds Pratlux and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
bash scripts/build.sh
ctest --test-dir "${PRATLUX_BUILD_DIR:-build}" --output-on-failure -j 2
