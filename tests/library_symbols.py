#!/usr/bin/env python3
"""Lists the global symbols a static library defines beyond its public names; exit 1 if any.

    library_symbols.py LIBRARY

Public: the entries dorvak, solveVW, solveVWPlanar, colEchelonForm, every name that starts
with Dorvak or dorvak, and what lives in the namespace dorvak_internal. The instantiations of
the standard library and of Eigen that the library's code makes are theirs, not its own.
"""

import re
import subprocess
import sys

PUBLIC = {"dorvak", "solveVW", "solveVWPlanar", "colEchelonForm", "dorvak_internal"}
FOREIGN = {"std", "Eigen", "__gxx_personality_v0"}


def outermost(symbol):
    """The outermost name of a symbol in the Itanium C++ mangling (a C name as it is)."""
    if not symbol.startswith("_Z"):
        return symbol
    s = symbol[2:]
    while True:
        if s[:2] in ("TV", "TI", "TS", "GV", "Th", "Tv", "Tc", "GR"):  # tables, guards
            s = s[2:]
        elif s.startswith("Z"):  # a local entity: its function
            s = s[1:]
        else:
            break
    if s.startswith("N"):
        s = s[1:].lstrip("KVrRO")
    if s.startswith(("St", "S")):
        return "std"
    m = re.match(r"\d+", s)
    if not m:
        return symbol
    return s[m.end():m.end() + int(m.group())]


def main():
    nm = subprocess.run(["nm", "--defined-only", "--extern-only", sys.argv[1]],
                        capture_output=True, text=True, check=True).stdout
    leaked = set()
    for line in nm.splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[2].startswith(("DW.ref.", "__")):
            continue
        name = outermost(fields[2])
        if name in PUBLIC or name in FOREIGN or name.startswith(("Dorvak", "dorvak")):
            continue
        leaked.add(fields[2])
    if leaked:
        names = subprocess.run(["c++filt"], input="\n".join(sorted(leaked)), capture_output=True,
                               text=True).stdout
        print(f"{len(leaked)} global symbols outside the public names:\n{names}")
        return 1
    print("no global symbols outside the public names")
    return 0


if __name__ == "__main__":
    sys.exit(main())
