#!/usr/bin/env bash
# Runs a command on a Debian release other than (or the same as) this
# machine's, in a minimal root of that release made with debootstrap.
#
#   scripts/in-debian.sh [--bare] RELEASE COMMAND [ARGUMENTS...]
#   scripts/in-debian.sh --prepare RELEASE
#       RELEASE is a code name (bookworm, trixie) or a number (12, 13).
#       Example: scripts/in-debian.sh 13 bash scripts/test.sh
#       --bare: the root as debootstrap made it, without the test packages,
#       as a new user's machine would be (scripts/setup.sh installs the rest).
#       --prepare: only makes the cached roots (below) where they are
#       missing, and runs nothing, so that a later run starts at once.
#
# The checkout (its tracked files and any new ones git does not ignore, or
# without git the tree less its build folders) is copied to /work/pratlux in
# the root, ../shared beside it to /work/shared if there is one, and the
# command runs there as root with /dev, /dev/pts, /dev/shm, /proc and /sys
# mounted. The root is thrown away afterwards, whatever happens; the command's
# exit status is the script's.
#
# Kept between runs, outside the checkout, in $PRATLUX_DEBIAN_CACHE (default
# /var/cache/pratlux), one folder per release: the root as debootstrap made it
# (base.tar.zst), the root with the packages of "scripts/setup.sh test"
# installed (test-<hash of setup.sh>.tar.zst, made again when setup.sh
# changes), the downloaded packages (apt/) and the compiler cache (ccache/).
# The first run of a release takes some minutes to make the roots; later ones
# start in under a minute.
set -euo pipefail

usage() {
  echo "usage: $0 [--bare] RELEASE COMMAND [ARGUMENTS...] | $0 --prepare RELEASE   (RELEASE: bookworm, trixie, 12 or 13)" >&2
  exit 2
}

# The part that runs inside a mount and PID namespace of its own (see below):
# it mounts what the command needs and runs it in the root. It is PID 1 of
# that namespace, so whatever the command leaves running ends with it.
if [ "${1:-}" = --inside ]; then
  shift
  root=$1 cache=$2 workdir=$3
  shift 3
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mkdir -p "$root/var/cache/apt/archives" "$root/var/cache/pratlux-ccache"
  mount --bind "$cache/apt" "$root/var/cache/apt/archives"
  mount --bind "$cache/ccache" "$root/var/cache/pratlux-ccache"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
    CCACHE_DIR=/var/cache/pratlux-ccache DEBIAN_FRONTEND=noninteractive)
  for name in TERM CI $(compgen -e | grep '^PRATLUX_' | grep -v '^PRATLUX_DEBIAN_CACHE$' || true); do
    [ -z "${!name+set}" ] || env+=("$name=${!name}")
  done
  set +e
  chroot "$root" /usr/bin/env -i "${env[@]}" /bin/bash -c 'cd "$1" && shift && "$@"' in-debian "$workdir" "$@"
  exit $?
fi

bare= prepare=
case ${1:-} in
  --bare) bare=--bare; shift ;;
  --prepare) prepare=--prepare; shift ;;
esac
if [ -n "$prepare" ]; then
  [ $# -eq 1 ] || usage
else
  [ $# -ge 2 ] || usage
fi
case $1 in
  12 | bookworm) release=bookworm ;;
  13 | trixie) release=trixie ;;
  *) echo "$0: unknown release \"$1\": Pratlux is made for Debian 12 (bookworm) and 13 (trixie)" >&2; exit 2 ;;
esac
shift

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "$0: making a root of $release needs root, and sudo is not installed" >&2; exit 1; }
  exec sudo --preserve-env "$0" $bare $prepare "$release" "$@"
fi

here=$(cd "$(dirname "$0")/.." && pwd)
self=$here/scripts/in-debian.sh
bash "$here/scripts/setup.sh" debian
cache=${PRATLUX_DEBIAN_CACHE:-/var/cache/pratlux}/$release
mkdir -p "$cache/apt/partial" "$cache/ccache"
mirror=http://deb.debian.org/debian

work=$(mktemp -d "${TMPDIR:-/var/tmp}/pratlux-$release.XXXXXX")
root=$work/root
# The mounts live in a namespace of their own, so they are gone once its last
# process has ended, however the script ends. The root is removed only when
# this machine's view shows nothing mounted in it, so that nothing is ever
# removed through a mount.
cleanup() {
  local status=$?
  if findmnt -rn -o TARGET | grep -qF "$work/"; then
    echo "$0: something is still mounted in $work; left in place" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

in_root() {
  unshare --mount --pid --fork --propagation private "$self" --inside "$root" "$cache" "$@"
}

unpack() {
  rm -rf "$root"
  mkdir -p "$root"
  tar -C "$root" --zstd --numeric-owner -xpf "$1"
}

# Written beside the final name and renamed, so that an interrupted run leaves
# no half tarball behind.
pack() {
  tar -C "$root" --use-compress-program='zstd -T0' --numeric-owner -cpf "$1.part" . && mv "$1.part" "$1"
}

# The roots are made under a lock, so that runs side by side make each one once.
exec {lock}>"$cache/lock"
flock "$lock"
base=$cache/base.tar.zst
if [ ! -f "$base" ]; then
  echo "Making a minimal root of Debian $release (debootstrap, a few minutes)"
  mkdir -p "$root"
  if ! debootstrap --variant=minbase --cache-dir="$cache/apt" "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    echo "$0: debootstrap could not make a root of $release" >&2
    exit 1
  fi
  # Packages are downloaded into the mounted cache, not kept in the root.
  rm -f "$root"/var/cache/apt/archives/*.deb
  pack "$base"
fi
provisioned=$cache/test-$(sha256sum "$here/scripts/setup.sh" | cut -c1-16).tar.zst
if [ -n "$bare" ]; then
  unpack "$base"
elif [ ! -f "$provisioned" ]; then
  echo "Installing the test packages into the root of Debian $release"
  unpack "$base"
  mkdir -p "$root/work/setup/scripts"
  cp "$here/scripts/setup.sh" "$root/work/setup/scripts/"
  # dpkg makes sure that each file it unpacks is on the disk before it goes
  # on; for a root that is packed whole afterwards that only costs time and
  # keeps nothing safe. The root that is kept has Debian's setting again.
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/pratlux-unsafe-io"
  if ! in_root /work/setup bash scripts/setup.sh test >"$work/setup.log" 2>&1; then
    tail -n 30 "$work/setup.log" >&2
    echo "$0: the test packages could not be installed into the root of $release" >&2
    exit 1
  fi
  rm -rf "$root/work/setup" "$root/etc/dpkg/dpkg.cfg.d/pratlux-unsafe-io"
  rm -f "$cache"/test-*.tar.zst
  pack "$provisioned"
elif [ -z "$prepare" ]; then
  unpack "$provisioned"
fi
flock -u "$lock"
[ -z "$prepare" ] || exit 0

echo "Copying the checkout into the root of Debian $release"
mkdir -p "$root/work/pratlux"
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$here" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
    done |
    tar --null -T - -cf -) | tar -C "$root/work/pratlux" -xf -
else
  (cd "$here" && tar --exclude='./build*' -cf - .) | tar -C "$root/work/pratlux" -xf -
fi
if [ -d "$here/../shared" ]; then
  cp -a "$here/../shared" "$root/work/shared"
fi

set +e
in_root /work/pratlux "$@"
