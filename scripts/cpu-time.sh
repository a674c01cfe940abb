#!/usr/bin/env bash
# Compiler and linker launcher of scripts/measure-build.sh: runs the command and
# appends "user sys wall maxrss_kb output" to the log named first.
log=${1:?log file}
shift
out=unknown
prev=
for a in "$@"; do
  [ "$prev" = -o ] && out=$a
  prev=$a
done
exec /usr/bin/time -f "%U %S %e %M $out" -a -o "$log" "$@"
