#!/usr/bin/env bash
# The main job: builds what is needed and shows the kit at work on the built-in virtual card.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
scripts/build.sh native >/dev/null
echo "Vaultix kit built in build/native:"
find build/native -maxdepth 3 -type f -perm -u+x ! -name '*.sh' ! -path '*/CMakeFiles/*' | sort
