#!/usr/bin/env bash
# Starts the DravoDB test peer with its sample "shop" data and dravosqld over it with
# the sample schema (examples/shop.sorbel), runs examples/query.sql with the mariadb
# client over dravosqld's UNIX socket, then stops both.
#   examples/run-sample.sh PATH-OF-DRAVOSQLD
# The peer is $DRAVODB_PEER (its folder or peer.js), else ../shared/dravodb-peer beside
# the repository.
set -euo pipefail

sqld=${1:?usage: $0 PATH-OF-DRAVOSQLD}
root=$(cd "$(dirname "$0")/.." && pwd)
peer=${DRAVODB_PEER:-$root/../shared/dravodb-peer}
[ -f "$peer" ] && peer=$(dirname "$peer")
if [ ! -f "$peer/peer.js" ]; then
  echo "run-sample: no DravoDB test peer at $peer (set DRAVODB_PEER)" >&2
  exit 1
fi

tmp=$(mktemp -d /tmp/dravosql-run-XXXXXX)
peer_pid=
sqld_pid=
stop() {
  local rc=$?
  if [ -n "$sqld_pid" ]; then
    kill -TERM "$sqld_pid" 2>/dev/null || true
    wait "$sqld_pid" 2>/dev/null || rc=1
  fi
  if [ -n "$peer_pid" ]; then
    kill -TERM "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
  if [ "$rc" -ne 0 ]; then
    echo "run-sample: failed; the server's log:" >&2
    cat "$tmp/dravosqld.log" "$tmp/dravosqld.out" "$tmp/dravosqld.err" >&2 2>/dev/null || true
  fi
  rm -rf "$tmp"
  exit "$rc"
}
trap stop EXIT

# Waits up to 60 s for a line matching $2 in the file $1, while the process $3 runs.
wait_for() {
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    if ! kill -0 "$3" 2>/dev/null; then
      echo "run-sample: the process ended before '$2' appeared in $1" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "run-sample: timed out waiting for '$2' in $1" >&2
  return 1
}

node "$peer/peer.js" --port 0 --data "$peer/sample-data" >"$tmp/peer.out" 2>"$tmp/peer.err" &
peer_pid=$!
wait_for "$tmp/peer.out" 'listening on' "$peer_pid"
address=$(sed -n 's/^dravodb-peer listening on //p' "$tmp/peer.out")
echo "DravoDB test peer at $address"

# A free TCP port for the server; clients below use its UNIX socket.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$sqld" --dravo-uri "$address" --schema "$root/examples/shop.sorbel" --addr "127.0.0.1:$port" \
  --unixSocketPrefix "$tmp" --logPath "$tmp/dravosqld.log" >"$tmp/dravosqld.out" 2>"$tmp/dravosqld.err" &
sqld_pid=$!
wait_for "$tmp/dravosqld.log" 'waiting for connections' "$sqld_pid"
echo "dravosqld at 127.0.0.1:$port and $tmp/mysql.sock"

echo "mariadb> $(cat "$root/examples/query.sql")"
mariadb -S "$tmp/mysql.sock" -D shop --table <"$root/examples/query.sql"
