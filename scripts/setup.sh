#!/usr/bin/env bash
# Installs the Debian 12 packages Pratlux needs to build, run and test, and to
# build for Windows.
# Quick when everything is already in place: apt is only called for what is missing.
set -euo pipefail

build_pkgs=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  libsdl2-dev libsdl2-mixer-dev libpulse-dev
  libjpeg-dev libxcb1-dev libfontconfig-dev
  libgsm1-dev libmpg123-dev
  espeak-ng
  fonts-dejavu-core fonts-lato
)
# Qt's Wayland platform, for a Wayland session without an X server; the rest
# shows the program on a virtual display where there is no display at all.
run_pkgs=(qt6-wayland xvfb xauth openbox xdotool x11-utils x11-apps imagemagick sox)
# The Windows build: the cross compiler and windres, the installer maker.
windows_pkgs=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 nsis)
# The tests' own tools (lame encodes MP3 recordings to check, sox GSM ones);
# the Windows build's tests run it under Wine (wine64 is Wine itself, wine
# its commands). Weston's headless backend and XWayland make Wayland
# sessions; dbus-x11 lets a program launch a session bus where an X session
# has none, which Pratlux must not do, and dbus-daemon with dbus-bin make a
# session's own bus. ccache keeps what was compiled between the builds.
# PipeWire with its session manager and PulseAudio service is the second
# private sound server the sound tests play through.
test_pkgs=(ccache pulseaudio pulseaudio-utils pipewire pipewire-bin wireplumber pipewire-pulse clang libclang-rt-14-dev lame
  desktop-file-utils appstream dpkg-dev file wine64 wine "${windows_pkgs[@]}"
  weston xwayland dbus-x11 dbus-daemon dbus-bin)

want=("${build_pkgs[@]}")
case "${1:-build}" in
  run) want+=("${run_pkgs[@]}") ;;
  test) want+=("${run_pkgs[@]}" "${test_pkgs[@]}") ;;
  windows) want+=("${windows_pkgs[@]}") ;;
  build) ;;
  *) echo "usage: $0 [build|run|test|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
