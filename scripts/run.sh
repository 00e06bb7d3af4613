#!/usr/bin/env bash
# Runs the Lumerik Studio host on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "run: the host cannot open a window yet: its window and web view backends are still being built." >&2
echo "run: use scripts/test.sh to build the host core and run its tests." >&2
exit 1
