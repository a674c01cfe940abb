#!/usr/bin/env bash
# Runs every benchmark executable of a release build directory.
# BENCH_ARGS adds Google Benchmark flags, e.g. "--benchmark_repetitions=3
# --benchmark_display_aggregates_only=true" for figures with their spread; BENCH_OUT names
# a directory that gets each benchmark's every repetition as <name>.json.
set -euo pipefail
dir=${1:?build directory}
found=0
for b in "$dir"/bench/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b") ($(date -u '+%F %T') UTC, load $(cut -d' ' -f1-3 /proc/loadavg))"
  out=()
  if [ -n "${BENCH_OUT:-}" ]; then
    mkdir -p "$BENCH_OUT"
    out=(--benchmark_out="$BENCH_OUT/$(basename "$b").json" --benchmark_out_format=json)
  fi
  # shellcheck disable=SC2086 # BENCH_ARGS is a list of flags
  "$b" --benchmark_min_time=0.2 ${BENCH_ARGS:-} "${out[@]}"
done
[ "$found" = 1 ] || { echo "no benchmarks built in $dir/bench" >&2; exit 1; }
