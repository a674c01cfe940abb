#!/usr/bin/python3
"""The server CPU one `SELECT 1` costs, as a client sees it over TCP.

Starts the DravoDB test peer ($DRAVODB_PEER, else ../shared/dravodb-peer) and dravosqld (as load_harness.py does),
then runs `SELECT 1` N times on one PyMySQL connection and prints the server's user and
system CPU per statement, from /proc/PID/stat, and the statements per second.

  tests/load/select1_cpu.py --sqld build/release/cmd/dravosqld/dravosqld -n 20000
"""

import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_harness  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line; the split starts at field 3.
    ticks = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / ticks, int(fields[12]) / ticks


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sqld", required=True)
    ap.add_argument("-n", type=int, default=20000, help="statements per round")
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args(argv)
    peer_dir = load_harness.peer_dir()
    with tempfile.TemporaryDirectory(prefix="select1-") as tmp:
        peer = load_harness.Peer(peer_dir, tmp)
        peer.start()
        server = load_harness.Sqld(args.sqld, tmp, "sqld", peer.address)
        try:
            conn = load_harness.connect(server.port)
            cur = conn.cursor()
            for _ in range(1000):  # warm-up
                cur.execute("SELECT 1")
                cur.fetchall()
            for r in range(args.rounds):
                u0, s0 = cpu_seconds(server.proc.pid)
                t0 = time.monotonic()
                for _ in range(args.n):
                    cur.execute("SELECT 1")
                    cur.fetchall()
                wall = time.monotonic() - t0
                u1, s1 = cpu_seconds(server.proc.pid)
                per = 1e6 / args.n
                print("round %d: %d statements, %.0f/s, server CPU per statement %.1f us "
                      "(user %.1f, system %.1f)" %
                      (r + 1, args.n, args.n / wall, ((u1 - u0) + (s1 - s0)) * per,
                       (u1 - u0) * per, (s1 - s0) * per), flush=True)
            conn.close()
        finally:
            server.stop()
            peer.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
