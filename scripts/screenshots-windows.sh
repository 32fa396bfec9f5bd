#!/usr/bin/env bash
# Makes the README's pictures of the Windows build: the program under Wine
# on a private X display, in a throwaway Wine prefix, with the credits
# picture clicked away, at 100 % (docs/pratlux-windows.png) and with the
# prefix set to 144 dpi, as a screen at 150 % (docs/pratlux-windows-150.png).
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
# Room for the window at 150 %.
desktop_size=1280x1024
start_virtual_display

cat >"$scratch/pratlux.sh" <<SH
#!/bin/sh
HOME='$wine_home' exec wine '$windows/Pratlux/pratlux.exe'
SH
chmod +x "$scratch/pratlux.sh"
# The window at <scale> once painted (the blue of the title band at its
# place inside Wine's frame of 3 pixels), the credits picture clicked away,
# saved as <picture>.
picture() {
  local scale=$1 at
  at=$(awk -v s="$scale" 'BEGIN { printf "%d+%d", 3 + 6 * s, 3 + 20 * s }')
  start_pratlux "$scratch/pratlux.sh"
  pratlux_scale=$scale
  for _ in $(seq 100); do
    import -window "$window" -crop "1x1+${at%+*}+${at#*+}" -depth 8 txt:- 2>/dev/null | grep -q '(1,83,150)' && break
    sleep 0.2
  done
  click Picture1
  xdotool mousemove 0 0
  sleep 0.5
  import -window "$window" "$2"
  quit_pratlux
}

mkdir -p docs
picture 1 docs/pratlux-windows.png
wine_set_dpi 144
picture 1.5 docs/pratlux-windows-150.png
echo "Made docs/pratlux-windows.png and docs/pratlux-windows-150.png"
