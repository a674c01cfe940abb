#!/usr/bin/env bash
# Runs every benchmark executable of a release build directory.
set -euo pipefail
dir=${1:?build directory}
found=0
for b in "$dir"/bench/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
[ "$found" = 1 ] || { echo "no benchmarks built in $dir/bench" >&2; exit 1; }
