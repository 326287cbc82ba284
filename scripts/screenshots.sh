#!/usr/bin/env bash
# Renders VaultixTool's windows on the demo card into PNG files (Qt's offscreen platform: no
# display needed): the main window with the card listed, the certificate details, the PIN
# dialog in change and unblock mode, the import dialog, the check and fix (before, at a
# problem, finished), the key deletion and the certificate update.
# The card is in process. Into build/screenshots/ from the Linux build; with --wine into
# build/screenshots-wine/ from the Windows build under Wine.
# usage: scripts/screenshots.sh [--wine] [BUILD_DIR]
#   BUILD_DIR   a native tree with vaultixtool_screens (default: builds the native preset's);
#               with --wine the mingw-x64 tree beside it holds the Windows program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
wine_mode=no
if [ "${1:-}" = --wine ]; then
    wine_mode=yes
    shift
fi
build=${1:-}
if [ -z "$build" ]; then
    scripts/install-deps.sh >/dev/null
    if [ $wine_mode = yes ]; then
        scripts/windows-deps.sh >/dev/null
        scripts/build.sh mingw-x64 --target vaultixtool_screens winscard_tcp windows_runtime \
            >/dev/null
    else
        scripts/build.sh native --target vaultixtool_screens >/dev/null
    fi
    build=build/native
fi
build=$(realpath -m "$build")
screens=$build/cardtool/gui/vaultixtool_screens

# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export VAULTIX_PCSCLITE=none XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime \
    QT_QPA_PLATFORM=offscreen

if [ $wine_mode = no ]; then
    out=$root/build/screenshots
    "$screens" "$out"
    exit 0
fi
out=$root/build/screenshots-wine
# shellcheck source=cardtool/wine/wine_app_lib.sh
. "$root/cardtool/wine/wine_app_lib.sh"
wine_app_setup "$(dirname "$build")/mingw-x64" cardtool/gui/vaultixtool_screens.exe
mkdir -p "$out"
wine "$app/vaultixtool_screens.exe" -platform offscreen "$(winepath -w "$out")" | tr -d '\r'
