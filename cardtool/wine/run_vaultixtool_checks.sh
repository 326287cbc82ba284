#!/usr/bin/env bash
# VaultixTool.exe, the Windows build of the window, under Wine on the virtual card served over
# loopback TCP: started with the Qt platform plugins it ships (offscreen, then the windows
# plugin on an Xvfb display through Wine's X11 driver), it must read the card's certificate list
# (seen in the card server's command trace). With SHOT=FILE.png the window on the display is
# also saved as a picture.
# usage: run_vaultixtool_checks.sh VCARD MINGW_X64_BUILD_DIR
# Exit 77 (skipped) when wine, Xvfb or the Windows build is missing; a failure in CI.
set -euo pipefail
vcard=$1 windows=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
skip() {
    echo "$*: skipped"
    [ "${CI:-}" != true ] || exit 1
    exit 77
}
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v wine >/dev/null || skip "wine is not installed"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
runtime=$windows/windows-runtime
for f in "$windows/cardtool/gui/VaultixTool.exe" "$runtime/Qt6Widgets.dll" \
    "$windows/mdhost/tests/winscard_tcp/winscard.dll"; do
    [ -e "$f" ] || skip "no $f (scripts/windows-deps.sh, then build the mingw-x64 preset)"
done

# shellcheck source=scripts/demo/workspace.sh
. "$root/scripts/demo/workspace.sh"
display_pid=""
workspace_on_exit() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
}
export WINEPREFIX=$work/prefix HOME=$work WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winscard=n"
wineboot --init >/dev/null 2>&1 || skip "wine cannot start a prefix"
app=$work/app
mkdir -p "$app"
cp -r "$runtime"/. "$app/"
cp "$windows/cardtool/gui/VaultixTool.exe" "$windows/mdhost/tests/winscard_tcp/winscard.dll" "$app/"

"$vcard" create --demo --ca 3 --out "$work/demo.json" >/dev/null
"$vcard" serve --image "$work/demo.json" --listen 127.0.0.1:0 --trace "$work/trace" \
    2>"$work/serve.log" &
server=$!
for _ in $(seq 50); do
    grep -q "listening on" "$work/serve.log" && break
    sleep 0.1
done
address=$(sed -n 's/^vcard: listening on //p' "$work/serve.log")
[ -n "$address" ] || fail "vcard did not listen: $(cat "$work/serve.log")"
export VAULTIX_CARD_TCP=$address

# Starts the tool, waits until the card's certificates have been read and the trace is quiet,
# and leaves it running (its pid in `tool`).
start_tool() {
    : >"$work/trace"
    wine "$app/VaultixTool.exe" >"$work/tool.log" 2>&1 &
    tool=$!
    local before=-1 now
    for _ in $(seq 120); do
        sleep 0.5
        kill -0 "$tool" 2>/dev/null || fail "VaultixTool.exe ended: $(cat "$work/tool.log")"
        now=$(wc -l <"$work/trace")
        [ "$now" -gt 0 ] && [ "$now" = "$before" ] && return 0
        before=$now
    done
    fail "VaultixTool.exe did not read the card"
}
stop_tool() {
    kill "$tool" 2>/dev/null || true
    wait "$tool" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}
# The certificate list reads every certificate file (READ BINARY, INS B0) after selecting it.
read_certificates() { grep -ciE '(^|[^0-9a-f])00 ?b0' "$work/trace" || true; }

echo "== offscreen"
QT_QPA_PLATFORM=offscreen start_tool
reads=$(read_certificates)
[ "$reads" -ge 5 ] || fail "only $reads reads in the trace: $(head -n 20 "$work/trace")"
echo "  VaultixTool.exe read the card ($reads READ BINARY commands)"
stop_tool

echo "== the windows platform plugin on an X display"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
display_pid=$!
sleep 1
DISPLAY=$display start_tool
reads=$(read_certificates)
[ "$reads" -ge 5 ] || fail "only $reads reads in the trace with the windows plugin"
echo "  VaultixTool.exe read the card ($reads READ BINARY commands)"
if [ -n "${SHOT:-}" ]; then
    sleep 2
    DISPLAY=$display import -window root "$SHOT" && echo "  picture: $SHOT"
fi
stop_tool
