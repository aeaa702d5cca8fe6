#!/usr/bin/env bash
# Runs a Windows console program under wine, in a wine prefix of its own.
#   tools/wine.sh PREFIX PROGRAM [ARGS...]
# PREFIX is made on first use (a few seconds; parallel callers wait for it). No display is
# needed; standard input and output pass through unchanged.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: tools/wine.sh PREFIX PROGRAM [ARGS...]" >&2; exit 2; }
prefix=$(realpath -m "$1"); shift
wine=/usr/lib/wine/wine64

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or HTML engine: wine would offer to download them when it builds the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -e "$prefix/.dorvak-ready" ]; then
    "$wine" wineboot --init >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; exit 1; }
    touch "$prefix/.dorvak-ready"
  fi
) 9>"$prefix.lock"

exec "$wine" "$@"
