"""Runs a corpus of queries through dravosqld and through MariaDB holding the same data,
and compares their answers: column names, and rows in order where the query orders
them totally (a leading "ordered:" mark says so), otherwise as multisets; numbers
agree within 1e-9 relative, and two decimals also in their places (286.00 is not 286).
Each query runs on dravosqld twice, once as the server plans it and once with pushdown
off, and both must give MariaDB's answer. Every value this server sends must also agree
with its column's definition (metadata_faults), and each column's type class must be
MariaDB's but for the differences TYPE_CLASS_DIFFERENCES lists.

First it loads MariaDB: every table of the schema file becomes a table of the same
name, with the rows its pipeline makes of the peer's sample documents (only the
stages the sample schema uses are understood: $match of a field against [] with $ne,
and $unwind with its index and preserve options).

Corpus lines (see corpus.sql):
  <query>                      MariaDB's answer is the right one
  ordered: <query>             ... and the rows must come in MariaDB's order
  error: <query>               MariaDB refuses it; dravosqld must refuse it with the
                               same error code
  pending: <reason> :: <query> a known wrong answer being mended; reported, not failed
  differs: <reason> :: <query> an answer this server gives by design; the two answers
                               must differ (the mark goes when they agree), and the
                               server must give the same answer with pushdown off;
                               MariaDB may refuse the query (this server answers it)
  peer: <reason> :: <query>    the test peer answers the pushed-down pipeline otherwise
                               than the database would; only the answer with pushdown
                               off is checked (fails when pushdown on agrees too)
  mysql: <query>               dravosqld runs it in the mysql conversion mode
                               (type_conversion_mode), set back afterwards
A line may hold several statements separated by ";"; the last result set counts, so a
line can set a session variable, query, and set it back.

  python3 differential.py --mariadb PORT --dravo PORT --schema FILE --data DIR --corpus FILE
                          [--report FILE]
Exit status 0 when every checked query agrees.
"""

import argparse
import collections
import datetime
import decimal
import json
import math
import os
import re
import sys
import threading
import time

import pymysql

# ---- the schema file: the little of the YAML block style a SORBEL file uses ----


def _scalar(text):
    text = text.strip()
    if text == "[]":
        return []
    if text == "{}":
        return {}
    if len(text) >= 2 and text[0] == text[-1] and text[0] in "'\"":
        return text[1:-1]
    if text in ("true", "false"):
        return text == "true"
    return text


def read_yaml_block(path):
    """Block mappings, block sequences ("- " at the mapping's indentation or deeper),
    plain or quoted scalars, [] and {}. Comments and blank lines are skipped."""
    lines = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            stripped = raw.split(" #")[0].rstrip() if not raw.lstrip().startswith("#") else ""
            if stripped.strip():
                lines.append((len(stripped) - len(stripped.lstrip(" ")), stripped.strip()))
    pos = 0

    def node(indent):
        nonlocal pos
        if lines[pos][1].startswith("- ") or lines[pos][1] == "-":
            return seq(lines[pos][0])
        return mapping(lines[pos][0])

    def seq(indent):
        nonlocal pos
        out = []
        while pos < len(lines) and lines[pos][0] == indent and lines[pos][1].startswith("-"):
            rest = lines[pos][1][1:].strip()
            if not rest:
                pos += 1
                out.append(node(lines[pos][0]))
                continue
            if ":" in rest and not rest.startswith(("'", '"')):
                # "- key: value" opens a mapping whose keys sit two columns in.
                lines[pos] = (indent + 2, rest)
                out.append(mapping(indent + 2))
            else:
                out.append(_scalar(rest))
                pos += 1
        return out

    def mapping(indent):
        nonlocal pos
        out = {}
        while pos < len(lines) and lines[pos][0] == indent and not lines[pos][1].startswith("- "):
            key, _, value = lines[pos][1].partition(":")
            key = _scalar(key)
            pos += 1
            if value.strip():
                out[key] = _scalar(value)
            elif pos < len(lines) and (
                lines[pos][0] > indent or (lines[pos][0] == indent and lines[pos][1].startswith("- "))
            ):
                out[key] = node(lines[pos][0])
            else:
                out[key] = None
        return out

    return node(0)


# ---- the sample documents, in Extended JSON ----


def _extended(obj):
    if len(obj) == 1:
        (k, v), = obj.items()
        if k == "$oid":
            return ("oid", v)
        if k == "$date":
            if isinstance(v, dict):
                v = int(v["$numberLong"])
            if isinstance(v, int):
                return datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=v)
            return datetime.datetime.fromisoformat(v).astimezone(datetime.timezone.utc).replace(tzinfo=None)
        if k in ("$numberLong", "$numberInt"):
            return int(v)
        if k == "$numberDouble":
            return float(v)
        if k == "$numberDecimal":
            return decimal.Decimal(v)
    return obj


def read_collection(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f, object_hook=_extended)


_MISSING = object()


def field(doc, path):
    for part in path.split("."):
        if not isinstance(doc, dict) or part not in doc:
            return _MISSING
        doc = doc[part]
    return doc


def run_pipeline(docs, pipeline):
    for stage in pipeline or []:
        (name, spec), = stage.items()
        if name == "$match":
            (path, cond), = spec.items()
            if cond != {"$ne": []}:
                raise ValueError("the loader does not know the filter %r" % spec)
            docs = [d for d in docs if field(d, path) != []]
        elif name == "$unwind":
            path = spec["path"].lstrip("$")
            index = spec.get("includeArrayIndex")
            preserve = spec.get("preserveNullAndEmptyArrays") in (True, "true")
            out = []
            for d in docs:
                v = field(d, path)
                if isinstance(v, list) and v:
                    for i, e in enumerate(v):
                        c = dict(d)
                        c[path] = e
                        if index:
                            c[index] = i
                        out.append(c)
                elif isinstance(v, list) or v is _MISSING or v is None:
                    if preserve:
                        c = dict(d)
                        c.pop(path, None)
                        if index:
                            c[index] = None
                        out.append(c)
                else:
                    c = dict(d)
                    if index:
                        c[index] = None
                    out.append(c)
            docs = out
        else:
            raise ValueError("the loader does not know the stage " + name)
    return docs


_SQL_TYPES = {
    "int": "BIGINT",
    "float": "DOUBLE",
    "varchar": "VARCHAR(255)",
    "boolean": "BOOLEAN",
    "timestamp": "DATETIME(3)",
    "objectid": "VARCHAR(24)",
}


def cell(value, dravo_type):
    """The MariaDB value of a document value; what does not have the column's type is NULL."""
    if value is _MISSING or value is None:
        return None
    checks = {
        "int": lambda v: isinstance(v, int) and not isinstance(v, bool),
        "int64": lambda v: isinstance(v, int) and not isinstance(v, bool),
        "float64": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
        "string": lambda v: isinstance(v, str),
        "bool": lambda v: isinstance(v, bool),
        "date": lambda v: isinstance(v, datetime.datetime),
        "bson.ObjectId": lambda v: isinstance(v, tuple) and v[0] == "oid",
    }
    if not checks[dravo_type](value):
        return None
    if dravo_type == "bson.ObjectId":
        return value[1]
    return value


def load_mariadb(conn, schema_path, data_dir, collation="utf8mb4_bin"):
    """`collation`: the tables' texts' (MariaDB's byte collation that pads short texts
    with spaces, or another)."""
    schema = read_yaml_block(schema_path)["schema"]
    indexes_file = os.path.join(data_dir, "_indexes.json")
    indexes = read_collection(indexes_file) if os.path.exists(indexes_file) else {}
    cur = conn.cursor()
    for db in schema:
        name = db["db"]
        cur.execute("DROP DATABASE IF EXISTS `%s`" % name)
        # The server compares texts of columns byte by byte (utf8_bin) unless told otherwise.
        cur.execute("CREATE DATABASE `%s` CHARACTER SET utf8mb4 COLLATE %s" % (name, collation))
        for t in db["tables"]:
            cols = t["columns"]
            cur.execute(
                "CREATE TABLE `%s`.`%s` (%s)"
                % (name, t["table"], ", ".join("`%s` %s" % (c["SqlName"], _SQL_TYPES[c["SqlType"]]) for c in cols))
            )
            docs = run_pipeline(read_collection(os.path.join(data_dir, t["collection"] + ".json")), t["pipeline"])
            rows = [tuple(cell(field(d, c["Name"]), c["DravoType"]) for c in cols) for d in docs]
            if rows:
                cur.executemany(
                    "INSERT INTO `%s`.`%s` VALUES (%s)" % (name, t["table"], ", ".join(["%s"] * len(cols))), rows
                )
            # The collection's indexes, so that index hints name indexes that exist.
            names = {c["Name"]: c["SqlName"] for c in cols}
            for index in indexes.get(t["collection"], []) if t["pipeline"] == [] else []:
                if all(k in names for k in index["key"]):
                    cur.execute(
                        "CREATE INDEX `%s` ON `%s`.`%s` (%s)"
                        % (index["name"], name, t["table"], ", ".join("`%s`" % names[k] for k in index["key"]))
                    )
    conn.commit()


# ---- the corpus ----


class Query:
    def __init__(self, line_no, sql, mark, reason, ordered, refused, mysql_mode=False):
        self.line_no, self.sql, self.mark, self.reason = line_no, sql, mark, reason
        self.ordered, self.refused, self.mysql_mode = ordered, refused, mysql_mode


def read_corpus(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            mark = reason = ""
            for m in ("pending:", "differs:", "peer:"):
                if line.startswith(m):
                    mark = m[:-1]
                    reason, sep, line = line[len(m):].partition(" :: ")
                    if not sep:
                        raise ValueError("%s:%d: a %s line needs \"reason :: query\"" % (path, n, mark))
                    reason, line = reason.strip(), line.strip()
            flags = {}
            for flag in ("mysql:", "ordered:", "error:"):
                flags[flag] = line.startswith(flag)
                if flags[flag]:
                    line = line[len(flag):].strip()
            out.append(Query(n, line, mark, reason, flags["ordered:"], flags["error:"], flags["mysql:"]))
    return out


def statements(sql):
    """Splits on ";" outside quotes."""
    out, cur, quote = [], [], None
    for ch in sql:
        if quote:
            cur.append(ch)
            if ch == quote:
                quote = None
        elif ch in "'\"`":
            quote = ch
            cur.append(ch)
        elif ch == ";":
            out.append("".join(cur).strip())
            cur = []
        else:
            cur.append(ch)
    if "".join(cur).strip():
        out.append("".join(cur).strip())
    return [s for s in out if s]


# ---- answers and their comparison ----


class Answer:
    def __init__(self, columns=None, rows=None, error=None, types=None, faults=()):
        self.columns, self.rows, self.error = columns, rows, error
        # Each column's (type code, decimals) as the server declared it.
        self.types = types
        # The values that do not agree with their column's definition (metadata_faults).
        self.faults = list(faults)
        # Each column's type class (type_class).
        self.classes = None

    def show(self, limit=8):
        if self.error is not None:
            return "error %s" % (self.error,)
        shown = ", ".join(repr(r) for r in self.rows[:limit])
        more = " ... (%d rows)" % len(self.rows) if len(self.rows) > limit else ""
        return "%s: %s%s" % (self.columns, shown, more)


_ZERO_DATETIME = re.compile(r"0000-00-00 00:00:00(\.0*)?")


def canon(v, scale=None):
    if v is None:
        return (0, 0)
    if isinstance(v, bool):
        return (1, float(v))
    if isinstance(v, decimal.Decimal):
        # A decimal's places are part of its text (286.00 is not 286), so they count
        # when both servers answer with a decimal.
        exponent = v.as_tuple().exponent
        return (1, float(v), -exponent if isinstance(exponent, int) and exponent < 0 else 0)
    if isinstance(v, (int, float)):
        return (1, float(v))
    if isinstance(v, (bytes, bytearray)):
        try:
            return (2, v.decode("utf-8"))
        except UnicodeDecodeError:
            return (2, repr(v))
    # Dates and times as the texts the text protocol carries: the value counts, not
    # whether a server types the column DATETIME or VARCHAR.
    if isinstance(v, datetime.datetime):
        return (2, v.isoformat(sep=" "))
    if isinstance(v, datetime.date):
        return (2, v.isoformat())
    if isinstance(v, datetime.timedelta):
        # A TIME as its text: a server may send a time difference as a TIME or a text.
        # The column's decimals are the digits of the fraction MySQL writes.
        us = round(v.total_seconds() * 1e6)
        sign, us = ("-", -us) if us < 0 else ("", us)
        sec, frac = divmod(us, 1000000)
        text = "%s%02d:%02d:%02d" % (sign, sec // 3600, sec // 60 % 60, sec % 60)
        if scale is not None and 0 <= scale <= 6:
            return (2, text + ((".%06d" % frac)[: 1 + scale] if scale else ""))
        return (2, text + (".%06d" % frac if frac else ""))
    # The zero datetime, which the driver gives as the text sent, counts as the value it
    # is, as a datetime the driver reads does: without the zeros of its fraction.
    if isinstance(v, str) and _ZERO_DATETIME.fullmatch(v):
        return (2, v[:19])
    return (2, str(v))


# ---- the values against their columns' definitions ----
#
# A driver decodes each value by its column's declared type: a BIGINT column whose rows
# carry 0.0034, a DATE column carrying a datetime or a NOT NULL column carrying NULL
# breaks it even when the texts are MariaDB's. The check reads the texts as sent.

_NOT_NULL, _UNSIGNED = 0x01, 0x20
# Type code: (name, bits) of the integer types.
_INTEGERS = {1: ("TINYINT", 8), 2: ("SMALLINT", 16), 9: ("MEDIUMINT", 24), 3: ("INT", 32), 8: ("BIGINT", 64)}
_DECIMALS = (0, 246)
_FLOATS = {4: "FLOAT", 5: "DOUBLE"}
_TEXTS = (15, 249, 250, 251, 252, 253, 254)
_INTEGER_TEXT = re.compile(r"-?[0-9]+\Z")
_DECIMAL_TEXT = re.compile(r"-?[0-9]+(?:\.([0-9]+))?\Z")
_DOUBLE_TEXT = re.compile(r"-?(?:[0-9]+(?:\.([0-9]*))?|\.([0-9]+))(?:[eE][-+]?[0-9]+)?\Z")
_DATE_TEXT = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}\Z")
_DATETIME_TEXT = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(?:\.([0-9]{1,6}))?\Z")
_TIME_TEXT = re.compile(r"-?[0-9]{2,3}:[0-9]{2}:[0-9]{2}(?:\.([0-9]{1,6}))?\Z")
_YEAR_TEXT = re.compile(r"[0-9]{4}\Z")
# The widest character of a collation's character set, in bytes, as the length counts.
_UTF8MB3 = set(range(192, 216)) | {33, 76, 83}
_UTF8MB4 = set(range(224, 248)) | set(range(255, 324)) | {45, 46}


def _places_within(m, group, decimals):
    places = m.group(group) if m.lastindex and m.group(group) else ""
    return len(places) <= decimals


def _value_checker(f):
    """(what the column declares, a test of a sent text) for field `f`; the test is None
    where every text is fine (BIT, JSON, ENUM and the like)."""
    code, decimals = f.type_code, f.scale
    if code in _INTEGERS:
        name, bits = _INTEGERS[code]
        if f.flags & _UNSIGNED:
            low, high = 0, (1 << bits) - 1
            name += " UNSIGNED"
        else:
            low, high = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
        return name, lambda v: bool(_INTEGER_TEXT.match(v)) and low <= int(v) <= high
    if code in _DECIMALS:
        def decimal_ok(v):
            m = _DECIMAL_TEXT.match(v)
            return bool(m) and _places_within(m, 1, decimals)
        return "DECIMAL(%d)" % decimals, decimal_ok
    if code in _FLOATS:
        # Decimals under 31 fix the places the value is written at.
        fixed = decimals < 31
        def double_ok(v):
            m = _DOUBLE_TEXT.match(v)
            return bool(m) and (not fixed or "e" in v.lower() or _places_within(m, 1, decimals))
        return "%s(%d)" % (_FLOATS[code], decimals), double_ok
    if code in (10, 14):
        return "DATE", lambda v: bool(_DATE_TEXT.match(v))
    if code in (7, 12, 11):
        form = _TIME_TEXT if code == 11 else _DATETIME_TEXT
        def temporal_ok(v):
            m = form.match(v)
            return bool(m) and _places_within(m, 1, decimals)
        return "%s(%d)" % ({7: "TIMESTAMP", 11: "TIME", 12: "DATETIME"}[code], decimals), temporal_ok
    if code == 13:
        return "YEAR", lambda v: bool(_YEAR_TEXT.match(v))
    if code == 6:
        return "NULL", lambda v: False
    if code in _TEXTS:
        width = 1 if f.charsetnr == 63 else 4 if f.charsetnr in _UTF8MB4 else 3 if f.charsetnr in _UTF8MB3 else 1
        length = f.length
        return "%s(%d bytes)" % ("binary" if f.charsetnr == 63 else "text", length), lambda v: len(v) * width <= length
    return "type %d" % code, None


def metadata_faults(fields, rows, limit=3):
    """The values of `rows` (texts as sent, None for NULL) that do not agree with their
    field's definition: up to `limit` (kind, "column N declared T carries V"), the kind
    the declared type's name ("NOT NULL" for a NULL in a NOT NULL column)."""
    out = []
    for i, f in enumerate(fields):
        declared, ok = _value_checker(f)
        not_null = f.flags & _NOT_NULL
        for r in rows:
            v = r[i]
            if v is None:
                bad = not_null
            else:
                bad = ok is not None and not ok(v)
            if bad:
                kind = "NOT NULL" if v is None else declared.split("(")[0]
                out.append((kind, "column %d (%s) declared %s%s carries %s"
                            % (i + 1, f.name, declared, " NOT NULL" if not_null else "", "NULL" if v is None else repr(v))))
                break
        if len(out) >= limit:
            break
    return out


# The class of a declared type, as the comparison with MariaDB's types takes it.
def type_class(code, charsetnr):
    if code in _INTEGERS or code in (13, 16):
        return "integer"
    if code in _DECIMALS:
        return "decimal"
    if code in _FLOATS:
        return "double"
    if code in (10, 14):
        return "date"
    if code in (7, 12):
        return "datetime"
    if code == 11:
        return "time"
    if code == 6:
        return "null"
    return "binary" if charsetnr == 63 else "text"


class ClassDifference:
    """A column this server types in another class than MariaDB (`maria` > `here`) in
    statements that `statement` finds: by design or as MySQL types it (`pending` false),
    or a known fault being mended (`pending`: a note, not a failure)."""

    def __init__(self, maria, here, statement, reason, pending=False):
        self.maria, self.here, self.reason, self.pending = maria, here, reason, pending
        self.statement = re.compile(statement)


TYPE_CLASS_DIFFERENCES = [
    ClassDifference(("decimal", "integer"), ("double",), r"/|\bAVG\(",
                    "doubles for / and AVG, and FLOOR, CEIL, ROUND and arithmetic over them"),
    # MySQL: ROUND and TRUNCATE of an integer are integers, whatever the places.
    ClassDifference(("decimal",), ("integer",), r"\b(?:ROUND|TRUNCATE)\((?:[^()]|\([^()]*\))*, -[0-9]+\)",
                    "MariaDB makes a DECIMAL of ROUND or TRUNCATE of an integer at negative places"),
    # MySQL stores a derived table's NULL column as BINARY(0).
    ClassDifference(("text",), ("binary",), r"SELECT (?:DISTINCT )?NULL AS",
                    "a derived table's column of NULL is a binary string, COALESCE over it too"),
    ClassDifference(("integer",), ("decimal",), r"~\w+ [-+*] ",
                    "unsigned arithmetic widens to a decimal instead of failing past 64 bits"),
    # MySQL reads X'41' in a number's place as the integer 65, as it reads 0x41.
    ClassDifference(("double",), ("integer",), r"\bX'[0-9A-Fa-f]*'",
                    "MariaDB reads X'..' in a number's place as a text"),
    # MySQL's TIME_TO_SEC is a BIGINT, whatever its argument.
    ClassDifference(("decimal",), ("integer",), r"\bTIME_TO_SEC\(''\)",
                    "MariaDB makes a DECIMAL of TIME_TO_SEC of a text that is no TIME"),
]


def class_differences(sql, want, got):
    """(why, pending difference or None) for each column of `got` whose type class is
    not `want`'s and that no difference of TYPE_CLASS_DIFFERENCES skips. A column this server declares NULL
    while every value is NULL passes: a NULL folded from a text, date or time keeps no
    type, and a client decodes no value of it."""
    out = []
    if not want.classes or not got.classes or len(want.classes) != len(got.classes):
        return out
    for j, (m, h) in enumerate(zip(want.classes, got.classes)):
        if m == h or (h == "null" and all(r[j] == (0, 0) for r in got.rows)):
            continue
        known = next((c for c in TYPE_CLASS_DIFFERENCES
                      if m in c.maria and h in c.here and c.statement.search(sql)), None)
        if known is None or known.pending:
            out.append(("column %d (%s) is of type class %s, MariaDB's %s" % (j + 1, got.columns[j], h, m), known))
    return out


_NO_DECODERS = {}


def run(conn, sql):
    cur = conn.cursor()
    # The texts as sent, so that each is checked against its column before it is read
    # as the column's type (as the client's own decoders would).
    decoders, conn.decoders = conn.decoders, _NO_DECODERS
    try:
        columns, rows, types, classes, faults = [], [], [], [], []
        for s in statements(sql):
            cur.execute(s)
            if cur.description:
                fields = cur._result.fields
                columns = [d[0] for d in cur.description]
                types = [(f.type_code, f.scale) for f in fields]
                classes = [type_class(f.type_code, f.charsetnr) for f in fields]
                raw = cur.fetchall()
                faults = metadata_faults(fields, raw)
                rows = [
                    tuple(canon(_decoded(decoders, f, v), f.scale) for f, v in zip(fields, r)) for r in raw
                ]
        answer = Answer(columns, rows, types=types, faults=faults)
        answer.classes = classes
        return answer
    except pymysql.err.MySQLError as e:
        code = e.args[0] if e.args else None
        # Client errors (2000 and up, or none) mean the connection is gone: the caller
        # notes them and connects again.
        if not isinstance(code, int) or code == 0 or code >= 2000:
            raise
        return Answer(error=(code, str(e.args[1]) if len(e.args) > 1 else str(e)))
    finally:
        conn.decoders = decoders
        cur.close()


def _decoded(decoders, field, v):
    conv = decoders.get(field.type_code)
    if v is None or conv is None or conv is pymysql.converters.through:
        return v
    try:
        return conv(v)
    except (ValueError, TypeError, ArithmeticError):
        # A text the column's type cannot read: metadata_faults names it; the value
        # stays the text.
        return v


def same_value(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == 1:
        x, y = a[1], b[1]
        if len(a) > 2 and len(b) > 2 and a[2] != b[2]:
            return False
        if math.isnan(x) or math.isnan(y):
            return math.isnan(x) and math.isnan(y)
        return x == y or abs(x - y) <= 1e-9 * max(abs(x), abs(y))
    return a[1] == b[1]


def same_rows(a, b):
    return len(a) == len(b) and all(len(x) == len(y) and all(map(same_value, x, y)) for x, y in zip(a, b))


def sort_key(row):
    """The order rows of a multiset are compared in: numbers rounded to six significant
    digits, so that two that agree within the tolerance sort alike, then the rows as
    they are, so that numbers nearer each other than that still pair in order."""
    rounded = tuple(
        (c[0], c[1] if c[0] != 1 or math.isnan(c[1]) or math.isinf(c[1]) else float("%.6g" % c[1])) for c in row
    )
    return rounded, tuple((c[0], c[1]) for c in row)


def agree(want, got, ordered):
    """None when `got` gives `want`'s answer, else why not."""
    if want.error is not None or got.error is not None:
        if want.error is not None and got.error is not None and want.error[0] == got.error[0]:
            return None
        return "errors differ"
    if [c.lower() for c in want.columns] != [c.lower() for c in got.columns]:
        return "column names differ"
    if want.columns != got.columns:
        return "column names differ in case"
    if ordered:
        if same_rows(want.rows, got.rows):
            return None
        at = next((i for i, (x, y) in enumerate(zip(want.rows, got.rows)) if not same_rows([x], [y])), None)
        if at is None:
            return "rows differ: %d rows in MariaDB, %d here" % (len(want.rows), len(got.rows))
        return "rows differ from row %d: MariaDB %r, here %r" % (at, want.rows[at], got.rows[at])
    a, b = sorted(want.rows, key=sort_key), sorted(got.rows, key=sort_key)
    if same_rows(a, b):
        return None
    # The rows shown: a few of each side's rows the other lacks, matched by their
    # rounded keys (pairing every row of two large answers would take minutes).
    ka, kb = collections.Counter(sort_key(r)[0] for r in a), collections.Counter(sort_key(r)[0] for r in b)
    only_a = [r for r in a if ka[sort_key(r)[0]] > kb[sort_key(r)[0]]][:4]
    only_b = [r for r in b if kb[sort_key(r)[0]] > ka[sort_key(r)[0]]][:4]
    return "rows differ (%d rows in MariaDB, %d here); only in MariaDB: %s; only here: %s" % (
        len(a),
        len(b),
        only_a,
        only_b,
    )


def connect(port, db, setup=()):
    c = pymysql.connect(
        host="127.0.0.1", port=port, user="root", database=db, read_timeout=60, write_timeout=60, autocommit=True
    )
    for s in setup:
        with c.cursor() as cur:
            cur.execute(s)
    return c


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mariadb", type=int, required=True)
    ap.add_argument("--dravo", type=int, required=True)
    ap.add_argument("--schema", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--db", default="shop")
    ap.add_argument("--report", help="where the report goes (default: standard output)")
    args = ap.parse_args()

    started = time.time()
    maria = connect(args.mariadb, None)
    load_mariadb(maria, args.schema, args.data)
    maria.select_db(args.db)
    corpus = read_corpus(args.corpus)

    sides = {"pushdown on": (), "pushdown off": ("SET pushdown = 0",)}
    answers = {name: [None] * len(corpus) for name in sides}

    def worker(name):
        conn = connect(args.dravo, args.db, sides[name])
        for i, q in enumerate(corpus):
            try:
                if q.mysql_mode:
                    run(conn, "SET type_conversion_mode = 'mysql'")
                try:
                    answers[name][i] = run(conn, q.sql)
                finally:
                    if q.mysql_mode:
                        run(conn, "SET type_conversion_mode = 'dravosql'")
            except pymysql.err.Error as e:  # a lost connection: note it and start again
                answers[name][i] = Answer(error=("connection", str(e)))
                try:
                    conn.close()
                except pymysql.err.Error:
                    pass  # already closed
                conn = connect(args.dravo, args.db, sides[name])

    threads = [threading.Thread(target=worker, args=(name,)) for name in sides]
    for t in threads:
        t.start()
    want = [run(maria, q.sql) for q in corpus]
    for t in threads:
        t.join()

    failures, notes = [], []
    seen_classes = set()
    counts = {"": 0, "pending": 0, "differs": 0, "peer": 0}
    for i, q in enumerate(corpus):
        counts[q.mark] += 1
        where = "corpus line %d" % q.line_no
        maria_refused = want[i].error is not None
        if maria_refused != q.refused and not (maria_refused and q.mark == "differs"):
            failures.append(
                "%s: MariaDB %s (a fault of the corpus): %s\n  %s"
                % (where, "answered" if q.refused else "failed", want[i].show(), q.sql)
            )
            continue
        verdicts = {name: agree(want[i], answers[name][i], q.ordered) for name in sides}
        for name in sides:
            for _, fault in answers[name][i].faults:
                # A pending line's answer is known wrong, its values included.
                (notes if q.mark == "pending" else failures).append(
                    "%s, %s: column metadata: %s\n  %s" % (where, name, fault, q.sql))
        if q.mark == "" and not any(verdicts.values()):
            for name in sides:
                for why, pending in class_differences(q.sql, want[i], answers[name][i]):
                    (notes if pending else failures).append(
                        "%s, %s: %s%s\n  %s" % (where, name, why, ": " + pending.reason if pending else "", q.sql))
                    seen_classes.add(pending.reason if pending else None)
        if q.mark in ("", "peer"):
            if q.mark == "peer" and not verdicts["pushdown on"]:
                # A mark that no longer holds would hide a later regression of the
                # pushed-down answer, so it fails until it is removed.
                failures.append("%s: the peer agrees now, remove the mark (%s)\n  %s" % (where, q.reason, q.sql))
            for name, why in verdicts.items():
                if q.mark == "peer" and name == "pushdown on":
                    continue
                if why:
                    failures.append(
                        "%s, %s: %s\n  %s\n  MariaDB: %s\n  dravosql: %s"
                        % (where, name, why, q.sql, want[i].show(), answers[name][i].show())
                    )
        elif q.mark == "pending":
            if not any(verdicts.values()):
                notes.append("%s: pending query now agrees, remove its mark (%s)\n  %s" % (where, q.reason, q.sql))
        else:
            on, off = answers["pushdown on"][i], answers["pushdown off"][i]
            if agree(on, off, q.ordered):
                failures.append(
                    "%s: a specified difference must give one answer with pushdown on and off (%s)\n  %s\n"
                    "  pushdown on: %s\n  pushdown off: %s" % (where, q.reason, q.sql, on.show(), off.show())
                )
            elif not any(verdicts.values()):
                failures.append("%s: agrees with MariaDB now; remove its \"differs\" mark\n  %s" % (where, q.sql))
    for c in TYPE_CLASS_DIFFERENCES:
        if c.pending and c.reason not in seen_classes:
            notes.append("no column shows the pending type class difference %s; remove it" % c.reason)
    lines = ["NOTE " + n for n in notes] + ["FAIL " + f for f in failures]
    lines.append(
        "%d queries (%d pending, %d specified differences, %d peer differences), %d failures, %.1f s"
        % (len(corpus), counts["pending"], counts["differs"], counts["peer"], len(failures), time.time() - started)
    )
    text = "\n".join(lines) + "\n"
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
