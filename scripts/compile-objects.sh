#!/usr/bin/env bash
# Compiles the object files of a configured build directory and links nothing: what
# CI needs to prove that a configuration compiles warning-clean. Keeps going after a
# failure (ninja -k 0), so one run lists every broken file.
#   scripts/compile-objects.sh BUILD_DIR [JOBS [REGEX]]
# REGEX (extended, default: every object) selects objects by their path in the build
# directory.
set -euo pipefail
dir=${1:?usage: $0 BUILD_DIR [JOBS [REGEX]]}
jobs=${2:-$(nproc)}
filter=${3:-.}
objects=$(ninja -C "$dir" -t targets all | sed -n 's/^\([^:]*\.o\): .*/\1/p' | grep -E -- "$filter")
echo "compile-objects: $(echo "$objects" | wc -l) objects in $dir"
# shellcheck disable=SC2086  # one argument per object
exec ninja -C "$dir" -k 0 -j "$jobs" $objects
