#!/bin/sh
# exports_def.sh OBJDUMP DLL NAME DEF: a module-definition file with the DLL's exported names.
set -eu
{
    printf 'LIBRARY %s\nEXPORTS\n' "$3"
    "$1" -p "$2" | awk '/\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
                        t && /^[[:space:]]*\[/ { print $NF; next }
                        t { exit }'
} >"$4"
