#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build directory; fails on the first crash or
# sanitizer report. Usage: run-fuzzers.sh DIR [SECONDS]
# With SECONDS each target runs that long. Without, the targets share a fixed total
# budget, FUZZ_BUDGET seconds (default 600), split evenly but never below
# FUZZ_MIN_SECONDS (default 15) each, so the phase does not grow with every target
# added. FUZZ_JOBS targets (default 1) run at once, each on one core for its whole
# time, so more cores shorten the phase without cutting any target's share.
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

jobs=${FUZZ_JOBS:-1}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "not a number of jobs: $jobs" >&2; exit 2; }

# One target: its seeds copied into a scratch corpus, its output in its own log.
fuzz_one() {
  local f=$1 name corpus seeds
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds="$(dirname "$0")/../fuzz/corpus/${name%_fuzz}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  local rc=0
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$dir/fuzz/$name-" "$corpus" 2>"$dir/fuzz/$name.log" || rc=$?
  rm -rf "$corpus"
  return $rc
}

# Reports a target's end: its count of inputs, or its log's tail and a failure.
report() {
  local name=$1 rc=$2
  if [ "$rc" != 0 ]; then
    tail -n 60 "$dir/fuzz/$name.log"
    echo "fuzz target $name failed" >&2
    return 1
  fi
  echo "== $name for ${seconds}s"
  grep -E '^stat::number_of_executed_units' "$dir/fuzz/$name.log" || true
}

declare -A running=()  # pid -> target name
failed=0
for f in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do
    rc=0; wait -n -p done_pid || rc=$?
    report "${running[$done_pid]}" "$rc" || failed=1
    unset "running[$done_pid]"
  done
  [ "$failed" = 0 ] || break
  fuzz_one "$f" &
  running[$!]=$(basename "$f")
done
for pid in "${!running[@]}"; do
  rc=0; wait "$pid" || rc=$?
  report "${running[$pid]}" "$rc" || failed=1
done
exit "$failed"
