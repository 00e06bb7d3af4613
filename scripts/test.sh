#!/usr/bin/env bash
# Runs every test of the project, from a fresh machine: installs what is missing, builds each
# preset and runs its tests (the Windows cross build's under Wine), builds the packages and tests
# them, then gives every fuzz target a short run.
#   FUZZ_SECONDS  seconds per fuzz target (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows engine package

# Each stage's heading carries the seconds since the start, so a slow stage shows in the log.
stage() { echo "== $* [${SECONDS} s]"; }

# Formatting first: it takes a second, and a file out of format fails the run before any build.
stage "format"
bash scripts/format.sh

run_preset() {
  local preset=$1
  stage "$preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

# Every native test (unit, host, and the engine tests that drive Chromium) under AddressSanitizer
# and UndefinedBehaviorSanitizer. The plain debug build runs the same tests with fewer checks, so
# it is left to the edit-build-test loop (`cmake --workflow --preset quick`).
run_preset asan
stage "asan: tests"
ctest --preset asan -j2

# The threaded parts (event loop, worker pool, reply handles, registries, event channel) under
# ThreadSanitizer: the unit and host tests, the only programs the tsan build preset builds, as
# the tsan test preset chooses them (death tests fork, which ThreadSanitizer does not support in
# a threaded process).
run_preset tsan
stage "tsan: unit and host tests"
ctest --preset tsan -j2

# The Windows build: its test programs run under Wine, in a prefix inside build/windows. Wine's
# server outlives the tests by design (cmake/wine-run.sh); end it when the stage is over.
run_preset windows
stage "windows: tests under Wine"
stop_wine() { WINEPREFIX="$PWD/build/windows/wine" wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# Test discovery during the build started a server without a screen; windows opened through it
# would get no screen of the size asked for. The tests start their own.
stop_wine
# Tests that create windows need a display; without one, a virtual screen serves.
display=()
[[ -n "${DISPLAY:-}" ]] || display=(xvfb-run -a -s "-screen 0 1920x1080x24")
"${display[@]}" ctest --preset windows -j2
stop_wine
trap - EXIT

# The packages, as scripts/package.sh builds them, signed with a throwaway certificate made here;
# then the installer under Wine in a fresh prefix (its missing-runtime check is the windows
# preset's test program), the zip's listing, and the .deb (installed and removed when root).
stage "packages"
certificate=$(mktemp -d)
trap 'rm -rf "$certificate"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Lumerik Studio throwaway signing" \
  -addext extendedKeyUsage=codeSigning -keyout "$certificate/key.pem" -out "$certificate/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$certificate/key.pem" -in "$certificate/cert.pem" \
  -out "$certificate/sign.p12" -passout pass:throwaway
LUMERIK_SIGN_PKCS12="$certificate/sign.p12" LUMERIK_SIGN_PASSWORD=throwaway bash scripts/package.sh
stage "packages: tests"
"${display[@]}" bash tests/package/windows_installer_test.sh build/packages/Lumerik-Studio-*-setup.exe \
  build/windows/tests/windows_tests.exe "$certificate/cert.pem"
bash tests/package/zip_test.sh build/packages/Lumerik-Studio-*-portable.zip "$certificate/cert.pem"
bash tests/package/deb_test.sh build/packages/lumerik-studio_*.deb
rm -rf "$certificate"
trap - EXIT

run_preset fuzz
stage "fuzz: ${FUZZ_SECONDS:-20} s per target"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
stage "done"
