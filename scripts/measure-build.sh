#!/usr/bin/env bash
# Measures a clean build of one preset: a scratch build directory, the compiler cache
# off, every compile and link timed in CPU seconds (user + sys), so that the figures
# hold on a loaded machine. Prints the total, the 2-core estimate and the heaviest
# steps. Usage: scripts/measure-build.sh [PRESET [JOBS]] (default dev, 2).
# MEASURE_DIR keeps the scratch directory at a path of your choice; TOP sets how many
# steps are listed.
set -euo pipefail
preset=${1:-dev}
jobs=${2:-2}
top=${TOP:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${MEASURE_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/dravo-measure.XXXXXX")}
mkdir -p "$out"
log=$out/steps.log
rm -rf "$out/build" "$log"
export CCACHE_DISABLE=1
launcher="$root/scripts/cpu-time.sh;$log"
cmake --preset "$preset" -S "$root" -B "$out/build" \
  -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" >"$out/configure.log"
/usr/bin/time -f "%U %S %e" -o "$out/total" ninja -C "$out/build" -j "$jobs" >"$out/build.log"

read -r user sys wall <"$out/total"
echo "preset $preset, -j $jobs, build directory $out/build"
awk -v user="$user" -v sys="$sys" -v wall="$wall" -v top="$top" '
  { cpu = $1 + $2; n++; all += cpu
    if ($5 !~ /\.o$/) { links += cpu; nl++ }
    else if ($5 ~ /_test\.dir\//) { tests += cpu; nt++ }
    else { libs += cpu; no++ }
    if (cpu > longest) longest = cpu
    line[n] = sprintf("%8.1f %8.1f  %s", cpu, $4 / 1024, $5) }
  END {
    total = user + sys
    printf "build CPU %.0f s (wall %.0f s here); steps %.0f s: %d library objects %.0f s, %d test objects %.0f s, %d links %.0f s\n",
      total, wall, all, no, libs, nt, tests, nl, links
    printf "2-core estimate: %.0f s (CPU / 2; the longest step, %.0f s, bounds the serial tail)\n",
      total / 2, longest
    print "   cpu s   max MB  heaviest steps"
    for (i = 1; i <= n; i++) print line[i] | ("sort -rn | head -n " top)
  }' "$log"
