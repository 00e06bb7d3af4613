#!/usr/bin/env bash
# The Linux package:
#   deb_test.sh PACKAGE.deb
# Checks its contents and control fields: the program, the desktop entry (valid), the AppStream
# metadata (valid), the icons in every hicolor size, the manual page, the changelog and the
# copyright file; the dependency on chromium and on the package of every shared library the
# program links; the description and the manual page naming every LUMERIK_ variable the host
# reads; and that lintian finds nothing to report. As root (CI), it then installs the package with apt-get, starts the program the way the
# desktop entry does, for a headless report on the user interface it carries, in a network
# namespace of its own (nothing listens on port 1420 there, or anywhere), and removes the
# package again, checking that nothing of it is left.
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
pass() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

echo "== contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | LC_ALL=C sort >"$work/contents"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | LC_ALL=C sort)
expected=$(
  {
    echo /usr/bin/lumerik-studio
    echo /usr/share/applications/com.quillstack.lumerikstudio.desktop
    echo /usr/share/metainfo/com.quillstack.lumerikstudio.metainfo.xml
    echo /usr/share/man/man1/lumerik-studio.1.gz
    echo /usr/share/doc/lumerik-studio/changelog.gz
    echo /usr/share/doc/lumerik-studio/copyright
    for size in 16 24 32 48 64 128 256 512; do
      echo "/usr/share/icons/hicolor/${size}x${size}/apps/com.quillstack.lumerikstudio.png"
    done
  } | LC_ALL=C sort
)
check "the files are the program, the desktop entry, the metadata, the icons and the documents" \
  test "$files" == "$expected"
check "everything lies under /usr" test -z "$(grep -v -e '^/usr' -e '^/$' "$work/contents" || true)"
dpkg-deb -x "$deb" "$work/tree"
for size in 16 24 32 48 64 128 256 512; do
  icon="$work/tree/usr/share/icons/hicolor/${size}x${size}/apps/com.quillstack.lumerikstudio.png"
  check "the ${size}x${size} icon is a PNG of that size" \
    grep -q "PNG image data, $size x $size," <(file "$icon")
done
desktop="$work/tree/usr/share/applications/com.quillstack.lumerikstudio.desktop"
if command -v desktop-file-validate >/dev/null; then
  check "the desktop entry is valid" desktop-file-validate "$desktop"
fi
check "the desktop entry's icon is the package's" grep -qx 'Icon=com.quillstack.lumerikstudio' "$desktop"
metainfo="$work/tree/usr/share/metainfo/com.quillstack.lumerikstudio.metainfo.xml"
check "the AppStream metadata is valid" appstreamcli validate --no-net --pedantic "$metainfo"
check "the metadata launches the desktop entry" \
  grep -q '<launchable type="desktop-id">com.quillstack.lumerikstudio.desktop</launchable>' "$metainfo"
manual="$work/tree/usr/share/man/man1/lumerik-studio.1.gz"
check "the manual page formats without a warning" \
  test -z "$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)"
zcat "$work/tree/usr/share/doc/lumerik-studio/changelog.gz" >"$work/changelog"
check "the changelog's top entry is this version" \
  test "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" == "$(dpkg-deb -f "$deb" Version)"
program="$work/tree/usr/bin/lumerik-studio"
check "the program is stripped" bash -c '! file "$0" | grep -q "not stripped"' "$program"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
check "package lumerik-studio" test "$(field Package)" == lumerik-studio
check "version 1.0.0" test "$(field Version)" == 1.0.0
check "architecture $(dpkg --print-architecture)" test "$(field Architecture)" == "$(dpkg --print-architecture)"
depends=$(field Depends)
echo "Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | LC_ALL=C sort -u)
check "it depends on chromium" grep -qx chromium <<<"$names"
# Every library the program links comes from a package it depends on.
owner_of() {  # the package of an installed shared library, by its soname
  local path candidate owner
  for path in $(ldconfig -p | awk -v lib="$1" '$1 == lib && /x86-64/ {print $NF}'); do
    # With /usr merged, dpkg knows a library under either spelling of its folder.
    for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr$path"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | head -1) || true
      if [[ -n "$owner" ]]; then
        echo "${owner%%:*}"
        return
      fi
    done
  done
}
for library in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
  owner=$(owner_of "$library")
  check "$library (package ${owner:-unknown}) is a dependency" grep -qx "${owner:-none}" <<<"$names"
done
check "the maintainer has a contact address" grep -qE '^[^<>]+ <[^@<>]+@[^@<>]+\.[a-z]+>$' <<<"$(field Maintainer)"
description=$(field Description)
manual_text=$(MANWIDTH=200 man -l "$manual" 2>/dev/null)
# Every LUMERIK_ name in the program's own sources is a variable it reads.
for variable in $(grep -rhoE '"LUMERIK_[A-Z_]+"' "$root/shell" "$root/app" "$root/host" |
                  tr -d '"' | LC_ALL=C sort -u); do
  check "the description names $variable" grep -q "$variable" <<<"$description"
  check "the manual page names $variable" grep -q "$variable" <<<"$manual_text"
done

echo "== lintian"
# Errors and warnings fail; its notes go to standard error (as root it says it would rather not).
status=0
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>"$work/lintian.err" || status=$?
check "lintian reports nothing (exit status $status)" test "$status" -eq 0 -a ! -s "$work/lintian.log"
cat "$work/lintian.log" "$work/lintian.err"

if [[ $(id -u) -ne 0 ]]; then
  echo "deb: not root, so the package is not installed here"
elif dpkg-query -W -f='${Status}' lumerik-studio 2>/dev/null | grep -q 'install ok'; then
  echo "deb: lumerik-studio is already installed on this machine; it is left alone" >&2
  failures=$((failures + 1))
else
  echo "== install with apt-get"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install"; }
  check "/usr/bin/lumerik-studio is installed" test -x /usr/bin/lumerik-studio

  echo "== start it as the desktop entry does, on the user interface it carries"
  command=$(sed -n 's/^Exec=//p' /usr/share/applications/com.quillstack.lumerikstudio.desktop)
  mkdir -p "$work/user"
  # A network namespace with nothing in it: no server on port 1420 (nor any other) to load a
  # page from; the page must come from the program itself.
  status=0
  timeout 120 unshare --net env HOME="$work/user" LUMERIK_HEADLESS=1 \
    LUMERIK_REPORT="$work/report.png" LUMERIK_REPORT_SECONDS=60 \
    bash -c "ip link set lo up 2>/dev/null; exec $command" >"$work/report.log" 2>&1 || status=$?
  check "the program ends with status 0" test "$status" -eq 0
  check "the demo page ran to its end" grep -qx 'console.log: report: done' "$work/report.log"
  check "every call of the demo page was answered" \
    bash -c '! grep -q "^console.log: demo: .*: error" "$0"' "$work/report.log"
  check "the page was granted the application's commands" \
    grep -q '^console.log: demo: save_file_text: ok' "$work/report.log"
  check "a screenshot was written" grep -q 'PNG image data' <(file "$work/report.png")
  if ((failures)); then cat "$work/report.log" >&2; fi

  echo "== remove"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq lumerik-studio >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get purge"; }
  left=$(while read -r path; do if [[ -e "$path" ]]; then echo "$path"; fi; done <<<"$files")
  check "none of its files is left (${left:-none})" test -z "$left"
  check "dpkg no longer knows it" bash -c '! dpkg-query -W lumerik-studio >/dev/null 2>&1'
fi

if ((failures)); then
  echo "deb: $failures checks failed" >&2
  exit 1
fi
echo "deb: every check passed"
