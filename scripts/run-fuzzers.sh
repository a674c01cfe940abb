#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build directory; fails on the first crash or
# sanitizer report. Usage: run-fuzzers.sh DIR [SECONDS]
# With SECONDS each target runs that long. Without, the targets share a fixed total
# budget, FUZZ_BUDGET seconds (default 600), split evenly but never below
# FUZZ_MIN_SECONDS (default 15) each, so the phase does not grow with every target
# added.
set -euo pipefail
dir=${1:?build directory}
seconds=${2:-}
budget=${FUZZ_BUDGET:-600}
floor=${FUZZ_MIN_SECONDS:-15}
for n in "$seconds" "$budget" "$floor"; do
  [[ -z "$n" || "$n" =~ ^[1-9][0-9]*$ ]] || { echo "not a number of seconds: $n" >&2; exit 2; }
done

targets=()
for f in "$dir"/fuzz/*_fuzz; do
  [ -x "$f" ] && targets+=("$f")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets built in $dir/fuzz" >&2; exit 1; }

if [ -z "$seconds" ]; then
  seconds=$((budget / ${#targets[@]}))
  [ "$seconds" -ge "$floor" ] || seconds=$floor
  echo "fuzzing ${#targets[@]} targets for ${seconds}s each (budget ${budget}s, at least ${floor}s each)"
fi

for f in "${targets[@]}"; do
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds="$(dirname "$0")/../fuzz/corpus/${name%_fuzz}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$dir/fuzz/$name-" "$corpus" 2>"$dir/fuzz/$name.log" \
    || { tail -n 60 "$dir/fuzz/$name.log"; echo "fuzz target $name failed" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' "$dir/fuzz/$name.log" || true
  rm -rf "$corpus"
done
