# shellcheck shell=bash
# The shell test library, sourced by the scripts that check the kit on virtual cards and under
# Wine: a throw-away folder (`work`) for the card images and the platform layer's registry and
# drives, a card server (its pid in `server`), an Xvfb display (`display_pid`) and a private Wine
# prefix stopped on exit, and the checks' skip and fail.
# shellcheck source=testing/shell/wine_prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_prefix.sh"
work=$(mktemp -d)
server=""
display_pid=""
wine_prefix=""
stop_card_server() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    server=""
}
workspace_cleanup() {
    stop_card_server
    [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
    [ -z "$wine_prefix" ] || wine_prefix_stop
    rm -rf "$work"
}
trap workspace_cleanup EXIT
export VAULTIX_REGISTRY=$work/registry VAULTIX_DRIVES=$work/drives VAULTIX_SYSTEM_DIR=$work/system
mkdir -p "$VAULTIX_DRIVES"

# skip REASON: the check cannot run here (exit 77, ctest's skip). In CI, where every part the
# checks need is installed, a skip is a failure.
skip() {
    echo "$*: skipped"
    [ "${CI:-}" != true ] || exit 1
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# need_tools TOOL...: skips the check when one of the programs is not installed.
need_tools() {
    local tool
    for tool in "$@"; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
}

# start_card_server VCARD IMAGE [OPTION...]: `vcard serve` on the image at a free loopback port,
# with vcard's further options (--trace FILE), after stopping the server before. Sets `server`
# and `address` (HOST:PORT).
start_card_server() {
    stop_card_server
    local vcard=$1 image=$2
    shift 2
    "$vcard" serve --image "$image" --listen 127.0.0.1:0 "$@" 2>"$work/serve.log" &
    server=$!
    for _ in $(seq 50); do
        grep -q "listening on" "$work/serve.log" && break
        sleep 0.1
    done
    address=$(sed -n 's/^vcard: listening on //p' "$work/serve.log")
    [ -n "$address" ] || fail "vcard did not listen: $(cat "$work/serve.log")"
}

# start_wine_prefix [OVERRIDE...]: a private Wine prefix in `work` (wine_prefix.sh), exported
# for the rest of the script and stopped on exit. Skips when Wine is missing or cannot start it.
start_wine_prefix() {
    need_tools wine
    wine_prefix=$work/prefix
    wine_prefix_start "$work" "$@" || skip "wine cannot start a prefix"
}
