#!/usr/bin/python3
"""dravosqld under statements that would take more memory than its limits allow: a
burst of clients each sending a large statement (plain, and over the compressed
protocol), and a grouping with millions of groups. Each ends in an error, the server
stays up and answers, and what it counts as held (Memory_allocated) comes back; with
--rss-check (a release build: a sanitizer build keeps what it freed) its resident
memory comes back too.

  tests/load/memory_test.py --sqld build/dev/cmd/dravosqld/dravosqld

The sizes are small by default, so that the test is cheap enough for CI; the figures in
docs/load.md come from a release build with --statement-mb 64 --limit-mb 1024.

The tests wait for events (every client's answer) with generous time-outs; none
measures time.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import unittest

import pymysql

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_harness as h  # noqa: E402

ARGS = None
MB = 1 << 20
GENEROUS = 300


def status_value(conn, name):
    with conn.cursor() as cur:
        cur.execute("SHOW GLOBAL STATUS LIKE '%s'" % name)
        return int(cur.fetchall()[0][1])


class MemoryTest(unittest.TestCase):
    """One peer and one server, its memory limited to --limit-mb, for each test."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="dravomemory")
        config = os.path.join(self.tmp.name, "memory.yml")
        with open(config, "w") as f:
            f.write("runtime:\n  memory:\n    maxPerServer: %d\n" % (ARGS.limit_mb * MB))
        self.peer = h.Peer(h.peer_dir(), self.tmp.name)
        self.peer.start()
        self.sqld = h.Sqld(ARGS.sqld, self.tmp.name, "sqld", self.peer.address,
                           ["--config", config])
        self.rss_before = self.sqld.rss_bytes()

    def tearDown(self):
        self.sqld.stop()
        self.peer.stop()
        self.tmp.cleanup()

    def connect(self):
        return h.connect(self.sqld.port, timeout=GENEROUS)

    def assert_server_recovered(self):
        """The server answers, counts nothing held but the asking statement, and (with
        --rss-check) holds about what it held before."""
        self.assertIsNone(self.sqld.proc.poll(), "the server exited:\n" + self.sqld.tail())
        conn = self.connect()
        try:
            with conn.cursor() as cur:
                cur.execute("SELECT 1")
                self.assertEqual(cur.fetchall(), ((1,),))
            # The SHOW's own packet and text are all that may still count.
            self.assertLess(status_value(conn, "Memory_allocated"), 1 * MB)
        finally:
            conn.close()
        if ARGS.rss_check:
            limit = self.rss_before * 1.2 + 16 * MB
            h.wait_for(lambda: self.sqld.rss_bytes() <= limit, 60,
                       "resident memory back under %.0f MB (now %.0f MB)"
                       % (limit / MB, self.sqld.rss_bytes() / MB))

    def burst(self, send):
        """ARGS.clients threads call send(i) at once; returns each one's outcome: None
        for success, else the error's text."""
        outcomes = [None] * ARGS.clients
        go = threading.Barrier(ARGS.clients)

        def client(i):
            try:
                go.wait(GENEROUS)
                send(i)
            except Exception as e:  # noqa: BLE001: every failure is an outcome
                outcomes[i] = "%s: %s" % (type(e).__name__, e)

        threads = [threading.Thread(target=client, args=(i,)) for i in range(ARGS.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(GENEROUS)
            self.assertFalse(t.is_alive(), "a client got no answer")
        return outcomes

    # How a client reports the connection the server closed after refusing a statement
    # it was still sending (the error packet can come after the client's write failed).
    CLOSED = ("lost connection", "connection reset", "broken pipe", "gone away",
              "error writing", "error reading")

    def check_refusals(self, outcomes):
        """Every failure is the limit's error, or the connection closed by a refusal
        while the statement was read; a statement that alone passes the limit (its text
        counts about 10 times) always fails, and some always do."""
        for o in outcomes:
            if o is not None:
                text = o.lower()
                self.assertTrue("over the limit" in text or any(c in text for c in self.CLOSED),
                                o)
        if ARGS.statement_mb * 10 > ARGS.limit_mb:
            self.assertNotIn(None, outcomes, "a statement over the limit succeeded")
        self.assertIn(True, [o is not None for o in outcomes], "nothing was refused")

    def statement(self):
        return "SELECT LENGTH('%s')" % ("a" * (ARGS.statement_mb * MB))

    def test_a_burst_of_large_statements_is_refused(self):
        sql = self.statement()
        peak = [0]

        def send(_):
            conn = self.connect()
            try:
                with conn.cursor() as cur:
                    cur.execute(sql)
                    cur.fetchall()
            finally:
                peak[0] = max(peak[0], self.sqld.rss_bytes())
                conn.close()

        outcomes = self.burst(send)
        print("burst of %d x %d MB: %d refused, server resident memory %.0f MB before, "
              "%.0f MB at most at a client's end"
              % (ARGS.clients, ARGS.statement_mb, sum(o is not None for o in outcomes),
                 self.rss_before / MB, peak[0] / MB), flush=True)
        self.check_refusals(outcomes)
        self.assert_server_recovered()
        # A statement well inside the limit still runs, on a connection of its own.
        conn = self.connect()
        try:
            with conn.cursor() as cur:
                cur.execute("SELECT LENGTH('%s')" % ("a" * (ARGS.limit_mb * MB // 16)))
                self.assertEqual(cur.fetchall(), ((ARGS.limit_mb * MB // 16,),))
        finally:
            conn.close()

    def test_compressed_large_statements_are_refused(self):
        # A few kilobytes of compressed frames that inflate to the statement.
        sql = (self.statement() + ";\n").encode()

        def send(_):
            p = subprocess.run(
                ["mariadb", "--compress", "--max-allowed-packet=1G", "--protocol=tcp",
                 "-h127.0.0.1",
                 "-P%d" % self.sqld.port, "-uroot", "--skip-ssl", "shop"],
                input=sql, capture_output=True, timeout=GENEROUS)
            if p.returncode != 0:
                raise RuntimeError(p.stderr.decode(errors="replace").strip())

        outcomes = self.burst(send)
        self.check_refusals(outcomes)
        self.assert_server_recovered()

    def test_one_statement_holds_its_text_a_few_times(self):
        """A large statement inside the limit is answered, and (with --rss-check) the
        server's peak resident memory for it stays within eight times its text: the
        decoded text, the parse's literal, the alias printed from it, the plan's value,
        the names of the column and the row, and the header packet. Copies of the text
        for the process list, the handler, the parse's passes and the field's encoding
        took it past twelve."""
        size = ARGS.limit_mb * MB // 16
        conn = self.connect()
        try:
            with conn.cursor() as cur:
                cur.execute("SELECT LENGTH('%s')" % ("a" * size))
                self.assertEqual(cur.fetchall(), ((size,),))
        finally:
            conn.close()
        peak = self.sqld.peak_rss_bytes()
        print("one %.0f MB statement: resident memory %.0f MB before, %.0f MB at the peak"
              % (size / MB, self.rss_before / MB, peak / MB), flush=True)
        if ARGS.rss_check:
            self.assertLess(peak - self.rss_before, 8 * size + 16 * MB)
        self.assert_server_recovered()

    def test_millions_of_groups_end_at_the_limit(self):
        conn = self.connect()
        try:
            with conn.cursor() as cur:
                cur.execute("SET pushdown = 0")
                with self.assertRaises(pymysql.err.MySQLError) as e:
                    cur.execute("SELECT a.order_no, b.order_no, ph._id, ph.phones_idx, COUNT(*) "
                                "FROM orders a, orders b, customers_phones ph GROUP BY 1, 2, 3, 4")
                    cur.fetchall()
                self.assertIn("over the limit", str(e.exception))
                print("grouping: %s; server resident memory %.0f MB before, %.0f MB after"
                      % (e.exception.args[1], self.rss_before / MB, self.sqld.rss_bytes() / MB),
                      flush=True)
        finally:
            conn.close()
        self.assert_server_recovered()


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sqld", required=True, help="the dravosqld executable")
    ap.add_argument("--clients", type=int, default=16)
    ap.add_argument("--statement-mb", type=int, default=8,
                    help="the size of each client's statement")
    ap.add_argument("--limit-mb", type=int, default=24,
                    help="the server's limit (runtime.memory.maxPerServer); the others "
                         "follow it")
    ap.add_argument("--rss-check", action="store_true",
                    help="also require the resident memory back (for release builds)")
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
