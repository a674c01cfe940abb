#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build directory for a bounded time; fails on the
# first crash or sanitizer report.
set -euo pipefail
dir=${1:?build directory}
seconds=${2:-30}
found=0
for f in "$dir"/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  found=1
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
[ "$found" = 1 ] || { echo "no fuzz targets built in $dir/fuzz" >&2; exit 1; }
