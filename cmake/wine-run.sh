#!/usr/bin/env bash
# Runs a Windows program under Wine:  wine-run.sh PREFIX PROGRAM [ARGS...]
#
# PREFIX is a Wine prefix of the build folder's own; it is made on first use. Wine's background
# processes (wineserver and the services it starts) must not inherit the program's standard
# streams, or whoever reads them (ctest, test discovery) waits until those processes end. So the
# server is started here, persistent for a while, with its streams on /dev/null and warmed by one
# program run, before the program itself runs and connects to it. `wineserver -k` ends it early.
set -euo pipefail

prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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
exec wine "$@"
