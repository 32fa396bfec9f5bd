#!/usr/bin/env bash
# The Wine prefix that the Windows tests of one run share, made with
# scripts/lib/wine.sh in a temporary folder of its own.
# usage: wineprefix.sh setup|cleanup <file that holds the folder's path>
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/wine.sh"
action=$1
record=$2

case $action in
  setup)
    if [ -f "$record" ]; then "$0" cleanup "$record"; fi
    folder=$(mktemp -d "${TMPDIR:-/tmp}/pratlux-wine.XXXXXX")
    if ! wine_prefix_make "$folder"; then rm -rf "$folder"; exit 1; fi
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
      wine_use "$folder"
      wine_end_all
    fi
    rm -rf "$folder"
    ;;
  *) echo "usage: $0 setup|cleanup <record>" >&2; exit 2 ;;
esac
