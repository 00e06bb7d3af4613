#!/usr/bin/env bash
# Builds every package, each carrying the built web user interface of LUMERIK_UI_DIR (default:
# the demo page of examples/demo/), into build/packages/:
#   Lumerik-Studio-<version>-windows-x64-setup.exe     the Windows installer (64-bit, NSIS)
#   Lumerik-Studio-<version>-windows-x64-portable.zip  the portable Windows program
#   lumerik-studio_<version>_amd64.deb                 the Debian 12 package
# from the presets windows-release and linux-release (optimised, stripped).
#
# The Windows programs (the program, the installer, the uninstaller) are signed when a
# certificate is given: LUMERIK_SIGN_PKCS12 (a .pfx/.p12 file), LUMERIK_SIGN_PASSWORD, and
# optionally LUMERIK_SIGN_TIMESTAMP (packaging/windows/sign.sh). Without one nothing is signed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows package

ui=$(realpath "${LUMERIK_UI_DIR:-examples/demo}")
if [[ -n "${LUMERIK_SIGN_PKCS12:-}" ]]; then
  echo "package: signing the Windows programs with $LUMERIK_SIGN_PKCS12"
else
  echo "package: no certificate given (LUMERIK_SIGN_PKCS12): nothing is signed"
fi

mkdir -p build/packages
rm -f build/packages/Lumerik-Studio-* build/packages/lumerik-studio_*
for preset in windows-release linux-release; do
  echo "== $preset: the user interface of $ui"
  cmake --preset "$preset" -DLUMERIK_UI_DIR="$ui" >/dev/null
  cmake --build --preset "$preset"
  cpack --preset "$preset"
done
echo "package: the Windows program is $(stat -c %s build/windows-release/lumerik-studio.exe) bytes"
ls -l build/packages/Lumerik-Studio-* build/packages/lumerik-studio_*
