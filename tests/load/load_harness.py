#!/usr/bin/python3
"""Load and fault harness for dravosqld.

Starts its own DravoDB test peer ($DRAVODB_PEER, else ../shared/dravodb-peer) with the sample shop data and
dravosqld over it with examples/shop.sorbel, then runs N MySQL clients (PyMySQL)
for T seconds on a mix of sample queries whose answers are known: they are computed
once at start in a session with pushdown off, so that the answers under load (pushed
down) come from another path than the reference ones. Optionally the peer is stopped and
restarted, stopped in place for a while (SIGSTOP, a database that stalls), peer fault
points fire, and a share of the clients abandon their statements mid-result (close the
socket) or stop reading for a while.

Every 10 seconds it prints the queries done, wrong answers, errors by code,
p50/p99 latency and the server's resident memory. It fails (exit status 1) on any
wrong answer, any error outside an outage window (a peer restart, a stall or a fault,
plus a grace period), a login (answered or refused) that took longer than the server's
handshake deadline allows, the server exiting, the server not answering after the run, or the
server's resident memory not coming back within --memory-tolerance of its level
after the warm-up once the clients have left.

  tests/load/load_harness.py --sqld build/dev/cmd/dravosqld/dravosqld \\
      --clients 50 --seconds 60 --peer-restarts 1 --abandon-share 0.1 --stall-share 0.04
"""

import argparse
import bisect
import collections
import multiprocessing
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import pymysql
import pymysql.cursors

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def peer_dir():
    """The DravoDB test peer's folder: $DRAVODB_PEER (its folder or peer.js), else
    ../shared/dravodb-peer beside the repository, as every other user of the peer finds it.
    Exits with a clear message when there is none there."""
    where = os.environ.get("DRAVODB_PEER", "") or os.path.join(ROOT, "..", "shared", "dravodb-peer")
    if os.path.isfile(where):
        where = os.path.dirname(where)
    where = os.path.normpath(where)
    if not os.path.isfile(os.path.join(where, "peer.js")):
        sys.exit("no DravoDB test peer at %r (set DRAVODB_PEER)" % where)
    return where

# The mix: (name, SQL, weight, ordered). An unordered result is compared as a
# multiset. Each query reads the sample data through a different part of the
# planner: pushed-down filters, groups and sorts, joins, views of nested fields,
# scalar functions, in-memory cross joins and a statement without a table.
QUERIES = [
    ("select1", "SELECT 1", 2, True),
    ("top_categories",
     "SELECT category, COUNT(*) c FROM products GROUP BY category ORDER BY c DESC, category LIMIT 3",
     3, True),
    ("status_totals",
     "SELECT status, COUNT(*) n, ROUND(SUM(total), 2) s FROM orders GROUP BY status ORDER BY status",
     3, True),
    ("vip_customers", "SELECT _id, name, email FROM customers WHERE vip = true ORDER BY _id", 3,
     True),
    ("big_orders",
     "SELECT o.order_no, c.name, o.total FROM orders o JOIN customers c ON o.customer_id = c._id "
     "WHERE o.total > 1000 ORDER BY o.order_no", 3, True),
    ("expensive_products", "SELECT _id, name, price FROM products ORDER BY price DESC, _id LIMIT 10",
     3, True),
    ("courier_count", "SELECT COUNT(*) FROM orders WHERE `shipping.method` = 'courier'", 2, True),
    ("all_orders",
     "SELECT order_no, customer_id, date, status, total, `shipping.method`, `shipping.cost` "
     "FROM orders ORDER BY order_no", 2, True),
    ("by_country",
     "SELECT `address.country`, COUNT(*), SUM(loyalty_points) FROM customers "
     "GROUP BY `address.country`", 2, False),
    ("orders_by_year",
     "SELECT YEAR(date) y, COUNT(*) FROM orders GROUP BY YEAR(date) ORDER BY y", 2, True),
    ("top_buyers",
     "SELECT c.name, COUNT(*) n FROM customers c JOIN orders o ON o.customer_id = c._id "
     "GROUP BY c.name ORDER BY n DESC, c.name LIMIT 5", 2, True),
    ("customer_names", "SELECT name FROM customers WHERE name LIKE '%a%'", 2, False),
]

# What abandoning and stalling clients run, in a session with pushdown off: a cross
# join of 6,000 rows evaluated in the server's memory (the test peer runs commands one
# at a time, so a join it computed would hold up every other client), about half a
# megabyte, more than the socket buffers hold while the client does not read.
BIG_QUERY = ("SELECT a.order_no, a.customer_id, a.status, a.total, p._id, p.name, p.category, "
             "p.price FROM orders a, products p")

# Client errors that mean the connection is gone.
DEAD_CONNECTION_CODES = {0, 2003, 2006, 2013, 2014, 2055}

# Checks a run can tolerate while a known fault of the server is being mended; each
# turns the named failure into a loud "PENDING" line instead of a failure. The lead
# drops the option from the CI command once the fix has landed.
PENDING_CHECKS = {
    "login-admin-session":
        "login errors outside outages whose message names the administrative session "
        "(every login opens its own admin session and loads the cluster information)",
    "stale-sessions-after-restart":
        "errors 1105 after a peer restart on client connections opened before it (their "
        "pinned database connections died with the peer and are never replaced)",
    "memory-after-abandon":
        "resident memory not back within tolerance after the clients left (statements of "
        "clients that hung up run on; a statement's memory stays until its connection ends)",
}


# ---------------------------------------------------------------------------
# A minimal BSON and OP_MSG client for the peer's test commands (fail points).

def _bson_cstring(s):
    b = s.encode()
    if b"\0" in b:
        raise ValueError("NUL in a key")
    return b + b"\0"


def bson_encode(doc):
    out = bytearray()
    for k, v in doc.items():
        key = _bson_cstring(k)
        if isinstance(v, bool):
            out += b"\x08" + key + (b"\x01" if v else b"\x00")
        elif isinstance(v, int):
            if -2**31 <= v < 2**31:
                out += b"\x10" + key + struct.pack("<i", v)
            else:
                out += b"\x12" + key + struct.pack("<q", v)
        elif isinstance(v, float):
            out += b"\x01" + key + struct.pack("<d", v)
        elif isinstance(v, str):
            b = v.encode()
            out += b"\x02" + key + struct.pack("<i", len(b) + 1) + b + b"\0"
        elif isinstance(v, dict):
            out += b"\x03" + key + bson_encode(v)
        elif isinstance(v, (list, tuple)):
            out += b"\x04" + key + bson_encode({str(i): x for i, x in enumerate(v)})
        elif v is None:
            out += b"\x0a" + key
        else:
            raise TypeError("no BSON form for %r" % (v,))
    return struct.pack("<i", len(out) + 5) + bytes(out) + b"\0"


def bson_decode(data):
    """Decodes the element types the peer's replies to test commands carry."""
    doc = {}
    pos, end = 4, struct.unpack_from("<i", data)[0] - 1
    while pos < end:
        t = data[pos]
        pos += 1
        k_end = data.index(b"\0", pos)
        key = data[pos:k_end].decode()
        pos = k_end + 1
        if t == 0x01:
            v = struct.unpack_from("<d", data, pos)[0]
            pos += 8
        elif t == 0x02:
            n = struct.unpack_from("<i", data, pos)[0]
            v = data[pos + 4:pos + 3 + n].decode()
            pos += 4 + n
        elif t in (0x03, 0x04):
            n = struct.unpack_from("<i", data, pos)[0]
            v = bson_decode(data[pos:pos + n])
            if t == 0x04:
                v = list(v.values())
            pos += n
        elif t == 0x08:
            v = data[pos] != 0
            pos += 1
        elif t == 0x0a:
            v = None
        elif t == 0x10:
            v = struct.unpack_from("<i", data, pos)[0]
            pos += 4
        elif t in (0x09, 0x11, 0x12):
            v = struct.unpack_from("<q", data, pos)[0]
            pos += 8
        elif t == 0x07:
            v = data[pos:pos + 12].hex()
            pos += 12
        else:
            raise ValueError("BSON type 0x%02x in a peer reply" % t)
        doc[key] = v
    return doc


def peer_command(address, cmd, timeout=10):
    host, port = address.rsplit(":", 1)
    body = bson_encode(dict(cmd, **{"$db": "admin"}))
    payload = struct.pack("<I", 0) + b"\x00" + body
    msg = struct.pack("<iiii", 16 + len(payload), 1, 0, 2013) + payload
    with socket.create_connection((host, int(port)), timeout=timeout) as s:
        s.sendall(msg)
        head = _recv_exactly(s, 16)
        length = struct.unpack_from("<i", head)[0]
        rest = _recv_exactly(s, length - 16)
    if struct.unpack_from("<i", head, 12)[0] != 2013 or rest[4] != 0:
        raise RuntimeError("unexpected reply from the peer")
    reply = bson_decode(rest[5:])
    if reply.get("ok") != 1:
        raise RuntimeError("peer refused %r: %r" % (cmd, reply))
    return reply


def _recv_exactly(s, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = s.recv(n - len(buf))
        if not chunk:
            raise ConnectionError("peer closed the connection")
        buf += chunk
    return bytes(buf)


# ---------------------------------------------------------------------------
# Processes under test.

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(pred, timeout, what, proc=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if pred():
            return
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("%s: the process ended (status %s)" % (what, proc.returncode))
        time.sleep(0.05)
    raise RuntimeError("%s: timed out after %d s" % (what, timeout))


class Peer:
    """The DravoDB test peer, restartable on the port it first got."""

    def __init__(self, peer_dir, tmp):
        self.peer_dir = peer_dir
        self.tmp = tmp
        self.port = 0
        self.proc = None
        self.starts = 0

    def start(self):
        self.starts += 1
        out = os.path.join(self.tmp, "peer%d.out" % self.starts)
        err = open(os.path.join(self.tmp, "peer%d.err" % self.starts), "wb")
        with open(out, "wb") as o:
            self.proc = subprocess.Popen(
                ["node", os.path.join(self.peer_dir, "peer.js"), "--port", str(self.port),
                 "--data", os.path.join(self.peer_dir, "sample-data")],
                stdout=o, stderr=err, stdin=subprocess.DEVNULL)
        err.close()

        def ready():
            with open(out) as f:
                return "listening on" in f.read()
        # A restart on the same port can find it still held for a moment.
        wait_for(ready, 30, "the DravoDB test peer", self.proc)
        with open(out) as f:
            line = f.read().strip()
        self.port = int(line.rsplit(":", 1)[1])

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


class Sqld:
    def __init__(self, path, tmp, name, peer_address, extra_args=()):
        self.path = path
        self.exited_early = False
        self.port = free_port()
        self.log = os.path.join(tmp, name + ".log")
        self.out = os.path.join(tmp, name + ".out")
        env = dict(os.environ)
        # A sanitizer build keeps freed memory in quarantine (256 MB by default) and
        # would show as growth that no statement holds; a small quarantine keeps the
        # memory figures about the server.
        env["ASAN_OPTIONS"] = ":".join(
            x for x in (env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=16",
                        "thread_local_quarantine_size_kb=64",
                        "allocator_release_to_os_interval_ms=500") if x)
        sockdir = os.path.join(tmp, name + ".sock.d")
        os.makedirs(sockdir, exist_ok=True)
        with open(self.out, "wb") as o:
            self.proc = subprocess.Popen(
                [path, "--dravo-uri", peer_address, "--schema",
                 os.path.join(ROOT, "examples", "shop.sorbel"), "--addr",
                 "127.0.0.1:%d" % self.port, "--unixSocketPrefix", sockdir, "--logPath",
                 self.log] + list(extra_args),
                stdout=o, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)

        def ready():
            try:
                with open(self.log) as f:
                    return "waiting for connections" in f.read()
            except FileNotFoundError:
                return False
        wait_for(ready, 120, "dravosqld (%s)" % name, self.proc)

    def rss_bytes(self, field="VmRSS"):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1]) * 1024
        except OSError:
            pass
        return 0

    def peak_rss_bytes(self):
        """The most resident memory the process has had (the kernel's high-water mark)."""
        return self.rss_bytes("VmHWM")

    def stop(self, timeout=60):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                return "did not stop within %d s of SIGTERM" % timeout
        return None

    def tail(self, n=40):
        text = []
        for p in (self.log, self.out):
            try:
                with open(p, errors="replace") as f:
                    text.append("== %s\n%s" % (p, "".join(f.readlines()[-n:])))
            except OSError:
                pass
        return "\n".join(text)


def connect(port, database="shop", timeout=30):
    return pymysql.connect(host="127.0.0.1", port=port, user="root", database=database,
                           connect_timeout=10, read_timeout=timeout, write_timeout=timeout,
                           autocommit=True)


# ---------------------------------------------------------------------------
# Answers.

def canon_value(v):
    if isinstance(v, bool) or v is None or isinstance(v, (int, str)):
        return v
    if isinstance(v, float):
        return "n:%.10g" % v
    if hasattr(v, "is_finite"):  # Decimal
        return "n:%.10g" % float(v)
    if isinstance(v, (bytes, bytearray)):
        return "b:" + bytes(v).hex()
    if hasattr(v, "isoformat"):
        return "t:" + v.isoformat()
    return "%s:%r" % (type(v).__name__, v)


def canon_result(description, rows, ordered):
    names = tuple(d[0] for d in description or ())
    canon = [tuple(canon_value(v) for v in r) for r in rows]
    if not ordered:
        canon.sort(key=repr)
    return names, tuple(canon)


def reference_answers(port):
    conn = connect(port, timeout=120)
    answers = {}
    try:
        with conn.cursor() as cur:
            cur.execute("SET SESSION pushdown = false")
        for name, sql, _, ordered in QUERIES:
            with conn.cursor() as cur:
                cur.execute(sql)
                answers[name] = canon_result(cur.description, cur.fetchall(), ordered)
            if not answers[name][1]:
                raise RuntimeError("reference query %s returned no rows" % name)
    finally:
        conn.close()
    return answers


# ---------------------------------------------------------------------------
# Clients (in worker processes, one thread each).

# An event: (start, end, client, kind, query, outcome, code, message, login time of
# the client connection it ran on)
# kind: "login" | "query" | "abandon" | "stall"; outcome: "ok" | "wrong" | "error"


def error_code(e):
    if isinstance(e, pymysql.err.MySQLError) and e.args and isinstance(e.args[0], int):
        code = e.args[0]
        msg = str(e.args[1]) if len(e.args) > 1 else ""
        if code == 2013 and "timed out" in msg:
            return "2013-timeout", msg
        return str(code), msg
    return type(e).__name__, str(e)


class Client:
    def __init__(self, idx, role, cfg, answers, events, lock):
        self.idx = idx
        self.role = role
        self.cfg = cfg
        self.answers = answers
        self.events = events
        self.lock = lock
        self.rng = random.Random(cfg["seed"] * 1000003 + idx)
        self.conn = None
        self.conn_since = 0.0
        self.done_on_conn = 0
        names = [q[0] for q in QUERIES]
        weights = [q[2] for q in QUERIES]
        self.cumulative = []
        total = 0
        for w in weights:
            total += w
            self.cumulative.append(total)
        self.names = names
        self.by_name = {q[0]: q for q in QUERIES}

    def record(self, start, kind, query, outcome, code="", msg=""):
        ev = (start, time.monotonic(), self.idx, kind, query, outcome, code, msg[:300],
              self.conn_since)
        with self.lock:
            self.events.append(ev)

    def drop(self):
        if self.conn is not None:
            try:
                # Hangs up without reading the rest: PyMySQL would otherwise read the
                # unfinished result off a closed socket when the cursor is collected.
                result = self.conn._result
                if result is not None:
                    result.unbuffered_active = False
                self.conn._result = None
                self.conn._force_close()
            except Exception:
                pass
        self.conn = None

    def ensure_connected(self):
        if self.conn is not None:
            return True
        t0 = time.monotonic()
        try:
            self.conn = connect(self.cfg["port"], timeout=self.cfg["read_timeout"])
            self.conn_since = time.monotonic()
            self.done_on_conn = 0
            self.record(t0, "login", "", "ok")
            return True
        except Exception as e:
            code, msg = error_code(e)
            self.record(t0, "login", "", "error", code, msg)
            self.conn = None
            time.sleep(0.2 + self.rng.random() * 0.3)
            return False

    def run(self, deadline):
        while time.monotonic() < deadline:
            if not self.ensure_connected():
                continue
            if self.role == "steady":
                self.one_query()
                every = self.cfg["reconnect_every"]
                if every and self.done_on_conn >= every and self.conn is not None:
                    try:
                        self.conn.close()
                    except Exception:
                        pass
                    self.conn = None
            else:
                self.one_abandon(deadline)
            think = (self.cfg["think_ms"] / 1000.0 if self.role == "steady"
                     else self.cfg["abandon_pause"])
            if think:
                time.sleep(think * (0.5 + self.rng.random()))
        if self.conn is not None:
            try:
                self.conn.close()
            except Exception:
                pass
            self.conn = None

    def one_query(self):
        name = self.names[bisect.bisect_right(self.cumulative,
                                              self.rng.random() * self.cumulative[-1])]
        _, sql, _, ordered = self.by_name[name]
        t0 = time.monotonic()
        self.done_on_conn += 1
        try:
            with self.conn.cursor() as cur:
                cur.execute(sql)
                got = canon_result(cur.description, cur.fetchall(), ordered)
        except Exception as e:
            code, msg = error_code(e)
            self.record(t0, "query", name, "error", code, msg)
            if not isinstance(e, pymysql.err.MySQLError) or e.args[0] in DEAD_CONNECTION_CODES \
                    or not self.conn.open:
                self.drop()
            return
        want = self.answers[name]
        if got == want:
            self.record(t0, "query", name, "ok")
        else:
            self.record(t0, "query", name, "wrong", "",
                        "got %r..., want %r..." % (repr(got)[:120], repr(want)[:120]))

    def one_abandon(self, deadline):
        """Starts the big statement, reads part of it, then hangs up (abandon) or
        stops reading for a while first (stall)."""
        t0 = time.monotonic()
        kind = self.role
        try:
            cur = self.conn.cursor(pymysql.cursors.SSCursor)
            cur.execute("SET SESSION pushdown = false")
            cur.execute(BIG_QUERY)
            got = cur.fetchmany(self.rng.randint(10, 2000))
            if len(got) < 10:
                raise RuntimeError("the big statement ended after %d rows" % len(got))
        except Exception as e:
            code, msg = error_code(e)
            self.record(t0, kind, "big", "error", code, msg)
            self.drop()
            return
        if kind == "stall":
            until = min(deadline, time.monotonic() + self.cfg["stall_seconds"])
            while time.monotonic() < until:
                time.sleep(0.1)
        # Hangs up with the rest of the result unread: the kernel answers the
        # server's next writes with a reset.
        self.drop()
        self.record(t0, kind, "big", "ok")


def worker_main(cfg, clients, answers, queue, go, phase_seconds):
    events = []
    lock = threading.Lock()
    objs = [Client(i, role, cfg, answers, events, lock) for i, role in clients]
    stop_flush = threading.Event()

    def flush():
        with lock:
            batch = events[:]
            del events[:]
        if batch:
            queue.put(("events", batch))

    def flusher():
        while not stop_flush.wait(0.5):
            flush()
    ft = threading.Thread(target=flusher, daemon=True)
    ft.start()
    for phase, seconds in phase_seconds:
        if phase != "warm":
            go.wait()
        deadline = time.monotonic() + seconds
        threads = [threading.Thread(target=c.run, args=(deadline,), daemon=True) for c in objs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        flush()
        queue.put(("phase", phase))
    stop_flush.set()
    ft.join()
    flush()
    queue.put(("exit", None))


# ---------------------------------------------------------------------------
# The run.

def parse_fault(text):
    """NAME[:ARG]@START+DURATION, e.g. delay:1500@20+5, errorCode:11600@30+2,
    closeConnection@40+2 (times in seconds from the start of the main phase)."""
    try:
        head, when = text.split("@", 1)
        start, duration = when.split("+", 1)
        name, _, arg = head.partition(":")
        fault = {"name": name, "arg": arg, "start": float(start), "duration": float(duration)}
    except ValueError:
        raise argparse.ArgumentTypeError("fault %r: want NAME[:ARG]@START+DURATION" % text)
    if name not in ("delay", "errorCode", "closeConnection"):
        raise argparse.ArgumentTypeError("fault %r: one of delay, errorCode, closeConnection" % text)
    return fault


def fault_command(fault):
    data = {"commands": ["aggregate", "find", "getMore"]}
    if fault["name"] == "delay":
        data["blockTimeMS"] = int(fault["arg"] or "1000")
    elif fault["name"] == "errorCode":
        data["errorCode"] = int(fault["arg"] or "11600")
    return {"dravoPeerFailPoint": fault["name"], "mode": "alwaysOn", "data": data}


def percentile(sorted_values, p):
    if not sorted_values:
        return 0.0
    i = min(len(sorted_values) - 1, max(0, int(round(p / 100.0 * len(sorted_values) + 0.5)) - 1))
    return sorted_values[i]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sqld", required=True, help="the dravosqld executable")
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--seconds", type=float, default=60, help="length of the main phase")
    ap.add_argument("--warmup", type=float, default=8,
                    help="seconds of the same load before the memory start level is taken")
    ap.add_argument("--peer-restarts", type=int, default=0,
                    help="times the peer is stopped and restarted, evenly spread")
    ap.add_argument("--peer-down", type=float, default=3, help="seconds the peer stays down")
    ap.add_argument("--peer-stalls", type=int, default=0,
                    help="times the peer is stopped in place (SIGSTOP) and resumed, evenly "
                         "spread between the restarts")
    ap.add_argument("--peer-stall-seconds", type=float, default=5,
                    help="seconds the peer stays stopped in place")
    ap.add_argument("--login-deadline", type=float, default=10,
                    help="the server's handshake deadline (connect_timeout): every login must "
                         "end, answered or refused, within it (plus a margin for the client)")
    ap.add_argument("--fault", type=parse_fault, action="append", default=[],
                    help="a peer fault point NAME[:ARG]@START+DURATION (repeatable)")
    ap.add_argument("--outage-grace", type=float, default=15,
                    help="seconds after an outage in which errors are still expected")
    ap.add_argument("--abandon-share", type=float, default=0.0,
                    help="share of clients that hang up mid-result")
    ap.add_argument("--stall-share", type=float, default=0.0,
                    help="share of clients that stop reading mid-result, then hang up")
    ap.add_argument("--stall-seconds", type=float, default=8)
    ap.add_argument("--abandon-pause", type=float, default=1.0,
                    help="mean pause of abandoning and stalling clients between statements")
    ap.add_argument("--reconnect-every", type=int, default=25,
                    help="steady clients log in again after this many queries (0: never)")
    ap.add_argument("--think-ms", type=float, default=40,
                    help="mean pause between a client's statements")
    ap.add_argument("--read-timeout", type=float, default=30,
                    help="seconds a client waits for the server before counting a hang")
    ap.add_argument("--processes", type=int, default=0,
                    help="client processes (default: one per 50 clients)")
    ap.add_argument("--report-every", type=float, default=10)
    ap.add_argument("--memory-tolerance", type=float, default=0.20)
    ap.add_argument("--settle-seconds", type=float, default=30,
                    help="how long the memory may take to come back after the clients left")
    ap.add_argument("--burst", type=int, default=0,
                    help="after the run, this many clients log in at once and leave; the "
                         "server's descriptors and resident memory must come back")
    ap.add_argument("--burst-settle-seconds", type=float, default=120,
                    help="how long the descriptors may take to come back after the burst "
                         "(idle database connections close after 30 s)")
    ap.add_argument("--burst-memory", action="store_true",
                    help="fail when the resident memory is not back within --memory-tolerance "
                         "after the burst (for release builds)")
    ap.add_argument("--pending", action="append", default=[], choices=sorted(PENDING_CHECKS),
                    help="report this check's failure as PENDING (a fix that has not landed)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", action="store_true", help="keep the logs' directory")
    args = ap.parse_args(argv)

    peer_path = peer_dir()
    if args.burst:
        # The clients of the burst, and the peer's and the server's connections for them.
        import resource
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if not os.access(args.sqld, os.X_OK):
        print("load harness: %s is not an executable" % args.sqld, file=sys.stderr)
        return 1

    tmp = tempfile.mkdtemp(prefix="dravosql-load-")
    peer = Peer(peer_path, tmp)
    server = None
    failures = []
    try:
        peer.start()
        print("peer at %s; logs in %s" % (peer.address, tmp), flush=True)
        server = Sqld(args.sqld, tmp, "dravosqld", peer.address)
        answers = reference_answers(server.port)
        print("reference answers of %d queries computed with pushdown off" % len(answers),
              flush=True)
        failures = run(args, peer, server, answers)
    except Exception as e:
        failures.append("harness: %s: %s" % (type(e).__name__, e))
    finally:
        if server is not None and not server.exited_early:
            problem = server.stop()
            if problem:
                failures.append("server " + problem)
            elif server.proc.returncode != 0:
                failures.append("server ended with status %d when stopped" % server.proc.returncode)
        peer.stop()
        if failures and server is not None:
            print(server.tail(), file=sys.stderr)
        if not args.keep and not failures:
            subprocess.run(["rm", "-rf", tmp])
    for f in failures:
        print("FAIL: " + f, flush=True)
    print("load harness: %s" % ("FAILED" if failures else "passed"), flush=True)
    return 1 if failures else 0


def run(args, peer, server, answers):
    n = args.clients
    n_abandon = int(round(n * args.abandon_share))
    n_stall = int(round(n * args.stall_share))
    roles = ["abandon"] * n_abandon + ["stall"] * n_stall + ["steady"] * (n - n_abandon - n_stall)
    random.Random(args.seed).shuffle(roles)
    procs_n = args.processes or max(1, (n + 49) // 50)
    cfg = {"port": server.port, "seed": args.seed, "think_ms": args.think_ms,
           "reconnect_every": args.reconnect_every, "stall_seconds": args.stall_seconds,
           "abandon_pause": args.abandon_pause,
           "read_timeout": args.read_timeout}
    ctx = multiprocessing.get_context("spawn")
    queue = ctx.Queue()
    go = ctx.Event()
    phases = [("warm", args.warmup), ("main", args.seconds)]
    workers = []
    for p in range(procs_n):
        mine = [(i, roles[i]) for i in range(p, n, procs_n)]
        w = ctx.Process(target=worker_main, args=(cfg, mine, answers, queue, go, phases),
                        daemon=True)
        w.start()
        workers.append(w)
    print("%d clients (%d abandoning, %d stalling) in %d processes; warm-up %g s, run %g s"
          % (n, n_abandon, n_stall, procs_n, args.warmup, args.seconds), flush=True)

    events = []
    phase_done = collections.Counter()
    exited = 0
    failures = []

    def drain(timeout):
        nonlocal exited
        try:
            kind, payload = queue.get(timeout=timeout)
        except Exception:
            return
        if kind == "events":
            events.extend(payload)
        elif kind == "phase":
            phase_done[payload] += 1
        elif kind == "exit":
            exited += 1

    def server_alive():
        if server.proc.poll() is None:
            return True
        if not server.exited_early:
            server.exited_early = True
            failures.append("server exited during the run (status %s)" % server.proc.returncode)
        return False

    # Warm-up, then the start level of memory with no client connected.
    while phase_done["warm"] < procs_n:
        drain(0.25)
        if not server_alive():
            return failures
        if not any(w.is_alive() for w in workers):
            failures.append("client processes ended during the warm-up")
            return failures
    time.sleep(2)
    samples = []
    for _ in range(3):
        samples.append(server.rss_bytes())
        time.sleep(0.5)
    start_rss = sorted(samples)[1]
    warm_events = len(events)
    print("warm-up: %d events; resident memory at start %.1f MB" % (warm_events, start_rss / 2**20),
          flush=True)

    # The main phase with its schedule of outages.
    t0 = time.monotonic()
    go.set()
    windows = []  # (from, to, what)
    schedule = []  # (time, action, arg)
    for i in range(args.peer_restarts):
        at = t0 + args.seconds * (i + 1) / (args.peer_restarts + 1)
        schedule.append((at, "peer-stop", None))
        schedule.append((at + args.peer_down, "peer-start", None))
    for i in range(args.peer_stalls):
        # Halfway between the restarts' slots, so a stall and a restart never overlap.
        at = t0 + args.seconds * (i + 0.5) / (args.peer_stalls + 0.5)
        schedule.append((at, "peer-stall", None))
        schedule.append((at + args.peer_stall_seconds, "peer-resume", None))
    for f in args.fault:
        schedule.append((t0 + f["start"], "fault-on", f))
        schedule.append((t0 + f["start"] + f["duration"], "fault-off", f))
    schedule.sort(key=lambda s: s[0])
    open_since = {}
    next_report = t0 + args.report_every
    reported_upto = warm_events
    rss_trace = []
    while exited < procs_n:
        drain(0.2)
        now = time.monotonic()
        while schedule and schedule[0][0] <= now:
            _, action, arg = schedule.pop(0)
            try:
                if action == "peer-stop":
                    open_since["peer"] = time.monotonic()
                    peer.stop()
                    print("[%5.1fs] peer stopped" % (time.monotonic() - t0), flush=True)
                elif action == "peer-start":
                    peer.start()
                    windows.append((open_since.pop("peer"), time.monotonic() + args.outage_grace,
                                    "peer restart"))
                    print("[%5.1fs] peer restarted" % (time.monotonic() - t0), flush=True)
                elif action == "peer-stall":
                    open_since["stall"] = time.monotonic()
                    peer.proc.send_signal(signal.SIGSTOP)
                    print("[%5.1fs] peer stalled (SIGSTOP)" % (time.monotonic() - t0), flush=True)
                elif action == "peer-resume":
                    peer.proc.send_signal(signal.SIGCONT)
                    windows.append((open_since.pop("stall"), time.monotonic() + args.outage_grace,
                                    "peer stall"))
                    print("[%5.1fs] peer resumed (SIGCONT)" % (time.monotonic() - t0), flush=True)
                elif action == "fault-on":
                    open_since[id(arg)] = time.monotonic()
                    peer_command(peer.address, fault_command(arg))
                    print("[%5.1fs] fault %s on" % (time.monotonic() - t0, arg["name"]), flush=True)
                elif action == "fault-off":
                    peer_command(peer.address, {"dravoPeerFailPoint": arg["name"], "mode": "off"})
                    windows.append((open_since.pop(id(arg)), time.monotonic() + args.outage_grace,
                                    "fault " + arg["name"]))
                    print("[%5.1fs] fault %s off" % (time.monotonic() - t0, arg["name"]), flush=True)
            except Exception as e:
                failures.append("harness: %s: %s" % (action, e))
        if now >= next_report:
            rss = server.rss_bytes()
            rss_trace.append((now - t0, rss))
            print(report_line(now - t0, events[reported_upto:], events[warm_events:], rss),
                  flush=True)
            reported_upto = len(events)
            next_report += args.report_every
        if not server_alive():
            break
        if exited < procs_n and not any(w.is_alive() for w in workers):
            failures.append("client processes ended without reporting")
            break
    for w in workers:
        w.join(10)
    for since in open_since.values():
        windows.append((since, time.monotonic() + args.outage_grace, "unfinished outage"))
    if "stall" in open_since and peer.proc is not None:
        peer.proc.send_signal(signal.SIGCONT)
    if peer.proc is None:
        peer.start()

    # Memory after the clients left.
    settle_end = time.monotonic() + args.settle_seconds
    limit = start_rss * (1 + args.memory_tolerance)
    end_rss = server.rss_bytes()
    while end_rss > limit and time.monotonic() < settle_end and server.proc.poll() is None:
        time.sleep(1)
        end_rss = server.rss_bytes()
    peak = max([r for _, r in rss_trace] + [end_rss])

    # The server still serves.
    if server_alive():
        try:
            c = connect(server.port)
            with c.cursor() as cur:
                cur.execute("SELECT COUNT(*) FROM products")
                if cur.fetchone()[0] != 40:
                    failures.append("after the run, SELECT COUNT(*) FROM products is wrong")
            c.close()
        except Exception as e:
            failures.append("after the run the server does not answer: %s" % (e,))

    failures += summarize(args, events, warm_events, windows, start_rss, end_rss, peak, limit, t0)
    if args.burst and server_alive():
        failures += burst(args, server)
    return failures


def fd_count(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


def thread_count(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def burst(args, server):
    """args.burst clients log in at once, run SELECT 1 and stay until all are in, then
    leave: the server's descriptors and threads must come back to their level before the
    burst (but for the few idle database connections each pool keeps). Its resident
    memory is reported, and checked against --memory-tolerance with --burst-memory (a
    sanitizer build keeps much of what the burst freed)."""
    failures = []
    pid = server.proc.pid
    fds_before, rss_before = fd_count(pid), server.rss_bytes()
    threads_before = thread_count(pid)
    conns, errors, lock = [], collections.Counter(), threading.Lock()
    todo = list(range(args.burst))

    def opener():
        while True:
            with lock:
                if not todo:
                    return
                todo.pop()
            try:
                c = connect(server.port, timeout=args.read_timeout)
                with c.cursor() as cur:
                    cur.execute("SELECT 1")
                    cur.fetchall()
                with lock:
                    conns.append(c)
            except Exception as e:
                with lock:
                    errors[error_code(e)[0]] += 1
    openers = [threading.Thread(target=opener, daemon=True) for _ in range(64)]
    for t in openers:
        t.start()
    for t in openers:
        t.join()
    fds_peak, rss_peak = fd_count(pid), server.rss_bytes()
    for c in conns:
        try:
            c.close()
        except Exception:
            pass
    # The few idle connections kept per pool (user and administrative), with room.
    fds_limit = fds_before + 16
    rss_limit = rss_before * (1 + args.memory_tolerance)
    settle_end = time.monotonic() + args.burst_settle_seconds
    threads_limit = threads_before + 16  # monitors and timers come and go
    while time.monotonic() < settle_end and server.proc.poll() is None and (
            fd_count(pid) > fds_limit or thread_count(pid) > threads_limit or
            (args.burst_memory and server.rss_bytes() > rss_limit)):
        time.sleep(1)
    fds_after, rss_after = fd_count(pid), server.rss_bytes()
    threads_after = thread_count(pid)
    print("burst of %d clients (%d logged in, errors %s): descriptors %d, at the peak %d, "
          "after %d (limit %d); threads %d, after %d; resident memory %.1f MB, at the peak "
          "%.1f MB, after %.1f MB (limit %.1f MB)"
          % (args.burst, len(conns), dict(errors) or "none", fds_before, fds_peak, fds_after,
             fds_limit, threads_before, threads_after, rss_before / 2**20, rss_peak / 2**20,
             rss_after / 2**20, rss_limit / 2**20), flush=True)
    if errors:
        failures.append("burst: %d of %d logins failed: %s" % (sum(errors.values()), args.burst,
                                                                 dict(errors)))
    if fds_after > fds_limit:
        failures.append("burst: %d descriptors after the clients left, over %d"
                        % (fds_after, fds_limit))
    if threads_after > threads_limit:
        failures.append("burst: %d threads after the clients left, over %d"
                        % (threads_after, threads_limit))
    if args.burst_memory and rss_after > rss_limit:
        failures.append("burst: resident memory %.1f MB after the clients left, over %.1f MB"
                        % (rss_after / 2**20, rss_limit / 2**20))
    return failures


def report_line(elapsed, interval, main_events, rss):
    q = [e for e in interval if e[3] == "query"]
    lat = sorted(e[1] - e[0] for e in q if e[5] == "ok")
    codes = collections.Counter(e[6] for e in interval if e[5] == "error")
    wrong = sum(1 for e in main_events if e[5] == "wrong")
    errs = " ".join("%s:%d" % kv for kv in sorted(codes.items())) or "-"
    return ("[%5.1fs] queries %d (+%d), logins +%d, abandoned +%d, wrong %d, errors +%d [%s], "
            "p50 %.1f ms, p99 %.1f ms, rss %.1f MB"
            % (elapsed, sum(1 for e in main_events if e[3] == "query"), len(q),
               sum(1 for e in interval if e[3] == "login"),
               sum(1 for e in interval if e[3] in ("abandon", "stall")), wrong,
               sum(codes.values()), errs, percentile(lat, 50) * 1000, percentile(lat, 99) * 1000,
               rss / 2**20))


def summarize(args, events, warm_events, windows, start_rss, end_rss, peak, limit, t0):
    failures = []
    pending = set(args.pending)

    def in_outage(e):
        return any(e[0] <= to and e[1] >= since for since, to, _ in windows)

    by_kind = collections.Counter(e[3] for e in events[warm_events:])
    queries = [e for e in events if e[3] == "query"]
    ok_lat = sorted(e[1] - e[0] for e in queries if e[5] == "ok")
    wrong = [e for e in events if e[5] == "wrong"]
    errors = [e for e in events if e[5] == "error"]
    inside = [e for e in errors if in_outage(e)]
    outside = [e for e in errors if not in_outage(e)]
    print("== summary", flush=True)
    print("main phase: %d queries, %d logins, %d abandoned and %d stalled statements; "
          "warm-up: %d events"
          % (by_kind["query"], by_kind["login"], by_kind["abandon"], by_kind["stall"], warm_events))
    print("latency of answered queries (warm-up included): p50 %.1f ms, p99 %.1f ms, max %.1f ms"
          % (percentile(ok_lat, 50) * 1000, percentile(ok_lat, 99) * 1000,
             (ok_lat[-1] if ok_lat else 0) * 1000))
    print("outage windows (grace included): %s" % (", ".join(
        "%s %.1f-%.1f s" % (w, a - t0, b - t0) for a, b, w in windows) or "none"))
    for since, to, what in windows:
        hit = [e for e in inside if e[0] <= to and e[1] >= since]
        if hit:
            print("  %s: %d errors, the last one ended %.1f s after the outage began"
                  % (what, len(hit), max(e[1] for e in hit) - since))
    for label, group in (("errors inside outages", inside), ("errors outside outages", outside)):
        codes = collections.Counter((e[3], e[6]) for e in group)
        print("%s: %d %s" % (label, len(group), " ".join(
            "%s/%s:%d" % (k, c, n) for (k, c), n in sorted(codes.items()))))
        seen = set()
        for e in group:
            if (e[3], e[6]) not in seen:
                seen.add((e[3], e[6]))
                print("  e.g. [%5.1fs] %s %s %s: %s" % (e[0] - t0, e[3], e[4], e[6], e[7]))
    print("resident memory: start %.1f MB, peak %.1f MB, end %.1f MB (limit %.1f MB)"
          % (start_rss / 2**20, peak / 2**20, end_rss / 2**20, limit / 2**20), flush=True)

    if wrong:
        failures.append("%d wrong answers, first: %s %s" % (len(wrong), wrong[0][4], wrong[0][7]))
    # The server ends every login within its deadline, answered or refused; the client's
    # own connect and scheduling get a margin on top.
    login_limit = args.login_deadline + 5
    slow = sorted((e for e in events if e[3] == "login" and e[1] - e[0] > login_limit),
                  key=lambda e: e[0] - e[1])
    logins = [e[1] - e[0] for e in events if e[3] == "login"]
    print("logins: %d, the longest %.1f s (limit %.1f s)"
          % (len(logins), max(logins, default=0), login_limit), flush=True)
    if slow:
        failures.append("%d logins took longer than %.1f s, the longest %.1f s: %s %s" %
                        (len(slow), login_limit, slow[0][1] - slow[0][0], slow[0][6], slow[0][7]))
    def lived_through_outage(e):
        return e[3] != "login" and e[6] == "1105" and any(
            e[8] < since and e[0] >= to for since, to, _ in windows)

    admin, stale, rest = [], [], []
    for e in outside:
        if e[3] == "login" and "admin session" in e[7]:
            admin.append(e)
        elif lived_through_outage(e):
            stale.append(e)
        else:
            rest.append(e)
    if stale:
        msg = ("%d errors 1105 after a peer restart on connections opened before it, first: %s"
               % (len(stale), stale[0][7]))
        if "stale-sessions-after-restart" in pending:
            print("PENDING (stale-sessions-after-restart): " + msg, flush=True)
        else:
            failures.append(msg)
    if admin:
        msg = "%d login errors outside outages naming the admin session" % len(admin)
        if "login-admin-session" in pending:
            print("PENDING (login-admin-session): " + msg, flush=True)
        else:
            failures.append(msg)
    if rest:
        failures.append("%d errors outside outages, first: %s %s %s" %
                        (len(rest), rest[0][3], rest[0][6], rest[0][7]))
    if end_rss > limit:
        msg = ("resident memory %.1f MB after the clients left, over %.1f MB (start %.1f MB + %d %%)"
               % (end_rss / 2**20, limit / 2**20, start_rss / 2**20, args.memory_tolerance * 100))
        if "memory-after-abandon" in pending:
            print("PENDING (memory-after-abandon): " + msg, flush=True)
        else:
            failures.append(msg)
    if by_kind["query"] == 0:
        failures.append("no query ran in the main phase")
    return failures


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
