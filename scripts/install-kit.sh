#!/usr/bin/env bash
# Installs the card tool's configuration the way the Windows installer does, for the current
# registry file and drives (VAULTIX_REGISTRY, VAULTIX_DRIVES): the kit's opensc.conf and card
# profile (cardos.profile) go into the installation folder, and pathsetup points opensc.conf's
# profile_dir at that folder and records the file in the registry value "ConfigFile"
# (HKLM\SOFTWARE\TavroVaultix\OpenSC). Imports (VaultixTool, vaultix import) find the profile
# afterwards.
# usage: scripts/install-kit.sh [--pathsetup PROGRAM] [FOLDER]
#   FOLDER   a Windows path on the mapped drives or a Linux folder
#            (default: "C:\Program Files\Vaultix", that is $VAULTIX_DRIVES/c/Program Files/Vaultix)
#   PROGRAM  the pathsetup program (default: build/native/pathsetup/pathsetup, built if missing)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
pathsetup=
if [ "${1:-}" = --pathsetup ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [--pathsetup PROGRAM] [FOLDER]" >&2; exit 2; }
    pathsetup=$2
    shift 2
fi
[ $# -le 1 ] || { echo "usage: $0 [--pathsetup PROGRAM] [FOLDER]" >&2; exit 2; }
folder=${1:-'C:\Program Files\Vaultix'}

if [ -z "$pathsetup" ]; then
    pathsetup=$here/build/native/pathsetup/pathsetup
    if [ ! -x "$pathsetup" ]; then
        "$here/scripts/build.sh" native --target pathsetup >/dev/null
    fi
fi
[ -x "$pathsetup" ] || { echo "install-kit: no pathsetup program at $pathsetup" >&2; exit 1; }

# The Linux folder behind the path: a drive letter maps below $VAULTIX_DRIVES, as the platform
# layer maps it (the letter in lower case, backslashes as slashes).
if [[ $folder =~ ^([A-Za-z]):(.*)$ ]]; then
    drives=${VAULTIX_DRIVES:-$HOME/.vaultix/drives}
    letter=${BASH_REMATCH[1],,}
    rest=${BASH_REMATCH[2]//\\//}
    target=$drives/$letter/${rest#/}
else
    target=$folder
fi
target=${target%/}

mkdir -p "$target"
install -m 644 "$here/pathsetup/opensc.conf" "$target/opensc.conf"
install -m 644 "$here/cardlib/cardos.profile" "$target/cardos.profile"
echo "install-kit: opensc.conf and cardos.profile in $target"
# pathsetup takes the folder as the installer gives it (with a trailing backslash).
case $folder in
*\\) ;;
[A-Za-z]:*) folder="$folder\\" ;;
esac
"$pathsetup" "$folder"
