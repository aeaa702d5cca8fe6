#!/usr/bin/env bash
# The .mexw64 exports mexFunction alone and imports only from KERNEL32, the C runtime,
# libmx.dll and libmex.dll, from the last two exactly the functions the gateway calls: no
# mingw runtime DLL (libstdc++, libgcc, winpthread) may be needed beside it.
#   check_tables.sh OBJDUMP WINDOWS_BUILD_DIR
set -euo pipefail
objdump=$1
plugin=$2/dorvak_mex.mexw64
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
want="mxCreateDoubleMatrix_700 mxGetDimensions_700 mxGetNumberOfElements mxGetPr mxIsComplex
mxIsDouble mxIsSparse"
[ "$(imports libmx.dll)" = "$(echo $want)" ] || fail "from libmx.dll: $(imports libmx.dll)"
[ "$(imports libmex.dll)" = "mexErrMsgTxt" ] || fail "from libmex.dll: $(imports libmex.dll)"

[ $status -eq 0 ] && echo "tables of $plugin: ok"
exit $status
