#!/usr/bin/env bash
# vaultix.exe, the Windows build of the command line, under Wine on the virtual card: the
# test-only winscard.dll carries the APDUs over loopback TCP to `vcard serve --listen`. What it
# shows must equal what the Linux build shows for the same card; a PIN it changes is the one
# ROMINI.dll (through mdhost.exe) then verifies; a key it imports is the one ROMINI.dll signs
# with, checked by the openssl command; what it registers in Wine's own crypt32 stores and
# registry is what the Linux build registers over the platform stand-in for the same card.
# With --image the card image is in process (vaultix_scard.dll's virtual reader, beside the
# served reader it forwards): it lists like the Linux build, and a key imported into it is
# written back to the image file, where the Linux build then finds it.
# usage: run_vaultix_checks.sh VCARD VAULTIX MINGW_X64_BUILD_DIR REGISTER_CARD_FILES
# Exit 77 (skipped) when wine or the Windows build is missing; a failure in CI.
set -euo pipefail
vcard=$1 vaultix=$2 windows=$3 register_card_files=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=testing/shell/workspace.sh
. "$root/testing/shell/workspace.sh"

# shellcheck source=cardtool/wine/wine_app_lib.sh
. "$here/wine_app_lib.sh"
vaultix_wine_setup "$windows" cardtool/registration/register_card_files.exe
mkdir -p "$work/linux" "$work/windows"

"$vcard" create --demo --ca 3 --out "$work/demo.json" >/dev/null
cp "$work/demo.json" "$work/linux.json"
cp "$work/demo.json" "$work/image.json"
linux() { "$vaultix" --image "$work/linux.json" "$@"; }
start_card_server "$vcard" "$work/demo.json"
export VAULTIX_CARD_TCP=$address

echo "== the same card through both builds"
windows readers | grep -q "Vaultix TCP Reader 0" || fail "no TCP reader: $(windows readers)"
# The reader names differ by design: the image's reader against the TCP reader.
without_reader() { sed 's/"reader": "[^"]*"/"reader": R/'; }
linux list --json | without_reader >"$work/linux/list"
windows list --json | without_reader >"$work/windows/list"
diff "$work/linux/list" "$work/windows/list" || fail "list --json differs"
ids=$(sed -n 's/.*"id": *"\([0-9a-fA-F]*\)".*/\1/p' "$work/windows/list")
[ -n "$ids" ] || fail "no certificate IDs in the listing"
for id in $ids; do
    linux show "$id" >"$work/linux/show-$id"
    windows show "$id" >"$work/windows/show-$id"
    diff "$work/linux/show-$id" "$work/windows/show-$id" || fail "show $id differs"
    linux save "$id" "$work/linux/$id.cer" >/dev/null
    (cd "$work/windows" && windows save "$id" "$id.cer" >/dev/null)
    cmp "$work/linux/$id.cer" "$work/windows/$id.cer" || fail "save $id differs"
done
echo "  list, show and save: equal for $(echo "$ids" | wc -w) certificates"
linux check >"$work/linux/check" || true
windows check >"$work/windows/check" || true
diff "$work/linux/check" "$work/windows/check" || fail "check differs"
echo "  check: equal ($(tail -n 1 "$work/windows/check"))"

echo "== change-pin, then ROMINI.dll verifies the new PIN"
printf '1234\n4711\n4711\n' | windows change-pin --pin-stdin
printf '4711\n' | romini --pin-stdin verify-pin >/dev/null || fail "ROMINI refuses the new PIN"
echo "  ROMINI.dll verified the PIN set by vaultix.exe"

echo "== register: Wine's crypt32 stores and registry against the Linux stand-in's"
windows register >"$work/windows/register"
linux register >"$work/linux/register"
diff "$work/linux/register" "$work/windows/register" || fail "register reports differ"
wine "$app/register_card_files.exe" dump | tr -d '\r' >"$work/windows/registration"
"$register_card_files" dump >"$work/linux/registration"
diff "$work/linux/registration" "$work/windows/registration" || fail "the registrations differ"
echo "  $(grep -c '^ certificate' "$work/windows/registration" || true) certificates registered alike"

echo "== import PKCS#12 files, then ROMINI.dll signs with the imported key"
import_one() {  # label, extra pkcs12 options
    local label=$1
    shift
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$label.key" -out "$work/$label.pem" \
        -subj "/CN=$label" -days 30 -addext keyUsage=critical,digitalSignature \
        2>/dev/null
    openssl pkcs12 -export "$@" -inkey "$work/$label.key" -in "$work/$label.pem" \
        -passout pass:secret -out "$work/windows/$label.p12"
    (cd "$work/windows" &&
        printf 'secret\n4711\n' | windows import "$label.p12" --label "$label" \
            --password-stdin --pin-stdin) || fail "import $label"
    windows list | grep -q "$label" || fail "$label not listed after the import"
}
# True when one of ROMINI's signature containers signs with the key of the certificate.
romini_signs_with() {  # certificate.pem
    printf 'document' | openssl dgst -sha256 -binary >"$work/hash"
    local n
    for n in $(romini show | sed -n 's/^container \([0-9]*\):.* signature [1-9].*/\1/p'); do
        printf '4711\n' | romini --pin-stdin sign "$n" sig sha256 "$work/hash" "$work/sig" \
            >/dev/null 2>&1 || continue
        if openssl pkeyutl -verify -certin -inkey "$1" -in "$work/hash" -sigfile "$work/sig" \
            -pkeyopt digest:sha256 >/dev/null 2>&1; then
            echo "$n"
            return 0
        fi
    done
    return 1
}
for p12 in aes:"" legacy:-legacy; do
    label=imported-${p12%%:*}
    # shellcheck disable=SC2086 # the options are words
    import_one "$label" ${p12#*:}
    n=$(romini_signs_with "$work/$label.pem") ||
        { romini show; fail "no container of ROMINI signs with $label's key"; }
    echo "  $label: imported; ROMINI signs with it (container $n), openssl verifies"
done

echo "== --image: the card image in process, beside the served reader"
image=$(winepath -w "$work/image.json" 2>/dev/null)
in_process() { windows --image "$image" "$@"; }
readers=$(in_process readers)
for r in "Vaultix TCP Reader 0" "Vaultix Image Reader"; do
    grep -q "$r" <<<"$readers" || fail "--image readers: no $r in: $readers"
done
"$vaultix" --image "$work/image.json" list --json | without_reader >"$work/linux/image-list"
in_process list --json | without_reader >"$work/windows/image-list"
diff "$work/linux/image-list" "$work/windows/image-list" || fail "--image list --json differs"
(cd "$work/windows" &&
    printf 'secret\n1234\n' | in_process import imported-aes.p12 --label in-process \
        --password-stdin --pin-stdin >/dev/null) || fail "--image import"
"$vaultix" --image "$work/image.json" list | grep -q in-process ||
    fail "the key imported with --image is not in the image file"
echo "  readers, list --json equal; an import with --image is in the image file"
