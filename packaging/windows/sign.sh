#!/usr/bin/env bash
# Signs one Windows program in place (Authenticode, SHA-256) with osslsigncode:
#   sign.sh FILE
# The certificate comes from the environment:
#   LUMERIK_SIGN_PKCS12     a PKCS#12 file (.pfx, .p12) holding the certificate and its key
#   LUMERIK_SIGN_PASSWORD   its password, if it has one
#   LUMERIK_SIGN_TIMESTAMP  the URL of a time-stamping server (optional; none: no time stamp)
set -euo pipefail

file=$1
: "${LUMERIK_SIGN_PKCS12:?sign.sh: LUMERIK_SIGN_PKCS12 names no certificate}"
if ! command -v osslsigncode >/dev/null; then
  echo "sign.sh: a certificate was given but osslsigncode is not installed (scripts/setup.sh package)" >&2
  exit 1
fi

args=(sign -pkcs12 "$LUMERIK_SIGN_PKCS12" -h sha256 -n "Lumerik Studio" -in "$file" -out "$file.signed")
# The password goes through a descriptor, not the command line that other users can read.
if [[ -n "${LUMERIK_SIGN_PASSWORD:-}" ]]; then
  args+=(-readpass /dev/fd/3)
fi
if [[ -n "${LUMERIK_SIGN_TIMESTAMP:-}" ]]; then
  args+=(-ts "$LUMERIK_SIGN_TIMESTAMP")
fi
rm -f "$file.signed"
if ! osslsigncode "${args[@]}" 3< <(printf '%s' "${LUMERIK_SIGN_PASSWORD:-}") >/dev/null; then
  rm -f "$file.signed"
  echo "sign.sh: could not sign $file" >&2
  exit 1
fi
mv -f "$file.signed" "$file"
echo "sign.sh: signed $(basename "$file")"
