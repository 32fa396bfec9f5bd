#!/usr/bin/env bash
# Makes the Debian package with CPack and checks its control fields and that
# it holds the install tree.
# usage: package_deb.sh <build dir>
set -euo pipefail
build=$1
. "$(dirname "$0")/install_layout.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh test"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch") >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read the package"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = pratlux ] || fail "Package: $(field Package)"
# One version the user sees: the package's, its file name's and that of the
# metainfo it installs.
[ "$(field Version)" = 6.06.0006 ] || fail "Version: $(field Version)"
[ "$(basename "$deb")" = "pratlux_6.06.0006_$(dpkg --print-architecture).deb" ] || fail "file name: $(basename "$deb")"
dpkg-deb -x "$deb" "$scratch/tree"
metainfo=$scratch/tree/usr/share/metainfo/v.w.r.q.pratlux.metainfo.xml
grep -qF '<release version="6.06.0006"' "$metainfo" || fail "the metainfo's release: $(grep -F '<release ' "$metainfo")"
[ "$(field Maintainer)" = q.r.w.v ] || fail "Maintainer: $(field Maintainer)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
# Each library the program links or loads by the name of the package this
# machine has it from: Debian 13 renamed some (libqt6core6t64), and the old
# names are only provided by the new packages for a while.
arch=$(dpkg --print-architecture)
holder() {
  local holders line
  holders=$(dpkg-query -S "*/$1" 2>/dev/null) || return 0
  while IFS= read -r line; do
    case $line in
      *":$arch: "*) echo "${line%%:*}"; return 0 ;;
    esac
  done <<<"$holders"
}
for library in libQt6Widgets.so.6 libQt6Gui.so.6 libQt6Core.so.6 libSDL2-2.0.so.0 libpulse.so.0 \
    libasound.so.2 libgsm.so.1 libmpg123.so.0 libsoxr.so.0 libc.so.6; do
  package=$(holder "$library")
  [ -n "$package" ] || fail "no package of this machine holds $library"
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package (for $library): $depends"
done
grep -qE "(^|, )qt6-qpa-plugins( |,|$)" <<<"$depends" || fail "Depends lacks qt6-qpa-plugins: $depends"
recommends=$(field Recommends)
for package in qt6-wayland fonts-dejavu-core fonts-lato; do
  grep -qE "(^|, )$package( |,|$)" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
done

contents=$(dpkg-deb --contents "$deb")
diff <(expected_layout "$build") \
  <(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sed 's|^\./usr/||' | LC_ALL=C sort) \
  || fail "the package's files differ from the install tree (- expected, + packaged)"
grep -qE '^lrwxrwxrwx .* \./usr/bin/pratlux -> \.\./lib/pratlux/pratlux$' <<<"$contents" || fail "no relative link usr/bin/pratlux"
grep -qE '^-rwxr-xr-x .* \./usr/lib/pratlux/pratlux$' <<<"$contents" || fail "usr/lib/pratlux/pratlux is not an executable"
echo "package OK: $(basename "$deb")"
