#!/usr/bin/python3
"""Many idle client connections against dravosqld.

Starts the DravoDB test peer ($DRAVODB_PEER, else ../shared/dravodb-peer) and dravosqld (as load_harness.py does),
opens N connections one after another and keeps them all open without a word: raw
TCP connections that read what they get first (the greeting, or an error packet such
as 1040 "Too many connections"; the server closes a connection that does not log in
within its connect timeout), or with --login PyMySQL clients that log in and then sit
idle, then checks that the server still serves a new PyMySQL client
while they are held and after they are closed, and that it is still running. Prints
the count of each outcome, the server's descriptors, threads and resident memory.

  tests/load/idle_connections.py --sqld build/release/cmd/dravosqld/dravosqld -n 10000

The script raises its own descriptor limit to the hard one; the server raises its own.
"""

import argparse
import collections
import os
import resource
import socket
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_harness  # noqa: E402


def first_packet(sock):
    """'greeting', 'error NNNN', or what went wrong."""
    try:
        head = load_harness._recv_exactly(sock, 4)
        length = head[0] | head[1] << 8 | head[2] << 16
        body = load_harness._recv_exactly(sock, length)
    except (OSError, ConnectionError) as e:
        return "closed before the greeting (%s)" % type(e).__name__
    if body[:1] == b"\xff":
        return "error %d" % struct.unpack("<H", body[1:3])[0]
    if body[:1] == b"\x0a":
        return "greeting"
    return "unexpected first packet 0x%02x" % body[0]


def server_facts(pid):
    fds = len(os.listdir("/proc/%d/fd" % pid))
    threads = rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) // 1024
    return "%d descriptors, %d threads, %d MB resident" % (fds, threads, rss)


def select1(port):
    try:
        c = load_harness.connect(port, database=None, timeout=30)
        cur = c.cursor()
        cur.execute("SELECT 1")
        row = cur.fetchone()
        c.close()
        return "ok" if row == (1,) else "wrong answer %r" % (row,)
    except Exception as e:  # noqa: BLE001 - the outcome is the report
        return "failed: %s" % e


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sqld", required=True)
    ap.add_argument("-n", type=int, default=10000, help="connections to open")
    ap.add_argument("--hold", type=float, default=30, help="seconds to hold them")
    ap.add_argument("--login", action="store_true", help="log in, then sit idle")
    args = ap.parse_args(argv)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    peer_dir = load_harness.peer_dir()
    failed = False
    with tempfile.TemporaryDirectory(prefix="idle-") as tmp:
        peer = load_harness.Peer(peer_dir, tmp)
        peer.start()
        server = load_harness.Sqld(args.sqld, tmp, "sqld", peer.address)
        try:
            print("descriptor limit of this script: %d; server before: %s" %
                  (hard, server_facts(server.proc.pid)), flush=True)
            outcomes = collections.Counter()
            held = []
            t0 = time.monotonic()
            for i in range(args.n):
                if args.login:
                    try:
                        held.append(load_harness.connect(server.port, database=None))
                        outcomes["greeting"] += 1
                    except Exception as e:  # noqa: BLE001 - the outcome is the report
                        code, _ = load_harness.error_code(e)
                        outcomes["error %s" % code] += 1
                    if (i + 1) % 2000 == 0:
                        print("%d opened in %.0f s: %s; server: %s" %
                              (i + 1, time.monotonic() - t0, dict(outcomes),
                               server_facts(server.proc.pid)), flush=True)
                    continue
                try:
                    s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
                except OSError as e:
                    outcomes["connect failed (%s)" % e.strerror] += 1
                    continue
                what = first_packet(s)
                outcomes[what] += 1
                if what == "greeting":
                    held.append(s)
                else:
                    s.close()
                if (i + 1) % 2000 == 0:
                    print("%d opened in %.0f s: %s; server: %s" %
                          (i + 1, time.monotonic() - t0, dict(outcomes),
                           server_facts(server.proc.pid)), flush=True)
            print("outcomes: %s" % dict(outcomes), flush=True)
            print("held %d; server: %s" % (len(held), server_facts(server.proc.pid)), flush=True)
            while_held = select1(server.port)
            print("a new client while they are held: %s" % while_held, flush=True)
            time.sleep(args.hold)
            for s in held:
                s.close()
            time.sleep(5)
            after = select1(server.port)
            print("a new client after they closed: %s; server: %s" %
                  (after, server_facts(server.proc.pid)), flush=True)
            bad = [k for k in outcomes if k not in ("greeting", "error 1040")]
            running = server.proc.poll() is None
            print("server running afterwards: %s" % running)
            failed = bool(bad) or after != "ok" or not running
            refused = outcomes.get("error 1040", 0)
            if refused:
                with open(server.log) as f:
                    logged = sum("Too many connections" in line or "1040" in line for line in f)
                print("1040 refusals: %d, log lines about them: %d" % (refused, logged))
        finally:
            server.stop()
            peer.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
