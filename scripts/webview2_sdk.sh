#!/usr/bin/env bash
# Restores Microsoft's WebView2 SDK (the Microsoft.Web.WebView2 NuGet package, at the version that
# cmake/webview2_sdk.cmake pins) into build/webview2-sdk/ with `dotnet restore`, and checks the
# package file against the pinned SHA-256. Safe to run again: a checked copy is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

pinned() { sed -n "s/^set($1 \([^)]*\))$/\1/p" cmake/webview2_sdk.cmake; }
version=$(pinned LUMERIK_WEBVIEW2_SDK_VERSION)
sha256=$(pinned LUMERIK_WEBVIEW2_SDK_SHA256)
[[ -n "$version" && -n "$sha256" ]] || { echo "webview2_sdk: no pinned version in cmake/webview2_sdk.cmake" >&2; exit 2; }

cache="$PWD/build/webview2-sdk"
folder="$cache/microsoft.web.webview2/$version"
package="$folder/microsoft.web.webview2.$version.nupkg"

check() { [[ -f "$package" ]] && echo "$sha256  $package" | sha256sum --check --status; }

if ! check; then
  command -v dotnet >/dev/null || {
    echo "webview2_sdk: 'dotnet' is not installed; set LUMERIK_WEBVIEW2_SDK to an unpacked" \
      "Microsoft.Web.WebView2 $version package instead" >&2
    exit 1
  }
  rm -rf "$folder"
  project=$(mktemp -d)
  trap 'rm -rf "$project"' EXIT
  # A project that only downloads the package; its framework is the installed SDK's own.
  framework="net$(dotnet --version | cut -d. -f1).0"
  cat >"$project/webview2-sdk.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>$framework</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" /></ItemGroup>
</Project>
PROJECT
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$project/webview2-sdk.csproj" --packages "$cache" >"$project/restore.log" 2>&1 || {
    cat "$project/restore.log" >&2
    echo "webview2_sdk: the restore of Microsoft.Web.WebView2 $version failed" >&2
    exit 1
  }
  if ! check; then
    echo "webview2_sdk: $package does not match the pinned SHA-256 $sha256" >&2
    rm -rf "$folder"
    exit 1
  fi
  echo "webview2_sdk: restored Microsoft.Web.WebView2 $version"
fi
