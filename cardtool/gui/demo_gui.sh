#!/usr/bin/env bash
# `scripts/demo.sh --gui`: VaultixTool on the demo card. In process (--image) by default; with
# --pcsc the card goes through pcscd and its virtual reader driver (vpcd). Without a display
# it says how to run it and renders the windows into build/screenshots/ instead.
# usage: demo_gui.sh BUILD_DIR [--pcsc]
set -euo pipefail
build=$1 via=${2:-image}
root=$(cd "$(dirname "$0")/../.." && pwd)
vcard=$build/simcard/vcard tool=$build/cardtool/gui/VaultixTool

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat <<TEXT
VaultixTool is a desktop program and there is no display here (DISPLAY and WAYLAND_DISPLAY
are unset). On a desktop, run:
    scripts/demo.sh --gui            # the demo card in process
    scripts/demo.sh --gui --pcsc     # the demo card through pcscd and vpcd
or start it by hand on a card image made with vcard:
    $vcard create --demo --out demo.json
    VAULTIX_PCSCLITE=none $tool --image demo.json
Its windows are rendered here instead (offscreen):
TEXT
    exec "$root/scripts/screenshots.sh" "$build"
fi

work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
# A private registry, drives and settings for the run.
mkdir -p "$work/drives" "$work/system" "$work/config"
export VAULTIX_REGISTRY=$work/registry.reg VAULTIX_DRIVES=$work/drives \
    VAULTIX_SYSTEM_DIR=$work/system XDG_CONFIG_HOME=$work/config
"$vcard" create --demo --out "$work/demo.json" >/dev/null
echo "The demo card: PIN 1234, unblocking code 12345678 (changes last for this run only)."

if [ "$via" = --pcsc ]; then
    # shellcheck source=scripts/pcscd-lib.sh
    . "$root/scripts/pcscd-lib.sh"
    trap 'cleanup; pcscd_stop' EXIT
    pcscd_start
    "$vcard" serve --image "$work/demo.json" --vpcd 2>"$work/serve.log" &
    server=$!
    echo "VaultixTool through pcscd: choose the reader \"Virtual PCD 00 00\" and press Connect."
    "$tool"
else
    echo "VaultixTool on the demo card in process: press Connect."
    VAULTIX_PCSCLITE=none "$tool" --image "$work/demo.json"
fi
