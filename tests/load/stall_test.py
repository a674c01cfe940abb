#!/usr/bin/python3
"""dravosqld over a DravoDB test peer that stalls (SIGSTOP) or drops connections (its
fault points): every client hears an error packet before its connection closes, KILL
QUERY and the login that sends it do not wait for the database, logins end within the
handshake deadline, and the database connections of a burst of clients are given back.

  tests/load/stall_test.py --sqld build/dev/cmd/dravosqld/dravosqld

The tests wait for events (a packet, a log line, a descriptor count) with generous
time-outs; none measures time.
"""

import os
import signal
import sys
import tempfile
import threading
import unittest

import pymysql

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_harness as h  # noqa: E402

SQLD = None
# The server's handshake deadline (its default connect time-out), with room.
LOGIN_DEADLINE = 10
GENEROUS = 60


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def read_log(sqld):
    with open(sqld.log, errors="replace") as f:
        return f.read()


class StallTest(unittest.TestCase):
    """One peer and one server for each test, so that a stall in one test (and the
    connections it cut) leaves nothing behind for the next."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="dravostall")
        self.peer = h.Peer(h.peer_dir(), self.tmp.name)
        self.peer.start()
        self.stopped = False
        self.sqld = h.Sqld(SQLD, self.tmp.name, "sqld", self.peer.address)

    def tearDown(self):
        self.resume()
        self.sqld.stop()
        self.peer.stop()
        self.tmp.cleanup()

    def stall(self):
        os.kill(self.peer.proc.pid, signal.SIGSTOP)
        self.stopped = True

    def resume(self):
        if self.stopped:
            os.kill(self.peer.proc.pid, signal.SIGCONT)
            self.stopped = False

    def connect(self):
        return h.connect(self.sqld.port, timeout=GENEROUS)

    def error_of(self, conn, sql):
        """The (code, message) a statement ends with; fails when it succeeds."""
        try:
            with conn.cursor() as cur:
                cur.execute(sql)
                cur.fetchall()
        except pymysql.err.MySQLError as e:
            return e.args[0], str(e.args[1]) if len(e.args) > 1 else ""
        self.fail("%s succeeded" % sql)

    def wait_for_log(self, text):
        h.wait_for(lambda: text in read_log(self.sqld), GENEROUS, "log line %r" % text)

    def ended_connections(self):
        return read_log(self.sqld).count("end connection")

    def warm_up(self, clients=1):
        """Logs `clients` in at once and out again, and waits until the server has ended
        those connections, so that the user pool holds their idle database connections
        and the cluster information is loaded."""
        before = self.ended_connections()
        for c in [self.connect() for _ in range(clients)]:
            c.close()
        h.wait_for(lambda: self.ended_connections() >= before + clients, GENEROUS,
                   "the warm-up's end")

    def test_deadline_in_a_stall_is_3024_and_keeps_the_session(self):
        conn = self.connect()
        with conn.cursor() as cur:
            cur.execute("SET max_execution_time = 1000")
        self.stall()
        code, msg = self.error_of(conn, "SELECT COUNT(*) FROM orders")
        self.assertEqual(code, 3024, msg)
        self.resume()
        # Only the database connection the deadline cut is dropped: the client's
        # session goes on, its next statement on a database connection of its own.
        with conn.cursor() as cur:
            cur.execute("SET max_execution_time = 0")
            cur.execute("SELECT COUNT(*) FROM orders")
            self.assertEqual(cur.fetchall(), ((150,),))
        log = read_log(self.sqld)
        self.assertNotIn("database session is unusable", log)
        self.assertNotIn("client hung up", log)
        conn.close()

    def test_database_connection_lost_mid_statement_is_an_error_packet(self):
        conn = self.connect()
        h.peer_command(self.peer.address, {
            "dravoPeerFailPoint": "closeConnection", "mode": {"times": 1},
            "data": {"commands": ["getMore"]}})
        # More rows than the first batch holds: the getMore meets the fault.
        code, msg = self.error_of(conn, "SELECT order_no FROM orders")
        self.assertNotIn(code, h.DEAD_CONNECTION_CODES, msg)
        self.assertIn(code, (1105, 1317), msg)
        # The statement fails; the session does not.
        with conn.cursor() as cur:
            cur.execute("SELECT COUNT(*) FROM orders")
            self.assertEqual(cur.fetchall(), ((150,),))
        self.assertNotIn("database session is unusable", read_log(self.sqld))
        conn.close()

    def test_a_restart_fails_statements_and_keeps_the_session(self):
        conn = self.connect()
        with conn.cursor() as cur:
            cur.execute("SELECT COUNT(*) FROM orders")
            self.assertEqual(cur.fetchall(), ((150,),))
        self.peer.stop()
        # The database connection is gone and none can be opened: the statement fails
        # with an error packet, the client's connection stays.
        code, msg = self.error_of(conn, "SELECT COUNT(*) FROM orders")
        self.assertNotIn(code, h.DEAD_CONNECTION_CODES, msg)
        code, msg = self.error_of(conn, "SELECT COUNT(*) FROM orders")
        self.assertNotIn(code, h.DEAD_CONNECTION_CODES, msg)
        self.peer.start()
        # Once the database is back, the same session is served on a new connection.
        def served():
            try:
                with conn.cursor() as cur:
                    cur.execute("SELECT COUNT(*) FROM orders")
                    return cur.fetchall() == ((150,),)
            except pymysql.err.MySQLError as e:
                self.assertNotIn(e.args[0], h.DEAD_CONNECTION_CODES, e)
                return False
        h.wait_for(served, GENEROUS, "a statement after the restart")
        self.assertNotIn("database session is unusable", read_log(self.sqld))
        conn.close()

    def test_kill_query_and_its_login_do_not_wait_for_a_stalled_database(self):
        # Idle database connections for two logins: the victim's and the killer's.
        self.warm_up(2)
        victim = self.connect()
        victim_id = victim.thread_id()
        self.stall()
        outcome = {}

        def run():
            outcome["error"] = self.error_of(victim, "SELECT COUNT(*) FROM orders")
        t = threading.Thread(target=run, daemon=True)
        t.start()
        # A new connection, as a client's Ctrl-C opens, while the database stalls.
        killer = self.connect()

        def running():
            with killer.cursor() as cur:
                cur.execute("SELECT COMMAND FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID = %d" %
                            victim_id)
                return cur.fetchall() == (("Query",),)
        h.wait_for(running, GENEROUS, "the victim's statement")
        with killer.cursor() as cur:
            cur.execute("KILL QUERY %d" % victim_id)
        t.join(GENEROUS)
        # Both ended while the database was still stopped.
        self.assertTrue(self.stopped)
        self.assertFalse(t.is_alive(), "the killed statement did not end")
        self.assertEqual(outcome["error"][0], 1317, outcome["error"][1])
        killer.close()
        # The killed statement's session serves the next one once the database answers.
        self.resume()
        with victim.cursor() as cur:
            cur.execute("SELECT COUNT(*) FROM orders")
            self.assertEqual(cur.fetchall(), ((150,),))
        victim.close()

    def test_login_in_a_stall_ends_within_the_deadline(self):
        # A first login has the server know the database; a client that stays takes the
        # idle connections it left, so the next login must open database connections,
        # which the stalled database does not answer.
        self.warm_up()
        staying = self.connect()
        self.stall()
        with self.assertRaises(pymysql.err.MySQLError) as cm:
            pymysql.connect(host="127.0.0.1", port=self.sqld.port, user="root",
                            database="shop", connect_timeout=GENEROUS,
                            read_timeout=LOGIN_DEADLINE + GENEROUS)
        self.assertIn(cm.exception.args[0], (1043, 1045), cm.exception)
        self.assertIn("login did not finish within", str(cm.exception))
        # The opening that this login gave up did not mark the database unknown: the
        # next login, once it answers again, succeeds.
        self.resume()
        conn = self.connect()
        with conn.cursor() as cur:
            cur.execute("SELECT COUNT(*) FROM customers")
            self.assertTrue(cur.fetchall()[0][0] > 0)
        conn.close()
        staying.close()

    def test_database_connections_of_a_burst_are_given_back(self):
        self.warm_up()
        pid = self.sqld.proc.pid
        baseline = fd_count(pid)
        clients = [self.connect() for _ in range(30)]
        for c in clients:
            with c.cursor() as cur:
                cur.execute("SELECT COUNT(*) FROM products")
                cur.fetchall()
        self.assertGreater(fd_count(pid), baseline + 30)
        for c in clients:
            c.close()
        # Back to where it started, but for the few idle connections kept for the
        # next logins (the warm-up's were among them already), once the others have
        # been idle for the default idle time (30 s).
        h.wait_for(lambda: fd_count(pid) <= baseline + 4, 4 * GENEROUS,
                   "descriptors back near %d (now %d)" % (baseline, fd_count(pid)))


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--sqld" not in args:
        sys.exit("usage: stall_test.py --sqld PATH [unittest options]")
    i = args.index("--sqld")
    SQLD = os.path.abspath(args[i + 1])
    del args[i:i + 2]
    unittest.main(argv=[sys.argv[0]] + args, verbosity=2)
