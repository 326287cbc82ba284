# shellcheck shell=bash disable=SC2154
# Sourced, after scripts/demo/workspace.sh, by what runs vaultix.exe under Wine on a card that
# `vcard serve` gives to the test-only winscard.dll over loopback TCP (the checks and the demo).

# vaultix_wine_setup MINGW_X64_TREE: a private Wine prefix with vaultix.exe, mdhost.exe,
# ROMINI.dll, the TCP winscard.dll and the runtime DLLs in one folder (`app`), and the card
# library's configuration recorded by pathsetup.exe. Skips when Wine or a file is missing.
vaultix_wine_setup() {
    local windows=$1
    local runtime=$windows/windows-runtime
    command -v wine >/dev/null || skip "wine is not installed"
    local files=("$windows/cardtool/cli/vaultix.exe" "$windows/mdhost/mdhost.exe"
        "$windows/minidriver/ROMINI.dll" "$windows/pathsetup/pathsetup.exe"
        "$windows/mdhost/tests/winscard_tcp/winscard.dll") f
    for f in "${files[@]}" "$runtime"; do
        [ -e "$f" ] || skip "no $f (scripts/windows-deps.sh, then build the mingw-x64 preset)"
    done
    workspace_on_exit() { WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; }
    export WINEPREFIX=$work/prefix HOME=$work WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winscard=n"
    wineboot --init >/dev/null 2>&1 || skip "wine cannot start a prefix"
    app=$work/app
    mkdir -p "$app"
    cp "${files[@]}" "$runtime"/*.dll "$app/"
    # The card library finds its profile through the configuration pathsetup records.
    local install_dir=$WINEPREFIX/drive_c/vaultix
    mkdir -p "$install_dir"
    cp "$root/pathsetup/opensc.conf" "$root/cardlib/cardos.profile" "$install_dir/"
    wine "$app/pathsetup.exe" 'C:\vaultix' >"$work/pathsetup.log" 2>&1 ||
        fail "pathsetup.exe: $(cat "$work/pathsetup.log")"
}

# The Windows programs on the served card (VAULTIX_CARD_TCP), their output without CRs.
windows() { wine "$app/vaultix.exe" "$@" | tr -d '\r'; }
romini() { wine "$app/mdhost.exe" --library "$app/ROMINI.dll" "$@" | tr -d '\r'; }
