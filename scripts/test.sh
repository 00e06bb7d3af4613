#!/usr/bin/env bash
# Runs every test of the project, from a fresh machine: installs what is missing, builds each
# preset and runs its tests, then gives every fuzz target a short run.
#   FUZZ_SECONDS  seconds per fuzz target (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

run_preset() {
  local preset=$1
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

for preset in debug asan; do
  run_preset "$preset"
  echo "== $preset: tests"
  ctest --preset "$preset" -j2
done

run_preset fuzz
echo "== fuzz: ${FUZZ_SECONDS:-20} s per target"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
