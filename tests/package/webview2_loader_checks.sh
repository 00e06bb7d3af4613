#!/usr/bin/env bash
# WebView2's loader as a Windows package ships it, checked by the package tests:
#   webview2_loader_checks.sh DLL
# It is the x64 WebView2Loader.dll of the pinned Microsoft.Web.WebView2 package, byte for byte
# (our signing must leave it alone), and it carries Microsoft's own Authenticode signature, whole:
# the digest it was signed over is the file's. The chain ends at Microsoft's root, which the
# machines of these tests need not trust, so the chain itself is not asked for.
set -euo pipefail
dll=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^set(LUMERIK_WEBVIEW2_SDK_VERSION \(.*\))$/\1/p' "$root/cmake/webview2_sdk.cmake")
sdk_dll=$root/build/webview2-sdk/microsoft.web.webview2/$version/build/native/x64/WebView2Loader.dll

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

check "WebView2Loader.dll is a 64-bit DLL" grep -q 'PE32+ executable (DLL).* x86-64' <(file "$dll")
check "WebView2Loader.dll is the SDK $version's x64 loader, unchanged" cmp -s "$dll" "$sdk_dll"
signature=$(osslsigncode verify -in "$dll" 2>/dev/null || true)
current=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$signature")
calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$signature")
check "WebView2Loader.dll is signed by Microsoft" \
  grep -q 'Subject: .*/O=Microsoft Corporation/' <<<"$signature"
check "its signature covers the file as it is" test -n "$current" -a "$current" == "$calculated"
exit $((failures > 0))
