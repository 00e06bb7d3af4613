#!/usr/bin/env bash
# Runs a Windows program under Wine:  wine-run.sh [--unprivileged] PREFIX PROGRAM [ARGS...]
#
# PREFIX is a Wine prefix of the build folder's own; it is made on first use. Wine's background
# processes (wineserver and the services it starts) must not inherit the program's standard
# streams, or whoever reads them (ctest, test discovery) waits until those processes end. So the
# server is started here, persistent for a while, with its streams on /dev/null and warmed by one
# program run, before the program itself runs and connects to it. `wineserver -k` ends it early.
#
# --unprivileged runs the program as an ordinary user (nobody, when started by root) in a prefix
# of that user's own, for the cases where Wine run by root would let the program do what Windows
# refuses it (root may open any file for writing). The program sees LUMERIK_WINE_UNPRIVILEGED=1.
set -euo pipefail

unprivileged=0
if [[ ${1-} == --unprivileged ]]; then
  unprivileged=1
  shift
fi
prefix=$1
shift

if ((unprivileged)); then
  export LUMERIK_WINE_UNPRIVILEGED=1
  if [[ $(id -u) -eq 0 ]]; then
    home=$(dirname "$prefix")
    mkdir -p "$home"
    chown 65534:65534 "$home"
    exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" "$0" --unprivileged "$prefix" "$@"
  fi
fi

# No Mono or Gecko; and no menu builder, which would mirror a program's Start menu shortcuts into
# the Linux desktop's menus.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

mkdir -p "$(dirname "$prefix")"
# flock -o: the lock's descriptor is closed in the commands, so no Wine process inherits it.
flock -o "$prefix.lock" bash -c '
  set -e
  if [[ ! -e $WINEPREFIX/.lumerik-ready ]]; then
    wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.lumerik-ready"
  fi
  # Starts a server that stays for a minute after its last client, unless one already runs.
  if wineserver -p60 </dev/null >/dev/null 2>&1; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
'

if ((unprivileged)); then
  # Nobody else uses this prefix: end its server with the program.
  status=0
  wine "$@" || status=$?
  wineserver -k </dev/null >/dev/null 2>&1 || true
  exit "$status"
fi
exec wine "$@"
