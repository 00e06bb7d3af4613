#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for the given number of seconds (default 20), each from
# its own corpus folder under build/fuzz/corpus. Fails on the first crash, whose input lands in
# build/fuzz/artifacts (never in the source tree).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shopt -s nullglob
targets=(build/fuzz/fuzz/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets built" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  [[ -x "$target" ]] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus" build/fuzz/artifacts
  seeds=()
  [[ -d fuzz/seeds/$name ]] && seeds=(fuzz/seeds/$name)
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="build/fuzz/artifacts/$name-" "$corpus" "${seeds[@]}" \
    2>"build/fuzz/$name.log" || { tail -n 60 "build/fuzz/$name.log" >&2; exit 1; }
  grep -E '^Done|^#[0-9]+.*DONE' "build/fuzz/$name.log" | tail -n 1 || true
done
