#!/usr/bin/env bash
# Makes the README's picture of the Windows build (docs/pratlux-windows.png):
# the program under Wine on a private X display, in a throwaway Wine prefix,
# with the credits picture clicked away.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
bash scripts/build-windows.sh
# The Linux build gives the tool that finds the controls by name.
PRATLUX_BUILD_TARGETS=windowplace bash scripts/build.sh
build=${PRATLUX_BUILD_DIR:-build}
windows=$(cd "${PRATLUX_WINDOWS_BUILD_DIR:-build-windows}" && pwd)
source scripts/lib/virtual-display.sh
source scripts/lib/wine.sh
scratch=$(mktemp -d)
trap 'virtual_display_stop; wine_prefix_stop; rm -rf "$scratch"' EXIT
wine_prefix_start
# Wine starts slowly in a new prefix on a busy machine.
pratlux_start_seconds=120
start_virtual_display

cat >"$scratch/pratlux.sh" <<SH
#!/bin/sh
HOME='$wine_home' exec wine '$windows/Pratlux/pratlux.exe'
SH
chmod +x "$scratch/pratlux.sh"
start_pratlux "$scratch/pratlux.sh"

# The blue of the title band, once the window is painted.
band() { import -window "$window" -crop 1x1+9+23 -depth 8 txt:- 2>/dev/null | grep -c '(1,83,150)' || true; }
for _ in $(seq 100); do [ "$(band)" -eq 1 ] && break; sleep 0.2; done
click Picture1
xdotool mousemove 0 0
sleep 0.5
mkdir -p docs
import -window "$window" docs/pratlux-windows.png
quit_pratlux
echo "Made docs/pratlux-windows.png"
