#!/usr/bin/env bash
# Installs the Debian packages Pratlux needs to build, run and test, and to
# build for Windows, on Debian 12 (bookworm) or 13 (trixie).
# Quick when everything is already in place: apt is only called for what is missing.
#
# Both releases have every package below under the same name: each name is
# the one that follows Debian's default version (clang and libclang-rt-dev
# are clang 14 on Debian 12 and clang 19 on 13, and so are the runtime
# libraries of libFuzzer and the sanitizers that come with them).
set -euo pipefail

build_pkgs=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  libsdl2-dev libpulse-dev
  # ALSA's headers: the sound service loads libasound at run time where no
  # sound server answers (its null and file plug-ins, built into libasound,
  # make the tests' sound card for it).
  libasound2-dev
  libjpeg-dev libxcb1-dev libfontconfig-dev
  libgsm1-dev libmpg123-dev libsoxr-dev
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
# private sound server the sound tests play through. llvm brings
# llvm-symbolizer, with which the sanitizers name the functions and lines in
# their reports. at-spi2-core is the accessibility bus a screen reader finds
# the window on, and libatspi2.0-dev the client library the accessibility
# test walks it with. libasound2-plugins holds ALSA's pulse plug-in, a
# device the ALSA output's test can take away as it plays. speexdsp and
# libsamplerate, with libsoxr, are the yardsticks bench/bench_resampler.cpp
# measures the rate conversion by, and valgrind counts its instructions.
test_pkgs=(ccache pulseaudio pulseaudio-utils pipewire pipewire-bin wireplumber pipewire-pulse clang
  libclang-rt-dev llvm lame libspeexdsp-dev libsamplerate0-dev valgrind
  desktop-file-utils appstream dpkg-dev file wine64 wine "${windows_pkgs[@]}"
  weston xwayland dbus-x11 dbus-daemon dbus-bin at-spi2-core libatspi2.0-dev libasound2-plugins)
# scripts/in-debian.sh: a root of another release, kept as a tarball.
debian_pkgs=(debootstrap zstd)

want=("${build_pkgs[@]}")
case "${1:-build}" in
  run) want+=("${run_pkgs[@]}") ;;
  test) want+=("${run_pkgs[@]}" "${test_pkgs[@]}" "${debian_pkgs[@]}") ;;
  windows) want+=("${windows_pkgs[@]}") ;;
  debian) want=("${debian_pkgs[@]}") ;;
  build) ;;
  *) echo "usage: $0 [build|run|test|windows|debian]" >&2; exit 2 ;;
esac

release=unknown known=
if [ -r /etc/os-release ]; then
  release=$(. /etc/os-release && echo "${PRETTY_NAME:-${ID:-unknown}}")
  case $(. /etc/os-release && echo "${ID:-}:${VERSION_CODENAME:-}") in
    debian:bookworm | debian:trixie) known=yes ;;
    *) known= ;;
  esac
fi
if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "$0: $release has no apt-get and dpkg: Pratlux is set up on Debian 12 (bookworm) or 13 (trixie)" >&2
  exit 1
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "$0: installing ${missing[*]} needs root, and sudo is not installed" >&2; exit 1; }
  sudo=(sudo)
fi
[ -n "$known" ] || echo "$0: Pratlux is set up on Debian 12 (bookworm) and 13 (trixie), not $release; trying the same packages" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
# Every package is looked up before any is installed, so that a release
# without one says which, and nothing is installed by halves.
unavailable=()
for p in "${missing[@]}"; do
  apt-cache policy "$p" 2>/dev/null | grep 'Candidate: [^(]' >/dev/null || unavailable+=("$p")
done
if [ ${#unavailable[@]} -gt 0 ]; then
  echo "$0: $release has no package named ${unavailable[*]}; nothing was installed." >&2
  echo "Pratlux is set up on Debian 12 (bookworm) and 13 (trixie), with their main archive in the sources of apt." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
