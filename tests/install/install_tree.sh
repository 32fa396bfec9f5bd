#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree: its files, the
# relative program link, the desktop entry, icons and metainfo against their
# validators, and that the program started through the link, from another
# folder and after the tree has been moved, finds its recordings and runs.
# usage: install_tree.sh <build dir> <soundpathprobe>
set -euo pipefail
build=$1
probe=$2
. "$(dirname "$0")/install_layout.sh"

for tool in desktop-file-validate appstreamcli file; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh test"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }

diff <(expected_layout "$build") <(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) \
  || fail "the installed files differ from the expected layout (- expected, + installed)"

# The recordings phrases.tsv lists, one file name a line, sorted.
listed=$(grep -v '^#' "$(dirname "$0")/../../assets/recordings/phrases.tsv" | cut -f1 | grep . | LC_ALL=C sort)
[ "$(cd "$prefix/lib/pratlux/data" && find . -name '*.wav' | sed 's|^\./||' | LC_ALL=C sort)" = "$listed" ] \
  || fail "the installed recordings are not those phrases.tsv lists"
[ -L "$prefix/bin/pratlux" ] || fail "bin/pratlux is not a link"
[ "$(readlink "$prefix/bin/pratlux")" = ../lib/pratlux/pratlux ] || fail "bin/pratlux links to $(readlink "$prefix/bin/pratlux")"
[ -x "$prefix/lib/pratlux/pratlux" ] || fail "the program is not executable"
file -L "$prefix/bin/pratlux" | grep -q 'ELF .* executable' || fail "the link does not lead to the program"

desktop=$prefix/share/applications/v.w.r.q.pratlux.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for line in 'Exec=pratlux' 'Icon=pratlux' 'Categories=AudioVideo;Audio;' 'Name=Pratlux' 'Name[sv]=Pratlux'; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks $line"
done
grep -q '^Comment=' "$desktop" && grep -q '^Comment\[sv\]=' "$desktop" || fail "desktop entry lacks a comment in English and Swedish"

metainfo=$prefix/share/metainfo/v.w.r.q.pratlux.metainfo.xml
# Pratlux has no web site, so there is no homepage to link to. AppStream 1.0
# warns of that (0.16 has no such check): that finding alone is taken as a
# note, everything else stands.
homepage=()
case $(appstreamcli --version | sed -n 's/^AppStream version: //p') in
  0.*) ;;
  *) homepage=(--override=url-homepage-missing=info) ;;
esac
appstreamcli validate --no-net "${homepage[@]}" "$metainfo" || fail "appstreamcli validate"
for text in '<release version="6.06.0006"' '<name>q.r.w.v</name>' '<developer_name>q.r.w.v</developer_name>' 'We rule!' \
    '<launchable type="desktop-id">v.w.r.q.pratlux.desktop</launchable>'; do
  grep -qF "$text" "$metainfo" || fail "metainfo lacks $text"
done

for size in 16 32; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/pratlux.png" | grep -q "PNG image data, $size x $size," \
    || fail "the ${size}x${size} icon"
done

# The program's own way to its recordings, tried from the installed tree: a
# probe beside the program, started through a link like the program's.
check_sound_paths() {
  local root=$1 paths
  paths=$(cd / && "$root/bin/soundpathprobe") || fail "the probe did not run"
  [ "$(printf '%s\n' "$paths" | sed 's|.*/||' | LC_ALL=C sort -u)" = "$listed" ] \
    || fail "the probe names $(printf '%s\n' "$paths" | sort -u | wc -l) recordings, not those phrases.tsv lists"
  while IFS= read -r path; do
    case $path in
      "$root/lib/pratlux/data/"*) ;;
      *) fail "$path is not in $root/lib/pratlux/data" ;;
    esac
    file "$path" | grep -q 'RIFF (little-endian) data, WAVE audio' || fail "$path is not a recording"
  done <<<"$paths"
}
cp "$probe" "$prefix/lib/pratlux/soundpathprobe"
ln -s ../lib/pratlux/soundpathprobe "$prefix/bin/soundpathprobe"
check_sound_paths "$prefix"
mv "$prefix" "$scratch/moved"
prefix=$scratch/moved
check_sound_paths "$prefix"

# The program itself, through its link from another folder. It runs until it
# is closed, so it has run when the timeout ends it.
set +e
(cd / && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy timeout 3 "$prefix/bin/pratlux") >"$scratch/run.log" 2>&1
status=$?
set -e
if [ "$status" -ne 124 ] && [ "$status" -ne 0 ]; then
  cat "$scratch/run.log" >&2
  fail "the installed program exited with $status"
fi
echo "install tree OK"
