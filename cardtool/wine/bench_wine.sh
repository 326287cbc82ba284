#!/usr/bin/env bash
# Prints (asserts nothing) what the card tool's Windows build takes under Wine beside the Linux
# build, on the demo card: `vaultix list` (the card image in process on both; on Windows also
# served over loopback TCP to the test-only winscard.dll) and VaultixTool's start to its
# certificate list shown (the Linux figure from vaultixtool_bench). Each figure is the median of the runs,
# each run a whole process timed from outside, Wine's own start included.
# usage: cardtool/wine/bench_wine.sh NATIVE_BUILD_DIR MINGW_X64_BUILD_DIR [RUNS]
set -euo pipefail
native=$(cd "$1" && pwd) windows=$(cd "$2" && pwd) runs=${3:-10}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"
# shellcheck source=cardtool/wine/wine_app_lib.sh
. "$here/wine_app_lib.sh"
vaultix_wine_setup "$windows" cardtool/gui/vaultixtool_start_probe.exe

vcard=$native/simcard/vcard
"$vcard" create --demo --out "$work/demo.json" >/dev/null
image=$(winepath -w "$work/demo.json" 2>/dev/null)
start_card_server "$vcard" "$work/demo.json"
export VAULTIX_CARD_TCP=$address

# median_ms COMMAND...: the median wall time of the runs in milliseconds; the command's output
# is dropped, a failing run stops the bench.
median_ms() {
    local i start times=()
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || fail "$* failed"
        times+=($((($(date +%s%N) - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf 'the demo card (3 certificates), median of %d runs\n' "$runs"
printf '  %-40s %6s ms\n' "vaultix list (Linux, image in process)" \
    "$(median_ms "$native/cardtool/cli/vaultix" --image "$work/demo.json" list)"
printf '  %-40s %6s ms\n' "vaultix.exe list (Wine, image in process)" \
    "$(median_ms wine "$app/vaultix.exe" --image "$image" list)"
printf '  %-40s %6s ms\n' "vaultix.exe list (Wine, served card)" \
    "$(median_ms wine "$app/vaultix.exe" list)"
printf '  %-40s %6s ms\n' "VaultixTool.exe start to list (Wine)" \
    "$(median_ms wine "$app/vaultixtool_start_probe.exe" -platform offscreen)"
echo "VaultixTool on Linux (in process):"
"$native/cardtool/gui/vaultixtool_bench" | sed -n '/^demo card/,/connect APDUs/p'
