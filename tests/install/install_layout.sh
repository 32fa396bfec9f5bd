# Shared by the install and package tests: what an installed Pratlux holds,
# relative to its prefix, one path a line, sorted. The recordings are the
# ones the build spoke into <build>/data.
expected_layout() {
  local build=$1
  {
    printf '%s\n' \
      bin/pratlux \
      lib/pratlux/pratlux \
      share/applications/v.w.r.q.pratlux.desktop \
      share/icons/hicolor/16x16/apps/pratlux.png \
      share/icons/hicolor/32x32/apps/pratlux.png \
      share/metainfo/v.w.r.q.pratlux.metainfo.xml
    (cd "$build/data" && find . -type f -name '*.wav' | sed 's|^\./|lib/pratlux/data/|')
  } | LC_ALL=C sort
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
