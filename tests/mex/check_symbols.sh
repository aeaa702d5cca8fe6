#!/usr/bin/env bash
# A .mexa64 exports mexFunction@@MEX alone, imports from libmx and libmex exactly the
# functions its gateway calls (the names given), and needs libmx.so and libmex.so but no C++
# runtime.
#   check_symbols.sh PLUGIN FUNCTION...
set -euo pipefail
plugin=$1
shift
want=$(printf '%s\n' "$@" | sort | xargs)
status=0
fail() { echo "FAIL: $*"; status=1; }

# Dynamic symbols as NAME NDX BIND; readelf prints NAME@VERSION (@@ for a definition).
symbols=$(readelf --dyn-syms -W "$plugin" | awk '$1 ~ /^[0-9]+:$/ && $8 != "" {print $8, $7, $5}')

# The version node MEX shows up as an absolute symbol of that name; it is no export.
exports=$(awk '$2 != "UND" && !($2 == "ABS" && $1 == "MEX") {print $1}' <<<"$symbols" | sort)
[ "$exports" = "mexFunction@@MEX" ] || fail "exports are: $(echo $exports)"

api=$(awk '$2 == "UND" && $1 ~ /^(mx|mex)/ {print $1}' <<<"$symbols" | sort | xargs)
[ "$api" = "$want" ] || fail "MEX API imports are: $api"

# Anything else it imports must come from the C library, not from a C++ runtime. Weak
# unversioned references (the static runtime's optional hooks) need no library at all.
other=$(awk '$2 == "UND" && $1 !~ /^(mx|mex)/ && $1 !~ /@GLIBC_/ &&
             !($3 == "WEAK" && $1 !~ /@/) {print $1}' <<<"$symbols")
[ -z "$other" ] || fail "unexpected imports: $(echo $other)"

needed=$(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | xargs)
for lib in libmx.so libmex.so; do
  grep -qw "$lib" <<<"$needed" || fail "$lib is not NEEDED ($needed)"
done
grep -qE 'libstdc\+\+|libgcc_s' <<<"$needed" && fail "needs a C++ runtime: $needed"

[ $status -eq 0 ] && echo "symbols of $plugin: ok"
exit $status
