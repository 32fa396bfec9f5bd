# Sourced by the scripts and tests that run the Windows build under Wine: a
# throwaway Wine prefix in a folder of its own, with a home of its own, so
# that the user's ~/.wine, home and desktop menus are never read or written.
#
#   wine_prefix_make <folder>
#       Makes the prefix in <folder>/prefix, its home in <folder>/home
#       (wineboot -i: 10 to 30 s). Fails, with Wine's output on standard
#       error, when no prefix comes of it.
#   wine_use <folder>
#       Exports the prefix's environment (WINEPREFIX, WINEARCH, WINEDEBUG,
#       WINEDLLOVERRIDES) and sets wine_home.
#   wine_run <command> [arguments]
#       Runs a command (wine, wineserver, wineboot) with the prefix's home.
#   wine_end_all
#       Ends every process of the prefix and waits until they are gone.
#   wine_set_dpi <dpi>
#       Sets the prefix's DPI (96 is 100 %, 144 is 150 %) where Wine 8 and
#       later read it and where older releases did; the prefix's processes
#       are ended, since each reads it as it starts.
#   wine_prefix_start / wine_prefix_stop
#       For a script: makes a prefix in a new scratch folder and uses it;
#       ends its processes and removes it. wine_prefix_stop may be called
#       more than once, and from an EXIT trap.

wine_home=
wine_folder=

wine_use() {
  export WINEPREFIX=$1/prefix WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko to download, and no menu entries made for the desktop.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wine_home=$1/home
}

wine_run() { HOME=$wine_home "$@"; }

wine_end_all() {
  wine_run wineserver -k 2>/dev/null || true
  wine_run wineserver -w 2>/dev/null || true
}

wine_set_dpi() {
  local value reg
  value=$(printf 'dword:%08x' "$1")
  reg=$WINEPREFIX/drive_c/pratlux-dpi.reg
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=%s\r\n\r\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]\r\n"LogPixels"=%s\r\n' \
    "$value" "$value" >"$reg"
  wine_end_all
  DISPLAY= WAYLAND_DISPLAY= wine_run wine regedit /S 'C:\pratlux-dpi.reg'
  wine_end_all
  rm -f "$reg"
}

wine_prefix_make() {
  mkdir -p "$1/home"
  wine_use "$1"
  if ! DISPLAY= WAYLAND_DISPLAY= wine_run wineboot -i >"$1/wineboot.log" 2>&1 ||
     ! wine_run wineserver -w || [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wineboot made no prefix: $(tail -c 2000 "$1/wineboot.log")" >&2
    return 1
  fi
}

wine_prefix_start() {
  wine_folder=$(mktemp -d "${TMPDIR:-/tmp}/pratlux-wine.XXXXXX")
  wine_prefix_make "$wine_folder"
}

wine_prefix_stop() {
  [ -n "$wine_folder" ] || return 0
  wine_end_all
  rm -rf "$wine_folder"
  wine_folder=
}
