#!/usr/bin/env bash
# Renders VaultixTool's windows on the demo card into PNG files in build/screenshots/ (Qt's
# offscreen platform: no display needed): the main window with the card listed, the
# certificate details, the PIN dialog in change and unblock mode, the import dialog, the check
# and fix (before, at a problem, finished), the key deletion and the certificate update.
# usage: scripts/screenshots.sh [BUILD_DIR]   (default: builds the native preset's program)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
if [ -z "$build" ]; then
    scripts/install-deps.sh >/dev/null
    cmake --preset native >/dev/null
    cmake --build --preset native --target vaultixtool_screens >/dev/null
    build=build/native
fi
out=$(pwd)/build/screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drives" "$work/system" "$work/config" "$work/runtime" "$out"
chmod 700 "$work/runtime"
# The program's own registry, drives and settings; only its in-process reader.
export VAULTIX_REGISTRY=$work/registry.reg VAULTIX_DRIVES=$work/drives \
    VAULTIX_SYSTEM_DIR=$work/system VAULTIX_PCSCLITE=none \
    XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
"$build/cardtool/gui/vaultixtool_screens" "$out"
