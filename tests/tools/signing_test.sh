#!/usr/bin/env bash
# Authenticode signing as a vendor's build does it, with a certificate made
# here for the test under a root of its own: copies of every shipped file of
# both builds (programs, DLLs, OpenSSL's DLLs, the SDK's handset.exe and
# sample) signed by tools/sign.sh, the 32-bit set with a PKCS#12 file and
# the 64-bit set with a PEM certificate and key (and a copy of the launcher
# with each form of credentials: PKCS#12 with, with an empty and without a
# password, PEM key encrypted or not); both setup programs made
# from those copies by the setup script with its signing hooks; then every
# file checked by `osslsigncode verify` against the test's root, the
# uninstaller too, taken out of an installation of the 64-bit setup program
# under Wine. A signed file with one byte changed must fail the check.
# When the build itself was made without a certificate, its files must
# carry no signature.
#   signing_test.sh SOURCE_DIR BUILD_DIR signed|unsigned
set -euo pipefail
source_dir=$1 build_dir=$2 build_signing=$3
# Only the test's own certificate, and no time-stamp server, whatever the
# build was given.
unset TALVANE_SIGN_PFX TALVANE_SIGN_CERT TALVANE_SIGN_KEY TALVANE_SIGN_PASSWORD \
  TALVANE_SIGN_TIMESTAMP
sign=$source_dir/tools/sign.sh
dist=$source_dir/dist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The test's root and a code-signing certificate it issued.
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 \
  -subj "/CN=Talvane test root" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/O=Sonvara/CN=Sonvara signing test" 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
  extendedKeyUsage=codeSigning >signer.ext
openssl x509 -req -in signer.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 \
  -extfile signer.ext -out signer.pem 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile root.pem \
  -out signer.pfx -passout pass:senha-do-teste
# The PEM pair: the key encrypted with the same password.
openssl pkey -in signer.key -aes256 -passout pass:senha-do-teste -out signer-encrypted.key
# Credentials without a password: a PKCS#12 file exported with an empty one,
# one exported with neither encryption nor MAC, and the PEM key as it is.
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile root.pem \
  -out signer-nopass.pfx -passout pass:
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile root.pem \
  -out signer-plain.pfx -keypbe NONE -certpbe NONE -nomac -passout pass:

# The shipped files of each build, copied.
declare -A programs=(
  [win32]="configurador.exe atrasador.exe usbfone.dll libcrypto-3.dll libssl-3.dll"
  [win64]="configurador.exe atrasador.exe usbfone.dll libcrypto-3-x64.dll libssl-3-x64.dll")
declare -A sdk=([win32]="$dist/sdk" [win64]="$dist/sdk/x64")
for arch in win32 win64; do
  mkdir -p "$arch/dist" "$arch/sdk"
  for name in ${programs[$arch]}; do cp "$dist/$arch/$name" "$arch/dist/"; done
  cp "${sdk[$arch]}/handset/handset.exe" "${sdk[$arch]}/sample/usbfone_sample.exe" \
    "${sdk[$arch]}/pascal/UsbfoneSample.exe" "$arch/sdk/"
done
# Runs a command with one build's signing credentials.
with_credentials() {
  local arch=$1
  shift
  if [ "$arch" = win32 ]; then
    TALVANE_SIGN_PFX=$work/signer.pfx TALVANE_SIGN_PASSWORD=senha-do-teste "$@"
  else
    TALVANE_SIGN_CERT=$work/signer.pem TALVANE_SIGN_KEY=$work/signer-encrypted.key \
      TALVANE_SIGN_PASSWORD=senha-do-teste "$@"
  fi
}
for arch in win32 win64; do
  with_credentials "$arch" "$sign" "$arch"/dist/* "$arch"/sdk/* >/dev/null
  # The setup program, as the build makes it, with the hooks that sign it
  # and the uninstaller it writes.
  with_credentials "$arch" makensis -V1 -DARCH="$arch" -DDIST="$work/$arch/dist" \
    -DOUTFILE="$work/$arch/dist/talvane-setup.exe" \
    -DVERSION_NSH="$build_dir/$arch/generated/talvane_version.nsh" \
    -DICON="$build_dir/$arch/generated/talvane.ico" -DSIGN="$sign" \
    "$source_dir/installer/talvane.nsi"
done

# A file passes when its one signature (SHA-256) leads to the test's root.
verify() {
  local file=$1 out
  if ! out=$(osslsigncode verify -CAfile "$work/root.pem" -in "$file" 2>&1); then
    fail "$file: $(grep -m1 -iE 'fail|error|no signature' <<<"$out" || echo 'verify failed')"
    return
  fi
  grep -q "Subject: /O=Sonvara/CN=Sonvara signing test" <<<"$out" || fail "$file: another signer"
  grep -q "^Message digest algorithm  : SHA256" <<<"$out" || fail "$file: not SHA-256"
}
count=0
for file in win32/dist/* win32/sdk/* win64/dist/* win64/sdk/*; do
  verify "$file"
  count=$((count + 1))
done

# Every form of credentials the README names signs: one copy of the launcher
# each, signed and checked the same way.
credential_forms=(
  "pkcs12-password TALVANE_SIGN_PFX=$work/signer.pfx TALVANE_SIGN_PASSWORD=senha-do-teste"
  "pkcs12-empty-password TALVANE_SIGN_PFX=$work/signer-nopass.pfx"
  "pkcs12-unencrypted TALVANE_SIGN_PFX=$work/signer-plain.pfx"
  "pem-encrypted TALVANE_SIGN_CERT=$work/signer.pem TALVANE_SIGN_KEY=$work/signer-encrypted.key TALVANE_SIGN_PASSWORD=senha-do-teste"
  "pem-unencrypted TALVANE_SIGN_CERT=$work/signer.pem TALVANE_SIGN_KEY=$work/signer.key"
)
mkdir -p forms
for form in "${credential_forms[@]}"; do
  read -r name assignments <<<"$form"
  copy=forms/$name.exe
  cp "$dist/win32/atrasador.exe" "$copy"
  # shellcheck disable=SC2086  # the assignments are words of their own
  if ! env $assignments "$sign" "$copy" >"forms/$name.log" 2>&1; then
    fail "$name: $(tail -2 "forms/$name.log" | tr '\n' ' ')"
    continue
  fi
  verify "$copy"
  count=$((count + 1))
done

# The uninstaller the 64-bit setup program writes, from an installation
# into a scratch folder of the tests' Wine prefix (Wine here runs 64-bit
# programs only; the 32-bit setup program's uninstaller is signed by the
# same hook). Then uninstalled again, in place.
installed=$work/installed
target=$(winepath -w "$installed")
wine "$work/win64/dist/talvane-setup.exe" /S "/D=$target"
if [ ! -f "$installed/desinstalar.exe" ]; then
  fail "no uninstaller in $installed: $(ls "$installed" 2>&1 | tr '\n' ' ')"
else
  verify "$installed/desinstalar.exe"
  count=$((count + 1))
  cmp -s "$installed/configurador.exe" "$work/win64/dist/configurador.exe" ||
    fail "the installed configurador.exe is not the signed one"
  wine "$installed/desinstalar.exe" /S "_?=$target"
  [ ! -f "$installed/configurador.exe" ] || fail "the uninstaller left configurador.exe"
fi

# One byte changed in a signed program: the check must fail.
cp win32/dist/configurador.exe changed.exe
offset=$(( $(stat -c %s changed.exe) / 2 ))
byte=$(od -An -tu1 -j "$offset" -N1 changed.exe | tr -d ' ')
printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" |
  dd of=changed.exe bs=1 seek="$offset" conv=notrunc status=none
if osslsigncode verify -CAfile root.pem -in changed.exe >changed.log 2>&1; then
  fail "configurador.exe with byte $offset changed still verifies"
elif ! grep -q "MISMATCH" changed.log; then
  fail "the changed file fails for another reason: $(grep -m1 -i fail changed.log)"
fi

# A build made without a certificate signs nothing.
if [ "$build_signing" = unsigned ]; then
  for file in "$dist"/win32/*.exe "$dist"/win32/*.dll "$dist"/win64/*.exe "$dist"/win64/*.dll \
              "$dist"/sdk/handset/handset.exe "$dist"/sdk/x64/handset/handset.exe \
              "$dist"/sdk/pascal/UsbfoneSample.exe "$dist"/sdk/x64/pascal/UsbfoneSample.exe; do
    out=$(osslsigncode verify -in "$file" 2>&1 || true)
    grep -q "^No signature found" <<<"$out" || fail "$file is signed, but the build had no certificate"
  done
fi

[ "$status" -ne 0 ] || echo "$count files signed and verified against the test's root;" \
  "a changed byte fails the check"
exit "$status"
