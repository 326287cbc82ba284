#!/usr/bin/env bash
# The one set-up of a private Wine prefix that every Wine check uses: the shell checks source
# this file (through workspace.sh's start_wine_prefix), the C++ tests' vxtest::WinePrefix runs
# it. The prefix lives in FOLDER/prefix with FOLDER as HOME; Wine's debug output is off, and its
# .NET and HTML installers never start (mscoree, mshtml disabled). Each OVERRIDE adds a DLL
# override (winscard=n: the test-only winscard.dll beside the program).
#   wine_prefix.sh FOLDER [OVERRIDE...]   prints the environment as NAME=VALUE lines, then
#                                         starts the prefix; exit 1 when Wine cannot start one

# wine_prefix_environment FOLDER [OVERRIDE...]: the environment, one NAME=VALUE a line.
wine_prefix_environment() {
    local folder=$1 overrides="mscoree,mshtml=" override
    shift
    for override in "$@"; do overrides+=";$override"; done
    printf '%s\n' "WINEPREFIX=$folder/prefix" "HOME=$folder" "WINEDEBUG=-all" \
        "WINEDLLOVERRIDES=$overrides"
}

# wine_prefix_start FOLDER [OVERRIDE...]: exports the environment and starts the prefix; fails
# when Wine cannot start it. wine_prefix_stop ends its wineserver.
wine_prefix_start() {
    local line
    while IFS= read -r line; do export "${line?}"; done < <(wine_prefix_environment "$@")
    wineboot --init >/dev/null 2>&1
}
wine_prefix_stop() { wineserver -k 2>/dev/null || true; }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    [ $# -ge 1 ] || { echo "usage: $0 FOLDER [OVERRIDE...]" >&2; exit 2; }
    wine_prefix_environment "$@"
    wine_prefix_start "$@" || exit 1
fi
