#!/usr/bin/env bash
# VaultixTool.exe, the Windows build of the window, under Wine on the virtual card served over
# loopback TCP: it must run with the Qt platform plugins it ships (offscreen, then the windows
# plugin on an Xvfb display through Wine's X11 driver), and there, after Connect, read the
# card's certificate list (seen in the card server's command trace). With SHOT=FILE.png the window on the display is
# also saved as a picture.
# usage: run_vaultixtool_checks.sh VCARD MINGW_X64_BUILD_DIR
# Exit 77 (skipped) when wine, Xvfb or the Windows build is missing; a failure in CI.
set -euo pipefail
vcard=$1 windows=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"

need_tools Xvfb xdotool
# shellcheck source=cardtool/wine/wine_app_lib.sh
. "$here/wine_app_lib.sh"
wine_app_setup "$windows" cardtool/gui/VaultixTool.exe

"$vcard" create --demo --ca 3 --out "$work/demo.json" >/dev/null
start_card_server "$vcard" "$work/demo.json" --trace "$work/trace"
export VAULTIX_CARD_TCP=$address

echo "== offscreen"
vaultixtool_start_offscreen "$app/VaultixTool.exe"
echo "  VaultixTool.exe runs with the offscreen plugin"
vaultixtool_stop

echo "== the windows platform plugin on an X display"
start_display
DISPLAY=$display vaultixtool_start "$app/VaultixTool.exe"
reads=$(trace_reads)
[ "$reads" -ge 3 ] || fail "only $reads reads in the trace with the windows plugin"
echo "  VaultixTool.exe read the card ($reads READ BINARY commands)"
if [ -n "${SHOT:-}" ]; then
    sleep 2
    DISPLAY=$display import -window root "$SHOT" && echo "  picture: $SHOT"
fi
vaultixtool_stop
