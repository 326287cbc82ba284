# shellcheck shell=bash disable=SC2154
# Sourced, after testing/shell/workspace.sh, by what runs the card tool's Windows build under
# Wine, on a card that `vcard serve --listen` gives the test-only winscard.dll over loopback TCP
# or on a card image in process (the checks, the Qt Test program, the screenshots, the demo, the
# bench): the programs' folder in a private prefix, the card library's configuration, and
# VaultixTool.exe started, connected and stopped (needs xdotool and, with the windows plugin,
# DISPLAY).

# wine_app_setup MINGW_X64_TREE PROGRAM...: a private Wine prefix with the programs (paths in
# the tree), the test-only TCP winscard.dll and the runtime folder (Qt, OpenSSL and the C++
# runtime DLLs with the platform and style plugins) in one folder, `app`. Skips when Wine or a
# file is missing.
wine_app_setup() {
    local windows=$1 f
    shift
    local programs=("${@/#/$windows/}")
    for f in "${programs[@]}" "$windows/windows-runtime/Qt6Widgets.dll" \
        "$windows/mdhost/tests/winscard_tcp/winscard.dll"; do
        [ -e "$f" ] || skip "no $f (scripts/windows-deps.sh, then build the mingw-x64 preset)"
    done
    start_wine_prefix winscard=n
    app=$work/app
    mkdir -p "$app"
    cp -r "$windows/windows-runtime"/. "$app/"
    cp "${programs[@]}" "$windows/mdhost/tests/winscard_tcp/winscard.dll" "$app/"
    # Qt's offscreen platform draws with FreeType from the fonts in lib/fonts beside the program
    # (Wine keeps QT_* variables from Windows programs, so QT_QPA_FONTDIR cannot point there, and
    # a Qt program takes its platform as the argument `-platform offscreen`).
    mkdir -p "$app/lib/fonts"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$app/lib/fonts/"
}

# vaultix_wine_setup MINGW_X64_TREE [PROGRAM...]: wine_app_setup with vaultix.exe, mdhost.exe,
# ROMINI.dll and pathsetup.exe besides the programs, and the card library's configuration
# (opensc.conf with the profile) recorded by pathsetup.exe, where the card library finds it.
vaultix_wine_setup() {
    local windows=$1
    shift
    wine_app_setup "$windows" cardtool/cli/vaultix.exe mdhost/mdhost.exe minidriver/ROMINI.dll \
        pathsetup/pathsetup.exe "$@"
    local install_dir=$WINEPREFIX/drive_c/vaultix
    mkdir -p "$install_dir"
    cp "$root/pathsetup/opensc.conf" "$root/cardlib/cardos.profile" "$install_dir/"
    wine "$app/pathsetup.exe" 'C:\vaultix' >"$work/pathsetup.log" 2>&1 ||
        fail "pathsetup.exe: $(cat "$work/pathsetup.log")"
}

# The Windows programs on the served card (VAULTIX_CARD_TCP), their output without CRs.
windows() { wine "$app/vaultix.exe" "$@" | tr -d '\r'; }
romini() { wine "$app/mdhost.exe" --library "$app/ROMINI.dll" "$@" | tr -d '\r'; }

# Starts the program on $DISPLAY, presses Connect (the button with the focus) once the window
# is there, waits until the card's certificates have been read and the trace has been quiet for
# half a second, and leaves it running (its pid in `tool`).
vaultixtool_start() {  # EXE
    : >"$work/trace"
    wine "$1" >"$work/tool.log" 2>&1 &
    tool=$!
    local before=-1 now pressed=no
    for _ in $(seq 120); do
        sleep 0.5
        kill -0 "$tool" 2>/dev/null || fail "$1 ended: $(cat "$work/tool.log")"
        if [ $pressed = no ]; then
            xdotool search --onlyvisible --name . >/dev/null 2>&1 || continue
            sleep 1
            xdotool key Return
            pressed=yes
            continue
        fi
        now=$(wc -l <"$work/trace")
        [ "$now" -gt 0 ] && [ "$now" = "$before" ] && return 0
        before=$now
    done
    fail "$1 did not read the card"
}

# Starts the program with Qt's offscreen platform and checks that it is still running after a
# few seconds: its DLLs and the plugin load (an offscreen window takes no input).
vaultixtool_start_offscreen() {  # EXE
    wine "$1" -platform offscreen >"$work/tool.log" 2>&1 &
    tool=$!
    sleep 8
    kill -0 "$tool" 2>/dev/null || fail "$1 ended: $(cat "$work/tool.log")"
}

vaultixtool_stop() {
    kill "$tool" 2>/dev/null || true
    wait "$tool" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}

# The READ BINARY commands (INS B0) in the trace: the certificate list reads every certificate.
trace_reads() { grep -ciE '(^|[^0-9a-f])00 ?b0' "$work/trace" || true; }

# An Xvfb display for the windows platform plugin (Wine's X11 driver); its pid in display_pid.
start_display() {
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    display_pid=$!
    sleep 1
    kill -0 "$display_pid" 2>/dev/null || fail "Xvfb did not start on $display"
}
