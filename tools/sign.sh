#!/usr/bin/env bash
# Signs Windows programs and DLLs in place with Authenticode (Debian's
# osslsigncode, SHA-256), with the vendor's code-signing certificate:
#   TALVANE_SIGN_PFX       a PKCS#12 file holding the certificate (and its
#                          chain) and the key, or
#   TALVANE_SIGN_CERT and  the certificate (and chain) and the key, PEM;
#   TALVANE_SIGN_KEY
#   TALVANE_SIGN_PASSWORD  the PKCS#12 file's or the key's password, if any;
#                          read from the environment only, never from the
#                          build's files
#   TALVANE_SIGN_TIMESTAMP a time-stamp server's URL (RFC 3161); without it
#                          the signatures carry no time stamp.
# The build (cmake/windows.cmake) and the setup script (installer/talvane.nsi,
# for the setup program and the uninstaller it writes) call it.
#   sign.sh FILE...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: sign.sh FILE..." >&2; exit 2; }
if [ -n "${TALVANE_SIGN_PFX:-}" ]; then
  credentials=(-pkcs12 "$TALVANE_SIGN_PFX")
elif [ -n "${TALVANE_SIGN_CERT:-}" ] && [ -n "${TALVANE_SIGN_KEY:-}" ]; then
  credentials=(-certs "$TALVANE_SIGN_CERT" -key "$TALVANE_SIGN_KEY")
else
  echo "sign.sh: no certificate: set TALVANE_SIGN_PFX, or TALVANE_SIGN_CERT and TALVANE_SIGN_KEY" >&2
  exit 2
fi
options=(-h sha256 -n "Talvane Mono")
[ -z "${TALVANE_SIGN_TIMESTAMP:-}" ] || options+=(-ts "$TALVANE_SIGN_TIMESTAMP")
# The password through a pipe, so that no command line shows it. Without one
# (a PKCS#12 file exported without a password, a PEM key not encrypted)
# osslsigncode is given none: it refuses an empty password file.
password=()
[ -z "${TALVANE_SIGN_PASSWORD:-}" ] || password=(-readpass /dev/stdin)
for file in "$@"; do
  signed="$file.signing"
  rm -f "$signed"
  if ! printf '%s' "${TALVANE_SIGN_PASSWORD:-}" |
       osslsigncode sign "${credentials[@]}" ${password[@]+"${password[@]}"} "${options[@]}" \
         -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign.sh: could not sign $file" >&2
    exit 1
  fi
  rm -f "$signed.log"
  # Keeps the file's mode (the build's programs stay executable).
  chmod --reference="$file" "$signed"
  mv -f "$signed" "$file"
  echo "signed $file"
done
