# shellcheck shell=bash disable=SC2154
# Sourced by the package checks (which set `root` and source testing/shell/workspace.sh first):
# helpers over Wine's msiexec and reg.

# msiexec NAME ARGS...: msiexec ARGS quietly, logging verbosely to $work/NAME.log; its exit
# status is msiexec's. The helpers' output, which the package's custom action copies into the
# log, is shown.
msi() {
    local log="$work/$1.log"
    shift
    local status=0
    wine msiexec "$@" /qn /l*v "$(winepath -w "$log")" >/dev/null 2>&1 || status=$?
    [ -f "$log" ] && sed -n '/^RunLogged: "/,/^RunLogged: exit code/p' "$log" | tr -d '\r' |
        sed 's/^/    | /'
    return $status
}

# The DisplayVersion of every installed "Vaultix Kit", one a line.
installed_versions() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | awk '
            /^HKEY/ { if (name == "Vaultix Kit") print version; name = ""; version = "" }
            $1 == "DisplayName" { $1 = ""; $2 = ""; sub(/^ +/, ""); name = $0 }
            $1 == "DisplayVersion" { version = $3 }
            END { if (name == "Vaultix Kit") print version }'
}

# The card types ROMINI serves, "NAME<tab>ATR" a line, from minidriver/src/card_types.h.
card_types() {
    sed -n 's/^ *VX_CARD_TYPE("\([^"]*\)", "\([0-9A-F]*\)").*/\1\t\2/p' \
        "$root/minidriver/src/card_types.h"
}

key_exists() { wine reg query "$1" >/dev/null 2>&1; }

# A value as "reg query" shows it: its type and data must be these. Under load a "reg" process
# now and then prints nothing at all (seen once in 4 full runs); only such an empty answer is
# asked again, a wrong one fails at once.
expect_value() {
    local key=$1 name=$2 type=$3 data=$4 line=""
    for _ in 1 2 3; do
        line=$(wine reg query "$key" /v "$name" 2>/dev/null | tr -d '\r' | grep -F "    $name    " || true)
        [ -z "$line" ] || break
        sleep 1
    done
    [ "$line" = "    $name    $type    $data" ] ||
        fail "$key \"$name\": expected $type $data, found '${line# }'"
}

same() { cmp -s "$1" "$2" || fail "$2 is not $1"; }
