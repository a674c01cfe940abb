#!/bin/bash
# Runs the benchmarks of the BI table (in-memory shapes, fixed costs, logins, translation,
# the compiled program, the correlated EXISTS) from one release tree, one after another,
# and prints each one's figures with the UTC time and the load average at its start and end.
#
#   bench/run_bi_table.sh build/release [only...]
#
# "only" names a subset: inmem statement translate login expr hashjoin (default: all).
# DRAVODB_PEER defaults to ../shared/dravodb-peer beside the checkout; DRAVOSQLD (a dravosqld built elsewhere)
# is passed through to the benchmarks that read it. Takes about 10 minutes at load 15-25
# (inmem about 5.5, login about 3, hashjoin about 1.5, statement half a minute, expr and
# translate seconds each).
set -u
tree=${1:?usage: $0 RELEASE_TREE [inmem|statement|translate|login|expr|hashjoin ...]}
shift
tree=$(cd "$tree" && pwd) || exit 1
if [ -z "${DRAVODB_PEER:-}" ]; then
  # The shared folder beside the checkout, as the tests find it.
  DRAVODB_PEER=$(cd "$(dirname "$0")/../../shared/dravodb-peer" 2>/dev/null && pwd) || {
    echo "no test peer: set DRAVODB_PEER" >&2
    exit 1
  }
fi
export DRAVODB_PEER
which=("$@")
[ ${#which[@]} -eq 0 ] && which=(inmem statement translate login expr hashjoin)

stamp() { echo "## $1: $(date -u '+%F %T UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"; }

# Google Benchmark's console table, the counters included; --benchmark_counters_tabular
# keeps one line a case.
run() {
  local name=$1; shift
  local bin="$tree/bench/$name"
  if [ ! -x "$bin" ]; then echo "missing $bin (is DRAVO_BENCH on in this tree?)"; return; fi
  stamp "$name start"
  (cd "$tree" && "$bin" --benchmark_counters_tabular=true "$@" 2>&1) | grep -v '^\*\*\*\|Library was built as DEBUG'
  stamp "$name end"
  echo
}

echo "# tree $tree, commit $(git -C "$tree" rev-parse --short HEAD 2>/dev/null || echo '?'), peer $DRAVODB_PEER"
[ -n "${DRAVOSQLD:-}" ] && echo "# DRAVOSQLD=$DRAVOSQLD"
start=$(date +%s)
for w in "${which[@]}"; do
  case $w in
    inmem) run inmem_bench ;;
    statement) run statement_bench --benchmark_filter='BM_Statement/0/' ;;
    translate) run translate_bench ;;
    login) run login_bench ;;
    expr) run expr_bench --benchmark_filter=CompiledOverFloor ;;
    hashjoin) run hashjoin_bench --benchmark_filter='BM_SideBySide/2/' ;;
    *) echo "unknown benchmark $w" ;;
  esac
done
echo "# took $(( ($(date +%s) - start) / 60 )) min $(( ($(date +%s) - start) % 60 )) s"
