# Sourced by the scripts that run mdhost on virtual cards: a throw-away folder for the card
# images and the platform layer's registry and drives, and a card server (its pid in `server`)
# stopped on exit. A script with more to undo defines workspace_on_exit.
work=$(mktemp -d)
server=""
workspace_cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    if declare -F workspace_on_exit >/dev/null; then workspace_on_exit; fi
    rm -rf "$work"
}
trap workspace_cleanup EXIT
export VAULTIX_REGISTRY=$work/registry VAULTIX_DRIVES=$work/drives VAULTIX_SYSTEM_DIR=$work/system
mkdir -p "$VAULTIX_DRIVES"
