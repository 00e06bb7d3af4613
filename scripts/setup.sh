#!/usr/bin/env bash
# Installs every Debian package that building and testing the host needs.
# Safe to run again: it does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  clang-16 libclang-rt-16-dev
  libboost1.81-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  unicode-data nodejs
)

# Optional groups, asked for by the scripts that need them.
webview2_sdk=0
for group in "$@"; do
  case "$group" in
    windows)
      packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb xauth icoutils imagemagick)
      webview2_sdk=1
      ;;
    engine) packages+=(chromium xvfb xauth) ;;
    package) packages+=(nsis osslsigncode openssl dpkg-dev desktop-file-utils file unzip lintian appstream man-db) ;;
    *) echo "setup: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows build compiles against Microsoft's WebView2 SDK, a NuGet package restored under build/.
if ((webview2_sdk)); then
  bash "$(dirname "$0")/webview2_sdk.sh"
fi
