#!/usr/bin/env bash
# A .mexw64 exports mexFunction alone and imports only from KERNEL32, the C runtime,
# libmx.dll and libmex.dll, from the last two exactly the functions its gateway calls (the
# names given, mx... from libmx, mex... from libmex): no mingw runtime DLL (libstdc++,
# libgcc, winpthread) may be needed beside it.
#   check_tables.sh OBJDUMP PLUGIN FUNCTION...
set -euo pipefail
objdump=$1
plugin=$2
shift 2
wantMx=$(printf '%s\n' "$@" | { grep '^mx' || true; } | sort | xargs)
wantMex=$(printf '%s\n' "$@" | { grep '^mex' || true; } | sort | xargs)
status=0
fail() { echo "FAIL: $*"; status=1; }

tables=$("$objdump" -p "$plugin")

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0}
               on {print $NF}' <<<"$tables" | xargs)
[ "$exports" = "mexFunction" ] || fail "exports are: $exports"

dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$tables" | sort | xargs)
[ "$dlls" = "kernel32.dll libmex.dll libmx.dll msvcrt.dll" ] || fail "imports from: $dlls"

# The functions imported from one DLL, sorted.
imports() {
  awk -v dll="$1" '/DLL Name:/ {on = tolower($3) == dll; next} on && NF == 0 {on = 0}
                   on && $1 != "vma:" {print $NF}' <<<"$tables" | sort | xargs
}
[ "$(imports libmx.dll)" = "$wantMx" ] || fail "from libmx.dll: $(imports libmx.dll)"
[ "$(imports libmex.dll)" = "$wantMex" ] || fail "from libmex.dll: $(imports libmex.dll)"

[ $status -eq 0 ] && echo "tables of $plugin: ok"
exit $status
