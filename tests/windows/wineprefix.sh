#!/usr/bin/env bash
# The Wine prefix that the Windows tests of one run share, in a temporary
# folder of its own with its own home, so that nothing of the user's
# (~/.wine, ~/.local/share/applications) is read or written.
# usage: wineprefix.sh setup|cleanup <file that holds the folder's path>
set -euo pipefail
action=$1
record=$2

wine_environment() {
  export WINEPREFIX=$1/prefix HOME=$1/home WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko to download, and no menu entries made for the desktop.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
}

case $action in
  setup)
    if [ -f "$record" ]; then "$0" cleanup "$record"; fi
    folder=$(mktemp -d "${TMPDIR:-/tmp}/pratlux-wine.XXXXXX")
    mkdir "$folder/home"
    wine_environment "$folder"
    wineboot -i >"$folder/wineboot.log" 2>&1 || { cat "$folder/wineboot.log"; rm -rf "$folder"; exit 1; }
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix"; cat "$folder/wineboot.log"; exit 1; }
    echo "$folder" >"$record"
    ;;
  cleanup)
    [ -f "$record" ] || exit 0
    folder=$(cat "$record")
    rm -f "$record"
    case $folder in
      "${TMPDIR:-/tmp}"/pratlux-wine.*) ;;
      *) echo "not a prefix of these tests: $folder" >&2; exit 1 ;;
    esac
    if [ -d "$folder/prefix" ]; then
      wine_environment "$folder"
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
    fi
    rm -rf "$folder"
    ;;
  *) echo "usage: $0 setup|cleanup <record>" >&2; exit 2 ;;
esac
