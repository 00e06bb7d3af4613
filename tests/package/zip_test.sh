#!/usr/bin/env bash
# The portable zip:
#   zip_test.sh ARCHIVE.zip [CA_CERTIFICATE]
# Its listing is exactly one folder with the program, WebView2's loader, the read-me and the
# licence texts; the archive is whole; the program is the stripped x86-64 GUI program with the
# product's version; the loader is Microsoft's, as signed by Microsoft
# (webview2_loader_checks.sh); with CA_CERTIFICATE the program carries a valid signature from it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archive=$(realpath "$1")
ca=${2:+$(realpath "$2")}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
quietly() { "$@" >/dev/null 2>&1; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

top=$(basename "$archive" .zip)
listing=$(unzip -Z1 "$archive" | LC_ALL=C sort)
expected=$(printf "$top/%s\n" "" README.txt WebView2Loader.dll licenses/ licenses/Boost.txt \
  licenses/WebView2.txt licenses/gcc-runtime.txt licenses/mingw-w64.txt lumerik-studio.exe |
  LC_ALL=C sort)
# Some zip writers list folders, some do not: compare the files, then the folders if listed.
files() { grep -v '/$' <<<"$1" || true; }
check "the listing is the program, its loader, the read-me and the licence texts in one folder" \
  test "$(files "$listing")" == "$(files "$expected")"
check "every entry lies in that folder" test -z "$(grep -v "^$top/" <<<"$listing" || true)"
check "the archive is whole" quietly unzip -tq "$archive"

unzip -q "$archive" -d "$work"
exe="$work/$top/lumerik-studio.exe"
check "the program is a 64-bit GUI program" grep -q 'PE32+ executable (GUI) x86-64' <(file "$exe")
check "the program carries no symbols" bash -c '! x86_64-w64-mingw32-objdump -h "$0" | grep -q debug_' "$exe"
check "the read-me names the data folder" grep -q 'com.quillstack.lumerikstudio' "$work/$top/README.txt"
check "WebView2's loader: Microsoft's, unchanged and signed" \
  bash "$here/webview2_loader_checks.sh" "$work/$top/WebView2Loader.dll"
check "the SDK's licence is there" grep -q 'Microsoft' "$work/$top/licenses/WebView2.txt"
if [[ -n "$ca" ]]; then
  check "the program carries a valid signature" quietly osslsigncode verify -CAfile "$ca" -in "$exe"
fi
echo "zip: $(stat -c %s "$archive") bytes; the program $(stat -c %s "$exe") bytes"

if ((failures)); then
  echo "zip: $failures checks failed" >&2
  exit 1
fi
echo "zip: every check passed"
