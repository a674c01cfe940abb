"""Random SELECT statements over the sample tables, each checked three ways:
  mariadb    dravosqld gives MariaDB's answer (MariaDB loaded as differential.py loads it);
  roads      dravosqld gives one answer with pushdown on and with `SET pushdown = 0`;
  partition  the rows of Q are the rows of Q WHERE p, Q WHERE NOT p and Q WHERE p IS NULL
             together (HAVING for grouped queries), as a multiset (a set under DISTINCT).
A statement MariaDB refuses is fine when dravosqld refuses it too; when dravosqld answers
it, only the two roads are compared. A failing statement is cut down to the smallest one
that still fails the same way (reduce()).

The generator (Gen) is seeded, so a seed and a count name the same statements on every
machine. Its widened surface (every seed but NARROW_SEEDS) calls every function of the
function factory's table (--functions, written by the test from the factory itself),
every CAST target, every INTERVAL unit, DATE_FORMAT with every specifier, STR_TO_DATE,
mixtures of every pair of types, NULL-heavy predicates, DISTINCT aggregates over
expressions, LEFT JOIN chains through array tables, CTEs joined with themselves and
correlated subqueries in SELECT and HAVING; every seed but those and WIDE_SEEDS adds the
other forms of the grammar (see WIDE_SEEDS). Where this server differs by design it is
compared through the difference (DELIBERATE): MariaDB is asked for this server's answer
(alt nodes) and the printed forms are made one (normalized()). Every column has an
alias, and ORDER BY and LIMIT go only over all output columns (a total order). Each
production that a known fault touches carries a feature name (FEATURES); --without
switches features off, and KNOWN lists the classes being mended, each by its signature.

  python3 sqlsmith.py --mariadb PORT --dravo PORT --schema FILE --data DIR
                      --seeds 1,2*50,3@7 --count N [--functions FILE] [--without F,G] [--known]
                      [--reduce-per-class N] [--reach N] [--report FILE]
Exit status 0 when no statement fails outside the known list.
"""

import argparse
import copy
import datetime
import decimal
import faulthandler
import json
import re
import random
import signal
import struct
import sys
import threading
import time

import pymysql

import differential as diff

# Productions a known fault or a peer difference touches; each can be switched off.
FEATURES = {
    "array_negation": "a negative condition (NOT, <>, NOT IN, NOT LIKE, ...) over a table unwound from an array",
    "array_left_join": "an array table on the preserving side of an outer join followed by another join",
    "order_repeat": "ORDER BY naming one output column twice",
    "sum_distinct": "SUM(DISTINCT x)",
    "like_value": "LIKE used as a value (IS TRUE/FALSE, in arithmetic)",
    "replace": "REPLACE(s, from, to)",
    "date_in_case": "a DATE value inside CASE, IF, COALESCE or IFNULL",
    "dec_division": "a division by or of a decimal",
    "group_concat": "GROUP_CONCAT",
    "concat_ws": "CONCAT_WS",
    "mod": "MOD and % (the peer fails $mod over a null operand)",
    "month_step": "date arithmetic in months, quarters or years",
    "date_vs_text": "a datetime compared with a datetime text",
    "timestampdiff": "TIMESTAMPDIFF",
    "bool_number": "a truth value used as a number",
    "scalar_in_agg": "a scalar subquery inside an aggregate",
    "math": "SQRT, EXP, LN, LOG10, POWER",
    "union": "UNION and UNION ALL",
    "cte": "WITH",
    "derived": "derived tables",
    "subquery": "subqueries in expressions",
    "right_join": "RIGHT JOIN",
    "const_on": "an outer join whose ON condition names no column",
}

NUM = ("int", "dec", "dbl")
# Seeds that keep the surface of the tester they were first run with: the narrower one,
# and the widened one before the forms (Gen.forms). The forms, on every other seed: the
# other spellings of the grammar (&&, ||, !, double-quoted and escaped texts, SUBSTRING
# ... FROM ... FOR, LIMIT n, m, ORDER BY a position), joins by USING, NATURAL and
# STRAIGHT_JOIN and joins in parentheses, tables of constants, CTEs naming their columns,
# GROUP BY an expression, HAVING over an aggregate's alias, row comparisons, LIKE with a
# computed pattern, BETWEEN computed bounds, TIME literals and the deviation aggregates.
NARROW_SEEDS = ("ci1", "ci2", "ci3")
WIDE_SEEDS = ("cw1", "cw2")
# Seeds that keep the forms as they were before the other spellings of CAST targets and
# interval units (Gen.spellings): every seed but these and the two above adds them.
FORM_SEEDS = ("cx1",)
# Seeds that keep the spellings as they were before hexadecimal and bit literals
# (Gen.bits: 0x41, X'41', 0b1000001, B'1000001' for integers and texts).
SPELLING_SEEDS = ("cy1",)

# Joins between the sample tables that share a key, both ways round.
KEYS = [
    ("orders", "customer_id", "customers", "_id"),
    ("orders_items", "_id", "orders", "_id"),
    ("orders_items", "items.product_id", "products", "_id"),
    ("products_tags", "_id", "products", "_id"),
    ("customers_phones", "_id", "customers", "_id"),
    ("products_tags", "_id", "orders_items", "items.product_id"),
    ("customers_phones", "_id", "orders", "customer_id"),
]
ARRAY_TABLES = ("orders_items", "products_tags", "customers_phones")
TYPES = {"int": "int", "float": "dbl", "varchar": "text", "boolean": "bool", "timestamp": "dt", "objectid": "text"}

# ---- the functions the server knows ----
# The function factory's name table comes from the test (--functions, written from the
# factory itself), so a function added there is called here without anyone listing it.
# Each name is called as NAME(args) with arguments of the types its type expects (and
# now and then of a type it does not), unless it is named below.

# Names called by a syntax of their own, each by the production named.
OWN_SYNTAX = {
    "cast": "cast()", "convert": "cast()",
    "extract": "extract()",
    "adddate": "interval()", "date_add": "interval()", "subdate": "interval()", "date_sub": "interval()",
    "date_add_complex": "interval() (DATE_ADD with a unit of two parts)",
    "date_sub_complex": "interval() (DATE_SUB with a unit of two parts)",
    "timestampadd": "interval()", "timestampdiff": "timestampdiff()",
    "trim": "trim()", "str_to_date": "str_to_date()", "date_format": "date_format()",
    "coalesce": "generic()", "if": "generic()", "ifnull": "generic()", "nullif": "generic()",
    "date": "e_date()", "interval": "e_int()", "elt": "e_text()", "field": "e_int()",
    "greatest": "generic()", "least": "generic()",
    "current_date": "clock()", "curdate": "clock()", "current_time": "clock()", "curtime": "clock()",
    "current_timestamp": "clock()", "now": "clock()", "utc_date": "clock()", "utc_time": "clock()",
    "utc_timestamp": "clock()", "pi": "e_dbl()", "database": "e_text()", "schema": "e_text()",
}
# Names never called, each with why.
UNCALLED = {
    "nopushdown": "this server's own: MariaDB has no such function (it only keeps its argument in memory)",
    "sleep": "it waits, and its answer is 0 on both",
    "rand": "unseeded it differs on every call; seeded, its sequence follows the order rows are met in, "
            "which neither server fixes",
    "connection_id": "each server numbers its own connections",
    "current_user": "the account names differ by server",
    "session_user": "the account names differ by server",
    "system_user": "the account names differ by server",
    "user": "the account names differ by server",
    "version": "each server has its own",
}
# Calls with no argument that read the clock: only their form and order are compared.
CLOCK = {"current_date": "date", "curdate": "date", "utc_date": "date", "now": "dt", "current_timestamp": "dt",
         "utc_timestamp": "dt", "current_time": "time", "curtime": "time", "utc_time": "time"}
# Those MySQL also reads without parentheses (a bare CURTIME, CURDATE or NOW is a column name).
CLOCK_BARE = {"current_date", "current_time", "current_timestamp", "utc_date", "utc_time", "utc_timestamp"}

# The generator's types an expected argument type takes, and those it does not.
ACCEPTS = {"number": ("int", "dec", "dbl"), "int": ("int",), "double": ("dbl", "int", "dec"),
           "decimal": ("dec", "int"), "string": ("text",), "datetime": ("dt", "date"), "date": ("date", "dt"),
           "any": ("int", "dec", "dbl", "text", "dt", "date", "bool")}
# Outside types that both servers convert alike in the default conversion mode: texts
# that read wholly as numbers or dates, truth values as numbers, anything as a text (a
# number where a date is expected is read as epoch milliseconds here by design).
FOREIGN = {"number": ("numtext", "bool"), "int": ("numtext", "bool", "dec", "dbl"), "double": ("numtext", "bool"),
           "decimal": ("numtext", "dbl", "bool"), "string": ("int", "dec", "dbl", "dt", "date", "bool"),
           "datetime": ("datetext", "text"), "date": ("datetext", "text"), "any": ()}
# Results the table types otherwise than MySQL does, for the generator's use: TIMEDIFF
# is a TIME (a DATE made of a TIME takes today's date in MariaDB), only an output.
RESULT_OVERRIDE = {"timediff": "mix"}
RESULTS = {"int": "int", "double": "dbl", "decimal": "dec", "string": "text", "datetime": "dt", "date": "date"}
# Arguments that are counts, lengths, positions, modes or bases: small literals, so that
# no result grows past a few hundred bytes.
SMALL = [-2, -1, 0, 1, 2, 3, 4, 5, 7, 10]
HINTS = {("conv", 1): [2, 8, 10, 16, 36], ("conv", 2): [2, 8, 10, 16, 36, -10], ("week", 1): list(range(8)),
         ("yearweek", 1): list(range(8)), ("makedate", 0): [2020, 2023, 2024, 0, 99],
         ("makedate", 1): [1, 31, 60, 366, 400, 0], ("from_days", 0): [738000, 739000, 739300, 366, 0],
         ("char", 0): [65, 97, 122, 48, 256 + 65], ("space", 0): SMALL, ("round", 1): [-2, -1, 0, 1, 2, 4],
         ("truncate", 1): [-2, -1, 0, 1, 2, 4], ("from_unixtime", 0): [0, 1700000000, 1718000000, 86400]}
# The format specifiers of DATE_FORMAT and STR_TO_DATE.
SPECIFIERS = ["%a", "%b", "%c", "%D", "%d", "%e", "%f", "%H", "%h", "%I", "%i", "%j", "%k", "%l", "%M", "%m",
              "%p", "%r", "%S", "%s", "%T", "%U", "%u", "%V", "%v", "%W", "%w", "%X", "%x", "%Y", "%y", "%%"]
# Formats STR_TO_DATE reads back whole from the text DATE_FORMAT writes with them.
ROUND_TRIP = ["%Y-%m-%d", "%Y-%m-%d %H:%i:%s", "%d/%m/%Y", "%Y%m%d", "%M %e, %Y", "%b %d %Y %h:%i %p",
              "%Y-%j", "%y-%c-%e %k:%i", "%W %M %D %Y", "%d.%m.%Y %T", "%Y-%m-%d %H:%i:%s.%f"]
# Texts written in the other ways the grammar reads: doubled and escaped quotes, double
# quotes, backslash escapes, letters outside ASCII, and letter case that a collation
# may fold.
SPELLED_TEXTS = ["'it''s'", "'it\\'s'", '"paid"', '"say ""hi"""', "'a\\\\b'", "'line\\nbreak'",
                 "'100\\%'", "'x\\_y'", "'café'", "'CAFÉ'", "'Books'", "'PAID'", "'b'", "'B'", "'Z'"]
SIMPLE_UNITS = ["MICROSECOND", "SECOND", "MINUTE", "HOUR", "DAY", "WEEK", "MONTH", "QUARTER", "YEAR"]
# The units of two parts with amounts of their form.
COMPLEX_UNITS = {"SECOND_MICROSECOND": ["'1.5'", "'-2.250000'", "'30.000001'"],
                 "MINUTE_MICROSECOND": ["'1:1.5'", "'-10:30.25'"], "MINUTE_SECOND": ["'1:30'", "'-90:05'"],
                 "HOUR_MICROSECOND": ["'1:1:1.5'"], "HOUR_SECOND": ["'1:1:1'", "'-25:00:00'"],
                 "HOUR_MINUTE": ["'1:30'", "'-36:15'"], "DAY_MICROSECOND": ["'1 1:1:1.5'"],
                 "DAY_SECOND": ["'1 1:1:1'", "'-2 12:00:00'"], "DAY_MINUTE": ["'1 1:1'", "'3 0:30'"],
                 "DAY_HOUR": ["'1 5'", "'-1 12'", "'40 0'"], "YEAR_MONTH": ["'1-2'", "'-1-6'", "'0-13'"]}
CAST_TARGETS = [("SIGNED", "int"), ("UNSIGNED", "int"), ("SIGNED INTEGER", "int"), ("DECIMAL", "dec"),
                ("DECIMAL(10,2)", "dec"), ("DECIMAL(6)", "dec"), ("DECIMAL(20,6)", "dec"), ("DECIMAL(4,3)", "dec"),
                ("CHAR", "text"), ("CHAR(3)", "text"), ("NCHAR(5)", "text"), ("DATE", "date"),
                ("DATETIME", "dt"), ("TIME", "time"), ("BINARY", "text"), ("BINARY(4)", "text"),
                ("FLOAT", "dbl")]
# The grammar's other spellings of the targets, each with the one MariaDB is asked for:
# MariaDB knows no ODBC name, and SQL_DOUBLE is a DOUBLE.
CAST_SPELLINGS = [("UNSIGNED INTEGER", "UNSIGNED INTEGER", "int"), ("INTEGER", "INTEGER", "int"),
                  ("SQL_BIGINT", "SIGNED", "int"), ("SQL_VARCHAR", "CHAR", "text"), ("SQL_DATE", "DATE", "date"),
                  ("SQL_TIMESTAMP", "DATETIME", "dt"), ("SQL_DOUBLE", "DOUBLE", "dbl")]
# The ODBC names of the units TIMESTAMPADD and TIMESTAMPDIFF take.
TSI_UNITS = ["SQL_TSI_SECOND", "SQL_TSI_MINUTE", "SQL_TSI_HOUR", "SQL_TSI_DAY", "SQL_TSI_WEEK", "SQL_TSI_MONTH",
             "SQL_TSI_QUARTER", "SQL_TSI_YEAR"]


class Catalog:
    """The functions of the factory's table: (name, argument types, variadic, return
    rule, returned type), by the generator type they return."""

    def __init__(self, data):
        self.names = set(data.get("replaced", []))
        self.calls = {}
        for row in data.get("functions", []):
            for name in row["names"]:
                self.names.add(name)
                if name in OWN_SYNTAX or name in UNCALLED:
                    continue
                for t in row["types"]:
                    if not t["args"] and not t["variadic"]:
                        continue  # with no argument it reads the clock (UNIX_TIMESTAMP())
                    for result in [RESULT_OVERRIDE[name]] if name in RESULT_OVERRIDE else self.results(t):
                        self.calls.setdefault(result, []).append((name, t))
        self.unhandled = sorted(n for n in self.names if n not in OWN_SYNTAX and n not in UNCALLED and
                                not any(n == c[0] for cs in self.calls.values() for c in cs))

    @staticmethod
    def results(t):
        if t["rule"] == "constant":
            r = RESULTS.get(t["returns"])
            return [r] if r else ["dbl"] if t["returns"] == "number" else []
        if t["rule"] in ("first", "preferential", "remainder", "minmax") and t["args"]:
            return [x for x in ACCEPTS.get(t["args"][0], ()) if x != "bool"]
        if t["rule"] == "integral":
            return ["int", "dbl"]
        return []

# ---- the statement tree ----


class N:
    """A node of a statement: `parts` are texts and nodes rendered in turn (a "list"
    node joins its parts with `sep` and keeps at least `min`); `t` is the type of an
    expression; `f` the feature it uses; an "opt" node may be dropped whole."""

    __slots__ = ("k", "p", "t", "f", "sep", "min", "slots")

    def __init__(self, k, parts, t=None, f=None, sep="", mn=0, slots=None):
        self.k, self.p, self.t, self.f, self.sep, self.min, self.slots = k, parts, t, f, sep, mn, slots


def X(t, *parts, f=None):
    return N("x", list(parts), t, f)


def bits_literal(r, data):
    """`data` written as one of MySQL's hexadecimal or bit literals."""
    form = r.choice(["0x", "X'", "x'", "0b", "B'", "b'"])
    if form[0] in "0" and form[1] == "x":
        return "0x" + data.hex().upper()
    if form[0] in "Xx":
        return form + data.hex() + "'"
    digits = "".join(format(b, "08b") for b in data)
    return "0b" + digits.lstrip("0") if form == "0b" else form + digits + "'"


def lit(t, text):
    return N("lit", [text], t)


def alt(dravo, maria):
    """A text written one way to dravosqld and another to MariaDB: MariaDB's form asks
    for the answer this server gives by design (a double quotient, a case-blind LIKE,
    the sorted columns of SELECT *), so the area is compared, not avoided."""
    return N("alt", [dravo, maria])


def case_blind(a):
    """The operand of a LIKE, which ignores letter case here by design: MariaDB is asked
    for it lowered, made a text first (LOWER of a binary string changes nothing)."""
    return alt("", "LOWER(CONVERT("), a, alt("", " USING utf8mb4))")


def double_quotient(a, b, f=None):
    """a / b where both may be integers, whose quotient is a double here by design:
    MariaDB is asked for one."""
    return X("dbl", "(", alt("", "("), a, alt("", " + 0e0)"), " / ", b, ")", f=f)


# Types whose values are never a decimal operand of a quotient: a truth value is an
# integer whatever it compares (2.25 >= 1.25), and the others are no numbers.
NOT_NUMBERS = ("bool", "text", "dt", "date", "time", "mix")


def has_decimal(n, integral=False):
    """True when `n` holds a decimal literal, a cast to DECIMAL or a SUM (of integers a
    decimal, as MySQL's), or a column of a derived table, CTE or table of constants made
    of one, where it reaches the value: not inside a condition or a subquery, nor as
    the argument of an integer function (COUNT(DISTINCT 10.0), FLOOR(1.25), a cast to
    an integer) but that of a remainder (1.5 MOD 2 is a decimal). `integral`: `n` is
    such an argument."""
    if not isinstance(n, N) or n.t in NOT_NUMBERS or n.k in ("sel", "main"):
        return False
    if n.t == "int":
        if n.p and n.p[0] in ("CAST(", "CONVERT("):
            return False
        integral = not any(isinstance(p, str) and (" MOD " in p or " % " in p or p.startswith("MOD(")) for p in n.p)
    elif n.t is not None:
        if integral:
            return False
    if (n.k == "lit" and n.t == "dec") or any(isinstance(p, str) and ("DECIMAL" in p or p.startswith("SUM("))
                                              for p in n.p):
        return True
    if isinstance(n.slots, Col) and n.slots.decimal:
        return True
    return any(has_decimal(c, integral) for c in n.p)


def as_text(n):
    """A decimal made a text, with the zeros ending its fraction (10.0, as MySQL writes
    it). Both sides make the text themselves (CONCAT), so that a cut that leaves the node
    alone still compares two texts."""
    w = N("wrap", [n], "text")
    w.slots = ("CONCAT(X)", "CONCAT(X)")
    return w


def as_integer_text(n):
    """A text read as an integer: here it reads wholly as one or is 0 by design (the
    dravosql conversion mode: '2.5' and '10.0' are 0), so MariaDB is asked for 0 where
    the text is no integer."""
    w = N("wrap", [n], "text")
    w.slots = ("X", "CASE WHEN X RLIKE '^[-+]?[0-9]+$' THEN X WHEN X IS NOT NULL THEN '0' END")
    return w


def render(n, extra=None, m=False):
    """The text of `n`; `m` gives MariaDB's form of the alt and wrap nodes."""
    if n is None:
        return ""
    if isinstance(n, str):
        return n
    if n.k == "alt":
        return n.p[1] if m else n.p[0]
    if n.k == "wrap":
        return n.slots[1 if m else 0].replace("X", render(n.p[0], extra, m))
    if n.k == "list":
        return n.sep.join(render(c, extra, m) for c in n.p)
    if n.slots == "ordered_by_arg":
        arg = render(n.p[1], extra, m)
        return "".join([render(n.p[0], None, m), arg, " ORDER BY ", arg] + [render(c, extra, m) for c in n.p[2:]])
    if n.k == "main" and extra is not None:
        slot, pred = extra
        at = n.slots[slot]
        parts = list(n.p)
        word = " WHERE " if slot == "where" else " HAVING "
        have = parts[at]
        parts[at] = word + ("(%s) AND " % render(have.p[1], None, m) if have is not None else "") + pred
        return "".join(render(c, None, m) for c in parts)
    return "".join(render(c, extra, m) for c in n.p)


def features(n, out=None):
    out = set() if out is None else out
    if isinstance(n, N):
        if n.f:
            out.add(n.f)
        for c in n.p:
            features(c, out)
    return out


def has_aggregate(n):
    """True when `n` holds an aggregate outside its subqueries (a scalar subquery's
    aggregate is its own: it makes no group of the select that holds it)."""
    if isinstance(n, N) and n.k not in ("sel", "main", "sub"):
        return n.k == "agg" or any(has_aggregate(c) for c in n.p)
    return False


def walk_nodes(n):
    if isinstance(n, N):
        yield n
        for c in n.p:
            yield from walk_nodes(c)


def touches_element(n):
    if isinstance(n, N):
        if isinstance(n.slots, Col) and n.slots.element():
            return True
        return any(touches_element(c) for c in n.p)
    return False


def find_main(n):
    if isinstance(n, N):
        if n.k == "main":
            return n
        for c in n.p:
            m = find_main(c)
            if m is not None:
                return m
    return None


# ---- scopes ----


class Col:
    """A column in scope: `table` and `origin` name the sample table's column it
    carries, if any (through derived tables too), for key joins and literals."""

    def __init__(self, qual, name, t, table=None, origin=None, decimal=False):
        self.qual, self.name, self.t, self.table, self.origin = qual, name, t, table, origin
        # Whether its values are decimals (a derived table's column of a decimal expression).
        self.decimal = decimal

    def element(self):
        """True for the element column of a table unwound from an array."""
        return self.table in ARRAY_TABLES and self.origin not in ("_id", None) and not self.origin.endswith("_idx")

    def ref(self):
        return "%s.`%s`" % (self.qual, self.name)


def quote(s):
    return "'" + s.replace("'", "''") + "'"


class Gen:
    def __init__(self, seed, tables, pools, without=(), catalog=None):
        self.r = random.Random(seed)
        self.catalog = catalog
        # The widened surface; off for the first CI seeds, whose statements stay those
        # of the tester they were made with.
        base = str(seed).split(":")[0]
        self.wide = base not in NARROW_SEEDS
        self.forms = self.wide and base not in WIDE_SEEDS
        # The other spellings of the grammar's CAST targets (UNSIGNED INTEGER, INTEGER and
        # the ODBC names SQL_BIGINT, ...) and interval units (SQL_TSI_DAY, ...).
        self.spellings = self.forms and base not in FORM_SEEDS
        self.bits = self.spellings and base not in SPELLING_SEEDS
        # The ODBC unit names in every interval and EXTRACT (seeds with bits), drawn from
        # a stream of their own: a seed's statements stay those it was first run with, but
        # for the spelling of a unit (the same unit).
        self.units = random.Random("%s/units" % seed) if self.bits else None
        self.tables, self.pools, self.off = tables, pools, set(without)
        self.oids = pools.get(("*", "oid"), set())
        self.n = 0

    def on(self, feature):
        return feature not in self.off

    def fresh(self, prefix):
        self.n += 1
        return "%s%d" % (prefix, self.n)

    def chance(self, p):
        return self.r.random() < p

    def pick(self, xs):
        return self.r.choice(xs)

    # -- literals --

    def literal(self, t, col=None):
        r = self.r
        pool = self.pools.get((col.table, col.origin)) if col is not None and col.table else None
        if pool and r.random() < 0.7:
            v = r.choice(pool)
            if v is not None:
                return self.value_literal(t, v)
        if t == "int":
            if self.bits and r.random() < 0.08:
                # Bytes a text shows as printable characters, where MySQL makes one of it.
                return lit(t, bits_literal(r, bytes([r.choice([50, 65, 90, 100, 120])])))
            return lit(t, str(r.choice([0, 1, 2, 3, 5, 7, 10, 50, 100, 300, 1000, -1, -4])))
        if t == "dec":
            return lit(t, r.choice(["0.5", "1.25", "2.25", "-3.75", "10.0", "99.99", "0.1"]))
        if t == "dbl":
            return lit(t, r.choice(["1.5e0", "100e0", "2.5e1", "-7e-1", "1e3", "0e0"]))
        if t == "text":
            if self.forms and r.random() < 0.12:
                return lit(t, r.choice(SPELLED_TEXTS))
            words = self.pools.get(("*", "text")) or ["a"]
            if self.bits and r.random() < 0.08:
                word = r.choice([w for w in words if w.isascii() and w] + ["new", "paid", "books"])
                return lit(t, bits_literal(r, word.encode()))
            return lit(t, quote(r.choice(words + ["", "x", "new", "paid", "books"])))
        if t == "dt":
            return lit(t, "TIMESTAMP '%s'" % r.choice(["2021-01-01 00:00:00", "2023-06-15 12:30:00",
                                                      "2024-03-01 00:00:00", "2024-05-31 23:59:59",
                                                      "2022-12-31 08:00:00"]))
        if t == "date":
            return lit(t, "DATE '%s'" % r.choice(["2021-06-01", "2024-02-29", "2024-04-30", "2023-01-01",
                                                  "2024-07-04"]))
        return lit("bool", r.choice(["TRUE", "FALSE"]))

    def value_literal(self, t, v):
        if t == "text":
            return lit(t, quote(str(v)))
        if t == "dt":
            return lit(t, "TIMESTAMP '%s'" % v.isoformat(sep=" "))
        if t == "bool":
            return lit(t, "TRUE" if v else "FALSE")
        if t == "dbl":
            return lit(t, repr(float(v)) + ("e0" if "e" not in repr(float(v)) else ""))
        return lit(t, str(v))

    # -- expressions --
    # ctx: scope (columns of FROM), outer (columns of enclosing queries), agg (aggregates
    # allowed: a list of columns they range over), keys (group key aliases usable bare),
    # depth (nesting budget), where (in a WHERE/ON over `tables`: note negations over
    # array tables).

    def expr(self, t, ctx, depth):
        r = self.r
        if t == "mix":
            return self.e_mix(ctx, max(depth - 1, 0))
        if depth <= 0 or r.random() < 0.25:
            return self.leaf(t, ctx)
        maker = getattr(self, "e_" + t)
        return maker(ctx, depth - 1)

    def leaf(self, t, ctx):
        cols = [c for c in ctx["scope"] if c.t == t]
        if ctx.get("outer") and self.chance(0.2):
            cols = [c for c in ctx["outer"] if c.t == t] or cols
        keys = [k for k in ctx.get("keys", []) if k.t == t]
        if keys and self.chance(0.6):
            k = self.pick(keys)
            return X(t, k.name if k.qual is None else k.ref())
        if ctx.get("agg") is not None:
            if self.chance(0.6):
                a = self.aggregate(t, ctx)
                if a is not None:
                    return a
            cols = []
        if self.chance(0.08) and not ctx.get("no_null"):
            return lit(t, "NULL")
        if cols and self.chance(0.85):
            c = self.pick(cols)
            n = X(t, c.ref())
            n.slots = c  # the column, for literals drawn from its values
            return n
        if t == "dec" and self.chance(0.3):
            return self.literal("dec")
        return self.literal(t)

    def col_literal(self, n, t):
        c = n.slots if isinstance(n, N) and isinstance(n.slots, Col) else None
        if c is not None and (c.table, c.origin) in self.oids:
            # Mostly an object id's text, so that the comparison selects some rows.
            v = self.r.choice([x for x in self.pools[(c.table, c.origin)] if x is not None])
            return lit("text", quote(v))
        return self.literal(t, c)

    def oid_column(self, n):
        """True for a bare object id column: the seeds before the forms compare it with
        an object id's text only (such a comparison with any other text once selected no
        row); the others compare it with any text."""
        c = n.slots if isinstance(n, N) and isinstance(n.slots, Col) else None
        return c is not None and (c.table, c.origin) in self.oids

    def aggregate(self, t, ctx):
        """An aggregate of type `t` over the FROM scope, or None."""
        n = self.aggregate_call(t, ctx)
        if n is not None:
            n.k = "agg"
        return n

    def wide_aggregate(self, t, inner):
        """Aggregates with DISTINCT over expressions, AVG over any number, GROUP_CONCAT
        of dates and numbers."""
        r = self.r
        if t == "int":
            a = self.expr(self.pick(["int", "text", "dt", "date", "dec"]), inner, 2)
            if self.chance(0.4):
                b = self.expr(self.pick(["int", "text", "dt"]), inner, 1)
                return X("int", "COUNT(DISTINCT ", a, ", ", b, ")")
            return X("int", "COUNT(DISTINCT ", a, ")")
        if t == "dec":
            return X("dec", "SUM(DISTINCT ", self.expr(self.pick(["int", "dec"]), inner, 2), ")", f="sum_distinct")
        if t == "dbl":
            kind = self.pick(["int", "dec", "int"])
            arg = self.expr(kind, inner, 2)
            distinct = self.pick(["", "DISTINCT "])
            # AVG of integers is a double here by design: MariaDB is asked for the average
            # of doubles. That of decimals is a decimal of four places more, as MySQL's,
            # also of an integer's expression that is a decimal (-3.75 % 1).
            if kind == "dec" or has_decimal(arg):
                return X("dbl", "AVG(%s" % distinct, arg, ")")
            return X("dbl", "AVG(%s" % distinct, alt("", "("), arg, alt("", ") + 0e0"), ")")
        if t in ("text", "dt", "date"):
            if t == "text" and self.on("group_concat") and self.chance(0.4):
                arg = self.expr(self.pick(["int", "dt", "date", "text"]), inner, 1)
                if arg.k == "lit":
                    # ORDER BY 5 names a position, in parentheses too (as in MySQL).
                    arg = X(arg.t, "(", arg, " + 0)") if arg.t in NUM else X(arg.t, "(", arg, ")")
                n = X("text", "GROUP_CONCAT(DISTINCT ", arg, self.pick(["", " DESC"]), ")", f="group_concat")
                n.slots = "ordered_by_arg"
                return n
            return X(t, self.pick(["MIN(DISTINCT ", "MAX(DISTINCT "]), self.expr(t, inner, 2), ")")
        return None

    def aggregate_call(self, t, ctx):
        # MAX(NULL) has no type in MariaDB, which makes a CASE or UNION column over it a text.
        inner = dict(ctx, agg=None, keys=[], no_null=True)
        r = self.r
        if self.wide and self.chance(0.3):
            n = self.wide_aggregate(t, inner)
            if n is not None:
                return n
        if t == "int":
            choice = r.random()
            if choice < 0.4:
                return X("int", "COUNT(*)")
            arg = self.expr(self.pick(["int", "text", "dt", "dbl"]), inner, 1)
            if choice < 0.7:
                return X("int", "COUNT(", arg, ")")
            if choice < 0.85:
                return X("int", "COUNT(DISTINCT ", arg, ")")
            return X("int", self.pick(["MIN(", "MAX("]), self.expr("int", inner, 2), ")")
        if t == "dec":
            if self.on("sum_distinct") and self.chance(0.15):
                return X("dec", "SUM(DISTINCT ", self.expr("int", inner, 1), ")", f="sum_distinct")
            return X("dec", "SUM(", self.expr("int", inner, 2), ")")
        if t == "dbl":
            if self.forms and self.chance(0.15):
                # A deviation is a double in MySQL whatever its argument, written here with
                # every digit (MariaDB writes four places of one over integers or
                # decimals): MariaDB is asked for the deviation of doubles.
                fn = self.pick(["STD(", "STDDEV(", "STDDEV_POP(", "STDDEV_SAMP("])
                arg = self.expr(self.pick(["int", "dec", "dbl"]), inner, 1)
                if any(isinstance(n.slots, Col) for n in walk_nodes(arg)):  # see the sums below
                    return X("dbl", fn, alt("", "("), arg, alt("", ") + 0e0"), ")")
            fn = self.pick(["SUM(", "AVG(", "MIN(", "MAX("])
            arg = self.expr("dbl", inner, 2)
            cols = [c for c in inner["scope"] if c.t == "dbl"]
            if fn in ("SUM(", "AVG(") and not any(isinstance(n.slots, Col) for n in walk_nodes(arg)):
                # The sum of a constant double carries the rounding of each addition, which
                # differs with the order and method of summing: a column's values do not
                # meet a literal exactly, nor tie with each other.
                if not cols:
                    fn = self.pick(["MIN(", "MAX("])
                else:
                    arg = X("dbl", "(", arg, " + ", self.pick(cols).ref(), ")")
            return X("dbl", fn, arg, ")")
        if t in ("text", "dt", "date"):
            if t == "text" and self.on("group_concat") and self.chance(0.15):
                arg = self.expr("text", inner, 1)
                # Always ordered: without ORDER BY the order of the list is not defined
                # (MariaDB's DISTINCT happens to sort it, this server keeps the order met).
                # The argument is written again as the key (render), so that no cut of
                # the reducer orders the list by anything else.
                n = X("text", "GROUP_CONCAT(DISTINCT ", arg, self.pick(["", " DESC"]),
                      self.pick(["", " SEPARATOR '|'"]), ")", f="group_concat")
                n.slots = "ordered_by_arg"
                return n
            arg = self.expr(t, inner, 2)
            if self.on("scalar_in_agg") is False and "SELECT" in render(arg):
                return None
            return X(t, self.pick(["MIN(", "MAX("]), arg, ")",
                     f="scalar_in_agg" if "SELECT" in render(arg) else None)
        return None

    def generic(self, t, ctx, depth):
        """CASE, IF, COALESCE, IFNULL, NULLIF, GREATEST/LEAST: any type."""
        r = self.r
        e = lambda: self.expr(t, ctx, depth)
        f = "date_in_case" if t == "date" else None
        if f and not self.on(f):
            return self.leaf(t, ctx)
        choice = r.random()
        if choice < 0.3:
            arms = [X(t, " WHEN ", self.cond(ctx, depth), " THEN ", e()) for _ in range(r.randint(1, 3))]
            els = N("opt", [" ELSE ", e()]) if self.chance(0.7) else None
            return X(t, "CASE", N("list", arms, mn=1), els, " END", f=f)
        if choice < 0.5:
            return X(t, "IF(", self.cond(ctx, depth), ", ", e(), ", ", e(), ")", f=f)
        if choice < 0.7:
            return X(t, "COALESCE(", N("list", [e() for _ in range(r.randint(2, 3))], sep=", ", mn=1), ")", f=f)
        if choice < 0.8:
            return X(t, "IFNULL(", e(), ", ", e(), ")", f=f)
        if choice < 0.9 and t != "bool":
            return X(t, "NULLIF(", e(), ", ", e(), ")", f=f)
        if t == "bool":
            return self.cond(ctx, depth)
        return X(t, self.pick(["GREATEST(", "LEAST("]), e(), ", ", e(), ")", f=f)

    def wide_expr(self, t, ctx, d):
        """One of the widened productions of type `t`, or None."""
        r = self.r
        c = r.randrange(4)
        if c == 0:
            n = self.call(t, ctx, d)
        elif c == 1:
            n = self.cast(t, ctx, d)
        else:
            n = getattr(self, "wide_" + t)(ctx, d)
        return n

    def wide_int(self, ctx, d):
        r = self.r
        c = r.randrange(7)
        if c == 0:
            return self.extract(ctx, d)
        if c == 1:
            return self.timestampdiff(ctx, d)
        if c == 2 and self.catalog:
            return self.clock("int", ctx, d)
        if c == 3:
            a = self.expr("int", ctx, d)
            items = [self.col_literal(a, "int") for _ in range(r.randint(1, 3))]
            return X("int", "FIELD(", a, ", ", N("list", items, sep=", ", mn=1), ")")
        if c == 4:
            a = self.expr(self.pick(["int", "dbl"]), ctx, d)
            return X("int", "INTERVAL(", a, ", %s)" % ", ".join(str(x) for x in sorted(r.sample([0, 1, 5, 10, 100, 300, 1000], 3))))
        return X("int", "(", self.expr(self.pick(NUM), ctx, d), self.pick([" DIV ", " MOD ", " % "]),
                 self.expr(self.pick(NUM), ctx, d), ")", f="mod")

    def wide_dec(self, ctx, d):
        a, b = self.expr(self.pick(["dec", "int"]), ctx, d), self.expr(self.pick(["dec", "int"]), ctx, d)
        if not has_decimal(N("x", [a, b])):
            a = self.expr("dec", ctx, d)
            if not has_decimal(a):
                # Two integers in fact (a decimal cast to an integer): a double here by design.
                return double_quotient(a, b, "dec_division")
        return X("dec", "(", a, " / ", b, ")", f="dec_division")

    def wide_dbl(self, ctx, d):
        r = self.r
        c = r.randrange(3)
        if c == 0:
            a, b = self.expr("int", ctx, d), self.expr("int", ctx, d)
            if has_decimal(a) or has_decimal(b):
                # An integer in name only (1.5 % 1 is a decimal): a decimal quotient in both.
                return X("dbl", "(", a, " / ", b, ")")
            return double_quotient(a, b)
        if c == 1:
            # PI() is written with every digit of its double here by design (MySQL shows
            # six decimals): MariaDB is asked for its double.
            return X("dbl", "(", alt("PI()", "(PI() + 0e0)"), self.pick(["", " * 2"]), ")")
        a, b = self.expr("dbl", ctx, d), self.expr(self.pick(NUM), ctx, d)
        if not has_decimal(a) and not has_decimal(b):
            # Either may be an integer in fact (a function of the table's number type).
            return double_quotient(a, b)
        return X("dbl", "(", a, " / ", b, ")")

    def wide_text(self, ctx, d):
        r = self.r
        c = r.randrange(6)
        if c == 0:
            return self.date_format(ctx, d)
        if c == 1:
            return self.trim(ctx, d)
        if c == 2:
            items = [self.expr("text", ctx, d) for _ in range(r.randint(1, 3))]
            return X("text", "ELT(", self.pick(["1", "2", "3", "0"]) if self.chance(0.5) else
                     self.expr("int", ctx, d), ", ", N("list", items, sep=", ", mn=1), ")")
        if c == 3:
            return X("text", self.pick(["DATABASE()", "SCHEMA()"]))
        # Dates, numbers and truth values made texts.
        kinds = ["int", "dec", "dbl", "dt", "date", "bool", "text", "mix"]
        args = [self.text_arg(self.pick(kinds), ctx, d) for _ in range(r.randint(1, 3))]
        if c == 4:
            return X("text", "CONCAT(", N("list", args, sep=", ", mn=1), ")")
        return X("text", "CONCAT_WS(%s, " % quote(self.pick(["-", ", ", ""])), N("list", args, sep=", ", mn=1), ")")

    def wide_dt(self, ctx, d):
        if self.chance(0.8):
            return self.interval(ctx, d)
        return self.str_to_date("dt", ctx, d)

    def wide_date(self, ctx, d):
        c = self.r.randrange(3)
        if c == 0:
            return self.str_to_date("date", ctx, d)
        if c == 1:
            x = self.arg_of(self.pick(["datetext", "text", "date"]), ctx, d)
            if self.oid_column(x):
                x = self.arg_of("datetext", ctx, d)  # an object id's date is the time inside it
            return X("date", "DATE(", x, ")")
        return X("date", self.pick(["LAST_DAY(", "DATE("]), self.interval(ctx, d), ")")

    def wide_bool(self, ctx, d):
        return self.cond(ctx, d)

    def e_int(self, ctx, d):
        r = self.r
        i = lambda: self.expr("int", ctx, d)
        if self.wide and self.chance(0.35):
            n = self.wide_expr("int", ctx, d)
            if n is not None:
                return n
        c = r.randrange(16)
        if c == 0:
            return X("int", "(", i(), self.pick([" + ", " - "]), i(), ")")
        if c == 1:
            return X("int", "(", i(), " * ", self.literal("int"), ")")
        if c == 2:
            return X("int", self.pick(["ABS(", "-(", "SIGN("]), i(), ")")
        if c == 3:
            return X("int", "(", i(), " DIV ", self.literal("int"), ")")
        if c == 4 and self.on("mod"):
            return X("int", "MOD(", i(), ", ", self.literal("int"), ")", f="mod")
        if c == 5:
            fn = self.pick(["CHAR_LENGTH(", "LENGTH(", "ASCII("])
            return X("int", fn, self.expr("text", ctx, d), ")")
        if c == 6:
            if self.chance(0.5):
                return X("int", "LOCATE(", self.literal("text"), ", ", self.expr("text", ctx, d), ")")
            return X("int", "INSTR(", self.expr("text", ctx, d), ", ", self.literal("text"), ")")
        if c == 7:
            fn = self.pick(["YEAR(", "MONTH(", "DAYOFMONTH(", "HOUR(", "MINUTE(", "SECOND(", "DAYOFWEEK(",
                            "DAYOFYEAR(", "WEEKDAY(", "QUARTER(", "DAY("])
            return X("int", fn, self.expr(self.pick(["dt", "dt", "date"]), ctx, d), ")")
        if c == 8:
            return X("int", "DATEDIFF(", self.expr(self.pick(["dt", "date"]), ctx, d), ", ",
                     self.expr(self.pick(["dt", "date"]), ctx, d), ")")
        if c == 9 and self.on("timestampdiff"):
            unit = self.pick(["DAY", "HOUR", "MINUTE", "SECOND", "WEEK"])
            return X("int", "TIMESTAMPDIFF(%s, " % unit, self.expr("dt", ctx, d), ", ", self.expr("dt", ctx, d), ")",
                     f="timestampdiff")
        if c == 10:
            return X("int", self.pick(["FLOOR(", "CEIL("]), self.expr("dbl", ctx, d), ")")
        if c == 11 and self.on("bool_number"):
            b = self.cond(ctx, d)
            return X("int", "(", b, ")", f="like_value" if "LIKE" in render(b) else "bool_number")
        if c == 12 and ctx.get("sub_ok", True) and self.on("subquery"):
            return self.scalar_subquery("int", ctx, d)
        if c == 13:
            return X("int", "CAST(", i(), " AS SIGNED)")
        return self.generic("int", ctx, d)

    def e_dec(self, ctx, d):
        if self.wide and self.chance(0.35):
            n = self.wide_expr("dec", ctx, d)
            if n is not None:
                return n
        c = self.r.randrange(6)
        n = lambda: self.expr(self.pick(["dec", "int"]), ctx, d)
        if c == 0:
            return X("dec", "(", self.expr("dec", ctx, d), self.pick([" + ", " - "]), n(), ")")
        if c == 1:
            return X("dec", "(", self.expr("dec", ctx, d), " * ", self.pick(["2", "0.5", "-1.5"]), ")")
        if c == 2:
            return X("dec", "ABS(", self.expr("dec", ctx, d), ")")
        if c == 3 and self.on("dec_division"):
            return X("dec", "(", self.expr("dec", ctx, d), " / ", self.literal("dec"), ")", f="dec_division")
        return self.generic("dec", ctx, d)

    def e_dbl(self, ctx, d):
        if self.wide and self.chance(0.35):
            n = self.wide_expr("dbl", ctx, d)
            if n is not None:
                return n
        c = self.r.randrange(8)
        x = lambda: self.expr("dbl", ctx, d)
        if c == 0:
            return X("dbl", "(", x(), self.pick([" + ", " - ", " * "]), self.expr(self.pick(NUM), ctx, d), ")")
        if c == 1:
            a, b = x(), self.expr(self.pick(NUM), ctx, d)
            f = "dec_division" if any(n.t == "dec" for n in walk_nodes(N("x", [a, b]))) else None
            if f and not self.on(f):
                return a
            if self.wide and not has_decimal(a) and not has_decimal(b):
                # Without a decimal both operands may be integers here.
                return double_quotient(a, b, f)
            return X("dbl", "(", a, " / ", b, ")", f=f)
        if c == 2:
            return X("dbl", "ABS(", x(), ")")
        if c == 3 and self.on("math"):
            fn = self.pick(["SQRT(", "LN(", "LOG10(", "EXP("])
            arg = X("dbl", "(", x(), " / 100e0)") if fn == "EXP(" else x()
            return X("dbl", fn, arg, ")", f="math")
        if c == 4 and ctx.get("sub_ok", True) and self.on("subquery"):
            return self.scalar_subquery("dbl", ctx, d)
        return self.generic("dbl", ctx, d)

    def e_text(self, ctx, d):
        if self.wide and self.chance(0.35):
            n = self.wide_expr("text", ctx, d)
            if n is not None:
                return n
        r = self.r
        s = lambda: self.expr("text", ctx, d)
        c = r.randrange(14)
        if c == 0:
            args = [self.expr(self.pick(["text", "text", "int"]), ctx, d) for _ in range(r.randint(2, 3))]
            return X("text", "CONCAT(", N("list", args, sep=", ", mn=1), ")")
        if c == 1:
            return X("text", self.pick(["UPPER(", "LOWER(", "TRIM(", "LTRIM("]), s(), ")")
        if c == 2:
            if self.forms and self.chance(0.5):
                return X("text", "RTRIM(%s(" % self.pick(["SUBSTRING", "SUBSTR"]), s(), " FROM %d" % r.randint(-3, 6),
                         self.pick(["", " FOR %d" % r.randint(0, 6)]), "))")
            return X("text", "RTRIM(SUBSTRING(", s(), ", %d" % r.randint(1, 6),
                     self.pick(["", ", %d" % r.randint(0, 6)]), "))")
        if c == 3:
            return X("text", "RTRIM(%s(" % self.pick(["LEFT", "RIGHT"]), s(), ", %d))" % r.randint(0, 6))
        if c == 4 and self.on("replace"):
            return X("text", "RTRIM(REPLACE(", s(), ", ", self.literal("text"), ", ", self.literal("text"), "))",
                     f="replace")
        if c == 5:
            return X("text", "RTRIM(REVERSE(", s(), "))")
        if c == 6:
            return X("text", self.pick(["LPAD(", "RPAD("]), s(), ", %d, '%s')" % (r.randint(0, 12), self.pick("x*-")))
        if c == 7 and self.on("concat_ws"):
            args = [s() for _ in range(r.randint(2, 3))]
            return X("text", "CONCAT_WS('-', ", N("list", args, sep=", ", mn=1), ")", f="concat_ws")
        if c == 8:
            fmt = self.pick(["%Y-%m-%d", "%H:%i:%s", "%Y%m", "%M %e", "%W", "%b %c %y", "%j", "%Y-%m-%d %H:%i", "%a"])
            return X("text", "DATE_FORMAT(", self.expr(self.pick(["dt", "date"]), ctx, d), ", '%s')" % fmt)
        if c == 9:
            return X("text", self.pick(["MONTHNAME(", "DAYNAME("]), self.expr("dt", ctx, d), ")")
        if c == 10:
            return X("text", "RTRIM(SUBSTRING_INDEX(", s(), ", ", self.pick(["' '", "'-'", "'.'", "'@'"]),
                     ", %d))" % r.choice([1, 2, -1]))
        if c == 11:
            return X("text", "CAST(", self.expr("int", ctx, d), " AS CHAR)")
        if c == 12:
            return X("text", "REPEAT(", s(), ", %d)" % r.randint(0, 3))
        return self.generic("text", ctx, d)

    def e_dt(self, ctx, d):
        if self.wide and self.chance(0.35):
            n = self.wide_expr("dt", ctx, d)
            if n is not None:
                return n
        r = self.r
        c = r.randrange(5)
        if c <= 1:
            units = ["DAY", "HOUR", "MINUTE", "SECOND", "WEEK"]
            month = self.on("month_step") and self.chance(0.25)
            unit = self.pick(["MONTH", "YEAR", "QUARTER"]) if month else self.pick(units)
            fn = self.pick(["DATE_ADD(", "DATE_SUB("])
            # MariaDB types NULL + INTERVAL as a text (with six zero decimals in a CASE).
            dctx = dict(ctx, no_null=True)
            return X("dt", fn, self.expr("dt", dctx, d), ", INTERVAL %d %s)" % (r.randint(-40, 40), unit),
                     f="month_step" if month else None)
        if c == 2:
            return X("dt", "(", self.expr("dt", dict(ctx, no_null=True), d),
                     " %s INTERVAL %d DAY)" % (self.pick("+-"), r.randint(0, 90)))
        return self.generic("dt", ctx, d)

    def e_date(self, ctx, d):
        if self.wide and self.chance(0.35):
            n = self.wide_expr("date", ctx, d)
            if n is not None:
                return n
        c = self.r.randrange(4)
        if c <= 1:
            return X("date", "DATE(", self.expr("dt", ctx, d), ")")
        if c == 2:
            return X("date", "LAST_DAY(", self.expr("dt", ctx, d), ")")
        return self.generic("date", ctx, d)

    def e_bool(self, ctx, d):
        return self.cond(ctx, d)

    # -- the widened surface: every function, cast, unit, format and mixture --

    def text_arg(self, kind, ctx, d):
        """An argument of `kind` where a text is expected (a decimal's made by as_text)."""
        n = self.arg_of(kind, ctx, d)
        return as_text(n) if kind == "dec" else n

    def arg_of(self, kind, ctx, d):
        """An argument of generator type `kind`, or of a foreign kind (FOREIGN)."""
        if kind == "numtext":
            if self.chance(0.6):
                return lit("text", quote(self.pick(["12", "-3", "2.5", "0", "100", "0.125", "-0.5", "7"])))
            return X("text", "CAST(", self.expr(self.pick(["int", "dec"]), ctx, d), " AS CHAR)")
        if kind == "inttext":
            return lit("text", quote(self.pick(["12", "-3", "0", "100", "7"])))
        if kind == "datetext":
            return lit("text", quote(self.pick(["2024-03-01", "2024-03-01 10:20:30", "2023-12-31 23:59:59",
                                                "2024-02-29", "2021-01-08 06:00:00.5", "2024-13-01", "20240102"])))
        if kind == "bool":
            return X("int", "(", self.cond(ctx, d), ")")
        return self.expr(kind, ctx, d)

    def call(self, t, ctx, d):
        """A call of a function of the factory's table that returns `t`, or None."""
        calls = self.catalog.calls.get(t) if self.catalog else None
        if not calls:
            return None
        name, ty = self.pick(calls)
        args = list(ty["args"])
        fixed = len(args)
        if ty["variadic"]:
            args += [args[-1]] * self.r.randint(0, 2)
        parts = []
        text_out = ty["rule"] == "constant" and RESULTS.get(ty["returns"]) == "text"
        for i, a in enumerate(args):
            hint = HINTS.get((name, i))
            if hint is not None and self.chance(0.85):
                parts.append(lit("int", str(self.pick(hint))))
                continue
            if a == "int" and (i > 0 or text_out) and self.chance(0.85):
                parts.append(lit("int", str(self.pick(SMALL))))
                continue
            if ty["rule"] in ("preferential", "remainder", "minmax") or (ty["rule"] == "first" and i == 0):
                kind = t
            elif ty["rule"] == "integral":
                # CEIL and FLOOR of a double are doubles, of an integer or a decimal integers.
                kind = "dbl" if t == "dbl" else self.pick(["int", "dec"])
            elif self.chance(0.15) and FOREIGN.get(a):
                kind = self.pick(FOREIGN[a])
                if kind == "numtext" and a == "int":
                    kind = "inttext"
            else:
                kind = self.pick(ACCEPTS.get(a, ("text",)))
            parts.append(self.text_arg(kind, ctx, d) if a == "string" else self.arg_of(kind, ctx, d))
        return X(t, name.upper() + "(", N("list", parts, sep=", ", mn=fixed), ")")

    def cast(self, t, ctx, d):
        """CAST or CONVERT to a target of type `t` from an expression of any type."""
        targets = [x for x, tt in CAST_TARGETS if tt == t]
        if not targets:
            return None
        target = self.pick(targets)
        spelled = [(x, m) for x, m, tt in CAST_SPELLINGS if tt == t]
        if self.spellings and spelled and self.chance(0.25):
            target = alt(*self.pick(spelled))
        src = self.pick(["int", "dec", "dbl", "text", "dt", "date", "bool", "numtext", "datetext"])
        if t in NUM:
            # A text that is not wholly a number reads as 0 here by design.
            src = self.pick(["int", "dec", "dbl", "dt", "date", "bool", "numtext"])
        if t == "date" or t == "dt":
            src = self.pick(["dt", "date", "datetext", "text"])
        x = self.text_arg(src, ctx, d) if t == "text" else self.arg_of(src, ctx, d)
        if t == "int" and src == "numtext":
            x = as_integer_text(x)
        if t in ("date", "dt") and self.oid_column(x):
            # An object id made a datetime is the time inside it here (MariaDB holds a text).
            x = self.arg_of("datetext", ctx, d)
        if t in NUM and src in ("dt", "date"):
            # A date made a number is its epoch milliseconds here by design (the dravosql
            # conversion mode): MariaDB is asked for that.
            before = alt("", "TIMESTAMPDIFF(MICROSECOND, TIMESTAMP '1970-01-01 00:00:00', ")
            after = alt("", ") DIV 1000")
        else:
            before = after = ""
        if self.chance(0.3) or (isinstance(target, N) and target.p[0].startswith("SQL_")):
            # The ODBC names are CONVERT's alone.
            return X(t, "CONVERT(", before, x, after, ", ", target, ")")
        return X(t, "CAST(", before, x, after, " AS ", target, ")")

    def amount(self, ctx, d):
        """An interval amount: mostly small, over columns where there are some."""
        c = self.r.random()
        if c < 0.35:
            return lit("int", str(self.r.randint(-40, 40)))
        if c < 0.7:
            fn = self.pick(["DAYOFMONTH(", "MONTH(", "HOUR(", "MINUTE(", "WEEKDAY("])
            return X("int", fn, self.expr("dt", ctx, max(d - 1, 0)), ")")
        if c < 0.8:
            return X("int", "CHAR_LENGTH(", self.expr("text", ctx, max(d - 1, 0)), ")")
        if c < 0.9:
            return lit("dec", self.pick(["1.5", "-2.5", "0.4", "2.6"]))
        return self.expr("int", ctx, max(d - 1, 0))

    def interval(self, ctx, d):
        """Date arithmetic by every unit, over columns: a DATE stepped by days or more is a
        DATE and a text stepped a text, as in MySQL; a DATE stepped by the clock is typed
        DATETIME here by design, so MariaDB is asked for its answer as a DATETIME, as it is
        for a text stepped to a fraction of a second (milliseconds here)."""
        r = self.r
        base_t = self.pick(["dt", "dt", "date", "datetext"])
        base = self.arg_of(base_t, dict(ctx, no_null=True), d)
        wrap = base_t != "dt"
        if self.chance(0.2):
            unit = self.pick(list(COMPLEX_UNITS))
            amount = lit("text", self.pick(COMPLEX_UNITS[unit]))
        else:
            unit = self.pick(SIMPLE_UNITS)
            amount = self.amount(ctx, d)
        form = r.randrange(6)
        if form == 0:
            body = [self.pick(["DATE_ADD(", "DATE_SUB(", "ADDDATE(", "SUBDATE("]), base, ", INTERVAL ", amount,
                    " %s)" % self.unit_spelled(unit)]
        elif form == 1:
            body = ["(", base, " %s INTERVAL " % self.pick("+-"), amount, " %s)" % self.unit_spelled(unit)]
        elif form == 2:
            body = ["(INTERVAL ", amount, " %s + " % self.unit_spelled(unit), base, ")"]
        elif form == 3 and unit in SIMPLE_UNITS:
            body = ["TIMESTAMPADD(%s, " % self.tsi(unit), amount, ", ", base, ")"]
        else:
            # A bare amount counts days, whatever unit was drawn above.
            unit, amount = "DAY", self.amount(ctx, d)
            body = [self.pick(["ADDDATE(", "SUBDATE("]), base, ", ", amount, ")"]
        if base_t == "date" and unit in ("YEAR", "QUARTER", "MONTH", "WEEK", "DAY", "YEAR_MONTH"):
            return X("date", *body)
        if wrap or "MICROSECOND" in unit:
            # Milliseconds, as this server's datetimes have by design (the database's),
            # where the value may have a fraction; otherwise whole seconds, as this
            # server's value has (UNIX_TIMESTAMP of a DATETIME(3) is a decimal of three
            # places where one of whole seconds is an integer).
            whole = "MICROSECOND" not in unit and not (unit == "SECOND" and amount.t != "int") and not (
                base.k == "lit" and "." in base.p[0])
            if base_t == "datetext" and whole:
                return X("dt", *body)
            body = [alt("", "CAST(")] + body + [alt("", " AS DATETIME)" if whole else " AS DATETIME(3))")]
        return X("dt", *body)

    def unit_spelled(self, unit):
        """`unit` of an interval or EXTRACT, now and then by its ODBC name (SQL_TSI_DAY)."""
        odbc = "SQL_TSI_" + unit
        return odbc if self.units is not None and odbc in TSI_UNITS and self.units.random() < 0.2 else unit

    def tsi(self, unit):
        """`unit`, or now and then its ODBC name (SQL_TSI_DAY), which TIMESTAMPADD and
        TIMESTAMPDIFF take too."""
        odbc = "SQL_TSI_" + unit
        return odbc if self.spellings and odbc in TSI_UNITS and self.chance(0.3) else unit

    def timestampdiff(self, ctx, d):
        unit = self.tsi(self.pick(SIMPLE_UNITS))
        a, b = (self.arg_of(self.pick(["dt", "dt", "date", "datetext"]), ctx, d) for _ in range(2))
        return X("int", "TIMESTAMPDIFF(%s, " % unit, a, ", ", b, ")")

    def extract(self, ctx, d):
        unit = self.unit_spelled(self.pick(SIMPLE_UNITS + list(COMPLEX_UNITS)))
        return X("int", "EXTRACT(%s FROM " % unit, self.arg_of(self.pick(["dt", "date", "datetext"]), ctx, d), ")")

    def date_format(self, ctx, d):
        """DATE_FORMAT with any of the specifiers, the buckets reports group by."""
        r = self.r
        if self.chance(0.5):
            fmt = "".join(self.pick(SPECIFIERS) + self.pick(["", "-", " ", ":", "/", "x"]) for _ in range(r.randint(1, 4)))
        else:
            fmt = self.pick(ROUND_TRIP + ["%x-%v", "%X%V", "%Y-%u", "%Y-%U", "%D of %M", "%l %p", "%r", "%T.%f"])
        x = self.arg_of(self.pick(["dt", "dt", "date", "datetext"]), ctx, d)
        return X("text", "DATE_FORMAT(", x, ", %s)" % quote(fmt))

    def str_to_date(self, t, ctx, d):
        """STR_TO_DATE over the text DATE_FORMAT writes, the week idiom, or a literal."""
        c = self.r.random()
        x = self.expr(self.pick(["dt", "date"]), ctx, d)
        if c < 0.35:
            fmts = [f for f in ROUND_TRIP if ("%H" in f or "%k" in f or "%T" in f or "%h" in f) == (t == "dt")]
            fmt = quote(self.pick(fmts))
            return X(t, "STR_TO_DATE(DATE_FORMAT(", x, ", %s), %s)" % (fmt, fmt))
        if c < 0.65 and t == "date":
            mode, fmt = self.pick([("", "'%X%V %W'"), (", 2", "'%X%V %W'"), (", 3", "'%x%v %W'"),
                                   (", 1", "'%x%v %W'"), (", 0", "'%X%V %a'")])
            day = self.pick(["' Sunday'", "' Monday'", "' Sun'"]) if "%W" in fmt else "' Sun'"
            return X(t, "STR_TO_DATE(CONCAT(YEARWEEK(", x, "%s), %s), %s)" % (mode, day, fmt))
        texts = {"date": [("'2024-03-01'", "'%Y-%m-%d'"), ("'01/02/2024'", "'%d/%m/%Y'"),
                          ("'March 5, 2024'", "'%M %e, %Y'"), ("'2024-061'", "'%Y-%j'"), ("'2024-02-30'", "'%Y-%m-%d'"),
                          ("'202409 Monday'", "'%x%v %W'")],
                 "dt": [("'2024-03-01 10:20:30'", "'%Y-%m-%d %H:%i:%s'"), ("'5 PM 2024-01-02'", "'%l %p %Y-%m-%d'"),
                        ("'2024-03-01 10:20:30.125'", "'%Y-%m-%d %H:%i:%s.%f'")]}
        s, f = self.pick(texts[t])
        if self.chance(0.5):
            return X(t, "STR_TO_DATE(", self.expr("text", ctx, d), ", %s)" % f)
        return X(t, "STR_TO_DATE(%s, %s)" % (s, f))

    def trim(self, ctx, d):
        s = self.expr("text", ctx, d)
        what = quote(self.pick(["x", "a", "-", "ab", "0"]))
        side = self.pick(["", "LEADING ", "TRAILING ", "BOTH "])
        if self.chance(0.3):
            return X("text", "TRIM(", s, ")")
        return X("text", "TRIM(%s%s FROM " % (side, what), s, ")")

    def clock(self, t, ctx, d):
        """A call that reads the clock, in a form whose answer does not move with it."""
        name = self.pick(sorted(n for n in CLOCK if n in self.catalog.names)) if self.catalog else "now"
        parens = self.chance(0.7)
        call = name.upper() + ("()" if parens or name not in CLOCK_BARE else "")
        if t == "int":
            return X("int", self.pick(["LENGTH(", "CHAR_LENGTH("]), call, ")")
        if CLOCK[name] == "time":
            return X("bool", "(LENGTH(%s) >= 8)" % call)
        return X("bool", "(%s %s %s)" % (call, self.pick([">", ">=", "<>"]), "TIMESTAMP '2020-01-01 00:00:00'"))

    def mixed(self, ctx, d):
        """CASE, IF, COALESCE, IFNULL, NULLIF, GREATEST or LEAST over two different types:
        a value whose type is the two servers' to work out (used as an output column, a
        text or tested for NULL)."""
        r = self.r
        kinds = ["int", "dec", "dbl", "text", "dt", "date", "bool", "numtext", "datetext"]
        a_t, b_t = r.sample(kinds, 2)
        a, b = self.arg_of(a_t, ctx, d), self.arg_of(b_t, ctx, d)
        c = r.randrange(7)
        pair = {a_t, b_t}
        numbers, texts, dates = {"int", "dec", "dbl", "bool"}, {"text", "datetext"}, {"dt", "date"}
        if c >= 5 and ((pair & numbers and pair & texts) or (pair & dates and pair & numbers) or
                       (self.forms and pair == {"int", "numtext"}) or
                       ("bool" in pair and pair & {"numtext", "text", "datetext"}) or
                       (pair & dates and pair & {"text", "numtext"})):
            # NULLIF, GREATEST and LEAST compare their arguments, and the dravosql conversion
            # mode compares a text with a number only when all of it is one (and an integer
            # with a text only when the text is an integer), a truth value
            # with a text as texts and a date with a number as epoch milliseconds by
            # design: such pairs are mixed without comparing them.
            c = 3
        if c == 0:
            return X("mix", "CASE WHEN ", self.cond(ctx, d), " THEN ", a, " ELSE ", b, " END")
        if c == 1:
            return X("mix", "CASE WHEN ", self.cond(ctx, d), " THEN ", a, " WHEN ", self.cond(ctx, d), " THEN ", b,
                     " END")
        if c == 2:
            return X("mix", "IF(", self.cond(ctx, d), ", ", a, ", ", b, ")")
        if c == 3:
            return X("mix", "COALESCE(", a, ", ", b, ")")
        if c == 4:
            return X("mix", "IFNULL(", a, ", ", b, ")")
        if c == 5:
            return X("mix", "NULLIF(", a, ", ", b, ")")
        return X("mix", self.pick(["GREATEST(", "LEAST("]), a, ", ", b, ")")

    def e_mix(self, ctx, d):
        if self.chance(0.1):
            n = self.call("mix", ctx, d)
            if n is not None:
                return n
        if self.chance(0.1):
            return X("mix", "CAST(", self.expr(self.pick(["dt", "text", "int", "dbl"]), ctx, d), " AS TIME)")
        if self.forms and self.chance(0.05):
            return lit("mix", "TIME '%s'" % self.pick(["10:20:30", "00:00:00", "23:59:59.5", "-01:30:00", "838:59:59"]))
        return self.mixed(ctx, d)

    def wide_cond(self, ctx, d):
        r = self.r
        c = r.randrange(11 if self.forms else 8)
        if c == 8:
            return self.row_cond(ctx, d)
        if c == 9:
            # LIKE with a pattern computed from a column, case-blind as the literal one.
            # MariaDB's pattern is made a utf8mb4 text first: one of SCHEMA() is utf8mb3,
            # which takes no utf8mb4 collation.
            a, b = self.expr("text", ctx, d), self.expr("text", ctx, d)
            pat = X("text", "CONCAT(", self.pick(["", "'%', "]), "LEFT(", b, ", %d), '%%')" % r.randint(0, 3))
            neg = "NOT " if self.chance(0.3) else ""
            return X("bool", "(", *case_blind(a), " %sLIKE " % neg, alt("", "LOWER(CONVERT("),
                     pat, alt("", " USING utf8mb4)) COLLATE utf8mb4_bin"), ")",
                     f=self.negative(a, b) if neg else None)
        if c == 10:
            # BETWEEN over computed bounds.
            t = self.pick(["int", "text", "dt", "dec"])
            a, lo, hi = (self.expr(t, ctx, d) for _ in range(3))
            neg = "NOT " if self.chance(0.3) else ""
            return X("bool", "(", a, " %sBETWEEN " % neg, lo, " AND ", hi, ")",
                     f=self.negative(a, lo, hi) if neg else None)
        if c <= 1:
            return self.null_cond(ctx, d)
        if c == 2:
            # LIKE ignores letter case here by design (MariaDB's tables compare bytes):
            # MariaDB is asked for the case-blind match.
            a = self.expr("text", ctx, d)
            pat = self.pattern(a)
            neg = "NOT " if self.chance(0.3) else ""
            esc = ""
            if self.chance(0.15):
                pat, esc = pat + "!%", " ESCAPE '!'"
            return X("bool", "(", *case_blind(a), " %sLIKE " % neg,
                     alt(quote(pat), "LOWER(%s) COLLATE utf8mb4_bin" % quote(pat)), esc, ")",
                     f=self.negative(a) if neg else None)
        if c == 3:
            a = self.expr("text", ctx, d)
            pat = self.pick(["^[0-9]", "[-.@]", "^.{3,8}$", "[0-9]$", "^$", "[0-9]{2}", "^[^0-9]*$"])
            # No POSIX class ([[:digit:]]): the database's expressions know them, the test
            # peer's do not, so pushed down they would match nothing on the peer alone.
            neg = "NOT " if self.chance(0.3) else ""
            return X("bool", "(", a, " %s%s %s)" % (neg, self.pick(["REGEXP", "RLIKE"]), quote(pat)),
                     f=self.negative(a) if neg else None)
        if c == 4 and self.catalog:
            return self.clock("bool", ctx, d)
        if c == 5:
            return X("bool", "(", self.e_mix(ctx, d), " IS %sNULL)" % self.pick(["", "NOT "]))
        if c == 6:
            # A date or number made a text, compared as a text.
            a = X("text", "CONCAT(", self.text_arg(self.pick(["dt", "date", "int", "dec", "dbl"]), ctx, d), ")")
            b = lit("text", quote(self.pick(["2024-03-01", "2024-03-01 00:00:00", "100", "1.5", "2023"])))
            return X("bool", "(", a, " %s " % self.pick(["=", "<", ">=", "<>"]), b, ")")
        t = self.pick(["int", "dec", "dbl", "text", "dt", "date"])
        a = self.expr(t, ctx, d)
        return X("bool", "(", a, " %s " % self.pick(["=", "<", ">", "<=>"]), self.expr(t, ctx, d), ")")

    def row_cond(self, ctx, d):
        """A comparison of rows: (a, b) with a row of values, a list of rows or a
        subquery's rows."""
        ts = [self.pick(["int", "text", "dt", "dec"]) for _ in range(self.r.randint(2, 3))]
        left = [self.expr(t, ctx, d) for t in ts]
        row = lambda: X("bool", "(", N("list", [self.col_literal(a, t) for a, t in zip(left, ts)], sep=", ",
                                           mn=len(ts)), ")")
        lhs = X("bool", "(", N("list", left, sep=", ", mn=len(ts)), ")")
        c = self.r.randrange(3)
        neg = self.chance(0.3)
        if c == 0:
            op = self.pick(["=", "<>", "<=>", "<", ">="])
            return X("bool", "(", lhs, " %s " % op, row(), ")", f=self.negative(*left) if op == "<>" else None)
        if c == 1:
            rows = N("list", [row() for _ in range(self.r.randint(1, 3))], sep=", ", mn=1)
            return X("bool", "(", lhs, " %sIN (" % ("NOT " if neg else ""), rows, "))",
                     f=self.negative(*left) if neg else None)
        if not ctx.get("sub_ok", True) or not self.on("subquery"):
            return X("bool", "(", lhs, " = ", row(), ")")
        base = dict(ctx, agg=None, keys=[])
        if ctx.get("agg") is not None or ctx.get("keys"):
            base = {"scope": [], "outer": ctx.get("key_cols") or []}  # as subquery_cond
        sub = self.sub_select(base, d)
        items = [self.expr(t, sub["ctx"], 1) for t in ts]
        if any(self.oid_column(x) for x in items + left):
            return X("bool", "(", lhs, " = ", row(), ")")
        return X("bool", "(", lhs, " %sIN (SELECT " % ("NOT " if neg else ""), N("list", items, sep=", ", mn=len(ts)),
                 " FROM ", sub["from"], sub["where"], "))", f=self.negative(*left) if neg else None)

    def null_cond(self, ctx, d):
        """A predicate where NULL decides: comparisons with NULL, IN lists holding one,
        <=>, NULLIF, and the truth of the unknown."""
        t = self.pick(["int", "text", "dbl", "dt", "dec"])
        a = self.expr(t, ctx, d)
        v = self.col_literal(a, t)
        c = self.r.randrange(9)
        if c == 0:
            return X("bool", "(", a, " <=> NULL)")
        if c == 1:
            return X("bool", "(", a, " %s NULL)" % self.pick(["=", "<", "<>"]))
        if c == 2:
            return X("bool", "(", a, " %sIN (" % self.pick(["", "NOT "]), v, ", NULL))", f=self.negative(a))
        if c == 3:
            return X("bool", "(NULL IN (", a, ", ", v, "))")
        if c == 4:
            return X("bool", "(NULLIF(", a, ", ", v, ") IS NULL)")
        if c == 5:
            return X("bool", "((", a, " > ", v, ") IS UNKNOWN)")
        if c == 6:
            return X("bool", "(", a, " BETWEEN NULL AND ", v, ")")
        if c == 7:
            b = self.expr(t, ctx, d)
            return X("bool", "((", a, " IS NULL) = (", b, " IS NULL))")
        return X("bool", "NOT (", a, " <=> ", self.expr(t, ctx, d), ")", f=self.negative(a))

    def negative(self, *operands):
        """The feature of a negative condition over `operands`."""
        return "array_negation" if any(touches_element(o) for o in operands) else None

    def cond(self, ctx, d):
        """A truth value."""
        r = self.r
        if d <= 0:
            return self.compare(ctx, 0)
        if self.wide and self.chance(0.3):
            return self.wide_cond(ctx, d - 1)
        c = r.randrange(20)
        if c < 6:
            return self.compare(ctx, d - 1)
        if c < 8:
            ops = [" AND ", " OR ", " && ", " || "] if self.forms else [" AND ", " OR "]
            return X("bool", "(", self.cond(ctx, d - 1), self.pick(ops), self.cond(ctx, d - 1), ")")
        if c == 8:
            inner = self.cond(ctx, d - 1)
            f = self.negative(inner)
            if f and not self.on(f):
                return inner
            if self.forms and self.chance(0.4):
                return X("bool", "!(", inner, ")", f=f)
            return X("bool", "NOT ", inner, f=f)
        if c == 9:
            t = self.pick(["int", "text", "dt", "dbl", "bool"])
            neg = self.chance(0.4)
            a = self.expr(t, ctx, d - 1)
            return X("bool", "(", a, " IS %sNULL)" % ("NOT " if neg else ""), f=self.negative(a) if neg else None)
        if c == 10:
            inner = self.cond(ctx, d - 1)
            test = self.pick(["TRUE", "FALSE", "NOT TRUE", "NOT FALSE", "UNKNOWN", "NOT UNKNOWN"])
            f = "like_value" if "LIKE" in render(inner) else None
            if f and not self.on(f):
                return inner
            if test not in ("TRUE", "NOT UNKNOWN"):
                f = f or self.negative(inner)
            return X("bool", "(", inner, " IS %s)" % test, f=f)
        if c == 11:
            t = self.pick(["int", "text", "dt", "dbl", "date"])
            a = self.expr(t, ctx, d - 1)
            neg = self.chance(0.3)
            return X("bool", "(", a, " %sBETWEEN " % ("NOT " if neg else ""), self.col_literal(a, t), " AND ",
                     self.col_literal(a, t), ")", f=self.negative(a) if neg else None)
        if c == 12:
            t = self.pick(["int", "text", "dbl", "dt"])
            a = self.expr(t, ctx, d - 1)
            neg = self.chance(0.4)
            items = [self.col_literal(a, t) for _ in range(r.randint(1, 4))]
            return X("bool", "(", a, " %sIN (" % ("NOT " if neg else ""), N("list", items, sep=", ", mn=1), "))",
                     f=self.negative(a) if neg else None)
        if c == 13:
            a = self.expr("text", ctx, d - 1)
            pat = self.pattern(a)
            neg = self.chance(0.35)
            binary = "BINARY " if any(ch.isalpha() for ch in pat) else ""
            return X("bool", "(", a, " %sLIKE %s%s)" % ("NOT " if neg else "", binary, quote(pat)),
                     f=self.negative(a) if neg else None)
        if c == 14 and ctx.get("agg") is None:
            cols = [x for x in ctx["scope"] if x.t == "bool"]
            if cols:
                return X("bool", self.pick(cols).ref())
        if c == 15 and ctx.get("sub_ok", True) and self.on("subquery"):
            return self.subquery_cond(ctx, d - 1)
        if c == 16 and ctx.get("sub_ok", True) and self.on("subquery"):
            return self.subquery_cond(ctx, d - 1)
        if c == 17:
            a, b = self.compare(ctx, d - 1), self.compare(ctx, d - 1)
            return X("bool", "(", a, " XOR ", b, ")", f=self.negative(a, b))
        return self.compare(ctx, d - 1)

    def pattern(self, a):
        r = self.r
        c = a.slots if isinstance(a.slots, Col) else None
        pool = self.pools.get((c.table, c.origin)) if c is not None and c.table else None
        base = str(r.choice(pool)) if pool else r.choice(self.pools.get(("*", "text")) or ["abc"])
        out = []
        for ch in base[: r.randint(1, 6)]:
            x = r.random()
            out.append("_" if x < 0.2 else "%" if x < 0.3 else ch)
        if r.random() < 0.7:
            out.append("%")
        if r.random() < 0.3:
            out.insert(0, "%")
        return "".join(out).replace("\\", "").replace("'", "")

    def compare(self, ctx, d):
        t = self.pick(["int", "int", "text", "text", "dbl", "dt", "date", "dec", "bool"])
        a = self.expr(t, ctx, d)
        op = self.pick(["=", "<>", "<", "<=", ">", ">=", "<=>", "!="])
        if t == "bool":
            op = self.pick(["=", "<>", "<=>"])
        if self.chance(0.5) or (self.oid_column(a) and not self.forms):
            if t == "dt" and self.on("date_vs_text") and self.chance(0.3):
                b = lit("text", quote(self.pick(["2024-03-01 00:00:00", "2023-01-01", "2024-05-31 12:00:00"])))
                f = "date_vs_text"
            else:
                b, f = self.col_literal(a, t), None
        else:
            tb = self.pick(NUM) if t in NUM else self.pick(["dt", "date"]) if t in ("dt", "date") else t
            b, f = self.expr(tb, ctx, d), None
            if self.oid_column(b) and not self.forms:
                a, b = b, self.col_literal(b, t)
        if op in ("<>", "!="):
            f = f or self.negative(a, b)
        return X("bool", "(", a, " %s " % op, b, ")", f=f)

    # -- subqueries in expressions --

    def scalar_subquery(self, t, ctx, d):
        outer = dict(ctx, agg=None, keys=[])
        if ctx.get("agg") is not None or ctx.get("keys"):
            # Inside a grouped select a subquery may read the columns grouped by alone.
            outer = {"scope": [], "outer": ctx.get("key_cols") or []}
        sub = self.sub_select(outer, d)
        sctx = sub["ctx"]
        if self.chance(0.6):
            # An aggregate over a column of the enclosing query belongs to that query.
            sctx = dict(sctx, outer=[])
            agg_t = t
            item = self.aggregate(agg_t, dict(sctx, agg=[])) if t in ("int", "dbl") else None
            if item is None:
                item = X(t, "MAX(", self.expr(t, sctx, 1), ")")
            n = X(t, "(SELECT ", item, " FROM ", sub["from"], sub["where"], ")")
        else:
            item = self.expr(t, sctx, 1)
            n = X(t, "(SELECT ", item, " AS ", self.fresh("s"), " FROM ", sub["from"], sub["where"],
                  " ORDER BY 1%s LIMIT 1)" % self.pick(["", " DESC"]))
        n.k = "sub"
        return n

    def sub_select(self, ctx, d):
        """A FROM of one or two tables and a WHERE correlated with the enclosing query."""
        # A subquery may run once a row of the enclosing query: keep the product small.
        outer_rows = ctx.get("rows", 1)
        scope, frm, size, work = self.from_clause(max(d - 1, 0), ctx, small=True)
        if outer_rows * work > 4000:
            cols, ref, size, work = self.base_table("products")
            scope, frm = cols, N("list", [ref], sep=" ", mn=1)
        rows = outer_rows * size
        if ctx.get("acc"):
            ctx["acc"][0] += outer_rows * work
        sctx = {"scope": scope, "outer": (ctx.get("scope") or []) + (ctx.get("outer") or []),
                "sub_ok": d > 0 and rows <= 400, "rows": rows, "acc": ctx.get("acc"),
                "array": any(c.table in ARRAY_TABLES for c in scope)}
        where = N("opt", [" WHERE ", self.cond(sctx, max(d, 1))]) if self.chance(0.8) else None
        return {"ctx": sctx, "from": frm, "where": where}

    def subquery_cond(self, ctx, d):
        r = self.r
        base = dict(ctx, agg=None, keys=[])
        if ctx.get("agg") is not None or ctx.get("keys"):
            base = {"scope": [], "outer": ctx.get("key_cols") or []}
        sub = self.sub_select(base, d)
        sctx = sub["ctx"]
        c = r.randrange(3)
        if c == 0:
            neg = self.chance(0.4)
            f = self.negative(sub["where"]) if neg else None
            return X("bool", "%sEXISTS (SELECT 1 FROM " % ("NOT " if neg else ""), sub["from"], sub["where"], ")", f=f)
        t = self.pick(["int", "text", "dbl", "dt"])
        a = self.expr(t, ctx, d)
        item = self.expr(t, sctx, 1)
        if self.oid_column(item) != self.oid_column(a):
            # An object id compares with an object id's text only (see oid_column).
            if self.oid_column(item):
                a = self.col_literal(item, t)
            else:
                item = self.col_literal(a, t)
        if c == 1:
            neg = self.chance(0.4)
            f = self.negative(a, item) if neg else None
            return X("bool", "(", a, " %sIN (SELECT " % ("NOT " if neg else ""), item, " FROM ", sub["from"],
                     sub["where"], "))", f=f)
        op = self.pick(["=", "<>", "<", "<=", ">", ">="])
        q = self.pick(["ANY", "ALL", "SOME"])
        f = self.negative(a, item) if q == "ALL" or op == "<>" else None
        return X("bool", "(", a, " %s %s (SELECT " % (op, q), item, " FROM ", sub["from"], sub["where"], "))", f=f)

    # -- FROM --

    def table_ref(self, d, ctx, small):
        """A base table, a CTE or a derived table, with its columns."""
        ctes = ctx.get("ctes") or []
        if ctes and self.chance(0.4):
            return self.cte_ref(self.pick(ctes))
        if self.forms and self.chance(0.08):
            return self.const_table()
        if d > 0 and self.on("derived") and self.chance(0.2 if small else 0.3):
            sel = self.select(d - 1, {"ctes": ctes}, top=False)
            alias = self.fresh("d")
            return ([Col(alias, c.name, c.t, c.table, c.origin, c.decimal) for c in sel["cols"]],
                    N("x", ["(", sel["node"], ") AS %s" % alias]), sel["size"], sel["work"])
        names = list(self.tables)
        if small:
            names = [n for n in names if self.tables[n]["rows"] <= 150]
        return self.base_table(self.pick(names))

    def const_table(self):
        """A derived table of constants: one SELECT of literals, or a UNION ALL of a few
        (its texts are constants, compared in the connection's collation)."""
        ts = [self.pick(["int", "text", "text", "dec", "date", "dt"]) for _ in range(self.r.randint(1, 3))]
        names = [self.fresh("k") for _ in ts]
        rows = []
        for _ in range(self.r.randint(1, 3)):
            items = [N("x", [self.literal(t), " AS %s" % n]) for t, n in zip(ts, names)]
            rows.append(N("x", ["SELECT ", N("list", items, sep=", ", mn=len(ts))]))
        alias = self.fresh("d")
        return ([Col(alias, n, t, decimal=t == "dec") for n, t in zip(names, ts)],
                N("x", ["(", N("list", rows, sep=" UNION ALL ", mn=1), ") AS %s" % alias]), len(rows), len(rows))

    def cte_ref(self, cte):
        name, cols, size, work = cte
        alias = self.fresh("w")
        ref = N("x", ["%s AS %s" % (name, alias)])
        ref.slots = cte
        return [Col(alias, c.name, c.t, c.table, c.origin, c.decimal) for c in cols], ref, size, work

    def chain_table(self, scope):
        """A base table with a key to `scope`, an array table where one has."""
        names = [n for n in self.tables if self.key_pairs(scope, [Col("", c, t, n, c) for c, t in self.tables[n]["cols"]])]
        arrays = [n for n in names if n in ARRAY_TABLES]
        if not names:
            return None
        return self.base_table(self.pick(arrays) if arrays and self.chance(0.7) else self.pick(names))

    def base_table(self, name):
        alias = self.fresh("t")
        cols = [Col(alias, c, t, name, c) for c, t in self.tables[name]["cols"]]
        rows = self.tables[name]["rows"]
        return cols, N("x", ["%s AS %s" % (name, alias)]), rows, rows

    def from_clause(self, d, ctx, small=False):
        """(columns in scope, the FROM node, estimated rows, estimated work). A join
        reads its right side once a row of its left side, unless it is a key join."""
        r = self.r
        scope, first, size, work = self.table_ref(d, ctx, small)
        items = [first]
        preserved_array = False
        # Three tables in a chain of LEFT JOINs over array tables, or a CTE joined with
        # itself.
        chain = self.wide and not small and self.chance(0.2)
        self_join = self.wide and isinstance(first.slots, tuple) and self.chance(0.5)
        if self_join:
            cols, ref, n, w = self.cte_ref(first.slots)
            pairs = [(a, b) for a, b in zip(scope, cols) if a.t != "mix"]
            step, grown = size * w / 20, max(size, n) * 3
            if self.bits and pairs:
                # Only a column of a table's own ids holds each value once; any other may hold
                # one value in every row (a constant), which makes the join a cross product.
                unique = [(a, b) for a, b in pairs if a.origin == "_id" and a.table not in (None,) + ARRAY_TABLES]
                if unique:
                    pairs = unique
                elif size * n <= 1500:
                    step, grown = size * w, size * n
                else:
                    pairs = []
            if pairs and work + step <= 5000:
                a, b = self.pick(pairs)
                on = X("bool", "(", a.ref(), self.pick([" = ", " <=> "]), b.ref(), ")")
                on.k = "key"
                items.append(N("x", [self.pick(["JOIN ", "LEFT JOIN "]), ref, " ON ", on]))
                scope = scope + cols
                work += step
                size = grown
        for j in range(2 if chain else r.choice([0, 0, 1, 1, 2]) if not small else r.choice([0, 0, 1])):
            picked = self.chain_table(scope) if chain else None
            cols, ref, n, w = picked or self.table_ref(d, ctx, small)
            keyed = self.key_pairs(scope, cols)
            kinds = ["JOIN", "INNER JOIN", "LEFT JOIN", "LEFT JOIN", "RIGHT JOIN", "CROSS JOIN", ","]
            kind = self.pick(kinds + ["STRAIGHT_JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN"] if self.forms else kinds)
            if chain and keyed:
                kind = "LEFT JOIN"
            if kind.startswith("RIGHT") and not self.on("right_join"):
                kind = "LEFT JOIN"
            if kind in ("CROSS JOIN", ",") or not keyed or (not (chain and keyed) and not self.chance(0.75)):
                if size * n > 1500 or work + size * w > 5000:
                    continue
                work += size * w
                on = None
                if kind not in ("CROSS JOIN", ","):
                    # A subquery in ON runs once a pair of rows: only over small sides.
                    on = self.cond({"scope": scope + cols, "sub_ok": size * n <= 200, "rows": size * n}, 1)
                    if not any(isinstance(x.slots, Col) for x in walk_nodes(on)):
                        on = X("bool", on, f="const_on")
                size = size * n
            else:
                if work + size * w / 20 > 5000:
                    continue
                work += size * w / 20
                a, b = self.pick(keyed)
                on = X("bool", "(", a.ref(), " = ", b.ref(), ")")
                on.k = "key"  # the reducer keeps it: without it the join may grow past any bound
                if self.chance(0.3):
                    on = X("bool", "(", on, " AND ", self.cond({"scope": scope + cols, "sub_ok": False}, 1), ")")
                    on.k = "key"
                size = max(size, n) * 3
                # The key alone (not ANDed with a condition) may be written USING or NATURAL.
                using = self.using(scope, cols, a, b, kind) if self.forms and isinstance(on.p[1], str) else None
                if using is not None:
                    kind, on = using
            # An outer join that keeps the rows of an array table, then another join.
            f = "array_left_join" if preserved_array and on is not None else None
            if ("LEFT" in kind and any(c.table in ARRAY_TABLES for c in cols)) or (
                    "RIGHT" in kind and any(c.table in ARRAY_TABLES for c in scope)):
                preserved_array = True
            if on is None:
                items.append(N("x", [kind + " " if kind != "," else ", ", ref], f=f))
            elif isinstance(on, str):
                items.append(N("x", [kind + " ", ref, on], f=f))
            else:
                items.append(N("x", [kind + " ", ref, " ON ", on], f=f))
            scope = scope + cols
        if self.forms and len(items) >= 2 and items[1].p[0] != ", " and self.chance(0.15):
            items = [N("x", ["(", items[0], " ", items[1], ")"])] + items[2:]
        return scope, N("list", items, sep=" ", mn=1), size, work

    def using(self, left, right, a, b, kind):
        """A key join of two base tables by a column of one name written USING (col) or
        NATURAL: (the join's words, its condition's text), or None."""
        one = lambda cols: cols[0].qual.startswith("t") and all(c.qual == cols[0].qual for c in cols)
        if a.name != b.name or not one(left) or not one(right) or kind in ("STRAIGHT_JOIN", "CROSS JOIN", ","):
            return None
        if not self.chance(0.4):
            return None
        common = {c.name for c in left} & {c.name for c in right}
        if common == {a.name} and self.chance(0.4):
            side = "LEFT " if "LEFT" in kind else "RIGHT " if "RIGHT" in kind else ""
            return "NATURAL " + side + "JOIN", ""
        return kind, " USING (`%s`)" % a.name

    def key_pairs(self, left, right):
        out = []
        for a in left:
            for b in right:
                if a.table is None or b.table is None:
                    continue
                for t1, c1, t2, c2 in KEYS + [(t, "_id", t, "_id") for t in self.tables]:
                    if (a.table, a.origin, b.table, b.origin) in ((t1, c1, t2, c2), (t2, c2, t1, c1)):
                        out.append((a, b))
        return out

    # -- SELECT --

    def select(self, d, ctx, top, want=None):
        """A select core: a dict of its node, output columns, estimated rows, FROM scope,
        group keys and whether it aggregates. `want` forces the output types (a UNION
        branch)."""
        r = self.r
        scope, frm, rows, work = self.from_clause(d, ctx)
        array = any(c.table in ARRAY_TABLES for c in scope)
        wctx = {"scope": scope, "outer": ctx.get("outer") or [], "sub_ok": (d > 0 or top) and rows <= 400,
                "rows": rows, "array": array, "acc": [0],
                "ctes": ctx.get("ctes")}
        where = N("opt", [" WHERE ", self.cond(wctx, r.randint(1, 3))]) if self.chance(0.6) else None
        grouped = self.chance(0.3)
        aggregated = grouped or self.chance(0.1)
        kinds = ["int", "int", "text", "text", "dbl", "dt", "date", "dec", "bool"] + (["mix", "mix"] if self.wide else [])
        types = want or [self.pick(kinds) for _ in range(r.randint(1, 4))]
        key_cols, key_exprs = [], []
        items, cols, keys = [], [], []
        gby = None
        nkeys = min(len(types) - 1, r.randint(1, 2)) if grouped else 0
        grouped = nkeys > 0
        for i, t in enumerate(types):
            name = self.fresh("c")
            if not aggregated or i < nkeys:
                e = self.expr(t, dict(wctx, sub_ok=wctx["sub_ok"] and not aggregated), r.randint(0, 3))
                if aggregated:
                    keys.append(Col(None, name, t))
                    key_exprs.append(e)
                    if self.wide and isinstance(e.slots, Col) and e.slots.qual:
                        key_cols.append(e.slots)
            else:
                sub = self.wide and bool(key_cols) and rows <= 400
                e = self.expr(t, dict(wctx, agg=[], keys=[], sub_ok=sub, key_cols=key_cols, rows=1), r.randint(0, 2))
            items.append(N("x", [e, " AS " + name]))
            src = e.slots if isinstance(e.slots, Col) else None
            cols.append(Col(None, name, t, src.table if src else None, src.origin if src else None, has_decimal(e)))
            cols[-1].expr = render(e)
        aggregated = grouped or has_aggregate(N("list", items))
        bases = sorted({c.qual for c in scope if c.table and c.qual.startswith("t")})  # base tables' aliases
        if self.wide and top and not want and not aggregated and bases and self.chance(0.08):
            # SELECT t.* lists the table's columns sorted by name here by design: MariaDB
            # is asked for them in that order.
            q = self.pick(bases)
            star = sorted((c for c in scope if c.qual == q), key=lambda c: c.name)
            items = [alt("%s.*" % q, ", ".join(c.ref() for c in star))]
            cols = [Col(None, "`%s`" % c.name, c.t, c.table, c.origin, c.decimal) for c in star]
            for c, src in zip(cols, star):
                c.expr = src.ref()
        if grouped:
            by = [str(i + 1) if self.chance(0.5) else keys[i].name for i in range(nkeys)]
            if self.forms:
                # The key written again as the expression (a literal would name a position).
                by = [e if e.k != "lit" and "SELECT" not in render(e) and self.chance(0.3) else b
                      for e, b in zip(key_exprs, by)]
            gby = N("opt", [" GROUP BY ", N("list", by, sep=", ", mn=1)])
        size = (min(rows, 30) if grouped else 1) if aggregated else rows
        having = None
        if aggregated and self.chance(0.3):
            # A subquery in HAVING is uncorrelated (see subquery_cond), so it runs once.
            # HAVING may name an aggregate by its alias too.
            hkeys = keys + [Col(None, c.name, c.t) for c in cols[nkeys:]] if self.forms else keys
            hctx = dict(wctx, agg=[], keys=hkeys, sub_ok=True, rows=1, key_cols=key_cols)
            having = N("opt", [" HAVING ", self.cond(hctx, r.randint(1, 2))])
        distinct = N("opt", ["DISTINCT "]) if self.chance(0.2) else None
        order = None
        if not top and self.chance(0.2):
            order = self.total_order(cols, offset=distinct is None, limit=True)
            size = min(size, 10)
        node = N("main" if top else "sel",
                 ["SELECT ", distinct, N("list", items, sep=", ", mn=1), " FROM ", frm, where, gby, having, order,
                  None], slots=SLOTS)
        return {"node": node, "cols": cols, "size": size, "work": work + wctx["acc"][0], "rows": rows,
                "scope": scope, "keys": keys, "aggregated": aggregated,
                "array": array}

    def total_order(self, cols, offset=True, limit=True):
        """ORDER BY every column of `cols`, and a LIMIT inside it (so that no cut
        leaves a LIMIT without its order)."""
        keys = list(cols)
        self.r.shuffle(keys)
        parts = ["%s%s" % (str(cols.index(c) + 1) if self.forms and self.chance(0.25) else c.name,
                           self.pick(["", " ASC", " DESC"])) for c in keys]
        exprs = [getattr(c, "expr", c.name) for c in keys]
        f = "order_repeat" if len(set(exprs)) < len(exprs) else None
        if self.on("order_repeat") and self.chance(0.1):
            parts.append("%s DESC" % keys[0].name)
            f = "order_repeat"
        # MariaDB drops the OFFSET of a DISTINCT over constants, so none goes with DISTINCT.
        lim = N("opt", [" LIMIT %d" % self.r.choice([1, 3, 10]), self.pick(["", " OFFSET 2"]) if offset else ""])
        if self.forms and lim.p[1] and self.chance(0.5):
            lim.p = [" LIMIT 2," + lim.p[0][len(" LIMIT"):], ""]
        return N("opt", [" ORDER BY ", N("list", parts, sep=", ", mn=len(keys)), lim if limit else None], f=f)

    def statement(self):
        """A Case: the statement, whether its rows come in a total order, and the
        partition slot ("where", "having" or None) with its predicate."""
        r = self.r
        self.n = 0
        with_node, ctes = None, []
        if self.on("cte") and self.chance(0.15):
            defs = []
            for _ in range(r.randint(1, 2)):
                sel = self.select(1, {"ctes": ctes}, top=False)
                name = self.fresh("q")
                cols, head = sel["cols"], "%s AS (" % name
                if self.forms and self.chance(0.3):
                    # The CTE names its columns itself.
                    names = [self.fresh("n") for _ in cols]
                    cols = [Col(None, m, c.t, c.table, c.origin, c.decimal) for m, c in zip(names, cols)]
                    head = "%s(%s) AS (" % (name, ", ".join(names))
                defs.append(N("x", [head, sel["node"], ")"]))
                ctes.append((name, cols, sel["size"], sel["work"]))
            with_node = N("opt", ["WITH ", N("list", defs, sep=", ", mn=1), " "])
        depth = r.randint(1, 3)
        top = self.select(depth, {"ctes": ctes}, top=True)
        main, cols = top["node"], top["cols"]
        body, slot = main, None
        if self.on("union") and self.chance(0.15):
            main.k = "sel"
            branches = [main]
            for _ in range(r.randint(1, 2)):
                sel = self.select(max(depth - 1, 0), {"ctes": ctes}, top=False, want=[c.t for c in cols])["node"]
                if sel.p[SLOTS["order"]] is not None:  # a branch with ORDER BY needs parentheses
                    sel = N("x", ["(", sel, ")"])
                branches.append(N("x", [self.pick([" UNION ", " UNION ALL ", " UNION DISTINCT "]), sel]))
            body = N("list", branches, mn=1, slots="union")
            if self.chance(0.5) and not peer_sort_artefact(body, cols):
                # No OFFSET: a cut to the first branch may leave it over a DISTINCT.
                order = self.total_order(cols, offset=False, limit=self.chance(0.7))
                order.slots = "top_order"
                body = N("x", [body, order])
        else:
            if self.chance(0.3):
                order = self.total_order(cols, offset=main.p[SLOTS["distinct"]] is None, limit=self.chance(0.7))
                order.slots = "top_order"
                main.p[SLOTS["order"]] = order
            if main.p[SLOTS["order"]] is None or main.p[SLOTS["order"]].p[2] is None:
                # HAVING over a select with neither GROUP BY nor an aggregate would make
                # it one group.
                slot = "having" if main.p[SLOTS["group"]] is not None or has_aggregate(main.p[2]) else "where"
        pred = None
        if slot:
            pctx = {"scope": top["scope"], "sub_ok": slot == "where" and top["rows"] <= 400, "array": top["array"],
                    "rows": top["rows"]}
            if slot == "having":
                pctx.update(agg=[], keys=top["keys"])
            pred = self.cond(pctx, r.randint(1, 2))
            if self.negative(pred):
                # NOT p is part of the oracle itself.
                pred = N("x", [pred], "bool", f="array_negation")
        return Case(N("x", [with_node, body]), pred, slot)


def peer_sort_artefact(union, cols):
    """True when a union's first branch names a column by a literal whose printed form
    is a whole number (TRUE prints as 1): pushed down, the column's field is named "1",
    and the test peer lists such keys of a $sort first (the database keeps the order
    written), so an ORDER BY over the union would sort by the wrong key first."""
    if union is None or union.slots != "union" or len(cols) < 2:
        return False
    first = union.p[0]
    if not isinstance(first, N) or first.k != "sel":
        return False
    for item in first.p[2].p:
        e = item.p[0] if isinstance(item, N) and item.p else None
        if not isinstance(e, N) or e.t not in ("int", "bool", "dbl", "dec"):
            continue
        if e.k == "lit":
            text = e.p[0].strip("()")
            try:
                v = 1.0 if text == "TRUE" else 0.0 if text == "FALSE" else float(text)
            except ValueError:
                continue
            if v >= 0 and v == int(v):
                return True
        elif not any(isinstance(n.slots, Col) for n in walk_nodes(e)) and "SELECT" not in render(e):
            # A number computed from literals alone is folded first and named by its
            # value (CEIL(2.5e1) is a field "25").
            return True
    return False


def union_of(tree):
    """The union and the top ORDER BY of a statement's tree, or Nones."""
    body = tree.p[1] if isinstance(tree, N) and len(tree.p) > 1 else None
    if isinstance(body, N) and body.k == "x" and len(body.p) == 2 and isinstance(body.p[1], N) \
            and body.p[1].slots == "top_order":
        return body.p[0], body.p[1]
    return None, None


SLOTS = {"distinct": 1, "where": 5, "group": 6, "having": 7, "order": 8, "limit": 9}


class Case:
    def __init__(self, tree, pred, slot):
        self.tree, self.pred, self.slot = tree, pred, slot

    @property
    def ordered(self):
        """True when the statement's own ORDER BY orders its rows."""
        def walk(n):
            if not isinstance(n, N) or n.k == "sel":
                return False
            return n.slots == "top_order" or any(walk(c) for c in n.p)
        return walk(self.tree)

    def sql(self, m=False):
        return render(self.tree, None, m)

    def sqls(self):
        """The statement as each side runs it."""
        d, m = self.sql(), self.sql(True)
        return {"mariadb": m, "pushdown on": d, "pushdown off": d}

    def shown(self):
        d, m = self.sql(), self.sql(True)
        return d if d == m else "%s\n  MariaDB runs: %s" % (d, m)

    def parts(self, m=False):
        p = render(self.pred, None, m)
        return [render(self.tree, (self.slot, "(%s)" % p), m), render(self.tree, (self.slot, "NOT (%s)" % p), m),
                render(self.tree, (self.slot, "((%s) IS NULL)" % p), m)]

    def features(self):
        return features(self.tree) | features(self.pred)


# ---- the sample tables as the generator sees them ----


def sample_tables(schema_path, conn, db):
    """Table name -> {"cols": [(name, type)], "rows": count}, and the values of each
    column (at most 40) and of all texts, for literals that select some rows."""
    tables, pools, texts, oids = {}, {}, set(), set()
    for t in diff.read_yaml_block(schema_path)["schema"][0]["tables"]:
        cols = [(c["SqlName"], TYPES[c["SqlType"]]) for c in t["columns"]]
        oids.update((t["table"], c["SqlName"]) for c in t["columns"] if c["SqlType"] == "objectid")
        with conn.cursor() as cur:
            cur.execute("SELECT COUNT(*) FROM `%s`.`%s`" % (db, t["table"]))
            rows = cur.fetchone()[0]
            for name, typ in cols:
                cur.execute("SELECT DISTINCT `%s` FROM `%s`.`%s` ORDER BY 1 LIMIT 40" % (name, db, t["table"]))
                values = [v for (v,) in cur.fetchall()]
                if typ == "text":
                    values = [v for v in values if v is None or ("\\" not in v and v == v.rstrip())]
                    texts.update(v for v in values if v)
                pools[(t["table"], name)] = values
        tables[t["table"]] = {"cols": cols, "rows": rows}
    pools[("*", "text")] = sorted(texts)[::7]
    pools[("*", "oid")] = oids
    return tables, pools


# ---- the oracles ----


class Verdict:
    """A failed oracle: `sig` names its class for the reducer (the oracle and which
    answers differ), `lines` show the answers."""

    def __init__(self, oracle, how, lines):
        self.oracle, self.how, self.lines = oracle, how, lines

    @property
    def sig(self):
        return (self.oracle, self.how)


class Servers:
    """MariaDB and the two roads of dravosqld, each a connection opened again when lost."""

    SIDES = {"mariadb": (), "pushdown on": (), "pushdown off": ("SET pushdown = 0",)}

    def __init__(self, mariadb_port, dravo_port, db, timeout):
        self.ports = {"mariadb": mariadb_port, "pushdown on": dravo_port, "pushdown off": dravo_port}
        self.db, self.timeout = db, timeout
        self.conns = {}
        self.refused = []  # (statement, MariaDB's error)
        self.setup = {
            # GROUP_CONCAT cuts its list at MySQL's default length, as this server does
            # (MariaDB's default is a megabyte).
            "mariadb": ("SET NAMES utf8mb4 COLLATE utf8mb4_general_nopad_ci",
                        "SET SESSION sql_mode = CONCAT(@@sql_mode, ',ONLY_FULL_GROUP_BY')",
                        "SET SESSION group_concat_max_len = 1024",
                        "SET SESSION max_statement_time = %d" % timeout,
                        # This server's sessions keep UTC.
                        "SET SESSION time_zone = '+00:00'"),
            # This server's statements have the same bound: one whose pipeline the
            # database is slow to finish ends with 3024 (counted slow), not a wait.
            "pushdown on": ("SET SESSION max_execution_time = %d" % (timeout * 1000),),
            "pushdown off": ("SET pushdown = 0", "SET SESSION max_execution_time = %d" % (timeout * 1000)),
        }

    def conn(self, side):
        if side not in self.conns:
            self.conns[side] = pymysql.connect(host="127.0.0.1", port=self.ports[side], user="root", database=self.db,
                                               connect_timeout=self.timeout, read_timeout=self.timeout * 2,
                                               write_timeout=60, autocommit=True)
            for s in self.setup[side]:
                with self.conns[side].cursor() as cur:
                    cur.execute(s)
        return self.conns[side]

    def run(self, side, sql):
        try:
            return normalized(diff.run(self.conn(side), sql))
        except (ValueError, TypeError, ArithmeticError) as e:
            # A value the driver cannot read as its column's declared type (a BIGINT
            # column carrying a date's text): what a client sees is a failure.
            self.conns.pop(side, None)
            return diff.Answer(error=("unreadable", str(e)))
        except pymysql.err.Error as e:
            # A lost connection (a statement past the time-out, or a server gone): the
            # next statement connects again, and a server gone fails there.
            c = self.conns.pop(side, None)
            try:
                c.close()
            except Exception:  # noqa: BLE001 - already broken
                pass
            return diff.Answer(error=("lost", str(e)))

    def alive(self):
        """True when every server answers within a minute (the peer may still be busy
        with the pipeline of a statement given up on). The minute bounds the whole wait:
        a login or statement that waits for a busy peer counts against it."""
        end = time.monotonic() + 60
        while time.monotonic() < end:
            if all(self.run(side, "SELECT 1").error is None for side in self.SIDES):
                return True
            time.sleep(1)
        return False

    def runs(self, sqls, sides):
        """Each side's answer to its own form of the statement (`sqls` by side)."""
        out = {}
        def one(side):
            try:
                out[side] = self.run(side, sqls[side])
            except Exception as e:  # noqa: BLE001 - a failure of the client is that side's answer
                out[side] = diff.Answer(error=("client", repr(e)))
        threads = [threading.Thread(target=one, args=(s,)) for s in sides]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return out


def normalized(answer):
    """`answer` with the printed forms that differ by design made one: zero dates read
    as NULL, as MySQL (with its default NO_ZERO_DATE) gives most of MariaDB's; where
    MySQL gives one too (LEAST of a date and a text that reads as none), so does this
    server, and both sides read it so."""
    if answer.rows is None:
        return answer
    def cell(c):
        if c[0] == 2 and c[1].startswith("0000-00-00"):
            return (0, 0)
        return c
    answer.rows = [tuple(cell(c) for c in r) for r in answer.rows]
    return answer


def multiset_union(answers):
    rows = []
    for a in answers:
        rows.extend(a.rows)
    return diff.Answer(answers[0].columns, rows)


def distinct(answer):
    rows = []
    for r in sorted(answer.rows, key=diff.sort_key):
        if not rows or not diff.same_rows([rows[-1]], [r]):
            rows.append(r)
    return diff.Answer(answer.columns, rows)


def metadata_verdict(a, case, show):
    """A road whose values disagree with its columns' definitions (diff.metadata_faults),
    or None: its class is the declared type a value breaks."""
    for side in ("pushdown on", "pushdown off"):
        if a[side].faults:
            v = Verdict("metadata", "%s column carries what its type cannot" % a[side].faults[0][0],
                        show + ["%s: %s" % (side, text) for _, text in a[side].faults])
            v.answers = dict(a, ordered=case.ordered, wrong=side)
            return v
    return None


def check(servers, case, strict=False):
    """The first oracle `case` fails, or None. Statements MariaDB refuses are fine
    when dravosqld refuses them too. `strict` (the reducer) also wants MariaDB to
    answer, so that a cut never makes a statement this server may answer as it likes."""
    sql = case.sql(True)
    a = servers.runs(case.sqls(), ("mariadb", "pushdown on", "pushdown off"))
    m, on, off = a["mariadb"], a["pushdown on"], a["pushdown off"]
    # A statement past the bound is slow, whichever side gave up on it (the client, or
    # this server at max_execution_time with 3024).
    lost = [s for s in a if a[s].error and a[s].error[0] in ("lost", 3024)]
    if lost:
        return "lost" if not strict else None
    show = ["MariaDB: " + m.show(), "pushdown on: " + on.show(), "pushdown off: " + off.show()]
    if m.error is not None:
        if strict:
            return metadata_verdict(a, case, show)
        servers.refused.append((sql, m.error))
        if on.error is not None and off.error is not None:
            return None
        why = diff.agree(on, off, case.ordered)
        if why:
            v = Verdict("roads", "refused by MariaDB; %s" % why.split(":")[0], show)
            v.answers = dict(a, ordered=case.ordered)
            return v
        return metadata_verdict(a, case, show)
    v_on, v_off = diff.agree(m, on, case.ordered), diff.agree(m, off, case.ordered)
    if v_on or v_off:
        if v_on and v_off:
            how = "pushdown on and off give one wrong answer" if not diff.agree(on, off, case.ordered) else \
                "pushdown on and off give two wrong answers"
            wrong = on
            oracle = "mariadb"
        else:
            how = "pushdown on is wrong" if v_on else "pushdown off is wrong"
            wrong = on if v_on else off
            oracle = "roads"
        if wrong.error is not None:
            how += " (error %s)" % (wrong.error[0],)
        elif wrong.columns != m.columns:
            how += " (columns)"
        v = Verdict(oracle, how, show + ["why: " + (v_on or v_off)])
        v.answers = dict(a, ordered=case.ordered, wrong="pushdown on" if v_on else "pushdown off")
        return v
    v = metadata_verdict(a, case, show)
    if v is not None or not case.slot:
        return v
    road = "pushdown on"
    parts = [servers.run(road, q) for q in case.parts()]
    # A part past the bound is slow, as the whole statement would be: no wrong answer.
    if any(p.error is not None and p.error[0] in ("lost", 3024) for p in parts):
        return "lost" if not strict else None
    if strict or any(p.error is not None for p in parts) or not agree_parts(on, parts, case):
        mparts = [servers.run("mariadb", q) for q in case.parts(True)]
        if any(p.error is not None for p in mparts) or not agree_parts(m, mparts, case):
            return None  # a predicate MariaDB refuses, or one the oracle does not apply to
        if all(p.error is None for p in parts) and agree_parts(on, parts, case):
            return None
        how = "a part fails (error %s)" % next(p.error[0] for p in parts if p.error) if any(
            p.error for p in parts) else "the parts do not add up"
        offparts = [servers.run("pushdown off", q) for q in case.parts()]
        lines = ["Q: " + on.show()]
        for label, ps in (("MariaDB", mparts), ("pushdown on", parts), ("pushdown off", offparts)):
            lines.append("%s parts: %s" % (label, " | ".join(
                p.show(3) if p.error is None else p.show() for p in ps)))
        v = Verdict("partition", how, lines)
        v.answers = {"mariadb": m, "pushdown on": on, "pushdown off": off, "ordered": case.ordered,
                     "parts": parts, "mariadb parts": mparts}
        return v
    return None


def agree_parts(whole, parts, case):
    if any(p.error is not None for p in parts):
        return False
    union = multiset_union(parts)
    if render(find_main(case.tree).p[SLOTS["distinct"]]):
        return diff.agree(distinct(whole), distinct(union), False) is None
    return diff.agree(whole, union, False) is None


# ---- the reducer ----


def replace_at(root, path, new):
    if not path:
        return new
    node = copy.copy(root)
    node.p = list(root.p)
    node.p[path[0]] = replace_at(root.p[path[0]], path[1:], new)
    return node


SIMPLE = {"mix": ["1", "'a'"], "int": ["0", "1"], "dec": ["1.5"], "dbl": ["1e0"], "text": ["'a'"],
          "dt": ["TIMESTAMP '2024-01-01 00:00:00'"], "date": ["DATE '2024-01-01'"], "bool": ["TRUE", "FALSE"]}


def same_typed(n, t, out):
    """Expressions of type `t` below `n`, not inside a subquery."""
    for c in n.p:
        if isinstance(c, N) and c.k not in ("sel", "main"):
            if c.t == t and c.k != "lit":
                out.append(c)
            same_typed(c, t, out)
    return out


def cuts(root):
    """Every tree one cut smaller than `root`: a list item, an optional clause or a
    subexpression fewer, or one branch of a union for the whole."""
    out = []

    def walk(n, path):
        if n.slots == "union":
            for i, b in enumerate(n.p):
                out.append(replace_at(root, path, b if i == 0 else b.p[1]))
        if n.k == "list" and len(n.p) > n.min:
            for i in range(len(n.p)):
                smaller = copy.copy(n)
                smaller.p = n.p[:i] + n.p[i + 1:]
                out.append(replace_at(root, path, smaller))
        if n.t and n.k not in ("lit", "key"):
            for d in same_typed(n, n.t, []):
                out.append(replace_at(root, path, d))
            for text in SIMPLE[n.t] + ["NULL"]:
                out.append(replace_at(root, path, lit(n.t, text)))
        for i, c in enumerate(n.p):
            if isinstance(c, N):
                if c.k == "opt":
                    out.append(replace_at(root, path + [i], None))
                walk(c, path + [i])

    walk(root, [])
    return out


def reduce(servers, case, verdict, budget):
    """Cuts `case` while it fails the same oracle the same way; gives up after
    `budget` seconds with what it has."""
    deadline = time.time() + budget
    if verdict.oracle != "partition":
        case = Case(case.tree, None, None)
    best = case
    sig = verdict.sig
    changed = True
    while changed and time.time() < deadline:
        changed = False
        both = N("case", [best.tree, best.pred])
        tries = []
        for t in cuts(both):
            c = Case(t.p[0], t.p[1], best.slot if t.p[1] is not None else None)
            if best.slot and c.slot is None:
                continue
            union, order = union_of(c.tree)
            if order is not None and peer_sort_artefact(union, ["", ""]):
                continue
            tries.append((len(c.sql()) + len(render(c.pred)), c))
        tries.sort(key=lambda x: x[0])
        size = len(best.sql()) + len(render(best.pred))
        for n, c in tries:
            if n >= size or time.time() >= deadline:
                break
            v = check(servers, c, strict=True)
            if isinstance(v, Verdict) and v.sig == sig:
                best, verdict, changed = c, v, True
                break
    return best, verdict


# ---- known classes ----
# A failure belongs to a class by its own signature: the oracle it fails, a pattern
# its statement holds (the sub-expression that fails), and a test over both answers
# (the cells MariaDB and this server give where they differ, or the error). A class is
# one of:
#   deliberate  an answer this server gives by design; the tester compares through it
#               where it can (DELIBERATE says how), and lists here what it cannot;
#   mending     a fault being mended: remove the entry when it lands (a class no
#               statement hits is noted, so the list shrinks).
# Under --known a failure of a listed class is counted, not failed, and not reduced.


def cell_pairs(want, got, ordered):
    """The (MariaDB, here) cells that differ, row by row in order (sorted when the
    statement does not order), or None when the answers do not pair (row counts,
    columns or errors differ). Worked out once a pair of answers."""
    key = (id(want), id(got))
    cached = _PAIRS.get(key)
    if cached is not None and cached[0] is want and cached[1] is got:
        return cached[2]
    out = _cell_pairs(want, got, ordered)
    _PAIRS.clear()
    _PAIRS[key] = (want, got, out)
    return out


_PAIRS = {}


def _cell_pairs(want, got, ordered):
    if want.error is not None or got.error is not None or want.rows is None or got.rows is None:
        return None
    if len(want.rows) != len(got.rows) or len(want.columns) != len(got.columns):
        return None
    a, b = (want.rows, got.rows) if ordered else unshared_rows(want.rows, got.rows)
    out = []
    for x, y in zip(a, b):
        out.extend((u, v) for u, v in zip(x, y) if not diff.same_value(u, v))
    return out


def unshared_rows(want, got):
    """The rows of each multiset that the other lacks, each sorted: the rows both hold
    exactly leave first, so that a value sorting elsewhere than MariaDB's (838:59:59
    where MariaDB has NULL) pairs with the row it stands for, not with its neighbour."""
    def minus(xs, ys):
        left = {}
        for r in ys:
            left[r] = left.get(r, 0) + 1
        out = []
        for r in xs:
            if left.get(r, 0) > 0:
                left[r] -= 1
            else:
                out.append(r)
        return sorted(out, key=diff.sort_key)
    return minus(want, got), minus(got, want)


def numbers_apart_within(rel):
    """A test of a pair of cells: two numbers that differ, by at most `rel` of MariaDB's."""
    return lambda u, v: u[0] == 1 and v[0] == 1 and u[1] != v[1] and abs(u[1] - v[1]) <= rel * max(1.0, abs(u[1]))


def numbers_near(pairs, rel):
    """Every differing cell is a number within `rel` of MariaDB's."""
    return bool(pairs) and all(u[0] == 1 and v[0] == 1 and abs(u[1] - v[1]) <= rel * max(1.0, abs(u[1]))
                               for u, v in pairs)


def as_number(c):
    if c[0] == 1:
        return c[1]
    if c[0] == 2:
        try:
            return float(c[1])
        except ValueError:
            return None
    return None


def near(pairs, rel):
    """Every differing cell reads as a number within `rel` of MariaDB's."""
    def ok(u, v):
        x, y = as_number(u), as_number(v)
        return x is not None and y is not None and abs(x - y) <= rel * max(1.0, abs(x))
    return bool(pairs) and all(ok(u, v) for u, v in pairs)


def datetimes_apart(u, v):
    """Seconds between two datetime texts, or None when either is no datetime text."""
    import datetime as dt
    try:
        x, y = (dt.datetime.fromisoformat(c[1]) for c in (u, v) if c[0] == 2)
    except ValueError:
        return None
    return abs((x - y).total_seconds())


def read_as_single_bytes(text, charset):
    """The UTF-8 bytes of `text` read one character a byte in `charset` (None where some
    byte is no character of it)."""
    try:
        return text.encode("utf-8").decode(charset)
    except UnicodeDecodeError:
        return None


def pairs_all(a, test):
    pairs = cell_pairs(a["mariadb"], wrong_answer(a), a["ordered"])
    return bool(pairs) and all(test(u, v) for u, v in pairs)


def fewer_rows_kept(a):
    """This server's answer keeps some of MariaDB's rows and no other (a filter that is
    NULL here where MariaDB's is true)."""
    return rows_within(wrong_answer(a), a["mariadb"])


def more_rows_kept(a):
    """This server's answer keeps every row of MariaDB's and more (a filter or join that
    MariaDB drops rows by where this server keeps them)."""
    return rows_within(a["mariadb"], wrong_answer(a))


def rows_within(got, want):
    """`got` has fewer rows than `want`, each of them one of `want`'s."""
    if want.error is not None or got.error is not None or want.rows is None or got.rows is None:
        return False
    if len(got.rows) >= len(want.rows):
        return False
    left = {}
    for r in want.rows:
        left[r] = left.get(r, 0) + 1
    for r in got.rows:
        if left.get(r, 0) == 0:
            return False
        left[r] -= 1
    return True


def rows_cut_short(a, whole):
    """MariaDB's rows are this server's with some texts cut short (a prefix of a text
    `whole` accepts, a test of the pair of cells), a DISTINCT or grouping there then
    merging the rows the cut makes alike: each row here stands for one of MariaDB's,
    and each of MariaDB's for some here."""
    want, got = a["mariadb"], wrong_answer(a)
    if want.error is not None or got.error is not None or want.rows is None or got.rows is None:
        return False
    if len(want.columns) != len(got.columns) or len(got.rows) > 1000:
        return False

    def cut(u, v):
        return u[0] == 2 and v[0] == 2 and 0 < len(u[1]) < len(v[1]) and v[1].startswith(u[1]) and whole(u, v)

    hit, any_cut = set(), False
    for r in got.rows:
        for j, w in enumerate(want.rows):
            cuts = [cut(u, v) for u, v in zip(w, r) if not diff.same_value(u, v)]
            if all(cuts):
                hit.add(j)
                any_cut = any_cut or bool(cuts)
                break
        else:
            return False
    return any_cut and len(hit) == len(want.rows)


def rows_or_truth_differ(a):
    """A test's truth taken otherwise: a filter keeps more or fewer of MariaDB's rows, or
    each differing cell is 0 on one side and 1 on the other."""
    return more_rows_kept(a) or fewer_rows_kept(a) or \
        pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and {u[1], v[1]} == {0.0, 1.0})


def error_says(a, code, words):
    e = wrong_answer(a).error
    return e is not None and e[0] == code and re.search(words, str(e[1])) is not None


def overflow_where_mariadb_reads_none(a):
    """MariaDB gives no row, and this server the error 1690 of a double past its range
    that MariaDB's plan never computed."""
    e = wrong_answer(a).error
    return a["mariadb"].error is None and not a["mariadb"].rows and e is not None and e[0] == 1690


def days_of(text):
    """The day number of a date text's date part."""
    y, m, d = (int(x) for x in text[:10].split("-"))
    return datetime.date(max(y, 1), m, d).toordinal()


def long_text_ties_reordered(a):
    """Both answers hold the same rows, ordered otherwise only where the rows' texts are
    longer than 1024 characters and share their first 1024 (MariaDB's max_sort_length)."""
    m, h = a["mariadb"], wrong_answer(a)
    if not a["ordered"] or m.error is not None or h.error is not None or m.rows is None or h.rows is None or \
            len(m.rows) != len(h.rows):
        return False
    def key(row):
        return repr(tuple(c[:2] for c in row))
    if sorted(map(key, m.rows)) != sorted(map(key, h.rows)):
        return False
    def tie(x, y):
        b, c = (x[1] if x[0] == 2 else ""), (y[1] if y[0] == 2 else "")
        return b != c and min(len(b), len(c)) > 1024 and b[:1024] == c[:1024]
    differ = [(r, s) for r, s in zip(m.rows, h.rows) if key(r) != key(s)]
    return bool(differ) and all(any(tie(x, y) for x, y in zip(r, s)) for r, s in differ)


# A constant text that reads as no date: one with a character no date has ('a',
# 'P-0001'), or of a month no year has ('2024-13-01', '2024-00-10').
NO_DATE_TEXT = r"'(?:[^']*[^-0-9: .'][^']*|\d{4}-(?:00|1[3-9])-\d\d)'"


def wrong_answer(a):
    """The answer of this server that fails (check() names it)."""
    return a[a.get("wrong", "pushdown on")]


class Known:
    def __init__(self, name, kind, oracles, statement, answers, reason):
        self.name, self.kind, self.oracles, self.reason = name, kind, oracles, reason
        self.statement = re.compile(statement, re.I)
        self.answers = answers

    def matches(self, sql, verdict):
        if verdict.oracle not in self.oracles or not self.statement.search(sql):
            return False
        a = getattr(verdict, "answers", None)
        return a is not None and bool(self.answers(a))


class KnownCaught(Known):
    """A class whose answers are tested with what the statement's pattern caught (its
    match is the test's second argument)."""
    def matches(self, sql, verdict):
        m = self.statement.search(sql) if verdict.oracle in self.oracles else None
        a = getattr(verdict, "answers", None)
        return m is not None and a is not None and bool(self.answers(a, m))


OUTER_JOIN = re.compile(r"\b(LEFT|RIGHT)( OUTER)? JOIN\b")
CONDITION_END = re.compile(r" ((LEFT|RIGHT|INNER|CROSS|NATURAL)\b|JOIN\b|STRAIGHT_JOIN\b|WHERE\b|GROUP BY\b|"
                           r"ORDER BY\b|LIMIT\b|UNION\b|HAVING\b)|,")


def constant_outer_join_conditions(sql):
    """The ON conditions of the outer joins of `sql` that name no column (ON (NULL),
    ON (1 > 2)): the generator writes every column reference quoted (t1.`_id`)."""
    blank = QUOTED.sub(lambda m: "'" + "x" * (len(m.group(0)) - 2) + "'", sql)
    for m in OUTER_JOIN.finditer(blank):
        # Past the joined table (a derived table's parentheses too) to its ON.
        j, depth = m.end(), 0
        while j < len(blank) and not (depth == 0 and blank.startswith(" ON ", j)):
            depth += {"(": 1, ")": -1}.get(blank[j], 0)
            if depth < 0:
                break
            j += 1
        if depth < 0 or j >= len(blank):
            continue
        k = start = j + 4
        while k < len(blank):
            if blank[k] == ")" and depth == 0:
                break
            depth += {"(": 1, ")": -1}.get(blank[k], 0)
            if depth == 0 and CONDITION_END.match(blank, k):
                break
            k += 1
        if "`" not in blank[start:k]:
            yield sql[start:k]


class ConstantOuterJoin(Known):
    """A class of statements with an outer join whose ON condition names no column."""
    def matches(self, sql, verdict):
        return super().matches(sql, verdict) and any(True for _ in constant_outer_join_conditions(sql))


# The functions of the factory's table that read an argument as a date or a datetime.
OBJECT_ID_DATE_READERS = (r"ADDDATE|DATE_ADD|DATE_SUB|SUBDATE|DATE_FORMAT|DATEDIFF|DATE|DAY|DAYOFMONTH|DAYNAME|"
                          r"DAYOFWEEK|DAYOFYEAR|EXTRACT|HOUR|LAST_DAY|MICROSECOND|MINUTE|MONTH|MONTHNAME|QUARTER|"
                          r"SECOND|TIME_TO_SEC|TIMEDIFF|TIMESTAMP|TIMESTAMPADD|TIMESTAMPDIFF|TO_DAYS|TO_SECONDS|"
                          r"UNIX_TIMESTAMP|WEEK|WEEKDAY|YEAR|YEARWEEK")
OBJECT_ID_TABLE = re.compile(r"\borders(?:_items)? AS (\w+)")
QUOTED = re.compile(r"'(?:[^'\\]|\\.|'')*'|\"(?:[^\"\\]|\\.|\"\")*\"")


def object_id_columns(sql):
    """The references of `sql` that carry an object id: a table of object ids' `_id`
    column, and a derived table's or CTE's column selected bare from one (the
    generator's output names are unique within a statement, so `d.c7` is that column
    whatever the alias it is read through)."""
    refs = {"%s.`_id`" % t for t in OBJECT_ID_TABLE.findall(sql)}
    while refs:
        alias = "|".join(re.escape(r) for r in sorted(refs))
        names = set(re.findall(r"(?:%s) AS (c\d+)\b" % alias, sql))
        more = {m.group(0) for m in re.finditer(r"\b\w+\.`(%s)`" % "|".join(names), sql)} if names else set()
        if more <= refs:
            break
        refs |= more
    return refs


def object_id_callers(sql):
    """The names (upper case) of the calls of `sql` that take an object id column as an
    argument of their own (not under another call)."""
    refs = object_id_columns(sql)
    if not refs:
        return []
    found = re.compile(r"\b\w+\.`[^`]+`")
    text = QUOTED.sub(lambda m: "'" + "_" * (len(m.group(0)) - 2) + "'", sql)  # parentheses in texts are no calls
    calls, out, i = [], [], 0
    while i < len(text):
        ch = text[i]
        if ch == "(":
            name = re.search(r"(\w*)\s*$", text[:i]).group(1)
            calls.append(name.upper())
        elif ch == ")":
            if calls:
                calls.pop()
        elif ch == "`" or ch.isalnum() or ch == "_":
            m = found.match(text, i) if i == 0 or not (text[i - 1].isalnum() or text[i - 1] in "_`.") else None
            if m is not None:
                if m.group(0) in refs and calls:
                    out.append(calls[-1])
                i = m.end()
                continue
        i += 1
    return out


class ObjectIdRead(Known):
    """A class of an object id column read by a function: `statement` is the pattern of
    the functions' names, and one of them takes such a column as an argument of its own
    (see object_id_columns)."""
    def matches(self, sql, verdict):
        if verdict.oracle not in self.oracles:
            return False
        a = getattr(verdict, "answers", None)
        return a is not None and any(self.statement.fullmatch(f) for f in object_id_callers(sql)) and \
            bool(self.answers(a))


# How the tester compares through the deliberate differences, each with its reason.
DELIBERATE = [
    ("`/` over integers and AVG give doubles",
     "a quotient or average of integers is a double here; MariaDB runs `(a + 0e0) / b` and AVG(x + 0e0)"),
    ("date arithmetic is typed DATETIME (the database's one date type)",
     "MariaDB runs a DATE stepped by the clock, and a text stepped to a fraction of a second, as CAST(... AS "
     "DATETIME(3)), with this server's milliseconds (a DATE stepped by days or more is a DATE, a text stepped "
     "a text of its date or datetime, as in MySQL)"),
    ("MariaDB's zero dates", "MariaDB gives '0000-00-00' for an invalid date where MySQL, with NO_ZERO_DATE, gives "
     "NULL: zero dates read as NULL (this server's too, which it gives where MySQL does)"),
    ("LIKE ignores letter case",
     "MariaDB (whose tables compare bytes) runs LOWER(a) LIKE LOWER(pattern); LIKE BINARY is compared as is"),
    ("the dravosql conversion mode",
     "a text where a number is expected reads wholly as a number or not at all, and a date made a number is its "
     "epoch milliseconds: arguments of a foreign type are texts that read wholly as what is expected, MariaDB "
     "runs a date cast to a number as TIMESTAMPDIFF(MICROSECOND, epoch, x) DIV 1000, and NULLIF, GREATEST and "
     "LEAST never compare a truth value with a text or a date with a number"),
    ("a text cast to an integer reads wholly as one or is 0 (the dravosql conversion mode)",
     "MariaDB casts such a text as 0 where it is no integer ('2.5', '10.0')"),
    ("the sorted column list of SELECT *", "MariaDB runs `t.*` as the table's columns sorted by name"),
    ("PI() has every digit of its double", "MariaDB runs PI() + 0e0"),
    ("printed column names", "every output column has an alias"),
    ("an object id made a datetime is the time inside it", "no object id column is cast to a date (MariaDB holds "
     "the id as a text)"),
    ("the bit operators &, |, ^ and ~ are refused (1235)", "not generated: the server implements none of them"),
    ("datetimes hold milliseconds (the database's)", "MariaDB runs arithmetic by microseconds as CAST(... AS "
     "DATETIME(3))"),
    ("the collations do not pad", "MariaDB's tables and connection take the NO PAD forms of their collations "
     "(utf8mb4_nopad_bin, utf8mb4_general_nopad_ci)"),
]

DATE_TEXT = re.compile(r"^\d{4}-\d\d-\d\d( \d\d:\d\d:\d\d(\.\d+)?)?$")


def same_but_fraction(u, v):
    """Two datetime or time texts that differ only in the digits of their fraction."""
    if u[0] != 2 or v[0] != 2 or u[1] == v[1]:
        return False
    if not all(DATE_TEXT.match(c[1]) or TIME_TEXT.match(c[1]) for c in (u, v)):
        return False
    whole = lambda t: re.sub(r"\.\d*$", "", t)
    frac = lambda t: (re.search(r"\.(\d*)$", t) or re.search("$", t)).group(0).lstrip(".").rstrip("0")
    return whole(u[1]) == whole(v[1]) and frac(u[1]) == frac(v[1])


def fraction_digits(t):
    """The fractional digits of a datetime or time text."""
    m = re.search(r"\.(\d*)$", t)
    return len(m.group(1)) if m else 0


def fixed_double_decimals(answer):
    """The decimals of the answer's DOUBLE and FLOAT columns that the server writes at
    fixed decimals (fewer than 31)."""
    return sorted({sc for t, sc in (answer.types or ()) if t in (4, 5) and sc is not None and sc < 31})


def same_single(x, y):
    """Whether two numbers are the same single-precision float (a FLOAT's value written
    with its own digits or as a double)."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0] == struct.unpack("f", struct.pack("f", y))[0]
    except (OverflowError, struct.error):
        return False


def same_but_zeros(u, v):
    """Two texts that differ only in zeros and points (a decimal's text with or without
    the zeros ending its fraction, inside a longer text)."""
    strip = lambda t: t.replace("0", "").replace(".", "")
    return u[0] == 2 and v[0] == 2 and u[1] != v[1] and strip(u[1]) == strip(v[1]) and not any(
        DATE_TEXT.match(c[1]) or TIME_TEXT.match(c[1]) for c in (u, v))

def one_unit_apart(u, v):
    """Two numbers one unit of a place apart (1000000, ..., 10, 1, 0.1, ..., 0.000001), each
    a whole number of that unit: a tie rounded the other way (ROUND(25e0, -1) is 30 here,
    20 there). Numbers or texts of numbers (a rounded double made a text)."""
    if u[0] == 2 and v[0] == 2:
        if not all(re.fullmatch(r"-?\d+(\.\d+)?", c[1]) for c in (u, v)):
            return False
    elif u[0] != 1 or v[0] != 1:
        return False
    x, y = as_number(u), as_number(v)
    for n in range(-6, 7):
        unit = 10.0 ** -n
        whole = lambda z: abs(z / unit - round(z / unit)) < 1e-6
        if abs(abs(x - y) - unit) < unit * 1e-6 and whole(x) and whole(y):
            return True
    return False


def binary_unpadded(u, v):
    """Two texts of one BINARY(n) column's width with the zero bytes it pads them with
    dropped ('30\x00\x00' is '30'); other cells as they are."""
    if u[0] == 2 and v[0] == 2 and len(u[1]) == len(v[1]) and u[1].endswith("\x00") and v[1].endswith("\x00"):
        return (2, u[1].rstrip("\x00")), (2, v[1].rstrip("\x00"))
    return u, v


def exponent_text_fixed(c):
    """A text of a whole number in exponent form (a FLOAT's text, 1.7091e12) written in
    fixed notation, as MariaDB writes a FLOAT; other cells as they are."""
    if c[0] == 2 and re.fullmatch(r"-?\d(\.\d+)?e\+?\d+", c[1]):
        x = float(c[1])
        if x == int(x):
            return (2, "%d" % int(x))
    return c


def places_of(c):
    """The places a number cell is written with (its scale, or the digits after the
    point of its text), or None when it is no number."""
    if c[0] == 1:
        return c[2] if len(c) > 2 else None
    m = re.fullmatch(r"-?\d+(?:\.(\d+))?", c[1]) if c[0] == 2 else None
    return len(m.group(1) or "") if m else None


def same_number_other_places(u, v):
    """Two texts of the same decimal number written with other places (0 and 0.0)."""
    return u[0] == 2 and v[0] == 2 and u[1] != v[1] and places_of(u) is not None and \
        places_of(v) is not None and decimal.Decimal(u[1]) == decimal.Decimal(v[1])


def cut_to_places(u, v):
    """MariaDB's number is this server's rounded to fewer of its places (0.2 for 0.225,
    100.0 for 99.99, '10' for '10.0')."""
    x, y, k = as_number(u), as_number(v), places_of(v)
    if u == v or x is None or y is None or not k:
        return False
    return any(abs(x - y) <= 0.5 * 10 ** -n + 1e-12 * max(1.0, abs(y)) and
               abs(x * 10 ** n - round(x * 10 ** n)) < 1e-6 for n in range(k))


def code_points_one_apart(u, v):
    """Two texts of one length that differ in one character, whose code points are one
    apart."""
    if u[0] != 2 or v[0] != 2 or len(u[1]) != len(v[1]):
        return False
    apart = [(x, y) for x, y in zip(u[1], v[1]) if x != y]
    return len(apart) == 1 and abs(ord(apart[0][0]) - ord(apart[0][1])) == 1


KNOWN = [
    Known("overflow_unevaluated", "deliberate", {"mariadb", "roads"}, r"^(?=.*\bWHERE\b.*\bAND\b).*\b(POW|POWER|EXP|COT)\(",
          lambda a: a["mariadb"].error is None and not a["mariadb"].rows and wrong_answer(a).error is not None and
          wrong_answer(a).error[0] == 1690,
          "EXP, POW or COT beyond the double range in an operand of a conjunction whose other operand drops "
          "every row (SELECT COUNT(*) FROM (SELECT EXP(stock * 10) AS e, stock FROM products) d WHERE d.stock > "
          "1000 AND d.e IS NULL): MySQL stops a conjunction at its first false operand in the order its "
          "optimizer picks, which SQL leaves open, so its own answer hangs on that order (the same operands "
          "swapped, WHERE EXP(stock * 10) IS NULL AND stock > 1000, are its 1690); here every operand of a "
          "conjunction counts, so that an operand's error is the statement's whatever the order (in memory, and "
          "pushed down where the refusing operand stays in memory above the database's filter)"),
    Known("peer_acos_of_zero", "peer", {"roads", "mariadb", "partition"}, r"\bACOS\(",
          lambda a: error_says(a, 1105, r"\$acos invalid input '0'") or any(
              p.error is not None and "$acos invalid input '0'" in str(p.error[1]) for p in a.get("parts", ())),
          "the test peer's $acos refuses 0 (the database takes it, as the peer test lists): ACOS of a zero "
          "pushed down fails with 1105 on the peer alone"),
    ObjectIdRead("object_id_date", "deliberate", {"mariadb"}, OBJECT_ID_DATE_READERS,
                 lambda a: a["mariadb"].error is None and wrong_answer(a).error is None,
                 "an object id read as a date is the time inside it (its first four bytes, seconds since the "
                 "epoch): DATEDIFF(DATE '2024-07-04', t1._id), MONTH(t1._id), DATE_ADD(d.c, INTERVAL 1 DAY) over "
                 "a derived table's id column; MariaDB holds the id as a text, which reads as no date"),
    Known("dravosql_text_to_integer", "deliberate", {"mariadb"}, r"\b(SIGNED|UNSIGNED)\b",
          lambda a: pairs_all(a, lambda u, v: v[0] == 1 and v[1] == 0 and u[0] == 1 and u[1] != 0),
          "the dravosql conversion mode: a text that reads as no integer ('1.5', '10.0') is 0 where an integer "
          "is expected (MySQL cuts it to its leading digits)"),
    Known("extract_of_number_text", "reference", {"mariadb"},
          r"\bEXTRACT\((HOUR|MINUTE|SECOND|MICROSECOND|DAY_HOUR|DAY_MINUTE|DAY_SECOND|DAY_MICROSECOND)\w* FROM ",
          lambda a: pairs_all(a, lambda u, v: (u[0] in (0, 1) and v[0] == 1) or
                              (u[0] == 2 and v[0] == 2 and re.fullmatch(r"-?\d+:\d\d:\d\d", u[1]) is not None and
                               re.fullmatch(r"-?\d+:\d\d:\d\d", v[1]) is not None)),
          "MariaDB's EXTRACT of a unit of the clock reads a text as a date first and keeps the hours past whole "
          "days: EXTRACT(HOUR FROM '20240102') is 8, EXTRACT(MINUTE FROM '2024-01-02') 0, EXTRACT(SECOND FROM "
          "'2024-13-01') NULL (no date). MySQL reads the text "
          "as a TIME for these units, as its HOUR() and MINUTE() do (MariaDB's own HOUR('20240102') is 838): "
          "2024 hours held at 838:59:59, so 838, and 00:20:24, so 20 (and 24), as here. So are the day's units "
          "with the clock (DAY_HOUR to DAY_MICROSECOND), whose day of a TIME is 0 in MySQL and its hours all of "
          "the span's, where MariaDB makes whole days of them (EXTRACT(DAY_HOUR FROM TIME '30:00:00') 30 here, "
          "106 there)"),
    Known("double_round_half_away", "deliberate", {"mariadb"}, r"\bROUND\(",
          lambda a: pairs_all(a, lambda u, v: one_unit_apart(*binary_unpadded(u, v))),
          "a double rounds half away from zero (the corpus's design difference), at its places on the double of x "
          "times ten to them (ROUND(218.65e0, 1) 218.7); MariaDB's C library rounds the tie of an approximate "
          "value to even (218.6), as MySQL leaves it to the C library; also where the rounded value is made a "
          "text (CASE WHEN c THEN 'a' ELSE ROUND(cost) END is '5' for 4.5 here, '4' there), a binary one padded "
          "to its width too (CAST(ROUND(25e0, -1) AS BINARY(4)) is '30' and two zero bytes here, '20' there)"),
    Known("mariadb_unsigned_cast", "reference", {"mariadb"}, r"(\bAS UNSIGNED\)|, UNSIGNED\))",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and u[1] == 0 and v[0] == 1 and v[1] >= 2 ** 63),
          "MariaDB casts a negative decimal or double to UNSIGNED as 0 (also one a function gives, FLOOR(-0.5)); "
          "MySQL, as this server, wraps it (18446744073709551612 for -3.75)"),
    Known("mariadb_zero_date_compared", "reference", {"mariadb", "partition"},
          r"\b(CAST|CONVERT|DATE|STR_TO_DATE|MAKEDATE|FROM_DAYS)\(",
          lambda a: pairs_all(a, lambda u, v: v[0] == 0 and (u[0] == 1 or (
              u[0] == 2 and u[1].rstrip("\x00") in ("0", "1")))) or fewer_rows_kept(a),
          "MariaDB compares the zero date it makes of an invalid date text (CAST('a' AS DATETIME) >= '2023' is 0, "
          "DATE('P-0001') <= DATE '2024-04-30' keeps the row); MySQL's CAST gives NULL, so the comparison is "
          "NULL, as here"),
    Known("mariadb_zero_date_passed_on", "reference", {"mariadb"},
          r"\b(COALESCE|IFNULL|IF|CASE)\b.*\b(STR_TO_DATE|CAST|CONVERT|DATE|MAKEDATE|FROM_DAYS|LEAST)\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] != 0),
          "MariaDB passes the zero date it makes of an invalid date on through COALESCE, IFNULL, IF and CASE "
          "(read here as NULL); MySQL's date functions give NULL there, so the next argument is chosen, as here"),
    Known("mariadb_invalid_date_kept", "reference", {"mariadb"}, r"\bSTR_TO_DATE\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 0 and
                              re.match(r"^\d{4}-(00-\d\d|\d\d-00|02-3\d)", u[1]) is not None),
          "MariaDB's STR_TO_DATE keeps a date with a zero part or a day its month lacks ('2000-00-00', "
          "'2024-02-30'); MySQL's, under its default modes, gives NULL, as here"),
    Known("mariadb_invalid_date_used", "reference", {"mariadb"}, r"\bSTR_TO_DATE\('\d{4}-02-3\d'",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "MariaDB computes with the day its STR_TO_DATE keeps though its month lacks it (TIMEDIFF of "
          "'2024-02-30'); MySQL's STR_TO_DATE gives NULL, so does what is made of it, as here"),
    Known("mariadb_replace_null", "reference", {"mariadb"}, r"\bREPLACE\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 0),
          "MariaDB's REPLACE(s, from, NULL) gives s when from is not in it; MySQL, as this server, gives NULL"),
    Known("mariadb_quoted_hex_text", "reference", {"mariadb"}, r"\b[Xx]'[0-9A-Fa-f]*'",
          lambda a: pairs_all(a, lambda u, v: all(c[0] in (0, 1) or as_number(c) is not None for c in (u, v))) or
          fewer_rows_kept(a) or more_rows_kept(a),
          "MariaDB reads a quoted hexadecimal literal as a text wherever a number is wanted (X'41' + 0 and "
          "CAST(X'41' AS UNSIGNED) are 0, 0 DIV X'41' NULL); MySQL reads it as 0x41 is read, the unsigned "
          "integer its bytes spell (65), as here: a number (or its text) or NULL in place of another, or the rows "
          "a filter over it keeps"),
    Known("mariadb_quoted_hex_interval", "reference", {"mariadb"},
          r"(\bINTERVAL \(*|\bTIMESTAMPADD\(\w+, \(*|\b(ADDDATE|SUBDATE)\([^()]*, \(*)[Xx]'[0-9A-Fa-f]*'",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and DATE_TEXT.match(u[1]) is not None and
                              DATE_TEXT.match(v[1]) is not None),
          "as mariadb_quoted_hex_text, for the amount of a date step: '2024-02-29' + INTERVAL X'5a' SECOND is "
          "2024-02-29 00:00:00 in MariaDB (X'5a' read as the text 'Z', 0), 00:01:30 in MySQL and here (90); so "
          "of ADDDATE('2024-03-01', X'78') days (2024-03-01 there, 2024-06-29 in MySQL and here)"),
    Known("mariadb_quoted_hex_days", "reference", {"mariadb"},
          r"\b(ADDDATE|SUBDATE)\((?:[^()]|\([^()]*\))*, \(*[Xx]'[0-9A-Fa-f]*'|"
          r"^(?=.*\b[Xx]'[0-9A-Fa-f]*' AS (c\d+)\b).*\b(ADDDATE|SUBDATE)\((?:[^()]|\([^()]*\))*, \(*\w+\.`\2`",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and DATE_TEXT.match(u[1]) is not None and
                              DATE_TEXT.match(v[1]) is not None),
          "as mariadb_quoted_hex_interval, for the days of ADDDATE and SUBDATE whose date is an expression, or "
          "read from a merged CTE's column of the literal: ADDDATE(TIMESTAMP(d), w.c) of X'5a' is d in MariaDB "
          "('Z', 0), 90 days on in MySQL and here"),
    Known("mariadb_quoted_hex_elt", "reference", {"mariadb"}, r"\bELT\(\(*[Xx]'[0-9A-Fa-f]*'",
          lambda a: pairs_all(a, lambda u, v: u[0] in (0, 2) and v[0] in (0, 2)),
          "as mariadb_quoted_hex_text, for ELT's position: ELT(X'32', 'paid', 'Mateo Berg') is 'Mateo Berg' in "
          "MariaDB (X'32' read as the text '2'), NULL in MySQL and here (50, past the list)"),
    Known("mariadb_quoted_hex_text_decides", "reference", {"mariadb"},
          r"(\bIF\(|\bWHEN\b).*(\b[Xx]'[0-9A-Fa-f]*'\)* (<|<=|>|>=|=|<>|!=|<=>) \(*-?\d|"
          r"\d\)* (<|<=|>|>=|=|<>|!=|<=>) \(*[Xx]'[0-9A-Fa-f]*'|"
          r"-?\d+\)* (NOT )?BETWEEN [Xx]'[0-9A-Fa-f]*' AND |-?\d+\)* (NOT )?BETWEEN \S+ AND [Xx]'[0-9A-Fa-f]*'|"
          r"[Xx]'[0-9A-Fa-f]*'\)* (NOT )?BETWEEN -?\d|"
          r"\bCOUNT\(\*\)\)* (<|<=|>|>=|=|<>|!=|<=>) \(*[Xx]'[0-9A-Fa-f]*')",
          lambda a: a["mariadb"].error is None and wrong_answer(a).error is None,
          "as mariadb_quoted_hex_text, where the literal compared with a number decides an IF or a CASE: "
          "IF(x'41' < 50, NULL, d) is NULL in MariaDB ('A' reads as 0), d in MySQL and here (65)"),
    Known("mariadb_from_unixtime_range", "reference", {"mariadb"}, r"\bFROM_UNIXTIME\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] != 0) or more_rows_kept(a),
          "MariaDB 10.11's FROM_UNIXTIME stops at 2^31 - 1 (NULL beyond); MySQL's, as this server's, goes on to "
          "the year 3001 (so a filter over it keeps rows MariaDB's NULL drops)"),
    Known("mariadb_text_without_time_tested", "reference", {"mariadb"},
          r"\b(CAST\('(?:\\.|[^'\\])*[^-0-9: .'\\](?:\\.|[^'\\])*' AS TIME\)|"
          r"CONVERT\('(?:\\.|[^'\\])*[^-0-9: .'\\](?:\\.|[^'\\])*', TIME\))\)* IS (NOT )?NULL\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == v[0] and u[0] in (1, 2) and u != v),
          "as mariadb_text_without_time, tested for NULL: CAST('a' AS TIME) IS NOT NULL is 1 here and in MySQL, "
          "which reads the text from zero as 00:00:00, and 0 in MariaDB, whose TIME of it is NULL"),
    Known("time_beside_text_compared_as_texts", "reference", {"mariadb"},
          r"\b(GREATEST|LEAST)\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*(\bTIME '|\bTIMEDIFF\(|\bAS TIME\)|, TIME\))",
          lambda a: pairs_all(a, lambda u, v: u != v and v[0] == 2 and
                              (u[0] == 0 or (u[0] == 2 and TIME_TEXT.match(u[1]) is not None))),
          "GREATEST and LEAST of a TIME and a text compare them as texts, as MySQL does (it compares as "
          "temporal values only beside a DATE or DATETIME): GREATEST(TIME '10:00:00', '9:00:00') is '9:00:00' "
          "and GREATEST(TIME '10:00:00', 'abc') 'abc'; MariaDB compares them as TIMEs (10:00:00, and NULL for a "
          "text that reads as none)"),
    Known("negative_zero_remainder", "deliberate", {"mariadb", "roads"}, r"\bMOD\(|%",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u[1] == "-" + v[1] and
                              re.fullmatch(r"0(\.0+)?", v[1]) is not None),
          "a decimal remainder of zero is a positive zero here, as this server defines MOD (0.00); MySQL keeps "
          "the dividend's sign on a decimal zero and writes -0.00 (COALESCE(MOD(-3.75, 1.25), 'x')); the two are "
          "the same number"),
    Known("number_text_form", "deliberate", {"mariadb", "roads"},
          r"\b(SUM|AVG|STD|STDDEV|STDDEV_POP|STDDEV_SAMP)\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u[1] != v[1] and near([(u, v)], 1e-12)),
          "a sum, average or deviation of doubles made a text differs from MySQL's in its last digit: in memory "
          "SUM and AVG add with compensation (avg_double_last_digit_in_memory) and STD and STDDEV_SAMP take the "
          "deviations from the mean in a second pass, where MySQL adds in row order and updates a running mean "
          "and sum of squares row by row (STD(price) of the books 48.64735724936082 against 48.64735724936083); "
          "pushed down the database computes them by its own rule. LOG2 is computed as MySQL does (the natural "
          "logarithm divided by ln 2), as are the other functions checked (LOG, LOG10, LN, EXP, POW, SQRT, the "
          "trigonometric ones, DEGREES, RADIANS)"),
    # Classes of the run over the grammar's other forms (seeds t1 to t4).
    Known("mariadb_zero_date_filters", "reference", {"mariadb", "partition"},
          r"\bCAST\('[^']*[^-0-9: .'][^']*' AS DATE(TIME)?\)",
          lambda a: a["mariadb"].rows is not None and wrong_answer(a).rows is not None and
          len(wrong_answer(a).rows) < len(a["mariadb"].rows),
          "MariaDB makes a zero date of a text that is no date (CAST('a' AS DATETIME)) and a comparison with it "
          "keeps rows; MySQL's CAST gives NULL, so the comparison is NULL and keeps none, as here"),
    # Classes of seeds f1 to f5.
    Known("mariadb_time_limit_fraction", "reference", {"mariadb"}, r"\b(TIMEDIFF|MICROSECOND|EXTRACT)\(",
          lambda a: pairs_all(a, lambda u, v: (
              u[0] == 2 and v[0] == 2 and re.match(r"^-?838:59:59\.9+$", u[1]) is not None and
              re.match(r"^-?838:59:59\.0+$", v[1]) is not None) or (
              u[0] == 1 and v[0] == 1 and u[1] % 1000000 == 999999 and v[1] % 1000000 == 0)),
          "MariaDB's TIME ends at 838:59:59.999999, so a span past it is held at 838:59:59.999 (TIMEDIFF with "
          "milliseconds) and MICROSECOND('20240102') is 999999; MySQL's TIME ends at 838:59:59.000000, so the "
          "span is 838:59:59.000 and the microseconds 0, as here"),
    Known("datetime_fraction_milliseconds", "deliberate", {"mariadb", "roads"}, r".",
          lambda a: pairs_all(a, lambda u, v: same_but_fraction(u, v) and DATE_TEXT.match(u[1]) is not None and
                              fraction_digits(v[1]) in (0, 3) and fraction_digits(u[1]) not in (0, 3)),
          "a datetime with fractional digits is a DATETIME(3) here, the database's milliseconds (as the tester "
          "asks MariaDB for date arithmetic by microseconds), where MySQL gives another precision: "
          "FROM_UNIXTIME of a double and STR_TO_DATE with %f are DATETIME(6), FROM_UNIXTIME(1.5) DATETIME(1), "
          "GREATEST of a datetime and a text column DATETIME(6); mixed with them a datetime of whole seconds is "
          "written .000 here (COALESCE(MAX(TIMESTAMP '2024-01-01 00:00:00'), FROM_UNIXTIME(2.5e1)) made a text "
          "is ...00:00:00.000, MySQL ...00:00:00.000000)"),
    Known("timediff_of_texts", "reference", {"mariadb", "roads"}, r"\bTIMEDIFF\(",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 0 and v[0] == 2 and TIME_TEXT.match(v[1]) is not None) or
                              (v[0] == 0 and u[0] == 2 and TIME_TEXT.match(u[1]) is not None)),
          "TIMEDIFF of a number past the TIME range that is no datetime (an order number of 11 digits) is NULL "
          "in MariaDB; MySQL holds the number at 838:59:59 (with a warning), so the difference is that limit "
          "less the other time, as here; and of a text with a leading '+' (a phone number) MariaDB reads the "
          "sign (text_as_time)"),
    Known("mariadb_unsigned_cast_of_expression", "reference", {"mariadb"}, r"\b(CAST|CONVERT)\(.*\bUNSIGNED\b",
          lambda a: pairs_all(a, lambda u, v: as_number(u) == 0 and (as_number(v) or 0) >= 2.0 ** 63),
          "MariaDB casts a negative double made by an expression (1.5e0 - 100e0, -7e-1) to UNSIGNED as 0; "
          "MySQL, as this server, wraps it (as mariadb_unsigned_cast, for operands its pattern does not name)"),
    KnownCaught("double_cast_half_away", "deliberate", {"mariadb"},
                r"^(?:(?=.*?(?P<time>\b(?:CAST|CONVERT)\((?:CAST|CONVERT)\((?:[^()]|\([^()]*\))*(?: AS|,) "
                r"(?:UNSIGNED|SIGNED)(?: INTEGER)?\)(?: AS|,) TIME\))))?.*\b(CAST|CONVERT)\(.*\b(UNSIGNED|SIGNED)\b",
                lambda a, m: pairs_all(a, lambda u, v: (
                    as_number(u) is not None and as_number(v) is not None and abs(as_number(u) - as_number(v)) == 1) or
                    (m.group("time") is not None and time_digits_one_apart(u, v))),
                "a double cast to an integer rounds half away from zero here (242.5 gives 243), as ROUND does "
                "(double_round_half_away); MariaDB rounds the tie to even; also where that integer is cast on "
                "to a TIME, read as its digits hhmmss (CAST(CONVERT(price, UNSIGNED) AS TIME) is 00:02:43 here, "
                "00:02:42 there)"),
    Known("text_as_time", "reference", {"mariadb", "partition"},
          r"^(?=.*('\+|\bphones\b)).*(\bAS TIME\)|, TIME\)|\b(HOUR|MINUTE|SECOND|MICROSECOND|TIME_TO_SEC|TIMEDIFF|"
          r"EXTRACT)\(|\bTIMESTAMP\([^()]*,)",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] != 0 and u != v and all(
              c[0] == 1 or (c[0] == 2 and (TIME_TEXT.match(c[1]) or DATE_TEXT.match(c[1]))) for c in (u, v))) or
          more_rows_kept(a) or fewer_rows_kept(a),
          "MariaDB reads a leading '+' of a TIME text as a sign (CAST('+23 254 1072' AS TIME) is 806:00:00, "
          "HOUR('+49 972 1257') 838, TIMEDIFF of a phone number 837:59:59.999999); MySQL's TIME reader takes no "
          "sign but '-', so such a text begins with no time and reads from zero, 00:00:00 with a warning, as "
          "here (HOUR 0, TIMEDIFF(phones, '01:00:00') -01:00:00)"),
    Known("mariadb_text_without_time", "reference", {"mariadb", "partition"},
          r"\bAS TIME\)|, TIME\)|\b(HOUR|MINUTE|SECOND|MICROSECOND|TIME_TO_SEC|TIMEDIFF|EXTRACT)\(|"
          r"\bTIMESTAMP\([^()]*,",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 0 and ((v[0] == 1 and v[1] == 0) or (v[0] == 2 and (
              TIME_TEXT.match(v[1]) or DATE_TEXT.match(v[1]))))) or (
              u[0] == 2 and v[0] == 2 and u != v and re.match(r"^-?00:00:00(\.0+)?$", v[1]) is not None)) or
          more_rows_kept(a) or fewer_rows_kept(a),
          "MariaDB reads a text that begins with no time (a name, 'abc') as no TIME, NULL; MySQL's TIME reader "
          "starts from zero and reads it as 00:00:00 with a warning (CAST('abc' AS TIME) 00:00:00, HOUR 0, "
          "TIMEDIFF('abc', '01:00:00') -01:00:00), as here; a blank text is no time in both. So COALESCE(CAST(name "
          "AS TIME), 'x') is 'x' in MariaDB, 00:00:00 in MySQL and here"),
    Known("mariadb_time_cast_past_range", "reference", {"mariadb"}, r"\b(AS TIME\)|, TIME\))",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 0 or (u[0] == 2 and u[1] == "00:00:00")) and v[0] == 2 and
                              re.match(r"^-?838:59:59$", v[1]) is not None),
          "MariaDB makes NULL or 00:00:00 of a number of up to ten digits past the TIME range whose minutes and "
          "seconds are in range (CAST(123450000 AS TIME), CAST(stock * 100000 AS TIME)); MySQL clips a value "
          "outside the range to its nearest end, 838:59:59, as here"),
    Known("mariadb_time_cast_past_range_tested", "reference", {"mariadb"},
          r"\b(CAST|CONVERT)\((\w+\.`order_no`|\d{8,})( AS|,) TIME\)\)* IS (NOT )?(NULL|UNKNOWN)\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] != v[1]) or
          more_rows_kept(a) or fewer_rows_kept(a),
          "as mariadb_time_cast_past_range, tested for NULL, for a number of eleven digits that is no datetime "
          "(an order number, 20240000001): CAST(order_no AS TIME) IS NOT NULL is 0 in MariaDB, whose cast is "
          "NULL; MySQL reads such a number as a datetime, and failing, holds it at 838:59:59 (with a warning), "
          "so it is 1, as here"),
    Known("object_id_aggregate_date", "deliberate", {"mariadb"},
          r"^(?=.*\borders(_items)? AS ).*\b(DATEDIFF|TIMEDIFF|TIMESTAMPDIFF|DATE|TO_DAYS)\(.*\b(MIN|MAX)\(\w+\.`_id`\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] != 0),
          "as object_id_date, for an object id under MIN or MAX: the id read as a date is the time inside it, "
          "where MariaDB's text reads as no date"),
    Known("mariadb_zero_part_date_text", "reference", {"mariadb"}, r"'\d{4}-(00-\d\d|\d\d-00)\b",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "MariaDB reads a text with a zero month or day ('2024-00-05') as that date, its modes allowing zero "
          "parts; MySQL's default modes (NO_ZERO_IN_DATE) make it no date, as here: CAST gives NULL, and LEAST "
          "and GREATEST compare it as the zero date (LEAST(signup, '2024-00-05') is the zero date, NULL to the "
          "tester; MariaDB 2024-00-05)"),
    Known("mariadb_date_time_delimiters", "reference", {"mariadb"},
          r"'\d{2,4}[^\d']\d{1,2}[^\d']\d{1,2}([^\d'\sT]{2,}|[^\d'T]*\s[^\d'\s]+\s*)\d",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u != v and
                              DATE_TEXT.match(u[1]) is not None and DATE_TEXT.match(v[1]) is not None),
          "MariaDB reads a text whose date and time are parted by a run of delimiters ('2024-04-30--1', "
          "'2024-04-30 - 10:00') as the date at midnight; MySQL takes the run as one delimiter and reads the "
          "time after it (01:00:00, 10:00:00), as here, and so computes from it (DATE_SUB('2024-04-30--1', "
          "INTERVAL 1 HOUR) is 2024-04-30 00:00:00)"),
    Known("mariadb_blank_inside_time", "reference", {"mariadb"},
          r"'\d{2,4}[^\d']\d{1,2}[^\d']\d{1,2}[\sT]+\d{1,2}(\s+[^\d'\s]|[^\d'\s]\d{1,2}\s+[^\d'\s.])",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "MariaDB reads a datetime text with a blank inside its time ('2020-01-31 10 :00:00', '2024-04-30 10:00 "
          "PM'); MySQL allows a blank only between the date and the time and after the fraction, so the text is "
          "no datetime: NULL, as here"),
    Known("mariadb_digit_run_before_text", "reference", {"mariadb"}, r"'\s*\d{7,}[^\d.'T][^']*'",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "MariaDB reads a run of digits followed by other text ('20240430xyz', '20240430 10:00') as compact "
          "digits; MySQL reads such a text field by field, its year being the whole run, past any year: no "
          "date, NULL, as here"),
    Known("mariadb_date_time_delimiters_no_hour", "reference", {"mariadb"},
          r"\bCONCAT_WS\('[^\w']*[^\w'\s][^\w']*\s'|'\d{2,4}[^\d']\d{1,2}[^\d']\d{1,2}[^\d'\sT]+\s+\d{3,}",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "as mariadb_date_time_delimiters, where the number after the run is no hour: MariaDB reads "
          "'2024-02-29, 2024-03-01 00:00:00' (CONCAT_WS(', ') of a date and a datetime) as the date at midnight; "
          "MySQL takes the run as one delimiter and 2024 as the hour, so the text is no datetime: NULL, as here"),
    Known("mariadb_quoted_hex_text_in_row", "reference", {"mariadb"},
          r"\(\s*[Xx]'[0-9A-Fa-f]*'\s*,[^()]*\)\s*(<|<=|>|>=|=|<>|!=|<=>|IN)\s*\(|"
          r"\)\s*(<|<=|>|>=|=|<>|!=|<=>)\s*\(\s*[Xx]'[0-9A-Fa-f]*'\s*,",
          lambda a: a["mariadb"].error is None and wrong_answer(a).error is None,
          "as mariadb_quoted_hex_text, in a row compared item by item: MariaDB reads X'32' beside a number as "
          "the text '2' ((2, ...) >= (X'32', ...) is true there); MySQL compares the integer its bytes spell (50), "
          "as it does X'32' alone, as here"),
    # Classes of seeds ha1 to ha5.
    Known("mariadb_hex_literal_in_subquery_as_text", "reference", {"mariadb"},
          r"(0x[0-9A-Fa-f]+|0b[01]+|[bB]'[01]*')\s*(NOT\s+)?(IN\s*|(=|<>|!=|<|<=|>|>=)\s*(SOME|ANY|ALL)\s*)\(\s*SELECT\b",
          rows_or_truth_differ,
          "MariaDB compares a hexadecimal or bit literal with the numbers of an IN or ANY subquery as a text "
          "('Z' is 0: 0x5A IN (SELECT 0) is 1), where its own 0x5A = 0 and 0x5A = (SELECT 0) compare the "
          "integer (90); MySQL, as here, compares the integer wherever it meets a number"),
    Known("decimal_quotient_rounded_to_zero", "deliberate", {"mariadb"},
          r"\b0 (>=|<=|>|<|=|<>) \(\d+\.\d+ / |/ [^)]*\) (>=|<=|>|<|=|<>) 0\b",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a),
          "doubles for /: 1.5 / TIMESTAMPDIFF(SECOND, ...) is a small double here, compared with 0 as such; "
          "MySQL's decimal quotient rounds at four more places than its dividend's (0.00000), which equals 0"),
    Known("mysql_digit_run_before_point", "reference", {"mariadb"},
          r"\b(CAST|CONVERT)\((CAST|CONVERT)\([^()]*\b(N?CHAR|BINARY)\b",
          lambda a: pairs_all(a, lambda u, v: v[0] == 2 and DATE_TEXT.match(v[1]) is not None and (
              u[0] == 0 or (u[0] == 2 and DATE_TEXT.match(u[1]) is None))),
          "a number made a text ('114.07') and read as a date: MySQL reads a digit run that a point ends as "
          "compact digits whatever its length (2011-04-07, and '0.125' 0000-12-05, also of the binary string "
          "CAST('0.125' AS BINARY)), as here; MariaDB reads no date of a run shorter than a datetime's (NULL, or "
          "what COALESCE takes next)"),
    Known("mysql_digit_run_before_point_counted", "reference", {"mariadb"},
          r"\bCOUNT\((DISTINCT )?(CAST|CONVERT)\((CAST|CONVERT)\('\d+\.\d+'(,| AS) (N?CHAR|BINARY)\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] < v[1]),
          "mysql_digit_run_before_point under COUNT: COUNT(DISTINCT CAST(CAST('0.125' AS BINARY) AS DATE), 'a') "
          "counts the date 0000-12-05 that MySQL reads, as here; MariaDB's NULL is not counted"),
    Known("mysql_digit_run_before_point_read", "reference", {"mariadb"},
          r"\b(DATE|DAY|DAYOFMONTH|DAYNAME|DAYOFWEEK|DAYOFYEAR|LAST_DAY|MONTH|MONTHNAME|QUARTER|TO_DAYS|TO_SECONDS|"
          r"WEEK|WEEKDAY|YEAR|YEARWEEK|DATE_FORMAT|DATEDIFF)\((CONCAT\(|CONCAT_WS\('', )(\w+\.)?`?(price|total|"
          r"shipping\.cost|items\.unit_price|items\.discount)`?\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] != 0),
          "as mysql_digit_run_before_point, for a date function's reading of a double column made a text "
          "(MONTHNAME(CONCAT(price)) of 114.07 is April here and in MySQL, which read '114.07' as 2011-04-07; "
          "NULL in MariaDB; also DAY(CONCAT_WS('', price)))"),
    Known("mariadb_zero_date_chooses", "reference", {"mariadb"},
          r"^(?=.*\b(IF|CASE)\b).*\b(CAST\('[^']*[^-0-9: .'][^']*' AS DATE|CONVERT\('[^']*[^-0-9: .'][^']*', DATE)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and DATE_TEXT.match(u[1]) is not None and v[0] == 2 and
                              DATE_TEXT.match(v[1]) is None),
          "as mariadb_zero_date_compared, for a comparison with MariaDB's zero date that chooses an IF or CASE "
          "branch: MariaDB's is true and picks the date, MySQL's is NULL and picks the other branch, as here (also "
          "where the cast is a CTE's column the CASE reads)"),
    Known("mariadb_float_beside_integer", "reference", {"mariadb"},
          r"^(?=.*\b(CASE|IF|IFNULL|COALESCE)\b).*(\bAS|,) FLOAT\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] != v[1] and
                              (same_single(u[1], v[1]) or float("%.6g" % u[1]) == v[1])),
          "MariaDB makes a DOUBLE of a CASE (IF, IFNULL, COALESCE) of a FLOAT and a BIGINT "
          "(IFNULL(CAST(price AS FLOAT), 1) 95.19999694824219); MySQL's type merge keeps FLOAT for a FLOAT "
          "beside a BIGINT or an integer literal, so the value is the float written with its own digits "
          "(95.2), as here. MySQL's CAST(x AS FLOAT) is single precision, as here; MariaDB makes a date's "
          "number otherwise (1714435260416)"),
    Known("mariadb_float_text_form", "reference", {"mariadb"}, r"(\bAS|,) FLOAT\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u[1] != v[1] and
                              as_number(u) is not None and as_number(u) == as_number(v)) or
          agrees_when(a, exponent_text_fixed),
          "MariaDB writes a FLOAT that takes more than twelve characters in fixed notation "
          "(CONCAT(CAST(1704067203072 AS FLOAT)) 1704070000000); MySQL writes it in exponent form, "
          "1.70407e12, as here (also in a text column of a CASE family, COALESCE(CAST(d AS FLOAT), d), whose "
          "rows then sort otherwise)"),
    Known("mariadb_floor_fixed_decimals", "reference", {"mariadb"}, r"\b(FLOOR|CEIL|CEILING)\(",
          lambda a: pairs_all(a, lambda u, v: as_number(u) is not None and as_number(v) is not None and
                              u[1] != v[1] and abs(as_number(u) - as_number(v)) <= 5e-2 and
                              abs(as_number(u) - as_number(v)) <= 1e-3 * max(1.0, abs(as_number(v)))),
          "MariaDB fixes no decimals for FLOOR and CEIL of a double, so what is made of one is written at "
          "fixed decimals (AVG(FLOOR(price)) 132.9482, FLOOR(price) / 9.99 six places); MySQL's FLOOR and "
          "CEIL of a double are doubles of unfixed decimals, so those are written with every digit "
          "(132.94822888283377), as here"),
    Known("mariadb_float_min_max_double", "reference", {"mariadb"}, r"\b(MIN|MAX)\(.*(\bAS|,) FLOAT\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] != v[1] and
                              (same_single(u[1], v[1]) or "%.6g" % u[1] == "%.6g" % v[1])),
          "MariaDB makes MIN and MAX of a FLOAT a DOUBLE written with every digit (MAX(CAST(price AS FLOAT)) "
          "108.33000183105469); MySQL keeps the FLOAT type, so the value is the float written with its own "
          "digits (108.33), as here"),
    Known("mariadb_interval_rejects_null", "reference", {"mariadb"}, r"\bINTERVAL\(",
          lambda a: more_rows_kept(a),
          "MariaDB takes a filter over INTERVAL(x, ...) of the inner side of an outer join as false for a NULL x "
          "and drops the outer rows (the join made inner); INTERVAL(NULL, ...) is -1, so the filter holds for "
          "them, as here (SELECT INTERVAL(NULL, 0, 10) NOT BETWEEN 100 AND 50 gives 1 in MariaDB too)"),
    Known("mariadb_row_comparison_rejects_null", "reference", {"mariadb"},
          r"\b(LEFT|RIGHT)( OUTER)? JOIN\b.*\)\s*(<>|!=|NOT\s+IN)\s*\(\s*\(?[^()]*,",
          lambda a: more_rows_kept(a),
          "MariaDB takes a row comparison <> or NOT IN over a column of the inner side of an outer join as false "
          "for a NULL there and drops the outer rows (the join made inner), though another pair of the rows "
          "differs: (0, NULL) <> (1, 2) is 1, as MariaDB itself gives it in the select list and for the same "
          "filter written 0 <> 1 OR NULL <> 2; MySQL keeps those rows, as here"),
    Known("mariadb_having_not_in_subquery", "reference", {"mariadb"}, r"\bHAVING\b.*\bNOT IN \(SELECT\b",
          lambda a: a["mariadb"].rows == [] and bool(wrong_answer(a).rows),
          "MariaDB keeps no group under HAVING COUNT(*) NOT IN (SELECT 0 FROM t) though no count is 0 (HAVING "
          "COUNT(*) NOT IN (0) keeps them all); MySQL, as this server, keeps every group"),
    # Classes of seeds a1 to a15.
    Known("number_as_time_past_range", "reference", {"mariadb"}, r"(\bAS TIME\)|, TIME\))",
          lambda a: pairs_all(a, lambda u, v: v[0] == 2 and re.match(r"^-?838:59:59", v[1]) is not None),
          "CAST(n AS TIME) of a number past the TIME range that is no datetime (an order number of 11 digits, "
          "8999999) is NULL in MariaDB; MySQL holds a number past 838:59:59 at that limit whatever its minutes "
          "and seconds (with a warning), reading one of eleven digits or more as a datetime first, as here"),
    Known("timestamp_of_time_text", "reference", {"mariadb"}, r"\bTIMESTAMP\((?:[^()]|\([^()]*\))*,",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 2 and DATE_TEXT.match(u[1]) is not None and (
              v[0] == 0 or (v[0] == 2 and DATE_TEXT.match(v[1]) is None))) or (
              u[0] == 0 and v[0] == 2 and DATE_TEXT.match(v[1]) is not None)),
          "TIMESTAMP(d, t) reads a text t as CAST(t AS TIME) does: of a phone number ('+49 30 1234567') MariaDB "
          "reads the '+' as a sign (text_as_time), and of a date's text ('2024-01-01') it gives NULL where MySQL "
          "reads the time the text begins with (00:20:24), as here"),
    Known("mariadb_float_beside_integer_text", "reference", {"mariadb"},
          r"^(?=.*\b(CASE|IF|IFNULL|COALESCE)\b).*(\bAS|,) FLOAT\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and as_number(u) is not None and
                              as_number(v) is not None and same_single(as_number(u), as_number(v))),
          "as mariadb_float_beside_integer, for the value made a text (CONCAT(IFNULL(CONVERT(x, FLOAT), 1)))"),
    Known("mariadb_invalid_date_kept_chooses", "reference", {"mariadb"}, r"\b(COALESCE|IFNULL)\(.*\bSTR_TO_DATE\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and re.match(r"^\d{4}-(00-\d\d|\d\d-00|02-3\d)", u[1])
                              is not None and v[0] != 0),
          "as mariadb_invalid_date_kept, under COALESCE or IFNULL: MariaDB's STR_TO_DATE keeps '2023-00-00' and "
          "COALESCE takes it; MySQL's is NULL, so the next argument is taken, as here"),
    Known("mariadb_invalid_date_counted", "reference", {"mariadb"}, r"\bCOUNT\((DISTINCT )?STR_TO_DATE\('\d{4}-02-3\d'",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] > v[1]),
          "as mariadb_invalid_date_used, counted: MariaDB counts the day its STR_TO_DATE keeps though its month "
          "lacks it; MySQL's STR_TO_DATE gives NULL, which COUNT skips, as here"),
    Known("mariadb_union_side_grouped_in_index_order", "reference", {"mariadb"},
          r"\bUNION\b.*\bGROUP BY\b|\bGROUP BY\b.*\bUNION\b",
          lambda a: pairs_all(a, lambda u, v: same_number_other_places(u, v) and places_of(u) < places_of(v)),
          "a grouped union operand's decimal beside texts is written at its type's places here (SUM(IF(c, 1.5, "
          "0)) ... GROUP BY category gives 0.0), as MySQL writes it when it groups through a temporary table, "
          "which it does without an index that orders the grouping; MariaDB groups in the order of an index of "
          "its own (the shop's products.category) and writes the value as it is (0). Which it does is the plan's "
          "choice: this server has no such plan to follow and always stores"),
    Known("mariadb_union_side_sorted_join_stored", "reference", {"mariadb"},
          r"^(?=.*\bUNION\b)(?=.*\bJOIN\b.*\bORDER BY\b.*\bLIMIT\b)",
          lambda a: pairs_all(a, lambda u, v: same_number_other_places(u, v) and places_of(u) > places_of(v)),
          "a union operand over a join ordered and limited writes its decimal beside texts as its branch gives it "
          "here (CASE WHEN c THEN 1.5 ELSE 0 END gives 0), as MySQL does when it sorts the join's rows as they "
          "come; MariaDB sorts them through a temporary table first, at the columns' types (0.0), as MySQL may "
          "too, by the join order it chooses: the plan's choice, which this server has none of"),
    Known("mariadb_union_side_sorted_join_quotient_cut", "reference", {"mariadb"},
          r"^(?=.*\bUNION\b)(?=.*\bJOIN\b.*\bORDER BY\b.*\bLIMIT\b).* / ",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and cut_to_places(u, v)),
          "as mariadb_union_side_sorted_join_stored, for a decimal quotient: MariaDB sorts the joined rows of a "
          "union operand ordered and limited through a temporary table, which holds 0.5 / t8._id at its "
          "type's five places (0.00833), and the union's column of nine places then shows 0.008330000; over "
          "one table, without the join, it sorts the rows themselves and shows 0.008333333. MySQL sorts an "
          "outer join by columns of its first table before the join and computes the select list after it, "
          "every digit in the union's column, as here (which it does is its plan's choice)"),
    Known("peer_atan2_last_bit", "peer", {"roads"},
          r"\b(GROUP BY|DISTINCT)\b.*\bATAN2?\(|\bATAN2?\(.*\b(GROUP BY|DISTINCT)\b",
          lambda a: a["pushdown off"].error is None and a["pushdown on"].error is None and
          a["pushdown on"].rows is not None and a["mariadb"].rows is not None and
          len(a["pushdown on"].rows) > len(a["mariadb"].rows) and diff.agree(a["mariadb"], a["pushdown off"], False) is None,
          "the test peer's ATAN2 is its script engine's, which differs from the C library's in the last bit for "
          "some arguments (ATAN2(0.05, 2) 0.024994793618920156 and ATAN2(0.1, 4) 0.02499479361892016 there, one "
          "value in memory, in MySQL and in the database, which use the C library): grouped pushed down, such "
          "values make two groups on the peer"),
    Known("peer_log_of_base_last_bit", "peer", {"roads", "mariadb"}, r"\bLOG\((?:[^()]|\([^()]*\))*,",
          lambda a: a["pushdown off"].error is None and
          diff.agree(a["mariadb"], a["pushdown off"], a["ordered"]) is None and
          near(cell_pairs(a["mariadb"], a["pushdown on"], a["ordered"]) or [], 1e-15),
          "the test peer's $log with a base is its script engine's log10(x) / log10(base), which differs in the "
          "last bit from the natural logarithms' quotient (LOG(216, 0.15) -0.352934274469184 there, "
          "-0.35293427446918396 in memory and in MySQL, whose LOG(b, x) is ln(x) / ln(b), as the database's "
          "$log computes it with the C library)"),
    KnownCaught("deviation_by_database", "deliberate", {"roads"},
                r"\b(STD|STDDEV|STDDEV_POP|STDDEV_SAMP|VARIANCE|VAR_POP|VAR_SAMP)\("
                r"(?P<large>(?:[^()]|\([^()]*\))*(?:\([^()]*)?`order_no`)?",
                lambda a, m: numbers_near(cell_pairs(a["mariadb"], wrong_answer(a), a["ordered"]) or [],
                                          1e-6 if m.group("large") else 1e-12),
                "a deviation pushed down is the database's own ($stdDevPop, $stdDevSamp), which need not be MySQL's "
                "running recurrence: of equal values it may leave a rounding residue (STDDEV_POP of 59 times -0.7 "
                "is 3.3e-16 on the test peer, 0 in memory and in MySQL); of values large beside their spread (the "
                "11-digit order numbers) MySQL's running mean, row by row in doubles, keeps the deviation only to "
                "some 1e-8 (STD(order_no + customer_id) 46.04161477323408, in memory and in MariaDB too), where the "
                "database's is the exact 46.0416159577398"),
    Known("mariadb_double_literal_text", "reference", {"mariadb"},
          r"\bUNION\b.*\b\d+(\.\d+)?e-?\d+\b|\b\d+(\.\d+)?e-?\d+\b.*\bUNION\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and
                              re.fullmatch(r"-?\d+(\.\d+)?e[-+]?\d+", u[1]) is not None and
                              re.fullmatch(r"-?\d+(\.\d+)?", v[1]) is not None and
                              float(u[1]) == float(v[1])),
          "a double literal in a union's text column keeps its written form in MariaDB (CASE ... ELSE 1e3 END "
          "beside 'a' gives '1e3'); MySQL writes the double's value, 1000, as here"),
    Known("mariadb_union_decimal_clipped", "reference", {"mariadb"}, r"\bUNION\b.*\bNULLIF\(|\bNULLIF\(.*\bUNION\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and len(u) > 2 and
                              re.fullmatch(r"9+(\.9+)?", "%.*f" % (u[2], u[1])) is not None and abs(v[1]) > abs(u[1])),
          "MariaDB types NULLIF(10, -3.75) as DECIMAL(3,2) and a union column with it clips 10 to 9.99; MySQL "
          "keeps 10 (10.00), as here"),
    Known("mariadb_zero_date_in_greatest", "reference", {"mariadb"},
          r"\b(GREATEST|LEAST)\(.*\b(CAST\('[^']*[^-0-9: .'][^']*' AS DATE|CONVERT\('[^']*[^-0-9: .'][^']*', DATE|"
          r"CAST\('\d{4}-(00|1[3-9])-\d\d' AS DATE|CONVERT\('\d{4}-(00|1[3-9])-\d\d', DATE|DATE\('[^']*'\)|"
          r"STR_TO_DATE\((CAST\(\d+ AS CHAR\)|'[^']*'), '[^']*%Y)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and DATE_TEXT.match(u[1]) is not None and v[0] == 0),
          "MariaDB's zero date of a text that is no date (CAST('a' AS DATE), CONVERT('2024-13-01', DATE)) takes "
          "part in GREATEST and LEAST, which then give the other date; MySQL's CAST is NULL, so they are NULL, as "
          "here"),
    Known("mariadb_insert_into_date_text_mojibake", "reference", {"mariadb"}, r"\bINSERT\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u[1] != v[1] and
                              u[1] in (read_as_single_bytes(v[1], "cp1252"), read_as_single_bytes(v[1], "latin1"))),
          "MariaDB's INSERT into a date or datetime's text (INSERT(TIMESTAMP '2024-03-01 00:00:00', 3, -2, "
          "'CAFÉ')) takes the text of the date in its one-byte numeric character set and reads the inserted "
          "UTF-8 text's bytes in it ('20CAFÃ‰'); MySQL writes a date's text in the connection's character set, "
          "so the answer is '20CAFÉ', as here"),
    Known("zero_date_of_from_days", "deliberate", {"mariadb"}, r"\bFROM_DAYS\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and u[1].startswith("0000") and v[0] == 0),
          "FROM_DAYS of a day before the year 1 (FROM_DAYS(0)) is NULL here on both roads, where MySQL gives the "
          "zero date '0000-00-00': a date this server makes is a real day or NULL (a day step before 0001-01-01, "
          "a date with a zero part are NULL too), and the database has no zero date to give pushed down (the "
          "tester reads a whole zero date of MariaDB's as NULL, so only its text shows, CAST(FROM_DAYS(0) AS "
          "CHAR(5)) is '0000-')"),
    Known("zero_date_of_from_days_used", "deliberate", {"mariadb"}, r"\bFROM_DAYS\([0-9]{1,3}\)",
          lambda a: pairs_all(a, lambda u, v: u != v) or more_rows_kept(a) or fewer_rows_kept(a),
          "as zero_date_of_from_days, where the NULL is compared or aggregated (GROUP_CONCAT(FROM_DAYS(0)) < "
          "'a' is NULL here, 1 in MySQL)"),
    Known("zero_date_of_from_days_listed", "deliberate", {"mariadb"}, r"\bGROUP_CONCAT\(.*\bFROM_DAYS\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and "0000-00-00" in u[1] and
                              [x for x in u[1].split(",") if not x.startswith("0000-00-00")] == v[1].split(",")),
          "as zero_date_of_from_days, in a GROUP_CONCAT: FROM_DAYS of a day before the year 1 is NULL here, "
          "which the list skips; MySQL's zero date stands in it as '0000-00-00'"),
    Known("zero_date_of_from_days_compared", "deliberate", {"mariadb"}, r"\b(GREATEST|LEAST)\(.*\bFROM_DAYS\(",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "as zero_date_of_from_days, under GREATEST or LEAST: FROM_DAYS('0') is NULL here, so GREATEST(FROM_DAYS('0'), "
          "DATE '2024-01-01') is NULL; MySQL's zero date takes part and the other date wins"),
    Known("makedate_double_half_away", "deliberate", {"mariadb"}, r"\bMAKEDATE\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and DATE_TEXT.match(u[1]) is not None and
                              DATE_TEXT.match(v[1]) is not None and u[1] != v[1] and
                              abs(days_of(v[1]) - days_of(u[1])) == 1),
          "as double_cast_half_away, for MAKEDATE's day or year given by a double halfway between two integers "
          "(MAKEDATE(2024, 1e0 * 2.5) is 2024-01-03 here, the day rounded half away from zero as every double made "
          "an integer; MariaDB rounds the tie to even, 2024-01-02); a decimal tie (2.5) rounds away from zero there "
          "too"),
    Known("char_bytes", "deliberate", {"mariadb", "roads"}, r"\bCHAR\(",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 2 and v[0] == 2 and (u[1].startswith("b'") or "\ufffd" in v[1]
                                                                          or "\ufffd" in u[1]))
                              or (u[0] == 1 and v[0] == 1 and u[1] < v[1])),
          "CHAR(n) whose bytes are past 127 and no UTF-8 (CHAR(200), CHAR(-2)): this server's texts are UTF-8 and "
          "its text columns are declared in the results' character set, so such bytes reach the client as U+FFFD, "
          "where MySQL sends CHAR's binary string as its bytes; the server keeps the bytes (LENGTH(CHAR(-2)) is 4, "
          "inside CASE or SUM too), and a text that is no UTF-8 never goes to the database, which holds only UTF-8"),
    Known("mariadb_zero_part_datetime_cast", "reference", {"mariadb"}, r"\b(CAST|CONVERT)\(.*\bDATE(TIME)?\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and re.match(r"^\d{4}-(00-\d\d|\d\d-00)", u[1]) is not None and
                              v[0] == 0),
          "MariaDB casts a text that reads as a date with a zero part ('12:00:00 AM ' read as 2012-00-00) to that "
          "date; MySQL, under its default modes, gives NULL, as here"),
    Known("mariadb_index_rounds_decimal", "reference", {"mariadb"},
          r"-?\d+\.\d*[1-9]\d* = \w+\.`(customer_id|order_no)`|`(customer_id|order_no)` = -?\d+\.\d*[1-9]",
          lambda a: fewer_rows_kept(a) or pairs_all(a, lambda u, v: u != v),
          "MariaDB's index lookup on an integer column rounds a decimal compared with it by = (0.5 = customer_id "
          "finds customer 1; written 0.5 + 0 = customer_id + 0 it finds none); MySQL, as this server, finds none"),
    # Classes of seeds b1 to b12.
    Known("mariadb_zero_date_decides", "reference", {"mariadb"},
          r"\b(IF|CASE|COALESCE|IFNULL)\b.*\b(CAST\('[^']*[^-0-9: .'][^']*' AS (SQL_)?DATE|"
          r"CONVERT\('[^']*[^-0-9: .'][^']*', (SQL_)?DATE|DATE\('[^']*[^-0-9: .'][^']*'\))",
          lambda a: pairs_all(a, lambda u, v: u[0] == v[0] and u[0] in (1, 2) and u[1] != v[1]),
          "as mariadb_zero_date_chooses, where the branches are numbers (IF(CONVERT('a', DATE) < DATE '2023-01-01', "
          "1, 0) is 1 in MariaDB, 0 in MySQL and here), or where COALESCE or IFNULL takes the comparison or "
          "passes over its NULL (COALESCE(TIMESTAMP '2021-01-01 00:00:00' <= CONVERT('a', SQL_DATE), '7') is '0' in "
          "MariaDB, '7' in MySQL and here)"),
    Known("mariadb_row_equality_rejects_null", "reference", {"mariadb"},
          r"\b(LEFT|RIGHT)( OUTER)? JOIN\b.*\)\s*=\s*\(\s*\(?[^()]*,[^()]*\)\)*\s+(NOT\s+)?(BETWEEN|IS)\b",
          lambda a: more_rows_kept(a),
          "as mariadb_row_comparison_rejects_null, for = of rows whose falsehood is tested: ('a', NULL) = ('b', "
          "'new') is 0 as its first pair decides, so (...) BETWEEN 0 AND 300 keeps the row, but MariaDB drops the "
          "outer rows whose inner columns are NULL"),
    Known("mariadb_row_order_rejects_null", "reference", {"mariadb"},
          r"\b(LEFT|RIGHT)( OUTER)? JOIN\b.*\)\s*(<|<=|>|>=)\s*\(\s*\(?[^()]*,",
          lambda a: more_rows_kept(a),
          "as mariadb_row_comparison_rejects_null, for < <= > >= of rows: (0, NULL, x) < (300, ...) is 1 as its "
          "first pair decides, but MariaDB drops the outer rows whose inner columns are NULL"),
    Known("double_cast_half_away_summed", "deliberate", {"mariadb"},
          r"\b(SUM|AVG)\((DISTINCT )?\(*([^()]* [-+] )?(CAST|CONVERT)\(.*\b(UNSIGNED|SIGNED)\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] != v[1] and
                              (abs(u[1] - v[1]) <= 1 or (u[1] == int(u[1]) and v[1] == int(v[1])))),
          "as double_cast_half_away, summed: each double cast to an integer rounds half away from zero here, "
          "MariaDB's ties to even, so a SUM over the casts differs by a whole number, one for each tie that "
          "rounds the other way (SUM(CONVERT(`shipping.cost`, SIGNED)) over the 4.5s of the shop's orders: 629 "
          "here, 604 in MariaDB), an AVG by at most 1"),
    Known("year_zero_leap_year", "deliberate", {"mariadb", "partition"},
          r"\b(DATE_SUB|DATE_ADD|SUBDATE|ADDDATE|TIMESTAMPADD)\(|\bINTERVAL\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u[1] != v[1] and
                              u[1].startswith("0000-") and v[1].startswith("0000-")),
          "dates of the year 0 (made by year or month steps, DATE_SUB(d, INTERVAL 2024 YEAR)) follow the proleptic "
          "Gregorian calendar on both roads, the database's, in which the year 0 is a leap year: DATE_SUB(DATE "
          "'2024-02-29', INTERVAL 2024 YEAR) is 0000-02-29 here; MySQL counts the year 0 a common year (0000-02-28, "
          "its January and February a day apart from this calendar's), outside its documented DATE range of the "
          "years 1000 to 9999"),
    Known("mariadb_concat_ws_overwrites_argument", "reference", {"mariadb"},
          r"\bCONCAT_WS\('[^']*', ([\w.`]+), [^()]*\) (=|<>|!=|<|<=|>|>=) \1\)",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a) or pairs_all(a, lambda u, v: u != v),
          "MariaDB's CONCAT_WS('-', x, 'a') over a derived table's column writes its result into x's value, so "
          "CONCAT_WS('-', x, 'a') > x is 0 ('5-a' > '5-a'); MySQL compares '5-a' with '5', as here"),
    Known("mariadb_zero_date_used", "reference", {"mariadb"},
          r"\b(CAST\('[^']*[^-0-9: .'][^']*' AS DATE|CONVERT\('[^']*[^-0-9: .'][^']*', DATE|"
          r"\bDATE\('[^']*[^-0-9: .'][^']*'\)|"
          r"(MIN|MAX)\((DISTINCT )?(CAST\('\d{4}-(00|1[3-9])-\d\d' AS DATE|"
          r"CONVERT\('\d{4}-(00|1[3-9])-\d\d', DATE))",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "as mariadb_zero_date_passed_on, for MariaDB's zero date read by a function (MINUTE(MAX(CAST('a' AS "
          "DATETIME))) is 0 there, DATEDIFF(TIMESTAMP '2024-01-01 00:00:00', MIN(DATE('a'))) 739251; also MIN or "
          "MAX of the cast of a month no year has, DATE_FORMAT(MIN(CAST('2024-13-01' AS DATETIME)), '%H') 00, "
          "though the cast alone is NULL there); MySQL's CAST and DATE are NULL, so is what is made of them, as "
          "here"),
    # Classes of seeds c1 to c12.
    Known("mariadb_unsigned_cast_past_double_range", "reference", {"mariadb"},
          r"^(?=.*\b(EXP|POW|POWER|COT)\().*\b(CAST|CONVERT)\(-[\d.]+(e-?\d+)?( AS|,) UNSIGNED\)",
          lambda a: a["mariadb"].error is None and wrong_answer(a).error is not None and
          wrong_answer(a).error[0] == 1690,
          "as mariadb_unsigned_cast, under EXP, POW or COT (also of a CTE's column of the cast): EXP(CAST(-3.75 "
          "AS UNSIGNED) / 1) is EXP(0) in MariaDB, and MySQL's EXP of 18446744073709551612 is past the double "
          "range (1690), as here"),
    Known("mariadb_from_unixtime_of_char_cast_whole", "reference", {"mariadb"},
          r"\bFROM_UNIXTIME\((CAST|CONVERT)\([^()]*( AS|,) N?CHAR\b",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 1 and v[0] == 1 and 0 < abs(u[1] - v[1]) < 1000) or
                              (u[0] == 2 and v[0] == 2 and u[1] != v[1] and u[1][:19] == v[1][:19])),
          "MariaDB's FROM_UNIXTIME of a number made a text (CAST(1.5 AS CHAR)) drops the fraction (00:00:01), "
          "where of the literal '1.5' it keeps it; MySQL reads a text's seconds with their fraction "
          "(00:00:01.500000), as here"),
    Known("mariadb_quoted_hex_divisor_fallback", "reference", {"mariadb"},
          r"\b(IFNULL|COALESCE)\(\(?[^()]* (/|DIV|%|MOD) [Xx]'[0-9A-Fa-f]*'\)?, ",
          lambda a: pairs_all(a, lambda u, v: u != v and v[0] in (1, 2) and as_number(v) is not None),
          "as mariadb_quoted_hex_text, as a divisor whose NULL falls back: IFNULL(1e0 / X'41', 'a') is 'a' in "
          "MariaDB (X'41' read as the text 'A', 0), 0.015384615384615385 in MySQL and here (65)"),
    Known("mariadb_unsigned_cast_in_arithmetic", "reference", {"mariadb"},
          r"(\b\d+(\.\d+)? [-+*] (CAST|CONVERT)\(-[\d.]+(e-?\d+)?( AS|,) UNSIGNED\)|"
          r"(CAST|CONVERT)\(-[\d.]+(e-?\d+)?( AS|,) UNSIGNED\) [-+*] )",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and abs(u[1]) < 2 ** 62 and
                              abs(v[1]) >= 2 ** 63),
          "as mariadb_unsigned_cast, in arithmetic: 2.25 - CAST(-7e-1 AS UNSIGNED) is 2.25 in MariaDB (the cast "
          "0), -18446744073709551612.75 in MySQL and here (the cast wraps to 18446744073709551615)"),
    Known("mariadb_unsigned_cast_negated", "reference", {"mariadb"},
          r"-\(*(CAST|CONVERT)\(.*( AS|,) UNSIGNED\)",
          lambda a: a["mariadb"].error is None and wrong_answer(a).error is not None and
          wrong_answer(a).error[0] == 1690,
          "as mariadb_unsigned_cast, negated: MariaDB casts -0.7 to UNSIGNED as 0, whose negation is 0; MySQL, "
          "as this server, wraps it to 18446744073709551615, whose negation is out of the BIGINT range (1690)"),
    Known("timestamp_of_time_text_counted", "reference", {"mariadb"},
          r"\bCOUNT\((DISTINCT )?.*\bTIMESTAMP\((?:[^()]|\([^()]*\))*, '\d{4}-\d\d-\d\d'\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] < v[1]),
          "as timestamp_of_time_text, counted: TIMESTAMP(DATE '2024-04-30', '2024-03-01') is NULL in MariaDB, "
          "so COUNT(DISTINCT DATE(...)) is 0; MySQL reads the time the text begins with (00:20:24), 1 here"),
    Known("mariadb_unsigned_cast_used", "reference", {"mariadb"},
          r"\b\w+\((?:[^()]|\([^()]*\))*?(?<=[(, ])(CAST|CONVERT)\(-[\d.]+(e-?\d+)?( AS|,) UNSIGNED\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] != v[1]),
          "as mariadb_unsigned_cast, as an argument of a function (SIN(CONVERT(-7e-1, UNSIGNED)) is SIN(0) in "
          "MariaDB, SIN(18446744073709551615) in MySQL and here; ATAN(1e0, CONVERT(-3.75, UNSIGNED)) pi/2 there, "
          "5.4e-20 here)"),
    Known("mariadb_zero_date_null_safe", "reference", {"mariadb"},
          r"(CAST\(%s AS DATE|CONVERT\(%s, DATE).*<=> NULL|\bNULL <=> (CAST\(%s AS DATE|CONVERT\(%s, DATE)|"
          r"\bDATE\('[^']*[^-0-9: .'][^']*'\) <=> NULL\b" % ((NO_DATE_TEXT,) * 4),
          lambda a: more_rows_kept(a) or pairs_all(a, lambda u, v: u != v),
          "as mariadb_zero_date_compared, under <=>: CONVERT('a', DATETIME) <=> NULL (or NULL <=> it; also of "
          "'2024-13-01') is 0 in MariaDB (a zero date), 1 in MySQL, whose CAST is NULL, as here"),
    Known("mariadb_row_comparison_is_null", "reference", {"mariadb"},
          r"\(\(\(?[^()]*,[^()]*\) (<|<=|>|>=|=|<>|!=) \([^()]*,[^()]*\)\) IS (NOT )?(NULL|UNKNOWN)\)",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a) or pairs_all(a, lambda u, v: u != v),
          "MariaDB's ((NULL, 0) < (2, 0)) IS NULL is 0 though the comparison itself is NULL there too, and "
          "((d, NULL) = (d, 'x')) IS NOT UNKNOWN is 1; MySQL, as this server, gives 1 and 0"),
    Known("mariadb_having_alias_overwritten", "reference", {"mariadb"}, r"\bCONCAT(_WS)?\(.*\bHAVING\b.*\bc\d+\b|\bHAVING\b.*\bCONCAT(_WS)?\(.*\bc\d+\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u[1] != v[1]),
          "MariaDB's HAVING CONCAT_WS('-', c, c) over an output column's alias writes its result into that "
          "column's value (CAST('20240102' AS CHAR(3)) is shown as 202-202-); MySQL shows 202, as here"),
    Known("mariadb_negated_row_equality_rejects_null", "reference", {"mariadb"},
          r"\b(LEFT|RIGHT)( OUTER)? JOIN\b.*(!|\bNOT |\bTRUE (<>|!=) |\bFALSE = )\(+[^()]*,[^()]*\) = \(",
          lambda a: more_rows_kept(a),
          "MariaDB takes NOT over a row equality that reads a column of the inner side of an outer join as false "
          "for a NULL there and drops the outer rows (the join made inner), though another pair differs: "
          "(NULL, 1.5) = (3, 99.99) is 0, so its negation is 1 (written NOT, ! or TRUE <> too); MySQL keeps "
          "those rows, as here"),
    # Classes of seeds z1 to z16.
    Known("mariadb_nullif_constant_aggregate_having", "reference", {"mariadb"},
          r"\bHAVING\b.*\bNULLIF\(((MAX|MIN|SUM|AVG)\((DISTINCT )?-?[\d.]+(e-?\d+)?\)|GROUP_CONCAT\(DISTINCT )",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a) or (
              a["mariadb"].rows == [] and wrong_answer(a).error is not None),
          "MariaDB keeps no group under HAVING NULLIF(MAX(1), 1000) = 1 with GROUP BY and no ORDER BY (the same "
          "statement ordered keeps every group, and so does NULLIF(MAX(stock), 1000) > 0); MAX(1) is 1, NULLIF "
          "gives 1, so MySQL keeps every group, as here. The other way too: it keeps every group under HAVING "
          "NULLIF(MAX(100e0), 0e0) IS NULL (counted through a derived table; selected with the test beside it, "
          "none), where NULLIF gives 100, so MySQL keeps none, as here. So under HAVING NULLIF(GROUP_CONCAT("
          "DISTINCT 1), 'zz') <= 'x' (of DISTINCT id too), 1 in its select list; where MySQL's groups then meet "
          "an error in the select list (EXP past the double range), MariaDB's none give none"),
    Known("mariadb_field_rejects_null", "reference", {"mariadb"}, r"\b(LEFT|RIGHT)( OUTER)? JOIN\b.*\b(FIELD|ELT)\(",
          lambda a: more_rows_kept(a),
          "MariaDB takes a filter over FIELD(x, ...) of the inner side of an outer join as false for a NULL x and "
          "drops the outer rows (the join made inner); FIELD(NULL, 2) is 0, so FIELD(t2.x, 2) <> -4 holds for "
          "them, as here (as mariadb_interval_rejects_null); so for ELT(1, t1.x, t2.y), which is t1.x whatever "
          "t2.y is, so that ELT(1, t1.x, t2.y) LIKE t1.x holds for every outer row"),
    Known("mariadb_time_part_of_invalid_date_text", "reference", {"mariadb"},
          r"\b(MINUTE|SECOND|HOUR|MICROSECOND)\('\d{4}-\d\d-\d\d'\)",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "MariaDB reads the text of a date its calendar lacks as a time of its digits (SECOND('2024-13-01') is "
          "24); MySQL reads a text with a date part as a datetime, which this one is not, so the part is NULL, as "
          "here (as mariadb_time_part_of_date_text)"),
    Known("mariadb_zero_date_made_number", "reference", {"mariadb"}, r"\b(DATE|CAST|CONVERT|STR_TO_DATE)\('",
          lambda a: pairs_all(a, lambda u, v: as_number(u) == -62167219200000 and v[0] == 0),
          "MariaDB's zero date of a text that is no date (DATE('a')) made a number (the tester asks MariaDB for "
          "its epoch milliseconds, -62167219200000); MySQL's DATE('a') is NULL, so is the number, as here"),
    Known("avg_double_last_digit_in_memory", "deliberate", {"roads", "mariadb"}, r"\b(AVG|SUM)\(",
          lambda a: same_rows_other_order(a) or numbers_near(
              cell_pairs(a["mariadb"], wrong_answer(a), a["ordered"]) or [], 1e-12),
          "SUM and AVG of doubles in memory add with compensation, so the sum is the exactly rounded one "
          "(0.1 + 0.2 + 0.3 is the double 0.6); MySQL, MariaDB and the database add in row order, so the last "
          "digit may differ (AVG(items.discount) per unit price 0.07500000000000001 against 0.075) and an ORDER "
          "BY over it may put such near-tied rows in another order"),
    Known("double_cast_half_away_divided", "deliberate", {"mariadb"},
          r"/ (CAST|CONVERT)\([^()]*( AS|,) (UNSIGNED|SIGNED)( INTEGER)?\)|"
          r"\b(CAST|CONVERT)\([^()]*( AS|,) (UNSIGNED|SIGNED)( INTEGER)?\) / ",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] != v[1]),
          "as double_cast_half_away, divided by or divided: a double cast to an integer rounds half away from "
          "zero here (CONVERT(4.5e0, SIGNED) is 5), MariaDB's ties to even (4), so 1.5 / CONVERT(cost, SIGNED) "
          "gives 0.3 against 0.375, and CAST(cost AS SIGNED) / 1.5 3.3333 against 2.6667"),
    Known("mariadb_zero_date_of_str_to_date_made_text", "reference", {"mariadb"}, r"\bSTR_TO_DATE\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and u[1].startswith("0000") and v[0] == 0),
          "MariaDB's STR_TO_DATE of a text that gives no date part ('' for '%Y-%j') is the zero date, which a text "
          "function then cuts (LPAD(..., 5, 'a') gives 0000-); MySQL, under NO_ZERO_DATE, gives NULL, as here"),
    Known("mariadb_zero_date_in_greatest_passed_on", "reference", {"mariadb"},
          r"\b(COALESCE|IFNULL)\(.*\b(GREATEST|LEAST)\(.*\b(CAST\('[^']*[^-0-9: .'][^']*' AS DATE|"
          r"CONVERT\('[^']*[^-0-9: .'][^']*', DATE)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and DATE_TEXT.match(u[1]) is not None and v[0] != 0 and
                              DATE_TEXT.match(str(v[1])) is None),
          "as mariadb_zero_date_in_greatest, under COALESCE or IFNULL: MariaDB's GREATEST gives the other date, "
          "MySQL's is NULL, so COALESCE(GREATEST(CONVERT('a', DATETIME), d), 0) is 0 there, as here"),
    # Classes of seeds tb1 to tb4 (700-800 statements each).
    Known("extract_of_number_text_made_text", "reference", {"mariadb", "partition"},
          r"\bEXTRACT\((DAY_)?(HOUR|MINUTE|SECOND|MICROSECOND)\w* FROM '[^']*'\)",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 0 or (u[0] == 2 and u[1].isdigit())) and v[0] == 2 and
                              v[1].isdigit()) or fewer_rows_kept(a) or more_rows_kept(a),
          "extract_of_number_text inside a text column or a filter (IF(TRUE, EXTRACT(MINUTE FROM '20240102'), "
          "DATE '2023-01-01'); WHERE EXTRACT(HOUR_SECOND FROM '2024-02-29') <= 50): MariaDB reads '20240102' as "
          "2024:01:02 (1) and '2024-02-29' as a date (0); MySQL reads both as a TIME, 838:59:59 held (59) and "
          "00:20:24 (2024), as here; and CAST(EXTRACT(HOUR_SECOND FROM '2024-13-01') AS CHAR) is NULL there (no "
          "date), '2024' in MySQL and here"),
    Known("mariadb_from_unixtime_of_double_digits", "reference", {"mariadb", "roads"}, r"\bFROM_UNIXTIME\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and DATE_TEXT.match(u[1]) is not None and
                              fraction_digits(u[1]) == 0 and v[1] == u[1] + ".000"),
          "MariaDB's FROM_UNIXTIME of a double or a text (FROM_UNIXTIME(1e0), FROM_UNIXTIME(CAST(n AS CHAR)), "
          "FROM_UNIXTIME('a')) has no fractional digits; MySQL's is a DATETIME(6) (1970-01-01 00:00:01.000000), "
          "here DATETIME(3) as every fractional datetime (datetime_fraction_milliseconds)"),
    Known("timestamp_of_date_text_used", "reference", {"mariadb", "partition"},
          r"\bTIMESTAMP\([^()]*, '\d{4}-\d\d-\d\d'\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] != 0) or fewer_rows_kept(a) or more_rows_kept(a),
          "timestamp_of_time_text under another function (DATEDIFF(TIMESTAMP(DATE '2024-04-30', '2024-03-01'), "
          "...), a GROUP_CONCAT of it compared): MariaDB's TIMESTAMP(d, '2024-03-01') is NULL, so is what is "
          "made of it; MySQL adds the time the text begins with (00:20:24), as here"),
    Known("mariadb_zero_date_in_concat_ws", "reference", {"mariadb"},
          r"\bCONCAT_WS\(.*\b(DATE|CAST|STR_TO_DATE|MAKEDATE|FROM_DAYS)\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] == 2 and v[1] == ""),
          "MariaDB makes a zero date of an invalid date (MAX(DATE('a'))) and CONCAT_WS keeps it (read as NULL "
          "here); MySQL's DATE('a') is NULL, which CONCAT_WS skips, so CONCAT_WS('-', MAX(DATE('a'))) is '', as "
          "here"),
    # Classes of seeds zz1 to zz5, zy2 and tester1 to tester5.
    Known("mariadb_replace_null_filters", "reference", {"mariadb", "partition"},
          r"\bREPLACE\((?:[^()]|\([^()]*\))*, NULL\)",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a) or pairs_all(a, lambda u, v: u != v),
          "mariadb_replace_null where the value is tested or counted (WHERE REPLACE(name, 'zz', NULL) IS NULL keeps "
          "no row in MariaDB, every row in MySQL and here)"),
    Known("mariadb_case_width_cut", "deliberate", {"mariadb"},
          r"^(?=.*\b(GROUP|ORDER) BY\b|.*\bDISTINCT\b).*"
          r"(\b(CASE|IF|IFNULL|COALESCE)\b|\b(CAST|CONVERT)\(-?[\d.]+e-?\d+( AS|,) CHAR\))",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and len(u[1]) < len(v[1]) and
                              v[1].startswith(u[1]) and not DATE_TEXT.match(v[1]) and not TIME_TEXT.match(v[1])),
          "MariaDB sizes a CASE (IF, COALESCE) of a short text and a number by the number's spelled or estimated "
          "width (1e3: three characters; 5 DIV -1: one), as MySQL's type merge also counts it, and the temporary "
          "table of its GROUP BY or ORDER BY cuts the value to that width: CASE WHEN c THEN '2.5' ELSE 1e3 END "
          "grouped is '100', CASE WHEN TRUE THEN (5 DIV -1) WHEN c THEN 'a' END ordered is '-'; the values are "
          "1000 and -5, as here (a cut value is no answer a user can take); so does the temporary table of a "
          "DISTINCT (SELECT DISTINCT IF(NULL, d.c, 1e3) is '100' there); so is a double literal cast to a text "
          "(MAX(CONVERT(1e3, SQL_VARCHAR)) ... GROUP BY 1 is '100' there)"),
    Known("mariadb_unsigned_cast_decides", "reference", {"mariadb", "partition"},
          r"(\bIF\(|\bWHEN\b|\bWHERE\b).*\b(CAST|CONVERT)\(.*-\d.*( AS|,) UNSIGNED\)",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a) or pairs_all(
              a, lambda u, v: u[0] == v[0] and u[0] in (1, 2) and u[1] != v[1]),
          "as mariadb_unsigned_cast, where the cast decides an IF, a CASE or a filter: SUM(CAST(-3.75 AS UNSIGNED)) "
          ">= 10.0 is 0 in MariaDB (the cast is 0), 1 in MySQL and here (it wraps to 18446744073709551612), and "
          "WHERE CAST(-3.75 AS UNSIGNED) NOT BETWEEN 0 AND 10 keeps no row there, every row in MySQL and here"),
    Known("mariadb_invalid_date_kept_decides", "reference", {"mariadb", "partition"},
          r"(\bIF\(|\bWHEN |\bWHERE )\(*STR_TO_DATE\(",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a) or pairs_all(
              a, lambda u, v: u[0] == v[0] and u[0] in (1, 2) and u[1] != v[1]),
          "as mariadb_invalid_date_kept, where the date is compared: MariaDB's STR_TO_DATE('0', '%Y-%m-%d %H:%i:%s') "
          "is 2000-00-00 00:00:00, which is <> DATE '2023-01-01' and chooses its CASE branch; MySQL's, under "
          "NO_ZERO_IN_DATE, is NULL, so the comparison is NULL and the ELSE is chosen, as here"),
    Known("mariadb_grouped_quotient_rounded", "reference", {"mariadb"},
          r"\b(AVG|SUM)\((DISTINCT )?\(*-?[\d.]+ / -?[\d.]+\)*\).*\bGROUP BY\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and len(u) > 2 and len(v) > 2 and
                              u[2] == v[2] and u[1] != v[1] and
                              any(abs(round(v[1], k) - u[1]) < 1e-12 for k in range(u[2]))),
          "MariaDB's AVG (SUM) of a constant decimal quotient grouped over a join takes the quotient at its shown "
          "places (AVG(1 / -3.75) -0.26670000), where over one table it averages the whole quotient "
          "(-0.26666667); MySQL averages the quotient with the digits it holds, as here"),
    Known("mariadb_text_without_time_used", "reference", {"mariadb", "partition"},
          r"\bTIMESTAMP\([^()]*, '[^-+0-9' ][^']*'\)|\b(CAST|CONVERT)\('[^-+0-9' ][^']*'( AS|,) TIME\)|"
          r"\b(HOUR|MINUTE|SECOND|MICROSECOND|TIME_TO_SEC)\('[^-+0-9' ][^']*'\)",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 0 and v[0] != 0) or
                              (u[0] == 2 and v[0] == 2 and DATE_TEXT.match(v[1]) is not None and
                               DATE_TEXT.match(u[1]) is None)) or more_rows_kept(a) or fewer_rows_kept(a),
          "mariadb_text_without_time under another function: TIMESTAMP(DATE '2024-04-30', 'a') is NULL in MariaDB, "
          "so DAYOFMONTH of it is NULL; MySQL reads 'a' as the time 00:00:00, so it is 30, as here (and 1.5 + "
          "MICROSECOND('a') 1.5)"),
    Known("mariadb_repeated_column_renamed", "reference", {"mariadb"}, r"\bGROUP BY\b",
          lambda a: a["mariadb"].columns is not None and wrong_answer(a).columns is not None and
          len(set(a["mariadb"].columns)) < len(a["mariadb"].columns) and
          len(set(wrong_answer(a).columns)) == len(wrong_answer(a).columns) and
          a["mariadb"].rows == wrong_answer(a).rows,
          "MariaDB names two output columns of one derived column by the last alias under GROUP BY a position "
          "(SELECT d.c AS c6, d.c AS c7 FROM (...) d GROUP BY 2 gives the columns c7, c7); MySQL names each by its "
          "own alias, as here"),
    Known("mariadb_from_unixtime_of_text_drops_fraction", "reference", {"mariadb"}, r"\bFROM_UNIXTIME\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and DATE_TEXT.match(u[1]) is not None and
                              DATE_TEXT.match(v[1]) is not None and fraction_digits(u[1]) == 0 and
                              v[1].rpartition(".")[2].strip("0") != "" and len(u[1]) > 10 and
                              (datetimes_apart(u, v) or 0) < 1),
          "MariaDB's FROM_UNIXTIME of a text with a fraction (FROM_UNIXTIME(CAST(2.25 AS CHAR))) has no fractional "
          "digits and drops the fraction (1970-01-01 00:00:02); MySQL types it as of an argument of unknown "
          "decimals, a DATETIME(6), and keeps it (00:00:02.250000), as here"),
    Known("mariadb_distinct_constant_aggregate", "reference", {"mariadb"},
          r"\bSELECT DISTINCT\b.*\b(AVG|SUM|MIN|MAX|COUNT)\(.*\bGROUP BY\b",
          lambda a: fewer_rows_kept(a) and len(set(wrong_answer(a).rows)) == len(wrong_answer(a).rows) and
          set(wrong_answer(a).rows) == set(a["mariadb"].rows),
          "MariaDB keeps a row a group under (SELECT DISTINCT AVG(1.5) FROM t GROUP BY k) in parentheses, one "
          "for each group though they are equal; DISTINCT keeps one, in MySQL and here"),
    Known("mariadb_distinct_function_of_constant_aggregate", "reference", {"mariadb"},
          r"\bSELECT DISTINCT\b.*\b(CAST|CONVERT|COALESCE|IFNULL)\((?:[^()]|\([^()]*\))*?"
          r"\b(AVG|SUM|MIN|MAX|COUNT)\((DISTINCT )?-?[\d.]+(e-?\d+)?\).*\bGROUP BY\b",
          lambda a: more_rows_kept(a) and len(set(wrong_answer(a).rows)) == len(wrong_answer(a).rows),
          "the other way round from mariadb_distinct_constant_aggregate: MariaDB keeps one row of SELECT "
          "DISTINCT COALESCE(CAST(SUM(1) AS CHAR), 0) ... GROUP BY k, as if the groups' counts were one value "
          "(SELECT DISTINCT SUM(1) gives each of them there); the groups' sums differ (8, 16, 6, ...), so "
          "DISTINCT keeps each, in MySQL and here"),
    Known("mariadb_derived_nullif_aggregate_filter", "reference", {"mariadb"},
          r"\bNULLIF\((MAX|MIN|SUM|AVG|COUNT)\(.*\) AS \w+\b.*\bWHERE\b",
          lambda a: more_rows_kept(a),
          "MariaDB's filter over a grouped derived table's column made of NULLIF(MAX(...), ...) keeps no row "
          "(WHERE d.c NOT LIKE BINARY 'im' over DATE_FORMAT(NULLIF(MAX(DATE '2024-01-01'), DATE '2023-01-01'), "
          "'%j')) though the same test in its select list is 1 for every row; MySQL keeps them, as here"),
    # Classes of seeds ma1 to ma5, ld4 and lf3.
    Known("mariadb_min_max_text_cut", "reference", {"mariadb"},
          r"\b(GREATEST|LEAST)\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*?\b(CAST|CONVERT)\((?:[^()]|\([^()]*\))*"
          r"( AS|,) N?CHAR\b",
          lambda a: pairs_all(a, cut_to_places),
          "MariaDB compares a decimal with a number's text (CAST(x AS CHAR)) under GREATEST or LEAST as a number "
          "of the decimal's places, and cuts the text's number to them: GREATEST(0.5, CAST(99.99 AS CHAR)) is "
          "100.0, LEAST(CAST(2.25 / 10.0 AS CHAR), 1.5) 0.2, and LEAST(10.0, CAST(order_no AS CHAR)) is written "
          "'10' in a text column. MySQL compares a mix of numbers and texts as texts and gives the aggregated "
          "(text) type, so the value keeps every digit (99.99, 0.225000, 10.0), as here; this server compares "
          "such a mix as numbers, which chooses the same argument in these statements"),
    Known("mariadb_zero_date_nullif", "reference", {"mariadb"},
          r"\bNULLIF\((?:[^()]|\([^()]*\))*, (CAST\('([^']*[^-0-9: .'][^']*|\d{4}-(00|1[3-9])-\d\d)' AS DATE(TIME)?\)|"
          r"CONVERT\('([^']*[^-0-9: .'][^']*|\d{4}-(00|1[3-9])-\d\d)', DATE(TIME)?\))\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] != 0),
          "MariaDB's NULLIF('2024-13-01', CAST('a' AS DATETIME)) is NULL: it reads both the text that is no date "
          "and the cast as its zero date, which are equal (so of CONVERT('2024-13-01', DATETIME) too); MySQL's "
          "CAST('a' AS DATETIME) is NULL, so NULLIF gives its first argument, '2024-13-01', as here"),
    Known("mariadb_invalid_date_text_decides", "reference", {"mariadb"},
          r"\b(IF|CASE)\b.*\bDATE\('\d{4}-(1[3-9]|[2-9]\d)-\d\d'\)",
          lambda a: pairs_all(a, lambda u, v: u != v),
          "MariaDB's DATE('2024-13-01') is NULL, yet compared it is its zero date (DATE('2024-13-01') != DATE "
          "'2021-06-01' is 1), which chooses an IF or CASE branch; MySQL's DATE of a text that is no date is "
          "NULL, so the comparison is NULL and the ELSE (or NULL) is chosen, as here"),
    Known("mariadb_from_unixtime_of_double_binary", "reference", {"mariadb"}, r"\bFROM_UNIXTIME\(",
          lambda a: pairs_all(a, lambda u, v: 0 < (datetimes_apart(u, v) or 0) <= 1.5e-6),
          "MariaDB's FROM_UNIXTIME of a double reads the double's binary value, so 14.62e0 (a unit price) is "
          "00:00:14.619999; MySQL reads a double as a decimal of its shortest digits (14.62) for the seconds "
          "and their fraction, 00:00:14.620000, as here"),
    Known("mariadb_deviation_is_null", "reference", {"mariadb"},
          r"\b(STD|STDDEV|STDDEV_POP|STDDEV_SAMP|VAR_POP|VAR_SAMP|VARIANCE)\((?:[^()]|\([^()]*\))*\)\)* IS (NOT )?"
          r"(NULL|UNKNOWN)\b",
          lambda a: pairs_all(a, lambda u, v: u != v) or more_rows_kept(a) or fewer_rows_kept(a),
          "MariaDB's STDDEV_POP(x) IS NULL (and ISNULL of it, and of STD, STDDEV_SAMP) is 1 though the deviation "
          "is a number (STDDEV_POP(stock) IS NULL over the products is 1, STDDEV_POP(stock) 118.8965); MySQL's "
          "is 0, as here"),
    Known("mariadb_null_if_typed_text", "reference", {"mariadb"},
          r"\b(IFNULL|COALESCE)\(IF\((?:[^()]|\([^()]*\))*, NULL, NULL\), |"
          r"\bIF\((?:[^()]|\([^()]*\))*, NULL, NULL\) AS \w+\b.*\bUNION\b|"
          r"\bUNION\b.*\bIF\((?:[^()]|\([^()]*\))*, NULL, NULL\) AS \w+\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 1 and as_number(u) is not None and
                              abs(as_number(u) - v[1]) <= 1e-6 * max(1.0, abs(v[1]))),
          "MariaDB types IF(c, NULL, NULL) as a CHAR(0), so IFNULL(IF(TRUE, NULL, NULL), 1e0) is the text '1'; "
          "MySQL types an IF of NULLs only as NULL, which the IFNULL's type leaves out, so it is the double 1, as "
          "here; so does a union's column, on either side (SELECT IF(TRUE, NULL, NULL) ... UNION SELECT 1.25 is the "
          "decimal 1.25, SELECT 0 ... UNION SELECT IF(TRUE, NULL, NULL) the integer 0)"),
    Known("mariadb_min_max_of_null_typed_text", "reference", {"mariadb"},
          r"\b(IFNULL|COALESCE|IF|CASE)\b.*\b(MIN|MAX)\((DISTINCT )?NULL\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 1 and as_number(u) is not None and
                              abs(as_number(u) - v[1]) <= 1e-6 * max(1.0, abs(v[1]))),
          "MariaDB types MIN(NULL) and MAX(NULL) as a CHAR(0), so COALESCE(MIN(NULL), 1.5) is the text '1.5'; "
          "MySQL gives MIN and MAX their argument's type, NULL for a NULL (the type it describes the column "
          "with, as here), which COALESCE's type leaves out, so it is the decimal 1.5, as here (as "
          "mariadb_null_if_typed_text)"),
    Known("mariadb_aggregate_any_outer_column", "reference", {"mariadb"},
          r"\b(MIN|MAX|SUM|AVG|COUNT)\((?:[^()]|\([^()]*\))*\) (<>|!=) (ANY|SOME) "
          r"\(SELECT (\w+)\.`[^`]*` FROM (?:(?! AS \4\b)[^()])*\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and {u[1], v[1]} == {0, 1}),
          "MariaDB's <> ANY between an aggregate and a subquery that selects a grouped column of the enclosing "
          "query is 0 though the pair differs: MIN('a') <> ANY (SELECT t1._id FROM customers t6) "
          "grouped by t1._id is 0 there, and 1 written 'a' <> ANY (...); MySQL compares the aggregate's value, "
          "'a' <> 'P-0001', which is 1, as here"),
    Known("date_arithmetic_over_stored_null", "deliberate", {"mariadb"},
          r"^(?=.*\bNULL AS (c\d+)\b)(?=.*\b(DATE_ADD|DATE_SUB|ADDDATE|SUBDATE)\(((MAX|MIN)\()?\w+\.`\1`)"
          r"(?=.*\bUNION\b)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and DATE_TEXT.match(v[1]) is not None and
                              u[1] == v[1] + ".000"),
          "a derived table MySQL stores holds a column of NULL as written as a text (MySQL's BINARY(0), MariaDB's "
          "CHAR(0)), and date arithmetic over a text is a DATETIME here (date arithmetic is typed DATETIME); the "
          "tester asks MariaDB for a DATETIME where it drew a text as the base, not for such a column, so a union "
          "of DATE_ADD(MAX(d.c), INTERVAL 1 HOUR) with a DATETIME(3) column is a text column in MariaDB (the "
          "column's values written ...:00.000) and a DATETIME column here"),
    Known("text_as_time_named", "reference", {"mariadb"}, r"\b(MONTHNAME|DAYNAME)\(TIMESTAMP\([^()]*, '\+",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u[1] != v[1]),
          "as text_as_time, named: MONTHNAME(TIMESTAMP(TIMESTAMP '2024-05-31 23:59:59', '+4 699 8771')) adds 4 days "
          "and 699 hours in MariaDB (July); MySQL's TIME reader takes no '+', reads 00:00:00 and gives May, as "
          "here"),
    Known("mariadb_union_aggregate_operand_places", "reference", {"mariadb"},
          r"^(?!.*\bGROUP BY\b)(?!.*\bSELECT DISTINCT\b)(?=.*\bUNION\b).*\b(COUNT|SUM|MIN|MAX|AVG)\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and cut_to_places(u, v)),
          "MariaDB stores the row of a union operand that aggregates without GROUP BY first, its decimal quotient "
          "at the places it shows (10.0 / -3.75 beside COUNT(*) is -2.66667), and then writes it at the union "
          "column's places (-2.666670); MySQL computes such an operand's select list once, into the union's "
          "column with every digit (-2.666667), as here"),
    Known("double_quotient_of_fixed_decimals", "deliberate", {"mariadb"},
          r"\b(ROUND|TRUNCATE)\((?:[^()]|\([^()]*\))*, -?\d+\) / ",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and any(
              abs(u[1] - v[1]) <= 0.5 * 10 ** -n + 1e-12 and abs(v[1] * 10 ** n - round(v[1] * 10 ** n)) < 1e-6
              for n in range(4, 9))),
          "the tester asks MariaDB for a quotient whose operand it typed a double as (a + 0e0) / b, in case the "
          "operand is an integer in fact (a quotient of integers is a double here by design); where it is a "
          "double whose type fixes its decimals (ROUND(price, -1)), MySQL's quotient has four decimals more and "
          "is shown at them (ROUND(10e0, -1) / 3 is 3.3333), as here, which + 0e0 drops in MariaDB"),
    Known("mariadb_avg_distinct_cut", "reference", {"mariadb"}, r"\bAVG\(DISTINCT ",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and len(u) > 2 and len(v) > 2 and
                              u[2] == v[2] and abs(u[1]) < abs(v[1]) and
                              abs(abs(v[1] - u[1]) - 10.0 ** -u[2]) < 10.0 ** -(u[2] + 3)),
          "MariaDB's AVG(DISTINCT) of decimals cuts the average at its places (AVG(DISTINCT 0.5 / stock) "
          "0.019867435 for 0.0198674358...), where its AVG without DISTINCT rounds; MySQL's AVG divides the "
          "decimal sum by the count as its decimal division does, rounding half up (0.019867436), as here"),
    Known("double_char_code_half_away", "deliberate", {"mariadb"}, r"(?<!AS )(?<!, )\bCHAR\(",
          lambda a: pairs_all(a, code_points_one_apart),
          "as double_cast_half_away, for a double CHAR() reads as a character code: CHAR(122, 4.5e0) is 'z\\x05' "
          "here, the double rounded half away from zero as every double made an integer; MariaDB rounds the tie "
          "to even ('z\\x04'), as MySQL leaves it to the C library"),
    # Classes of seeds ga2, ga3 and ga5.
    Known("mariadb_grouped_time_digits_as_date", "reference", {"mariadb"},
          r"^(?=.*\bUNION\b)(?=.*\bGROUP BY\b).*(\bAS TIME\)|, TIME\))",
          lambda a: pairs_all(a, time_digits_as_date),
          "MariaDB makes a grouped constant TIME beside a DATETIME in a union a date of the time's digits "
          "hhmmss (CAST(2.5e1 AS TIME) ... GROUP BY 1 is 2000-00-25 00:00:00, ungrouped it is today at "
          "00:00:25); MySQL makes a TIME a DATETIME on the current date, as here"),
    KnownCaught("double_cast_half_away_summed_divided", "deliberate", {"mariadb"},
                r"\bSUM\((?:CAST|CONVERT)\((?:[^()]|\([^()]*\))*(?: AS|,) (?:UNSIGNED|SIGNED)(?: INTEGER)?\)\) "
                r"/ (-?\d+(?:\.\d+)?)\b",
                lambda a, m: pairs_all(a, lambda u, v: whole_times_apart(u, v, m.group(1))),
                "as double_cast_half_away_divided, summed first: each tie a double cast to an integer meets "
                "(242.5 of TRUNCATE(price, 4)) is one more here, so SUM(CONVERT(x, SIGNED)) / 1.25 is a whole "
                "number over 1.25 apart (4156.0000 against 4155.2); written as a union's text, a grouped operand "
                "also shows the quotient at its type's places (mariadb_union_side_grouped_in_index_order)"),
    # Classes of seeds ja1 to ja5.
    Known("peer_deviation_of_equal_values", "peer", {"roads"}, r"\b(STD|STDDEV|STDDEV_POP|STDDEV_SAMP)\(",
          lambda a: a["pushdown off"].error is None and a["pushdown on"].error is None and
          diff.agree(a["mariadb"], a["pushdown off"], a["ordered"]) is None and
          pairs_all(a, lambda u, v: (u[0] == 0 or (u[0] == 1 and u[1] == 0)) and v[0] == 1 and
                    (abs(v[1]) < 1e-15 or -45 < v[1] < -30)),
          "the test peer's $stdDevPop and $stdDevSamp of equal doubles are a few 1e-17 (its script engine sums "
          "squares about a mean that is not exactly the values' own), so LN of one or a comparison with 0 "
          "differs pushed down; the database's running deviation of equal values is exactly 0, as in memory "
          "and in MySQL"),
    Known("peer_deviation_of_equal_values_compared", "peer", {"roads"},
          r"(<=|>=|<|>|=|<>) (STD|STDDEV|STDDEV_POP|STDDEV_SAMP)\(t\d+\.`[\w.]+`\)|"
          r"\b(STD|STDDEV|STDDEV_POP|STDDEV_SAMP)\(t\d+\.`[\w.]+`\) (<=|>=|<|>|=|<>) ",
          lambda a: a["pushdown off"].error is None and a["pushdown on"].error is None and
          diff.agree(a["mariadb"], a["pushdown off"], a["ordered"]) is None and
          len(a["pushdown on"].rows) == len(a["pushdown off"].rows),
          "as peer_deviation_of_equal_values, compared: the test peer's deviation of a group's equal prices is "
          "1.4e-14, so TRUNCATE(0.1 / 1, 0) >= STD(price) is 0 pushed down and 1 in memory and in MariaDB (the "
          "database's running deviation of equal values is exactly 0)"),
    Known("mariadb_deviation_tested_null", "reference", {"mariadb"},
          r"^(?!.*\bGROUP BY\b)(?=.*\b(STD|STDDEV|STDDEV_POP|STDDEV_SAMP|VARIANCE|VAR_POP|VAR_SAMP)\()"
          r"(?=.*(\bIS (NOT )?(UNKNOWN|NULL)\b|\bISNULL\())",
          rows_or_truth_differ,
          "MariaDB's IS NULL, IS UNKNOWN and ISNULL of a standard deviation or variance without GROUP BY are 1 "
          "though the value is 0 (STD(1.5) IS NULL is 1 there, STD(1.5) itself 0.00000, and 0 grouped); MySQL's "
          "deviation of values is no NULL, so IS NULL of it is 0, as here"),
    Known("mariadb_date_text_as_time", "reference", {"mariadb", "partition"},
          r"\bTIMESTAMP\([^()]*, '\d{4}-\d{1,2}-\d{1,2}'\)",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 0 and v[0] != 0) or
                              (u[0] == 2 and v[0] == 2 and DATE_TEXT.match(v[1]) is not None and
                               DATE_TEXT.match(u[1]) is None)),
          "as mariadb_text_without_time_used, for a date text as the time: TIMESTAMP(ts, '2024-02-29') is NULL in "
          "MariaDB; MySQL reads '2024-02-29' as the TIME 00:20:24, as its TIME('2024-02-29') does, so the sum is "
          "a datetime, as here"),
    Known("mariadb_double_text_of_fifteen_digits", "reference", {"mariadb"}, r".",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u[1] != v[1] and
                              re.fullmatch(r"-?\d+(\.\d+)?(e[-+]?\d+)?", u[1]) is not None and
                              re.fullmatch(r"-?\d+\.\d{5,}", v[1]) is not None and
                              float(u[1]) != float(v[1]) and abs(float(u[1]) - float(v[1])) <= 1e-14 * abs(float(v[1]))),
          "MariaDB writes a double made a text with 15 significant digits (221790 for 221790.00000000003); "
          "MySQL writes the shortest text that reads back as the same double, as here"),
    Known("mariadb_row_in_over_stored_null", "reference", {"mariadb"},
          r"\(\w+\.`c\d+`, [^()]*\) NOT IN \(\(.*(0x[0-9A-Fa-f]+|0b[01]+|[bB]'[01]*')",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a),
          "MariaDB's NOT IN of a row led by a stored derived table's NULL column, over a list with a bit literal "
          "((d.c, 0) NOT IN (('new', 300), ('x', B'01111000'))), drops the row, where its own (NULL, 0) NOT IN "
          "(...) of constants is 1: each pair has a false element (0 = B'01111000' is 0), so the NOT IN is true, "
          "as here"),
    Known("mariadb_distinct_sum_of_binary_literal", "reference", {"mariadb"},
          r"\b(SUM|AVG)\(DISTINCT (0x[0-9A-Fa-f]+|[xX]'[0-9A-Fa-f]*'|0b[01]+|[bB]'[01]*')\)",
          lambda a: pairs_all(a, lambda u, v: u != v),
          "MariaDB's SUM(DISTINCT B'01111000') is 9, where its SUM without DISTINCT reads the literal as 120; in "
          "a number's context a hexadecimal or bit literal is the integer its bytes spell, so MySQL's is 120, as "
          "here"),
    Known("text_step_fraction_digits", "deliberate", {"mariadb"},
          r"\b(DATE_ADD|DATE_SUB|ADDDATE|SUBDATE|TIMESTAMPADD)\(|\bINTERVAL\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and DATE_TEXT.match(u[1]) is not None and
                              v[1] == u[1] + ".000"),
          "a text stepped by date arithmetic is written with the three fractional digits of this system's "
          "DATETIME(3) where its step is by microseconds or its operand is no constant (the corpus's differs: line "
          "of a text step); MariaDB writes none for a whole second, MySQL six for a microsecond step"),
    Known("mariadb_invalid_date_joined", "reference", {"mariadb"}, r"\bCONCAT_WS\(.*\bSTR_TO_DATE\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and len(v[1]) < len(u[1]) and
                              re.search(r"\d{4}-(00-\d\d|\d\d-00|02-3\d)", u[1]) is not None),
          "as mariadb_invalid_date_kept, joined by CONCAT_WS: MariaDB's STR_TO_DATE('0', '%Y-%m-%d ...') keeps "
          "2000-00-00, which CONCAT_WS joins; MySQL's, under its default modes, is NULL, which CONCAT_WS skips, "
          "as here"),
    # Classes of seeds tester3f, tester3g and tester3i.
    Known("mariadb_zero_datetime_tested", "reference", {"mariadb"},
          r"\b(CAST\(%s AS DATETIME|CONVERT\(%s, (DATETIME|SQL_TIMESTAMP))\).*\bIS (NOT )?(NULL|UNKNOWN)\b"
          % (NO_DATE_TEXT, NO_DATE_TEXT),
          rows_or_truth_differ,
          "as mariadb_zero_date_tested, for a DATETIME: IF(TRUE, MAX(CAST('a' AS DATETIME)), NULL) IS NULL is 0 "
          "in MariaDB, whose cast makes the zero date (GREATEST(CONVERT('2024-13-01', DATETIME), DATE "
          "'2024-01-01') IS NULL too, its GREATEST giving the other date); MySQL's CAST gives NULL, so it is 1, "
          "as here"),
    Known("mariadb_zero_cast_date_in_concat_ws", "reference", {"mariadb"},
          r"\bCONCAT_WS\(.*\b(CAST|CONVERT)\('[^']*[^-0-9: .'][^']*'( AS|,) DATE(TIME)?\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] == 2),
          "as mariadb_zero_date_passed_on, for CONCAT_WS: MariaDB's CONVERT('a', DATE) is its zero date, also "
          "through MIN, so CONCAT_WS(', ', MIN(DISTINCT CONVERT('a', DATE))) writes it (read here as NULL); "
          "MySQL's CAST gives NULL, which CONCAT_WS skips: '', as here"),
    Known("mariadb_invalid_date_chooses", "reference", {"mariadb"},
          r"^(?=.*\b(IF|CASE)\b).*\b(CAST\('\d{4}-(00|1[3-9])-\d\d' AS DATE(TIME)?|"
          r"CONVERT\('\d{4}-(00|1[3-9])-\d\d', DATE(TIME)?)\)",
          lambda a: pairs_all(a, lambda u, v: (u[0] == v[0] == 2 and u != v) or (u[0] == 2 and v[0] == 0)),
          "as mariadb_zero_date_chooses, for a text of a month that no year has: CASE WHEN (TRUE XOR (DATE "
          "'2024-01-01' < CAST('2024-13-01' AS DATE))) THEN '20240102' ELSE '-3' END is '20240102' in MariaDB, "
          "whose zero date makes the comparison false; MySQL's CAST gives NULL, so the ELSE branch, '-3', as here "
          "(and without an ELSE, NULL: CASE WHEN CAST('2024-13-01' AS DATETIME) != DATE '2024-04-30' THEN DATE "
          "'2024-01-01' END)"),
    ObjectIdRead("object_id_date_cast", "deliberate", {"mariadb"}, r"CAST|CONVERT|ELT",
                 lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] != 0),
                 "as object_id_date, for an object id cast to a date or a datetime, or passed on by ELT (rewritten "
                 "as a CASE, which keeps its argument's type) to one: LAST_DAY(CONVERT(t2._id, SQL_TIMESTAMP)) is "
                 "the last day of the id's month here; MariaDB's id is a text, which reads as no date (NULL)"),
    # Classes of seeds la1 to la5.
    Known("mariadb_text_without_time_digits", "reference", {"mariadb"},
          r"\bTIMEDIFF\('[^-+0-9' ][^']*',",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and TIME_TEXT.match(v[1]) is not None and
                              u[1] == v[1] + ".000000"),
          "as mariadb_text_without_time, for the digits of a TIMEDIFF whose operand is such a text: MySQL reads "
          "'a' as 00:00:00, a time of no fractional digits, so TIMEDIFF('a', NULL) is a TIME(0) and a union "
          "column beside TIME '-01:30:00' is written -01:30:00, as here; MariaDB reads no time of it and gives the "
          "TIME six digits"),
    Known("mariadb_all_of_nulls_tested", "reference", {"mariadb"},
          r"\b(ALL|ANY|SOME) \(SELECT NULL\b.*\bIS (NOT )?(UNKNOWN|NULL)\b",
          rows_or_truth_differ,
          "MariaDB tests a comparison with ALL (ANY) of a subquery of NULLs as known when it is NULL: "
          "('x' <= ALL (SELECT NULL FROM t)) is NULL there, but the same IS UNKNOWN is 0; MySQL, as here, "
          "tests the NULL it gives (1)"),
    Known("datetime3_text_of_fraction_format", "deliberate", {"mariadb"}, r"\bSTR_TO_DATE\([^)]*%f",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u != v and
                              re.sub(r"(\d\d:\d\d:\d\d\.\d{3})000", r"\1", u[1]) == v[1]),
          "a datetime with fractional digits is this system's DATETIME(3), the database's milliseconds, so "
          "STR_TO_DATE with %f made a text writes three digits (10:20:30.125); MySQL and MariaDB type it "
          "DATETIME(6) and write six (10:20:30.125000)"),
    Known("extract_of_number_text_chooses", "reference", {"mariadb"},
          r"\b(IF|CASE|WHEN)\b.*\bEXTRACT\((HOUR|MINUTE|SECOND|MICROSECOND|DAY_HOUR|DAY_MINUTE|DAY_SECOND|"
          r"DAY_MICROSECOND)\w* FROM '[^']*'\)",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 0) != (v[0] == 0)),
          "extract_of_number_text where the EXTRACT of a text decides an IF or a CASE: MariaDB reads '2024-02-29' "
          "as a date, whose MINUTE_MICROSECOND is NULL, so IF(EXTRACT(MINUTE_MICROSECOND FROM '2024-02-29') > 0, "
          "'x', NULL) is NULL there; MySQL reads it as the TIME 00:20:24, so the test is true, as here"),
    Known("mariadb_float_text_form_cut", "reference", {"mariadb"},
          r"\b(CAST|CONVERT)\([^()]*(\([^()]*\)[^()]*)*(\bAS|,) FLOAT\)( AS|,) N?CHAR\(\d+\)\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u != v and
                              re.fullmatch(r"-?\d+", u[1]) is not None and
                              re.fullmatch(r"-?\d(\.\d*)?(e\+?\d*)?", v[1]) is not None and
                              u[1].lstrip("-")[:1] == v[1].lstrip("-")[:1]),
          "mariadb_float_text_form cut by CHAR(n): MariaDB writes a FLOAT of more than twelve characters in fixed "
          "notation (1717200000000, cut to 171); MySQL writes it in exponent form, 1.7172e12, cut to 1.7, as here"),
    Known("mariadb_zero_date_tested", "reference", {"mariadb"},
          r"\b(CAST\(%s AS DATE|CONVERT\(%s, DATE|\bDATE\(%s)\).*\bIS (NOT )?(NULL|UNKNOWN)\b"
          % (NO_DATE_TEXT, NO_DATE_TEXT, NO_DATE_TEXT),
          rows_or_truth_differ,
          "as mariadb_zero_date_compared, tested for NULL: MariaDB computes with the zero date its CAST('a' AS "
          "DATE) makes under an aggregate (TIMESTAMPDIFF(MONTH, MAX(DISTINCT CAST('a' AS DATE)), d) IS NULL is 0 "
          "there); MySQL's CAST gives NULL, so what is made of it is NULL, as here (1)"),
    Known("mariadb_text_without_time_counted", "reference", {"mariadb"},
          r"\bCOUNT\(.*\bTIMESTAMP\([^()]*, '[^-+0-9' ][^']*'\)",
          lambda a: pairs_all(a, lambda u, v: as_number(u) is not None and as_number(v) is not None and
                              as_number(u) < as_number(v)),
          "mariadb_text_without_time_used under COUNT (also made a text): TIMESTAMP(d, 'a') is NULL in MariaDB, so COUNT skips it; "
          "MySQL reads 'a' as the time 00:00:00, so the datetime counts, as here"),
    # Classes of seeds lb1 to lb5.
    Known("double_quotient_of_fixed_decimals_operand", "deliberate", {"mariadb"},
          r"/ \(+(?:[bBxX]'[0-9A-Fa-f]*'|0x[0-9A-Fa-f]+|0b[01]+) [-+*] |/ COALESCE\([^()]*, \(+NULL [-+*] |"
          r"/ (COALESCE|IFNULL)\((?:[^()]|\([^()]*\))*\b(CONVERT\([^()]*, UNSIGNED\)|CAST\([^()]* AS UNSIGNED\))|"
          r"/ \(+[\w.`]+ [-+*] (CONVERT\([^()]*, UNSIGNED\)|CAST\([^()]* AS UNSIGNED\))\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and abs(u[1] - v[1]) <= 0.5e-4 + 1e-12 and
                              abs(v[1] * 1e4 - round(v[1] * 1e4)) < 1e-6),
          "as double_quotient_of_fixed_decimals, for a divisor whose type fixes no fraction though the tester "
          "asks MariaDB for a double quotient of it: a binary literal in a sum (b'00110010' + 1000, an integer in "
          "MySQL, so 3 / it is the decimal 0.0029), or COALESCE(id, NULL * -1), a DOUBLE of no decimals beside a "
          "NULL made a double, or COALESCE(idx, CONVERT(100e0, UNSIGNED)), a DECIMAL(20,0) of a signed and an "
          "unsigned integer, or stock - CONVERT(0, UNSIGNED), an unsigned operand making a DECIMAL here by design "
          "(MySQL: a BIGINT UNSIGNED); MySQL's quotient shows four decimals (0.3333), as here"),
    Known("mariadb_least_of_null_double", "reference", {"mariadb"},
          r"\b(LEAST|GREATEST)\((NULL, -?\d+\.\d+|-?\d+\.\d+, NULL)\)",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 1 and v[0] == 1 and len(v) > 2 and u[1] != v[1] and
                                               abs(u[1] - v[1]) <= 10.0 ** -(v[2] - 1) + 1e-12) or
                              (u[0] == 2 and v[0] == 2 and places_of(u) is not None and places_of(v) is not None
                               and places_of(u) > places_of(v) and
                               abs(as_number(u) - as_number(v)) <= 0.5 * 10.0 ** -places_of(v) + 1e-12)),
          "MariaDB types LEAST(NULL, 1.5) as a DOUBLE(18,1) and shows what is made of it at that one place "
          "(CASE WHEN NULL THEN LEAST(NULL, 1.5) ELSE 1.5 END * -1.5 is -2.2); MySQL's is the decimal DECIMAL(2,1), "
          "so the product is the decimal -2.25, as here; a quotient of it made a text has a double's places "
          "there (CONCAT(0 / COALESCE(LEAST(NULL, 99.99), 1.5)) '0.000000'), a decimal's four more than the "
          "dividend's in MySQL ('0.0000'), as here"),
    # Classes of seeds lc1 to lc5.
    Known("mariadb_row_in_is_null", "reference", {"mariadb"},
          r"\(\([^()]*,[^()]*\) (NOT )?IN \(\([^()]*\)(, \([^()]*\))*\)\) IS (NOT )?(NULL|UNKNOWN)\b",
          rows_or_truth_differ,
          "as mariadb_row_comparison_is_null, for IN: MariaDB's ((NULL, NULL) IN ((50, 'x'))) IS UNKNOWN is 0 "
          "though the membership itself is NULL there too; MySQL, as here, tests the NULL (1)"),
    Known("zero_quotient_text_without_places", "reference", {"mariadb"},
          r"\b(IFNULL|COALESCE|CONCAT|CONCAT_WS|IF|CASE)\b.* / ",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and
                              re.fullmatch(r"-?0\.0+", u[1]) is not None and v[1] == "0"),
          "a decimal quotient of a zero made a text is 0: MySQL's decimal division makes a zero dividend a zero "
          "of no places, which its text shows (IFNULL(ROUND(1.5, -2) / 99.99, 'x') is '0'), as here; MariaDB keeps "
          "the quotient's four places (0.0000)"),
    Known("mariadb_zero_date_part", "reference", {"mariadb"},
          r"\b(YEAR|QUARTER|MONTH|DAY|DAYOFMONTH|WEEK|DAYOFYEAR)\((MIN|MAX)\(DATE\('[^']*[^-0-9: .'][^']*'\)\)\)",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "as mariadb_zero_date_passed_on, for a part of MIN or MAX of DATE('a'): MariaDB's aggregate keeps the "
          "zero date, whose QUARTER is 0 (CAST(QUARTER(MIN(DATE('a'))) AS TIME) 00:00:00); MySQL's DATE('a') is "
          "NULL, so are its MIN and QUARTER, as here"),
    Known("mariadb_integer_index_decimal_key", "reference", {"mariadb"},
          r"\.`(customer_id|order_no)`\)* (=|!=|<>) -?\d+\.\d*[1-9]\b",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a),
          "MariaDB answers an integer column compared with a decimal of a fraction through its index on the "
          "column by the integer part (customer_id = 2.25 keeps the rows of 2; a full scan, as with "
          "STRAIGHT_JOIN or IGNORE INDEX, keeps none); MySQL and this server compare the values: none"),
    # Classes of seeds lg1 to lg5.
    Known("mariadb_least_of_text_steps", "reference", {"mariadb"},
          r"\b(LEAST|GREATEST)\((SUBDATE|ADDDATE|DATE_ADD|DATE_SUB)\('",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u != v and
                              re.sub(r"(\.\d*?)0+$", r"\1", u[1]).rstrip(".") == v[1].rstrip(".")),
          "MariaDB compares LEAST(SUBDATE('2021-01-08 06:00:00.5', -16), '2021-01-08 06:00:00.5') as datetimes and "
          "writes the chosen one at six digits; MySQL's date step of a text is a text, so LEAST compares texts and "
          "gives the text as written ('2021-01-08 06:00:00.5'), as here"),
    Known("mariadb_concat_ws_of_one_column_twice", "reference", {"mariadb"},
          r"\bCONCAT_WS\('([^']*)', (\w+\.`\w+`), \2\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u != v and u[1].startswith(v[1]) and
                              len(u[1]) - len(v[1]) <= 2),
          "MariaDB's CONCAT_WS('-', c, c) of a CTE's column over an outer join writes the separator once more "
          "('0-0-'); MySQL, as here, joins the two values once ('0-0')"),
    Known("dravosql_text_step_made_number", "deliberate", {"mariadb"},
          r"\b(CAST|CONVERT)\(\(*((ADDDATE|SUBDATE|DATE_ADD|DATE_SUB|TIMESTAMPADD)\(|INTERVAL\b|[^()]* [+-] INTERVAL\b)",
          lambda a: pairs_all(a, lambda u, v: as_number(u) is not None and as_number(v) is not None and
                              abs(as_number(u)) >= 1e11 and as_number(v) == 0) or more_rows_kept(a) or
          fewer_rows_kept(a),
          "the dravosql conversion mode: a date step of a text is a text (as in MySQL), and a text read as a "
          "number reads wholly as one or is 0, so CAST(ADDDATE('2024-03-01', 0) AS DECIMAL(20,6)) is 0 (and "
          "CONVERT((INTERVAL 0.4 DAY + '2024-03-01 10:20:30'), DECIMAL(20,6))); the "
          "tester asks MariaDB for a date made a number, its epoch milliseconds"),
    # Classes of seeds lh1 to lh5.
    Known("peer_log_last_digit", "peer", {"roads"}, r"\b(LOG10|LOG2|LOG|LN)\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and u != v and as_number(u) is not None and
                              as_number(v) is not None and
                              abs(as_number(u) - as_number(v)) <= 4e-16 * max(1.0, abs(as_number(v)))),
          "the test peer computes LOG10 and its kin with its own library, whose last digit may differ from the C "
          "library's that memory uses (1.7620029693751156 against ...154); the two roads then write another text "
          "of the double where it is made a text (a union beside 'a')"),
    Known("mariadb_quoted_hex_text_as_time", "reference", {"mariadb"},
          r"\b(CAST|CONVERT)\(\(*[^()]*[Xx]'[0-9A-Fa-f]*'[^()]*\)*( AS|,) TIME\)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and TIME_TEXT.match(u[1]) is not None and (
              v[0] == 0 or (v[0] == 2 and u[1] != v[1] and TIME_TEXT.match(v[1]) is not None))),
          "as mariadb_quoted_hex_text, made a TIME: MariaDB reads X'41' as the text 'A', 0, so CAST(-4 * X'41' AS "
          "TIME) is 00:00:00; MySQL reads it as 65, and -260 is no TIME (its seconds are 60): NULL, as here (and "
          "CAST(1e0 - X'78' AS TIME) 00:00:01 there, -00:01:19 in MySQL and here)"),
    Known("mariadb_quoted_hex_divisor_skips_error", "reference", {"mariadb"},
          r"\bDIV [Xx]'[0-9A-Fa-f]*'.*\b(POW|POWER|EXP|COT)\(",
          lambda a: a["mariadb"].error is None and wrong_answer(a).error is not None and
          wrong_answer(a).error[0] == 1690,
          "as mariadb_quoted_hex_text: MariaDB's 1 DIV X'5a' divides by the text 'Z', 0, so it is NULL and "
          "GREATEST(CAST(1 DIV X'5a' AS CHAR), POWER(id, 1e3)) NULL without its POWER; MySQL's is 0 (by 90), so "
          "the POWER past the double range is its error 1690, as here"),
    Known("mariadb_from_unixtime_quotient_cut", "reference", {"mariadb"}, r"\bFROM_UNIXTIME\(\(*[^()]* / ",
          lambda a: pairs_all(a, lambda u, v: u == v or (
              u[0] == 2 and v[0] == 2 and DATE_TEXT.match(u[1]) is not None and
              DATE_TEXT.match(v[1]) is not None and u[1][:19] == v[1][:19] and
              abs(float("0" + v[1][19:]) - float("0" + u[1][19:])) <= 1e-4 + 1e-9)),
          "MariaDB cuts a decimal quotient's seconds at the quotient's places before FROM_UNIXTIME reads them "
          "(FROM_UNIXTIME(0.5 / 4231) 00:00:00.00011); MySQL rounds them to those places, 00:00:00.00012, as here"),
    # Classes of seeds li1 to li5.
    Known("mariadb_groups_quotient_by_every_digit", "reference", {"mariadb"},
          r"\(-?\d+\.\d+ / \w+\.`\w+`\) AS (c\d+)\b.*\bGROUP BY (1|\1)\b",
          lambda a: fewer_rows_kept(a),
          "MariaDB groups by a decimal quotient's every digit, so rows that show one key are two groups "
          "((0.1 / stock) ... GROUP BY 1 shows 0.00025 twice); MySQL groups by the key in a column of its type, "
          "at the places it shows, so such rows are one group, as here"),
    # Classes of seeds tester2a1 to tester2a6.
    Known("overflow_skipped_by_pushed_conjunction", "deliberate", {"roads"},
          r"\bWHERE\b.*(\bAND\b|&&).*\b(POW|POWER|EXP|COT)\(|\b(POW|POWER|EXP|COT)\(.*(\bAND\b|&&)",
          lambda a: a["mariadb"].error is not None and a["mariadb"].error[0] == 1690 and
          a["pushdown off"].error is not None and a["pushdown off"].error[0] == 1690 and
          a["pushdown on"].error is None,
          "a conjunction pushed into the database's filter stops at its first false operand, so an operand "
          "past the double range there is no error (WHERE COT(tags_idx) IS NULL AND tags_idx > 100 counts 0 "
          "pushed down, 1690 in memory and in MariaDB), where in memory every operand counts. SQL leaves the "
          "order of a conjunction's operands open, and MySQL's own answer hangs on the order its optimizer "
          "picks: with a range read of tags_idx > 100 it too never computes COT(0). Keeping the filter out of "
          "the database for every operand that may refuse would read whole collections for it"),
    # Classes of seeds lj1 to lj5.
    Known("mariadb_long_text_sorted_by_prefix", "reference", {"mariadb"}, r"\bORDER BY\b",
          lambda a: long_text_ties_reordered(a),
          "MariaDB sorts a text by its first max_sort_length (1024) characters, so texts longer than that which "
          "share them tie and fall in another order (ORDER BY REPEAT(email, loyalty_points)); MySQL's default "
          "collation pads no spaces, whose texts it sorts by every byte, as here"),
    Known("mariadb_min_max_text_padded", "reference", {"mariadb"},
          r"\b(GREATEST|LEAST)\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*?\b(CAST|CONVERT)\((?:[^()]|\([^()]*\))*"
          r"( AS|,) N?CHAR\b",
          lambda a: pairs_all(a, lambda u, v: same_number_other_places(u, v) and places_of(u) > places_of(v)),
          "as mariadb_min_max_text_cut, padded: MariaDB writes a number's text that GREATEST or LEAST chooses "
          "over a decimal at the decimal's places (GREATEST(CAST(0 AS CHAR), -3.75) is 0.00); MySQL compares "
          "the mix as texts ('0' after '-3.75') and gives the text as it is, '0', as here (where a number's "
          "order and a text's choose the same argument)"),
    Known("grouped_decimal_sum_of_exact_quotients", "deliberate", {"mariadb"},
          r"\b(AVG|SUM)\((DISTINCT )?.* / .*\bGROUP BY\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] != v[1] and
                              abs(u[1] - v[1]) <= 1e-6 * max(1.0, abs(u[1]))),
          "SUM and AVG of a decimal quotient per group add the exact quotients (AVG(100.09 / -3.75) is "
          "-26.6906666667), as they do without GROUP BY here, in MariaDB and in MySQL; MariaDB, as MySQL when "
          "it groups through a temporary table, keeps each group's running sum at the quotient's six places "
          "(-26.6906670000), so its answer depends on the plan"),
    Known("deviation_more_exact", "deliberate", {"mariadb"},
          r"\b(STD|STDDEV|STDDEV_POP|STDDEV_SAMP|VARIANCE|VAR_POP|VAR_SAMP)\(",
          lambda a: numbers_near(cell_pairs(a["mariadb"], a["pushdown on"], a["ordered"]) or [], 1e-6) and
          numbers_near(cell_pairs(a["mariadb"], a["pushdown off"], a["ordered"]) or [], 1e-6),
          "a deviation of values large beside their spread (order numbers of eleven digits over 1.25): MySQL's "
          "running mean and sum of squares in doubles loses digits there, some in the eighth (MariaDB "
          "34.75629429056985), others in another row order; here memory takes the exact variance of decimals "
          "(34.75629439396553) and two passes over doubles, the database its own ($stdDevSamp: "
          "34.75629440280488, the values made doubles), both within 1e-9 of the exact answer"),
    Known("mariadb_negated_double_width", "reference", {"mariadb"},
          r"^(?=.*\bUNION\b).*\b(COALESCE|IFNULL|IF|CASE)\b.*(?<![\w.])-\d+(\.\d+)?e-?\d+\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and len(u[1]) < len(v[1]) and
                              v[1].startswith(u[1]) and places_of(v) is not None and places_of(u) is not None),
          "MariaDB sizes the negation of a double literal as the literal's characters and one (-7e-1 five), so a "
          "union's text column beside COALESCE(DATE '2024-02-29', -7e-1) holds ten characters and cuts a decimal "
          "quotient's text there (0.75000000); MySQL gives a negated double a DOUBLE's width, as any double it "
          "computes, so the column holds the quotient's every digit (0.750000000), as here"),
    Known("mariadb_grouped_nullif_of_count_and_zero", "reference", {"mariadb"},
          r"^(?=.*\bGROUP BY\b).*\bNULLIF\(COUNT\(",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] == 1 and v[1] > 0 and v[1] == int(v[1])),
          "MariaDB's grouped NULLIF(COUNT(*), z) of a zero z that is no integer literal (CONVERT(0, FLOAT), 0e0, "
          "CAST(0 AS DECIMAL)) is NULL for every group though the count is not 0 (NULLIF(COUNT(*), 0.5) gives "
          "the count there, and so does the same without GROUP BY); NULLIF(60, 0) is 60 in MySQL, as here"),
    # Classes of seeds unread1 to unread4.
    Known("materialized_table_beside_empty_join", "reference", {"mariadb"},
          r"^(?=.*\(SELECT (DISTINCT [^()]*\b(POW|POWER|EXP|COT)\(|[^()]*\b(POW|POWER|EXP|COT)\(.*\bGROUP BY\b))"
          r"(?=.*\bJOIN \w+ AS (\w+) ON \(\4\.\w+ IS NULL\)\)|"
          r".*\bFROM \w+ AS (\w+) (LEFT |RIGHT )?(OUTER )?JOIN \w+ AS \w+ ON TRUE WHERE \(\5\.`\w+` [^()]*\)$)",
          overflow_where_mariadb_reads_none,
          "a derived table or CTE computed apart (DISTINCT or grouped) with EXP, POW or COT past the double "
          "range, joined ON a test of the other table alone that no row passes (t8.order_no IS NULL), or ON "
          "TRUE under a WHERE of such a test (t11._id NOT LIKE '%P-%'): MariaDB "
          "reads the other table first by its index, finds no row and never computes the derived table (with "
          "the sides in the other order, STRAIGHT_JOIN, its answer is 1690 too); which side comes first is its "
          "optimizer's choice, not a rule MySQL shares. Here the derived table is computed as the join opens, "
          "so its 1690 is the statement's"),
    # Classes of seeds tester3d and tester4a to tester4e.
    ConstantOuterJoin("materialized_table_under_constant_false_on", "reference", {"mariadb"},
                      r"\(SELECT\b.*\b(POW|POWER|EXP|COT)\(",
                      lambda a: a["mariadb"].error is not None and a["mariadb"].error[0] == 1690 and
                      wrong_answer(a).error is None,
                      "a derived table or CTE computed apart (DISTINCT, grouped or aggregated) with EXP, POW or "
                      "COT past the double range on the inner side of an outer join whose ON condition names no "
                      "column and admits no row (LEFT JOIN q AS w ON (NULL)): MariaDB computes the table before "
                      "the join, so COT(0) is its 1690, though no row of it is ever read (the condition admits "
                      "none); whether a plan computes a side it never reads is its own choice, which SQL leaves "
                      "open (the order of evaluation, as overflow_unevaluated): here the join reads nothing of "
                      "it, so no value of it is computed"),
    # Classes of seeds lk1 to lk5.
    Known("double_cast_half_away_filters", "deliberate", {"mariadb"},
          r"\b(WHERE|ON|HAVING) .*(\b(CAST|CONVERT)\(\w+\.`(total|shipping\.cost|price|items\.unit_price|"
          r"items\.discount)`( AS|,) (UNSIGNED|SIGNED)\) (<|<=|>|>=|=|<>|!=|<=>) \(*-?\d+(?![\d.eE])|"
          r"(?<![\d.])-?\d+\)* (<|<=|>|>=|=|<>|!=|<=>) (CAST|CONVERT)\(\w+\.`(total|shipping\.cost|price|"
          r"items\.unit_price|items\.discount)`( AS|,) (UNSIGNED|SIGNED)\))",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a),
          "as double_cast_half_away, in a filter: a double column cast to an integer and compared with one keeps "
          "the rows whose tie rounds half away from zero here (CAST(`shipping.cost` AS UNSIGNED) >= 5 keeps the "
          "orders of cost 4.5, 73 rows), where MariaDB's tie to even (4) drops them (48)"),
    Known("mariadb_quoted_hex_filter_skips_error", "reference", {"mariadb"},
          r"\bWHERE \(*([Xx]'[0-9A-Fa-f]*'\)* (<|<=|>|>=|=|<>|!=|<=>) \(*-?\d|-?[\d.]+(e-?\d+)?\)* "
          r"(<|<=|>|>=|=|<>|!=|<=>) \(*[Xx]'[0-9A-Fa-f]*'\)).*\b(POW|POWER|EXP|COT)\(",
          overflow_where_mariadb_reads_none,
          "as mariadb_quoted_hex_text_decides, for a filter of the literal compared with a number that lets the "
          "rows through to an EXP, POW or COT past the double range: MariaDB's X'41' >= 3 reads 'A' as 0, is "
          "false, and no row reaches GROUP BY EXP(1e3); MySQL's is 65 >= 3, so every row does and the EXP is "
          "its error 1690, as here"),
    Known("div_text_width_cut", "deliberate", {"mariadb"},
          r"^(?=.*\bDISTINCT\b|.*\b(GROUP|ORDER) BY\b).*\b(CAST|CONVERT|CONCAT)\(.*\bDIV\b",
          lambda a: rows_cut_short(a, lambda u, v: re.fullmatch(r"-?\d+", v[1]) is not None),
          "as mariadb_case_width_cut, for the text of a DIV: MariaDB sizes 1.5 DIV x by its dividend's integer "
          "digits and no sign (one character), as MySQL's type of DIV also counts it, and the temporary table of a "
          "DISTINCT or GROUP BY cuts CAST(1.5 DIV (i / -3.75) AS CHAR) to that width, '-' for -5, -2 and -1 "
          "alike; the quotient truncated toward zero is -5 (of -5.625), as here, and a cut value is no answer a "
          "user can take"),
    Known("div_text_width_cut_union", "deliberate", {"mariadb"}, r"\bDIV\b.*\bUNION\b|\bUNION\b.*\bDIV\b",
          lambda a: rows_cut_short(a, lambda u, v: re.fullmatch(r"-?\d+", v[1]) is not None),
          "as div_text_width_cut, for a union's text column: MariaDB sizes 1 DIV -1 by its dividend's one "
          "digit and no sign, and the union's table, its column a text beside a bit or text literal "
          "(b'01011010', 'a'), cuts -1 to '-'; the quotient is -1, as here"),
    # Classes of seeds lk6 to lk8.
    Known("mariadb_quoted_hex_nullif", "reference", {"mariadb"},
          r"\bNULLIF\((\(*[Xx]'[0-9A-Fa-f]*'\)*, \(*(-?\d|COUNT\()|\(*-?[\d.]+(e-?\d+)?\)*, \(*[Xx]'[0-9A-Fa-f]*'\))",
          lambda a: pairs_all(a, lambda u, v: u[0] == 0 and v[0] != 0),
          "as mariadb_quoted_hex_text, for NULLIF's comparison: NULLIF(x'78', 0) is NULL in MariaDB (x'78' read "
          "as the text 'x', 0, equal to 0); MySQL reads it as 120, no 0, so NULLIF gives its first argument, the "
          "binary string 'x', as here"),
    Known("zero_date_of_from_days_ordered", "deliberate", {"mariadb"},
          r"\bFROM_DAYS\((\w+\.`\w*_idx`|\d{1,3})\) AS (c\d+)\b.*\bORDER BY\b.*\b\2\b",
          lambda a: same_rows_other_order(a),
          "as zero_date_of_from_days, ordered by: FROM_DAYS(phones_idx) of a day before the year 1 is NULL here and "
          "ties with an outer join's NULLs, so the next ORDER BY key orders them; MariaDB's zero date (NULL to the "
          "tester) sorts after NULL, so the rows come in another order"),
    # Classes of seeds tester5a to tester5h.
    Known("mariadb_locate_empty_at_byte", "reference", {"mariadb"},
          r"\bLOCATE\(.*, '[^']*[^\x00-\x7f][^']*', ",
          lambda a: pairs_all(a, lambda u, v: u[0] == 1 and v[0] == 1 and u[1] > v[1]),
          "MariaDB's LOCATE of an empty text from a position in a text of characters longer than a byte gives "
          "the position's byte offset and one, and takes positions up to the byte length (LOCATE('', 'ÉCAF', 2) "
          "is 3, LOCATE(RIGHT(b'01', 0), 'CAFÉ', 5) 6); MySQL documents LOCATE as safe for such characters, its "
          "positions counting characters: 2 and 0 (past the last character), as here"),
    Known("mariadb_text_without_time_chooses", "reference", {"mariadb"},
          r"\b(IFNULL|COALESCE|IF|CASE)\b.*\b((CAST|CONVERT)\('[^-+0-9' ][^']*'( AS|,) TIME\)|"
          r"(HOUR|MINUTE|SECOND|MICROSECOND|TIME_TO_SEC)\('[^-+0-9' ][^']*'\))",
          lambda a: pairs_all(a, lambda u, v: (u[0] == 0) != (v[0] == 0) or
                              (u[0] == 1 and v[0] == 1 and v[1] == 0 and u[1] != 0)),
          "as mariadb_text_without_time, where MariaDB's NULL of such a text chooses: IFNULL(MICROSECOND('a'), "
          "1.5) is 1.5 there, IF(CAST('a' AS TIME) IS NOT NULL, NULL, d) d; MySQL reads 'a' as 00:00:00, so "
          "they are 0 and NULL, as here"),
    Known("mariadb_zero_day_of_joined_indexes", "reference", {"mariadb"},
          r"\b(TIMESTAMP|DATE|LAST_DAY|DAYOFYEAR|TO_DAYS|DATEDIFF|ADDDATE|DATE_ADD|SUBDATE|DATE_SUB|WEEK|YEARWEEK)"
          r"\(GROUP_CONCAT\((DISTINCT )?\w+\.`\w*_idx`",
          lambda a: pairs_all(a, lambda u, v: u[0] != 0 and v[0] == 0),
          "as mariadb_zero_part_date_text, for a GROUP_CONCAT of array indexes read as a date: '2,1,0' is the "
          "year 2, January, day 0, which MariaDB takes (TIMESTAMP('2,1,0', '10:00:00') 0001-12-31 10:00:00); "
          "MySQL's default modes make a zero day no date, NULL, as here"),
    Known("text_step_milliseconds_beside_date", "deliberate", {"mariadb"},
          r"\b(CASE|IF|IFNULL|COALESCE)\b.*\bDATE '[^']*'.*'[^']*\.\d+' [-+] INTERVAL\b",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and re.fullmatch(r"\d{4}-\d\d-\d\d", v[1])
                              is not None and re.fullmatch(re.escape(v[1]) + r" 00:00:00(\.0+)?", u[1]) is not None),
          "as text_step_typed_datetime_beside_date, for a text with a fraction stepped by any unit: the tester "
          "asks MariaDB for CAST(step AS DATETIME(3)), for this server's milliseconds, which beside a DATE in a "
          "CASE makes the CASE a DATETIME there (2024-01-01 00:00:00.000); the step of a text is a text here, as "
          "in MySQL, so the CASE is a text and the date its text, 2024-01-01 (MariaDB's own CASE gives it so)"),
    # Classes of seeds lo1 to lo5.
    Known("mariadb_text_without_time_digits_in_union", "reference", {"mariadb"},
          r"\bTIMEDIFF\((?:[^()']|'[^']*')*?'[^-+0-9' .][^']*'",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and TIME_TEXT.match(v[1]) is not None and
                              re.fullmatch(re.escape(v[1]) + (r"0*" if "." in v[1] else r"\.0*"), u[1]) is not None
                              and len(u[1].partition(".")[2]) == 6),
          "mariadb_text_without_time for a TIME's digits: MariaDB types TIMEDIFF(NULL, 'a') as TIME(6), the 'a' "
          "it reads as no time counting as a text of unknown digits, so a union column of it and TIME "
          "'23:59:59.5' writes 23:59:59.500000; MySQL reads 'a' as 00:00:00, of no fractional digits, so that "
          "TIMEDIFF is TIME(0) and the column TIME(1), 23:59:59.5, as here (a blank text, no time in both, gives "
          "six in both)"),
    Known("mariadb_constant_table_hex_filter_pushed", "reference", {"mariadb"},
          r"\(SELECT (?:(?!\bFROM\b)[^()])*\b(0x[0-9A-Fa-f]+|0b[01]+|[xX]'[0-9A-Fa-f]*'|[bB]'[01]*') AS (\w+)"
          r"(?:(?!\bFROM\b)[^()])*\) AS (\w+)\b.*\b\3\.`\2` (!=|<>|<|<=|>|>=) -?\d",
          lambda a: more_rows_kept(a) or fewer_rows_kept(a),
          "MariaDB pushes a filter over a column of a hexadecimal literal of a table of constants (SELECT 0x32 "
          "AS k) into it, where it reads the literal as the integer its bytes spell (0x32 <> 50 is 0), though the "
          "table's column is the binary string '2' (its d.k <> 50 selected is 1); MySQL stores a derived table "
          "that reads no table and compares the stored '2' with 50, as here"),
    Known("text_step_typed_datetime_beside_date", "deliberate", {"mariadb"},
          r"\b(CASE|IF|IFNULL|COALESCE)\b.*(\bTIMESTAMPADD\(MICROSECOND, |\bINTERVAL\b[^()]*\b\w*MICROSECOND\b)",
          lambda a: pairs_all(a, lambda u, v: u[0] == 2 and v[0] == 2 and
                              re.fullmatch(r"\d{4}-\d\d-\d\d", v[1]) is not None and
                              re.fullmatch(re.escape(v[1]) + r" 00:00:00(\.0+)?", u[1]) is not None),
          "a text stepped by microseconds is written with this system's milliseconds (text_step_fraction_digits), "
          "so the tester asks MariaDB for CAST(step AS DATETIME(3)); beside a DATE in a CASE, IF, IFNULL or "
          "COALESCE that makes MariaDB's choice a DATETIME, which writes the DATE it chooses at midnight "
          "(2024-04-30 00:00:00). The step itself is a text, in MySQL, in MariaDB asked for it as written, and "
          "here, so the choice is a text and the DATE's is 2024-04-30, as here"),
]


def time_digits_one_apart(u, v):
    """Two TIME texts of whole seconds whose digits hhmmss, read as integers, are one apart:
    the TIMEs of two integers one apart."""
    def digits(c):
        m = re.fullmatch(r"(-?)(\d+):(\d\d):(\d\d)", c[1]) if c[0] == 2 else None
        if m is None:
            return None
        n = int(m.group(2)) * 10000 + int(m.group(3)) * 100 + int(m.group(4))
        return -n if m.group(1) else n
    x, y = digits(u), digits(v)
    return x is not None and y is not None and abs(x - y) == 1


def time_digits_as_date(u, v):
    """MariaDB's value is a midnight whose year's last two digits, month and day are the
    hours, minutes and seconds of this server's, which falls on the current date."""
    if u[0] != 2 or v[0] != 2:
        return False
    here = re.fullmatch(r"(\d{4}-\d\d-\d\d) (\d\d):(\d\d):(\d\d)", v[1])
    there = re.fullmatch(r"\d\d(\d\d)-(\d\d)-(\d\d) 00:00:00", u[1])
    today = {datetime.date.today().isoformat(), datetime.datetime.now(datetime.timezone.utc).date().isoformat()}
    return here is not None and there is not None and here.group(1) in today and \
        there.groups() == here.group(2, 3, 4)


def whole_times_apart(u, v, divisor):
    """The two cells read as numbers a whole number over `divisor` apart, and not equal:
    (v - u) times the divisor is a whole number other than 0."""
    x, y = as_number(u), as_number(v)
    if x is None or y is None:
        return False
    steps = (decimal.Decimal(repr(y)) - decimal.Decimal(repr(x))) * decimal.Decimal(divisor)
    return steps != 0 and abs(steps - steps.to_integral_value()) < decimal.Decimal("1e-6")


def agrees_when(a, cell):
    """This server's answer is MariaDB's once `cell` maps each of its cells."""
    m, w = a["mariadb"], wrong_answer(a)
    if m.error is not None or w.error is not None or m.rows is None or w.rows is None:
        return False
    mapped = diff.Answer(w.columns, [tuple(cell(c) for c in r) for r in w.rows])
    return diff.agree(m, mapped, a["ordered"]) is None


def same_rows_other_order(a):
    """The statement orders its rows, and this server gives MariaDB's rows in another
    order."""
    m, w = a["mariadb"], wrong_answer(a)
    if not a["ordered"] or m.error is not None or w.error is not None or m.rows is None or w.rows is None:
        return False
    return diff.agree(m, w, False) is None


# ---- what the generator reaches ----
# Every function of the factory's table (but UNCALLED), every CAST target and spelling and
# every unit of an interval, TIMESTAMPDIFF and EXTRACT must come up in the statements of
# one seed of the whole surface: a production that stops drawing one (or a function the
# table gains that no production calls) fails the run instead of quietly shrinking what
# it tests.

REACH_SEED = "reach"
UNITS = SIMPLE_UNITS + list(COMPLEX_UNITS) + TSI_UNITS


def call_bodies(sql, name):
    """The text of each call NAME(...) in `sql`, up to its closing parenthesis (quoted
    texts blanked, so that their parentheses count for nothing)."""
    blank = QUOTED.sub(lambda m: "'" + "x" * (len(m.group(0)) - 2) + "'", sql)
    for m in re.finditer(r"\b%s\(" % name, blank, re.I):
        depth = 0
        for j in range(m.end() - 1, len(blank)):
            depth += {"(": 1, ")": -1}.get(blank[j], 0)
            if depth == 0:
                yield sql[m.start():j + 1]
                break


def reach_targets(catalog):
    """What the statements must reach, each a name and a test of a statement's text."""
    out = []
    for name in sorted(catalog.names - set(UNCALLED)):
        if name.endswith("_complex"):
            # DATE_ADD and DATE_SUB with a unit of two parts.
            call = name[:-len("_complex")]
            out.append((name, lambda q, c=call: any(re.search(r"\bINTERVAL '[^']*' (%s)\)$" % "|".join(
                COMPLEX_UNITS), b) for b in call_bodies(q, c))))
        elif name in CLOCK_BARE:
            out.append((name, lambda q, n=name: re.search(r"\b%s\b" % n, q, re.I) is not None))
        else:
            out.append((name, lambda q, n=name: re.search(r"\b%s\(" % n, q, re.I) is not None))
    for target in [x for x, _ in CAST_TARGETS] + [x for x, _, _ in CAST_SPELLINGS]:
        out.append(("cast to " + target, lambda q, x=target: re.search(
            r"( AS|,) %s\)" % re.escape(x), q) is not None))
    for unit in UNITS:
        out.append(("INTERVAL ... " + unit, lambda q, u=unit: re.search(
            r"(?<!\w)%s(\)| \+ )|\bTIMESTAMPADD\(%s, " % (u, u), q) is not None))
        if unit in SIMPLE_UNITS or unit in TSI_UNITS:
            out.append(("TIMESTAMPDIFF(" + unit, lambda q, u=unit: "TIMESTAMPDIFF(%s, " % u in q))
        if unit not in TSI_UNITS:
            out.append(("EXTRACT(" + unit, lambda q, u=unit: "EXTRACT(%s FROM " % u in q))
    # EXTRACT meets the ODBC names seldom (each another spelling of a unit it reaches).
    out.append(("EXTRACT(SQL_TSI_...", lambda q: re.search(r"\bEXTRACT\(SQL_TSI_\w+ FROM ", q) is not None))
    return out


def unreached(tables, pools, catalog, count):
    """The reach targets that the first `count` statements of REACH_SEED miss (stopping
    as soon as none is missed), with the functions of the table no production calls."""
    missing = dict(reach_targets(catalog))
    for i in range(count):
        if not missing:
            break
        case = Gen("%s:%d" % (REACH_SEED, i), tables, pools, (), catalog).statement()
        texts = [case.sql()] + ([render(case.pred)] if case.pred is not None else [])
        for name in [n for n, test in missing.items() if any(test(q) for q in texts)]:
            del missing[name]
    return sorted((set(missing) - set(catalog.unhandled)) | {"%s (no production calls it)" % n
                                                              for n in catalog.unhandled})


# ---- the run ----


def answer_shape(a):
    """What an answer is, for grouping failures before they are reduced: its error code
    and the words of its message, or the kinds of its cells."""
    if a.error is not None:
        return "error %s %s" % (a.error[0], " ".join(re.findall(r"[a-z]+", str(a.error[1]).lower())[:6]))
    return "rows"


TIME_TEXT = re.compile(r"^-?\d+:\d\d:\d\d(\.\d+)?$")


def cell_shape(c):
    """What a cell is, for rough classes: null, int, frac, date, datetime, time, num
    (a text reading as a number) or text."""
    if c[0] == 0:
        return "null"
    if c[0] == 1:
        x = c[1]
        return "nan" if x != x else "inf" if x in (float("inf"), float("-inf")) else "int" if x == int(x) else "frac"
    t = c[1]
    if DATE_TEXT.match(t):
        return "date" if len(t) == 10 else "datetime"
    if TIME_TEXT.match(t):
        return "time"
    if as_number(c) is not None:
        return "num"
    return "text"


def rough_class(verdict):
    """A failure's class before it is reduced: the oracle, how it fails, and what the
    wrong answer is (an error by its words; rows by the kinds of the cells that differ)."""
    a = getattr(verdict, "answers", None)
    if a is None:
        return (verdict.oracle, verdict.how)
    wrong = wrong_answer(a)
    shape = answer_shape(wrong)
    if shape == "rows":
        pairs = cell_pairs(a["mariadb"], wrong, a["ordered"])
        shape = "cells " + (" ".join(sorted({"%s>%s" % (cell_shape(u), cell_shape(v)) for u, v in pairs}))
                            if pairs else "unpaired")
    return (verdict.oracle, verdict.how, shape)


# The other spellings of CAST targets and units (Gen.spellings) as the known list's
# signatures name them: each is the same target or unit.
PLAIN_SPELLINGS = [(re.compile(r"\bSQL_TSI_(\w+)"), r"\1"), (re.compile(r"\b(UNSIGNED|SIGNED) INTEGER\)"), r"\1)"),
                   (re.compile(r"( AS|,) INTEGER\)"), r"\1 SIGNED)"), (re.compile(r", SQL_BIGINT\)"), ", SIGNED)"),
                   (re.compile(r", SQL_VARCHAR\)"), ", CHAR)"), (re.compile(r", SQL_DATE\)"), ", DATE)"),
                   (re.compile(r", SQL_TIMESTAMP\)"), ", DATETIME)"), (re.compile(r", SQL_DOUBLE\)"), ", DOUBLE)")]


def known_entry(case, verdict):
    # The partition oracle's statements hold its predicate too.
    sql = case.sql()
    if verdict.oracle == "partition" and case.pred is not None:
        sql += " WHERE " + render(case.pred)
    for pattern, plain in PLAIN_SPELLINGS:
        sql = pattern.sub(plain, sql)
    for k in KNOWN:
        if k.matches(sql, verdict):
            return k.name, k.reason
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mariadb", type=int, required=True)
    ap.add_argument("--dravo", type=int, required=True)
    ap.add_argument("--schema", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--db", default="shop")
    ap.add_argument("--seeds", default="1", help="comma-separated seeds, each SEED, SEED*COUNT or SEED@INDEX")
    ap.add_argument("--count", type=int, default=100, help="statements per seed")
    ap.add_argument("--without", default="", help="comma-separated features to leave out")
    ap.add_argument("--functions", help="the function factory's table (JSON, written by the test)")
    ap.add_argument("--known", action="store_true", help="failures of the known list do not fail the run")
    ap.add_argument("--reduce-known", action="store_true", help="reduce known failures too")
    ap.add_argument("--reduce-seconds", type=float, default=120)
    ap.add_argument("--reduce-per-class", type=int, default=1000000,
                    help="failures of one rough class (rough_class) reduced; the rest are counted")
    ap.add_argument("--timeout", type=int, default=20, help="seconds a statement may take")
    ap.add_argument("--show", action="store_true", help="print each statement")
    ap.add_argument("--loaded", action="store_true", help="MariaDB holds the data already (a second run beside one)")
    ap.add_argument("--report", help="where the report goes (default: standard output)")
    ap.add_argument("--reach", type=int, default=0,
                    help="fail unless the first N statements of the seed %s reach every function, cast "
                         "target and unit (none are run)" % REACH_SEED)
    args = ap.parse_args()
    # SIGUSR1 prints where each thread is, for a run that seems stuck.
    faulthandler.register(signal.SIGUSR1, all_threads=True)
    without = [f for f in args.without.split(",") if f]
    for f in without:
        if f not in FEATURES:
            ap.error("unknown feature %s (known: %s)" % (f, ", ".join(sorted(FEATURES))))

    started = time.time()
    maria = diff.connect(args.mariadb, None)
    if not args.loaded:
        # This server's collations do not pad: nor do MariaDB's tables and connection
        # here (their NO PAD forms), so that texts ending in spaces compare alike.
        diff.load_mariadb(maria, args.schema, args.data, collation="utf8mb4_nopad_bin")
    tables, pools = sample_tables(args.schema, maria, args.db)
    catalog = None
    if args.functions:
        with open(args.functions, encoding="utf-8") as f:
            catalog = Catalog(json.load(f))
    maria.close()
    servers = Servers(args.mariadb, args.dravo, args.db, args.timeout)

    out = open(args.report, "w", encoding="utf-8") if args.report else sys.stdout
    seen = {}
    failures, known, stats = 0, {}, {"statements": 0, "partitioned": 0, "refused by MariaDB": 0, "slow": 0, "lost": 0}
    if args.reach:
        if catalog is None:
            ap.error("--reach needs --functions")
        missed = unreached(tables, pools, catalog, args.reach)
        failures += len(missed)
        out.write("".join("UNREACHED in %d statements of seed %s: %s\n" % (args.reach, REACH_SEED, m)
                          for m in missed) or "every function, cast target and unit reached\n")
    for item in [s for s in args.seeds.split(",") if s]:
        # "seed*n" runs the first n statements of a seed, "seed@i" its statement i alone,
        # "seed" the first --count.
        seed, _, n = item.partition("*")
        seed, _, one = seed.partition("@")
        for i in [int(one)] if one else range(int(n) if n else args.count):
            case = Gen("%s:%d" % (seed, i), tables, pools, without, catalog).statement()
            stats["statements"] += 1
            stats["partitioned"] += 1 if case.slot else 0
            if args.show:
                out.write("-- %s #%d\n%s\n" % (seed, i, case.shown()))
            t0 = time.time()
            v = check(servers, case)
            if args.show:
                out.write("-- %.2f s\n" % (time.time() - t0))
            if v == "lost":
                alive = servers.alive()
                stats["slow" if alive else "lost"] += 1
                out.write("%s seed %s #%d: %s\n  %s\n" % (
                    "SLOW" if alive else "LOST", seed, i,
                    "past %d s" % args.timeout if alive else "a server is gone", case.sql()))
                out.flush()
                if not alive:
                    break
                continue
            if v is None:
                continue
            entry = known_entry(case, v) if args.known or not args.reduce_known else None
            if entry and args.known:
                known.setdefault(entry[0], []).append((seed, i, v.oracle))
                if not args.reduce_known:
                    continue
            rough = rough_class(v)
            seen[rough] = seen.get(rough, 0) + 1
            if seen[rough] > args.reduce_per_class:
                # Reduced often enough already: counted and named, not reduced again.
                failures += 1
                out.write("FAIL seed %s #%d, not reduced (%s)\n" % (seed, i, " / ".join(rough)))
                continue
            small, sv = reduce(servers, case, v, args.reduce_seconds)
            entry_small = known_entry(small, sv)
            label = "KNOWN (%s: %s)" % entry_small if entry_small and args.known else "FAIL"
            if label == "FAIL":
                failures += 1
            out.write("%s seed %s #%d, oracle %s: %s\n  %s\n" % (label, seed, i, sv.oracle, sv.how, small.shown()))
            if small.slot:
                out.write("  partition %s by: %s\n" % (small.slot.upper(), render(small.pred)))
            for line in sv.lines:
                out.write("  %s\n" % line)
            out.write("  (unreduced: %s)\n" % case.shown())
            out.flush()
    stats["refused by MariaDB"] = len(servers.refused)
    for rough, n in sorted(seen.items(), key=lambda x: -x[1]):
        out.write("CLASS %d failures: %s\n" % (n, " / ".join(rough)))
    if args.show:
        for sql, e in servers.refused:
            out.write("REFUSED by MariaDB %s: %s\n" % (e, sql))
    for feature, hits in sorted(known.items()):
        out.write("known %s: %d statements (%s)\n" % (feature, len(hits), " ".join("%s#%d" % h[:2] for h in hits[:8])))
    if args.known:
        for k in KNOWN:
            if k.name not in known:
                out.write("NOTE no statement hit the known class %s (%s)\n" % (k.name, k.reason))
    out.write("%s, %d failures, %.1f s\n" % (", ".join("%d %s" % (v, k) for k, v in stats.items()), failures,
                                           time.time() - started))
    if out is not sys.stdout:
        out.close()
    return 1 if failures or stats["lost"] else 0


if __name__ == "__main__":
    sys.exit(main())
