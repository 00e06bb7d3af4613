#!/usr/bin/env bash
# Runs the Lumerik Studio host on this machine, on the Chromium stand-in web view, against the
# demo page of examples/demo/ (or against whatever already serves 127.0.0.1:1420).
#   PRESET          debug (default) or release
#   LUMERIK_REPORT  where a run without a display writes its screenshot
#                   (default build/<preset>/demo.png)
# With a display the host opens its window and runs until it is closed. Without one it runs
# headless: it prints what the page did, writes a screenshot and exits.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${PRESET:-debug}
case "$preset" in
  debug | release) ;;
  *) echo "run: PRESET is debug or release, not '$preset'" >&2; exit 2 ;;
esac

bash scripts/setup.sh engine
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target lumerik_studio
host="build/$preset/lumerik-studio"

listening() { (exec 3<>/dev/tcp/127.0.0.1/1420) 2>/dev/null; }

server_pid=
stop_server() { if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi; }
trap stop_server EXIT

if listening; then
  echo "run: 127.0.0.1:1420 already answers; the host shows what it serves"
else
  if command -v python3 >/dev/null; then
    python3 -m http.server 1420 --bind 127.0.0.1 --directory examples/demo >/dev/null 2>&1 &
  else
    # No Python: the same static files from Node (installed by scripts/setup.sh).
    node scripts/demo_server.js examples/demo >/dev/null 2>&1 &
  fi
  server_pid=$!
  for _ in $(seq 50); do listening && break; sleep 0.1; done
  listening || { echo "run: the demo page server did not start on 127.0.0.1:1420" >&2; exit 1; }
  echo "run: serving examples/demo/ on http://127.0.0.1:1420/"
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && "${LUMERIK_HEADLESS:-}" != 1 ]]; then
  "$host"
  exit
fi

# No display: a report run.
export LUMERIK_REPORT=${LUMERIK_REPORT:-$PWD/build/$preset/demo.png}
log=$(mktemp)
trap 'stop_server; rm -f "$log"' EXIT
status=0
"$host" | tee "$log" || status=$?
if ((status != 0)); then
  echo "run: the host ended with status $status" >&2
  exit "$status"
fi
if ! grep -qx 'console.log: report: done' "$log"; then
  echo "run: the page did not finish" >&2
  exit 1
fi
if grep -q '^console.log: demo: .*: error' "$log"; then
  echo "run: the page finished; some calls answered with an error (listed above)"
else
  echo "run: the page finished; every call answered"
fi
