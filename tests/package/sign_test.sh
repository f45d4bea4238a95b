#!/usr/bin/env bash
# Signing: packaging/build-msi without a certificate says so and leaves the exe and the MSI
# unsigned; with a throw-away self-signed certificate made here it signs both, and
# osslsigncode verifies them against it. Needs the Windows build (make package makes it).
# Usage: sign_test.sh VERSION
set -uo pipefail
version=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/orvane-sign-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The exe inside an MSI, extracted to folder $2.
packed_exe() {
  mkdir -p "$2" && msiextract -C "$2" "$1" >/dev/null && find "$2" -name orvane-tray.exe | head -n 1
}
# Verified against the throw-away certificate.
verified() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.out" 2>&1; }
unsigned_file() {
  ! osslsigncode verify -in "$1" >"$work/unsigned.out" 2>&1 && grep -qi "no signature" "$work/unsigned.out"
}

out=$(env -u ORVANE_SIGN_CERT -u ORVANE_SIGN_KEY "$root/packaging/build-msi" "$work/unsigned-msi" "$version")
grep -q "sign: orvane-tray.exe left unsigned" <<<"$out" || fail "build-msi did not say the exe is unsigned: $out"
unsigned="$work/unsigned-msi/orvane-server-$version-x64.msi"
unsigned_file "$unsigned" || fail "the package built without a certificate carries a signature"
exe=$(packed_exe "$unsigned" "$work/unsigned")
[ -n "$exe" ] || fail "no orvane-tray.exe in $unsigned"
[ -n "$exe" ] && { unsigned_file "$exe" || fail "the exe built without a certificate carries a signature"; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Orvane Server test signing" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=digitalSignature" >/dev/null 2>&1 || fail "openssl could not make the certificate"
out=$(ORVANE_SIGN_CERT="$work/cert.pem" ORVANE_SIGN_KEY="$work/key.pem" "$root/packaging/build-msi" "$work/signed" "$version")
echo "$out"
grep -q "sign: orvane-tray.exe signed" <<<"$out" || fail "build-msi did not sign the exe"
msi="$work/signed/orvane-server-$version-x64.msi"
verified "$msi" || fail "the MSI does not verify: $(cat "$work/verify.out")"
exe=$(packed_exe "$msi" "$work/signed-x")
[ -n "$exe" ] && { verified "$exe" || fail "the packed exe does not verify: $(cat "$work/verify.out")"; }
grep -Eq "CN ?= ?Orvane Server test signing" "$work/verify.out" || fail "the signer is not the test's certificate"

# A changed program is refused: the signature covers its code.
if [ -n "$exe" ]; then
  cp "$exe" "$work/tampered.exe"
  printf '\xcc' | dd of="$work/tampered.exe" bs=1 seek=$((0x400)) conv=notrunc 2>/dev/null
  verified "$work/tampered.exe" && fail "a changed exe still verifies"
fi

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "signing: all checks passed"
