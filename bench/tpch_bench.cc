// The TPC-H decision-support queries and the join shapes taken from them, over the public
// kit's generated rows at scale factors 0.01 and 0.1, in dravosqld (the release build's,
// over the DravoDB test peer) beside a private MariaDB holding the same rows. One client
// of this benchmark's own reads both results over TCP; the figure is the serving
// process's CPU (user and system, from /proc), and for the whole queries also the
// client's wall time.
//
// BM_Shape: one statement per join shape, each iteration running it on both servers in
// turns (the first alternating), pushdown on or off as the shape says. `growth_10x` is
// the larger scale's median CPU over the smaller's (10 for a cost linear in the rows, 100
// for one that grows with their product); `mariadb_growth_10x` is MariaDB's and
// `peer_growth_10x` the test peer's.
//
// BM_TPCH: each of the 22 queries once per road (pushdown off, on) and scale, both
// servers bounded at 60 s a statement (max_execution_time, max_statement_time); a
// statement stopped there reports `timed_out`, and the peer and dravosqld are started
// afresh for the next one. `answer_ok` says whether the rows equal
// MariaDB's, compared sorted, numbers within 1e-4 of their size (AVG and `/` give doubles
// here, decimals of four more places in MariaDB).
//
// Every shape's rows must equal MariaDB's, or the benchmark fails. `peer_cpu_s` is the
// test peer's CPU during dravosqld's run: on the pushdown road the database does the
// work, so `ratio_to_mariadb` is dravosqld's share alone and `ratio_with_peer_to_mariadb`
// (dravosqld's and the peer's CPU over MariaDB's) the ratio of the same work.
//
// Needs node with the DravoDB test peer (DRAVODB_PEER), mariadbd with
// mariadb-install-db (package mariadb-server), make and a C compiler for the kit's
// generator (TPCH_DBGEN names its source folder; by default ../shared/tpch-dbgen beside
// the repository; TPCH_DATA a folder that keeps the rows between runs). Start-up
// (generating the rows, loading both servers) is outside every timed part and takes a
// few minutes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqld_side.h"
#include "bench/wire_client.h"

namespace dravo::bench {
namespace {

struct Scale {
  const char* db;
  const char* factor;
  // Runs of a shape per measurement: the process's CPU is counted in ticks of 10 ms.
  int runs;
};
constexpr Scale kScales[] = {{"tpch001", "0.01", 5}, {"tpch01", "0.1", 1}};
constexpr int kScaleCount = static_cast<int>(std::size(kScales));

// The columns of the eight tables as the kit writes them, in order. A table's single
// key is the documents' _id; partsupp and lineitem get their line number as _id.
enum class Kind { kInt, kDecimal, kText, kDate };
struct ColumnSpec {
  const char* name;
  Kind kind;
};
struct TableSpec {
  const char* name;
  std::vector<ColumnSpec> columns;
  const char* key;          // the column that is _id, or null
  const char* primary_key;  // MariaDB's
  std::vector<const char*> indexes;
};
const std::vector<TableSpec>& Tables() {
  using K = Kind;
  static const auto* t = new std::vector<TableSpec>{
      {"part",
       {{"p_partkey", K::kInt},
        {"p_name", K::kText},
        {"p_mfgr", K::kText},
        {"p_brand", K::kText},
        {"p_type", K::kText},
        {"p_size", K::kInt},
        {"p_container", K::kText},
        {"p_retailprice", K::kDecimal},
        {"p_comment", K::kText}},
       "p_partkey",
       "p_partkey",
       {}},
      {"supplier",
       {{"s_suppkey", K::kInt},
        {"s_name", K::kText},
        {"s_address", K::kText},
        {"s_nationkey", K::kInt},
        {"s_phone", K::kText},
        {"s_acctbal", K::kDecimal},
        {"s_comment", K::kText}},
       "s_suppkey",
       "s_suppkey",
       {"s_nationkey"}},
      {"partsupp",
       {{"ps_partkey", K::kInt},
        {"ps_suppkey", K::kInt},
        {"ps_availqty", K::kInt},
        {"ps_supplycost", K::kDecimal},
        {"ps_comment", K::kText}},
       nullptr,
       "ps_partkey, ps_suppkey",
       {"ps_suppkey"}},
      {"customer",
       {{"c_custkey", K::kInt},
        {"c_name", K::kText},
        {"c_address", K::kText},
        {"c_nationkey", K::kInt},
        {"c_phone", K::kText},
        {"c_acctbal", K::kDecimal},
        {"c_mktsegment", K::kText},
        {"c_comment", K::kText}},
       "c_custkey",
       "c_custkey",
       {"c_nationkey"}},
      {"orders",
       {{"o_orderkey", K::kInt},
        {"o_custkey", K::kInt},
        {"o_orderstatus", K::kText},
        {"o_totalprice", K::kDecimal},
        {"o_orderdate", K::kDate},
        {"o_orderpriority", K::kText},
        {"o_clerk", K::kText},
        {"o_shippriority", K::kInt},
        {"o_comment", K::kText}},
       "o_orderkey",
       "o_orderkey",
       {"o_custkey"}},
      {"lineitem",
       {{"l_orderkey", K::kInt},
        {"l_partkey", K::kInt},
        {"l_suppkey", K::kInt},
        {"l_linenumber", K::kInt},
        {"l_quantity", K::kDecimal},
        {"l_extendedprice", K::kDecimal},
        {"l_discount", K::kDecimal},
        {"l_tax", K::kDecimal},
        {"l_returnflag", K::kText},
        {"l_linestatus", K::kText},
        {"l_shipdate", K::kDate},
        {"l_commitdate", K::kDate},
        {"l_receiptdate", K::kDate},
        {"l_shipinstruct", K::kText},
        {"l_shipmode", K::kText},
        {"l_comment", K::kText}},
       nullptr,
       "l_orderkey, l_linenumber",
       {"l_partkey, l_suppkey", "l_suppkey"}},
      {"nation",
       {{"n_nationkey", K::kInt},
        {"n_name", K::kText},
        {"n_regionkey", K::kInt},
        {"n_comment", K::kText}},
       "n_nationkey",
       "n_nationkey",
       {}},
      {"region",
       {{"r_regionkey", K::kInt}, {"r_name", K::kText}, {"r_comment", K::kText}},
       "r_regionkey",
       "r_regionkey",
       {}},
  };
  return *t;
}

std::string JSONString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The kit's row (fields ended by '|') as one document of the peer's data.
std::string Document(const TableSpec& t, const std::string& line, int64_t line_no) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
    fields.push_back(line.substr(start, bar - start));
  }
  std::string doc = "{";
  if (t.key == nullptr) doc += "\"_id\": " + std::to_string(line_no);
  for (size_t i = 0; i < t.columns.size() && i < fields.size(); ++i) {
    const ColumnSpec& c = t.columns[i];
    if (doc.size() > 1) doc += ", ";
    doc += JSONString(t.key != nullptr && std::string(c.name) == t.key ? "_id" : c.name) + ": ";
    switch (c.kind) {
      case Kind::kInt:
        doc += fields[i];
        break;
      case Kind::kDecimal:
        doc += "{\"$numberDecimal\": \"" + fields[i] + "\"}";
        break;
      case Kind::kText:
        doc += JSONString(fields[i]);
        break;
      case Kind::kDate:
        doc += "{\"$date\": \"" + fields[i] + "T00:00:00Z\"}";
        break;
    }
  }
  return doc + "}\n";
}

std::string SorbelTable(const TableSpec& t) {
  std::string out = "  - table: " + std::string(t.name) + "\n    collection: " + t.name +
                    "\n    pipeline: []\n    columns:\n";
  for (const ColumnSpec& c : t.columns) {
    const bool key = t.key != nullptr && std::string(c.name) == t.key;
    const char* dravo = c.kind == Kind::kInt       ? "int"
                        : c.kind == Kind::kDecimal ? "bson.Decimal128"
                        : c.kind == Kind::kText    ? "string"
                                                   : "date";
    const char* sql = c.kind == Kind::kInt       ? "int"
                      : c.kind == Kind::kDecimal ? "decimal"
                      : c.kind == Kind::kText    ? "varchar"
                                                 : "date";
    out += "    - {Name: " + std::string(key ? "_id" : c.name) + ", DravoType: " + dravo +
           ", SqlName: " + c.name + ", SqlType: " + sql + "}\n";
  }
  return out;
}

std::string MariaDBTable(const std::string& db, const TableSpec& t, const std::string& file) {
  std::string cols;
  for (const ColumnSpec& c : t.columns) {
    cols += std::string(c.name) + " " +
            (c.kind == Kind::kInt       ? "INT"
             : c.kind == Kind::kDecimal ? "DECIMAL(15,2)"
             : c.kind == Kind::kText    ? "VARCHAR(199)"
                                        : "DATE") +
            ", ";
  }
  std::string sql =
      "CREATE TABLE " + db + "." + t.name + " (" + cols + "PRIMARY KEY (" + t.primary_key + ")";
  for (const char* ix : t.indexes) sql += std::string(", KEY (") + ix + ")";
  return sql + "); LOAD DATA INFILE '" + file + "' INTO TABLE " + db + "." + t.name +
         " FIELDS TERMINATED BY '|' LINES TERMINATED BY '|\\n'; ANALYZE TABLE " + db + "." +
         t.name + "; ";
}

// The peer's index list of the table (an entry of _indexes.json): MariaDB's keys, so
// that the planner knows the same keys on both sides. A key of one column that is the
// documents' _id needs no entry.
std::string PeerIndexes(const TableSpec& t) {
  auto fields = [](const std::string& columns) {
    std::string key, name;
    std::stringstream in(columns);
    for (std::string c; std::getline(in, c, ',');) {
      c.erase(0, c.find_first_not_of(' '));
      key += (key.empty() ? "" : ", ") + JSONString(c) + ": 1";
      name += (name.empty() ? "" : "_") + c;
    }
    return "{\"key\": {" + key + "}, \"name\": " + JSONString(name);
  };
  std::string out;
  if (t.key == nullptr) out += fields(t.primary_key) + ", \"unique\": true}";
  for (const char* ix : t.indexes) out += (out.empty() ? "" : ", ") + fields(ix) + "}";
  return JSONString(t.name) + ": [" + out + "]";
}

std::string DbgenSource() {
  const char* env = std::getenv("TPCH_DBGEN");
  return env != nullptr && *env != '\0' ? env : DRAVO_REPO_ROOT "/../shared/tpch-dbgen";
}

// TPCH_DATA names a folder that keeps the generated rows between runs (made there when
// it holds none); the servers' own files in it are made afresh each run, so it serves
// one run at a time.
struct Data {
  std::string dir, error, mariadb_load;
  bool kept = false;
  Data() {
    const char* keep = std::getenv("TPCH_DATA");
    if (keep != nullptr && *keep != '\0') {
      dir = keep;
      kept = true;
      Run("mkdir -p " + dir + " && cd " + dir +
          " && rm -rf mariadb tmp sock restart* mariadbd.* dravosqld.*");
    } else {
      char tmpl[] = "/tmp/dravotpchbenchXXXXXX";
      dir = mkdtemp(tmpl);
    }
    const bool made = kept && std::ifstream(dir + "/tpch.sorbel").good();
    if (!made && Run("rm -rf " + dir + "/dbgen && cp -r " + DbgenSource() + " " + dir +
                     "/dbgen && make -s -C " + dir + "/dbgen dbgen >/dev/null 2>&1") != 0) {
      error = "could not build the generator from " + DbgenSource();
      return;
    }
    std::string schema = "schema:\n";
    for (const Scale& s : kScales) {
      const std::string out = dir + "/" + s.db;
      if (!made &&
          Run("mkdir -p " + out + " " + dir + "/data/" + s.db + " && cd " + out + " && " + dir +
              "/dbgen/dbgen -q -f -s " + s.factor + " -b " + dir + "/dbgen/dists.dss") != 0) {
        error = std::string("the generator failed at scale ") + s.factor;
        return;
      }
      mariadb_load += "CREATE DATABASE " + std::string(s.db) + "; ";
      schema += "- db: " + std::string(s.db) + "\n  tables:\n";
      std::string indexes;
      for (const TableSpec& t : Tables()) {
        indexes += std::string(indexes.empty() ? "{" : ", ") + PeerIndexes(t);
        const std::string tbl = out + "/" + t.name + ".tbl";
        if (!made) {
          std::ifstream in(tbl);
          std::ofstream docs(dir + "/data/" + s.db + "/" + t.name + ".jsonl");
          std::string line;
          int64_t n = 0;
          while (std::getline(in, line)) docs << Document(t, line, ++n);
        }
        schema += SorbelTable(t);
        mariadb_load += MariaDBTable(s.db, t, tbl);
      }
      std::ofstream(dir + "/data/" + s.db + "/_indexes.json") << indexes << "}\n";
    }
    mariadb_load.resize(mariadb_load.size() - 2);
    // Written last: its presence says the rows are all there.
    std::ofstream(dir + "/tpch.sorbel") << schema;
  }
  ~Data() {
    if (!kept) Run("rm -rf " + dir);
  }
};

struct Sides {
  Data data;
  std::unique_ptr<DravoSide> dravo = NewDravo(data.dir);
  MariaDBSide mariadb{data.dir, data.mariadb_load};
  int restarts = 0;

  // A server version whose equality lookups take a pipeline as well; dravosqld's log
  // and socket in dir.
  std::unique_ptr<DravoSide> NewDravo(const std::string& dir) const {
    return std::make_unique<DravoSide>(
        dir, data.dir + "/tpch.sorbel",
        std::vector<std::string>{"--data", data.dir + "/data", "--version", "5.0.0"});
  }
  // A fresh peer and dravosqld after a statement that was stopped: the peer runs most
  // stages to their end in one go, serving nobody meanwhile, so the stopped statement
  // would still hold it for the next one. Killed, since it would stop only once done.
  // The new dravosqld gets a folder of its own (the old log already says it listens,
  // and its socket file may be left).
  void RestartDravo() {
    if (dravo->peer != nullptr) ::kill(dravo->peer->pid(), SIGKILL);
    dravo.reset();
    dravo = NewDravo(data.dir + "/restart" + std::to_string(++restarts));
  }
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped at the end of main
  return *s;
}

struct Query {
  const char* name;
  const char* sql;
  bool pushdown = false;
};

// The join shapes: a join whose foreign side carries a filter beside a NOT IN subquery
// (the core of query 16), pushed down; the six-table star of query 5 in memory; a comma
// join beside a LEFT JOIN on both roads.
constexpr const char* kQ16Core =
    "SELECT COUNT(*) FROM partsupp, part WHERE p_partkey = ps_partkey AND p_size IN (49, 14) AND "
    "ps_suppkey NOT IN (SELECT s_suppkey FROM supplier WHERE s_comment LIKE "
    "'%Customer%Complaints%')";
constexpr const char* kQ5 =
    "SELECT n_name, SUM(l_extendedprice * (1 - l_discount)) AS revenue FROM customer, orders, "
    "lineitem, supplier, nation, region WHERE c_custkey = o_custkey AND l_orderkey = o_orderkey "
    "AND l_suppkey = s_suppkey AND c_nationkey = s_nationkey AND s_nationkey = n_nationkey AND "
    "n_regionkey = r_regionkey AND r_name = 'ASIA' AND o_orderdate >= DATE '1994-01-01' AND "
    "o_orderdate < DATE '1994-01-01' + INTERVAL 1 YEAR GROUP BY n_name ORDER BY revenue DESC";
constexpr const char* kCommaLeft =
    "SELECT COUNT(*) FROM lineitem LEFT JOIN orders ON l_orderkey = o_orderkey, part WHERE "
    "l_partkey = p_partkey";
const Query kShapes[] = {
    {"q16_core_pushdown", kQ16Core, true},
    {"q5_in_memory", kQ5, false},
    {"comma_left_join_pushdown", kCommaLeft, true},
    {"comma_left_join_in_memory", kCommaLeft, false},
};
constexpr int kShapeCount = static_cast<int>(std::size(kShapes));

// The 22 queries with the kit's validation parameters, in MySQL's dialect (query 15's
// view as a CTE).
const char* const kTPCH[] = {
    // 1
    "SELECT l_returnflag, l_linestatus, SUM(l_quantity) AS sum_qty, SUM(l_extendedprice) AS "
    "sum_base_price, SUM(l_extendedprice * (1 - l_discount)) AS sum_disc_price, "
    "SUM(l_extendedprice * (1 - l_discount) * (1 + l_tax)) AS sum_charge, AVG(l_quantity) AS "
    "avg_qty, AVG(l_extendedprice) AS avg_price, AVG(l_discount) AS avg_disc, COUNT(*) AS "
    "count_order FROM lineitem WHERE l_shipdate <= DATE '1998-12-01' - INTERVAL 90 DAY GROUP BY "
    "l_returnflag, l_linestatus ORDER BY l_returnflag, l_linestatus",
    // 2
    "SELECT s_acctbal, s_name, n_name, p_partkey, p_mfgr, s_address, s_phone, s_comment FROM "
    "part, supplier, partsupp, nation, region WHERE p_partkey = ps_partkey AND s_suppkey = "
    "ps_suppkey AND p_size = 15 AND p_type LIKE '%BRASS' AND s_nationkey = n_nationkey AND "
    "n_regionkey = r_regionkey AND r_name = 'EUROPE' AND ps_supplycost = (SELECT "
    "MIN(ps_supplycost) FROM partsupp, supplier, nation, region WHERE p_partkey = ps_partkey AND "
    "s_suppkey = ps_suppkey AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey AND "
    "r_name = 'EUROPE') ORDER BY s_acctbal DESC, n_name, s_name, p_partkey LIMIT 100",
    // 3
    "SELECT l_orderkey, SUM(l_extendedprice * (1 - l_discount)) AS revenue, o_orderdate, "
    "o_shippriority FROM customer, orders, lineitem WHERE c_mktsegment = 'BUILDING' AND c_custkey "
    "= o_custkey AND l_orderkey = o_orderkey AND o_orderdate < DATE '1995-03-15' AND l_shipdate > "
    "DATE '1995-03-15' GROUP BY l_orderkey, o_orderdate, o_shippriority ORDER BY revenue DESC, "
    "o_orderdate LIMIT 10",
    // 4
    "SELECT o_orderpriority, COUNT(*) AS order_count FROM orders WHERE o_orderdate >= DATE "
    "'1993-07-01' AND o_orderdate < DATE '1993-07-01' + INTERVAL 3 MONTH AND EXISTS (SELECT * "
    "FROM lineitem WHERE l_orderkey = o_orderkey AND l_commitdate < l_receiptdate) GROUP BY "
    "o_orderpriority ORDER BY o_orderpriority",
    // 5
    kQ5,
    // 6
    "SELECT SUM(l_extendedprice * l_discount) AS revenue FROM lineitem WHERE l_shipdate >= DATE "
    "'1994-01-01' AND l_shipdate < DATE '1994-01-01' + INTERVAL 1 YEAR AND l_discount BETWEEN "
    "0.06 - 0.01 AND 0.06 + 0.01 AND l_quantity < 24",
    // 7
    "SELECT supp_nation, cust_nation, l_year, SUM(volume) AS revenue FROM (SELECT n1.n_name AS "
    "supp_nation, n2.n_name AS cust_nation, EXTRACT(YEAR FROM l_shipdate) AS l_year, "
    "l_extendedprice * (1 - l_discount) AS volume FROM supplier, lineitem, orders, customer, "
    "nation n1, nation n2 WHERE s_suppkey = l_suppkey AND o_orderkey = l_orderkey AND c_custkey "
    "= o_custkey AND s_nationkey = n1.n_nationkey AND c_nationkey = n2.n_nationkey AND "
    "((n1.n_name = 'FRANCE' AND n2.n_name = 'GERMANY') OR (n1.n_name = 'GERMANY' AND n2.n_name "
    "= 'FRANCE')) AND l_shipdate BETWEEN DATE '1995-01-01' AND DATE '1996-12-31') AS shipping "
    "GROUP BY supp_nation, cust_nation, l_year ORDER BY supp_nation, cust_nation, l_year",
    // 8
    "SELECT o_year, SUM(CASE WHEN nation = 'BRAZIL' THEN volume ELSE 0 END) / SUM(volume) AS "
    "mkt_share FROM (SELECT EXTRACT(YEAR FROM o_orderdate) AS o_year, l_extendedprice * (1 - "
    "l_discount) AS volume, n2.n_name AS nation FROM part, supplier, lineitem, orders, customer, "
    "nation n1, nation n2, region WHERE p_partkey = l_partkey AND s_suppkey = l_suppkey AND "
    "l_orderkey = o_orderkey AND o_custkey = c_custkey AND c_nationkey = n1.n_nationkey AND "
    "n1.n_regionkey = r_regionkey AND r_name = 'AMERICA' AND s_nationkey = n2.n_nationkey AND "
    "o_orderdate BETWEEN DATE '1995-01-01' AND DATE '1996-12-31' AND p_type = 'ECONOMY ANODIZED "
    "STEEL') AS all_nations GROUP BY o_year ORDER BY o_year",
    // 9
    "SELECT nation, o_year, SUM(amount) AS sum_profit FROM (SELECT n_name AS nation, "
    "EXTRACT(YEAR FROM o_orderdate) AS o_year, l_extendedprice * (1 - l_discount) - "
    "ps_supplycost * l_quantity AS amount FROM part, supplier, lineitem, partsupp, orders, "
    "nation WHERE s_suppkey = l_suppkey AND ps_suppkey = l_suppkey AND ps_partkey = l_partkey "
    "AND p_partkey = l_partkey AND o_orderkey = l_orderkey AND s_nationkey = n_nationkey AND "
    "p_name LIKE '%green%') AS profit GROUP BY nation, o_year ORDER BY nation, o_year DESC",
    // 10
    "SELECT c_custkey, c_name, SUM(l_extendedprice * (1 - l_discount)) AS revenue, c_acctbal, "
    "n_name, c_address, c_phone, c_comment FROM customer, orders, lineitem, nation WHERE "
    "c_custkey = o_custkey AND l_orderkey = o_orderkey AND o_orderdate >= DATE '1993-10-01' AND "
    "o_orderdate < DATE '1993-10-01' + INTERVAL 3 MONTH AND l_returnflag = 'R' AND c_nationkey = "
    "n_nationkey GROUP BY c_custkey, c_name, c_acctbal, c_phone, n_name, c_address, c_comment "
    "ORDER BY revenue DESC, c_custkey LIMIT 20",
    // 11
    "SELECT ps_partkey, SUM(ps_supplycost * ps_availqty) AS value FROM partsupp, supplier, "
    "nation WHERE ps_suppkey = s_suppkey AND s_nationkey = n_nationkey AND n_name = 'GERMANY' "
    "GROUP BY ps_partkey HAVING SUM(ps_supplycost * ps_availqty) > (SELECT SUM(ps_supplycost * "
    "ps_availqty) * 0.0001 FROM partsupp, supplier, nation WHERE ps_suppkey = s_suppkey AND "
    "s_nationkey = n_nationkey AND n_name = 'GERMANY') ORDER BY value DESC",
    // 12
    "SELECT l_shipmode, SUM(CASE WHEN o_orderpriority = '1-URGENT' OR o_orderpriority = '2-HIGH' "
    "THEN 1 ELSE 0 END) AS high_line_count, SUM(CASE WHEN o_orderpriority <> '1-URGENT' AND "
    "o_orderpriority <> '2-HIGH' THEN 1 ELSE 0 END) AS low_line_count FROM orders, lineitem "
    "WHERE o_orderkey = l_orderkey AND l_shipmode IN ('MAIL', 'SHIP') AND l_commitdate < "
    "l_receiptdate AND l_shipdate < l_commitdate AND l_receiptdate >= DATE '1994-01-01' AND "
    "l_receiptdate < DATE '1994-01-01' + INTERVAL 1 YEAR GROUP BY l_shipmode ORDER BY "
    "l_shipmode",
    // 13
    "SELECT c_count, COUNT(*) AS custdist FROM (SELECT c_custkey, COUNT(o_orderkey) AS c_count "
    "FROM customer LEFT OUTER JOIN orders ON c_custkey = o_custkey AND o_comment NOT LIKE "
    "'%special%requests%' GROUP BY c_custkey) AS c_orders GROUP BY c_count ORDER BY custdist "
    "DESC, c_count DESC",
    // 14
    "SELECT 100.00 * SUM(CASE WHEN p_type LIKE 'PROMO%' THEN l_extendedprice * (1 - l_discount) "
    "ELSE 0 END) / SUM(l_extendedprice * (1 - l_discount)) AS promo_revenue FROM lineitem, part "
    "WHERE l_partkey = p_partkey AND l_shipdate >= DATE '1995-09-01' AND l_shipdate < DATE "
    "'1995-09-01' + INTERVAL 1 MONTH",
    // 15
    "WITH revenue0 AS (SELECT l_suppkey AS supplier_no, SUM(l_extendedprice * (1 - l_discount)) "
    "AS total_revenue FROM lineitem WHERE l_shipdate >= DATE '1996-01-01' AND l_shipdate < DATE "
    "'1996-01-01' + INTERVAL 3 MONTH GROUP BY l_suppkey) SELECT s_suppkey, s_name, s_address, "
    "s_phone, total_revenue FROM supplier, revenue0 WHERE s_suppkey = supplier_no AND "
    "total_revenue = (SELECT MAX(total_revenue) FROM revenue0) ORDER BY s_suppkey",
    // 16
    "SELECT p_brand, p_type, p_size, COUNT(DISTINCT ps_suppkey) AS supplier_cnt FROM partsupp, "
    "part WHERE p_partkey = ps_partkey AND p_brand <> 'Brand#45' AND p_type NOT LIKE 'MEDIUM "
    "POLISHED%' AND p_size IN (49, 14, 23, 45, 19, 3, 36, 9) AND ps_suppkey NOT IN (SELECT "
    "s_suppkey FROM supplier WHERE s_comment LIKE '%Customer%Complaints%') GROUP BY p_brand, "
    "p_type, p_size ORDER BY supplier_cnt DESC, p_brand, p_type, p_size",
    // 17
    "SELECT SUM(l_extendedprice) / 7.0 AS avg_yearly FROM lineitem, part WHERE p_partkey = "
    "l_partkey AND p_brand = 'Brand#23' AND p_container = 'MED BOX' AND l_quantity < (SELECT 0.2 "
    "* AVG(l_quantity) FROM lineitem WHERE l_partkey = p_partkey)",
    // 18
    "SELECT c_name, c_custkey, o_orderkey, o_orderdate, o_totalprice, SUM(l_quantity) FROM "
    "customer, orders, lineitem WHERE o_orderkey IN (SELECT l_orderkey FROM lineitem GROUP BY "
    "l_orderkey HAVING SUM(l_quantity) > 300) AND c_custkey = o_custkey AND o_orderkey = "
    "l_orderkey GROUP BY c_name, c_custkey, o_orderkey, o_orderdate, o_totalprice ORDER BY "
    "o_totalprice DESC, o_orderdate LIMIT 100",
    // 19
    "SELECT SUM(l_extendedprice * (1 - l_discount)) AS revenue FROM lineitem, part WHERE "
    "(p_partkey = l_partkey AND p_brand = 'Brand#12' AND p_container IN ('SM CASE', 'SM BOX', "
    "'SM PACK', 'SM PKG') AND l_quantity >= 1 AND l_quantity <= 1 + 10 AND p_size BETWEEN 1 AND "
    "5 AND l_shipmode IN ('AIR', 'AIR REG') AND l_shipinstruct = 'DELIVER IN PERSON') OR "
    "(p_partkey = l_partkey AND p_brand = 'Brand#23' AND p_container IN ('MED BAG', 'MED BOX', "
    "'MED PKG', 'MED PACK') AND l_quantity >= 10 AND l_quantity <= 10 + 10 AND p_size BETWEEN 1 "
    "AND 10 AND l_shipmode IN ('AIR', 'AIR REG') AND l_shipinstruct = 'DELIVER IN PERSON') OR "
    "(p_partkey = l_partkey AND p_brand = 'Brand#34' AND p_container IN ('LG CASE', 'LG BOX', "
    "'LG PACK', 'LG PKG') AND l_quantity >= 20 AND l_quantity <= 20 + 10 AND p_size BETWEEN 1 "
    "AND 15 AND l_shipmode IN ('AIR', 'AIR REG') AND l_shipinstruct = 'DELIVER IN PERSON')",
    // 20
    "SELECT s_name, s_address FROM supplier, nation WHERE s_suppkey IN (SELECT ps_suppkey FROM "
    "partsupp WHERE ps_partkey IN (SELECT p_partkey FROM part WHERE p_name LIKE 'forest%') AND "
    "ps_availqty > (SELECT 0.5 * SUM(l_quantity) FROM lineitem WHERE l_partkey = ps_partkey AND "
    "l_suppkey = ps_suppkey AND l_shipdate >= DATE '1994-01-01' AND l_shipdate < DATE "
    "'1994-01-01' + INTERVAL 1 YEAR)) AND s_nationkey = n_nationkey AND n_name = 'CANADA' ORDER "
    "BY s_name",
    // 21
    "SELECT s_name, COUNT(*) AS numwait FROM supplier, lineitem l1, orders, nation WHERE "
    "s_suppkey = l1.l_suppkey AND o_orderkey = l1.l_orderkey AND o_orderstatus = 'F' AND "
    "l1.l_receiptdate > l1.l_commitdate AND EXISTS (SELECT * FROM lineitem l2 WHERE "
    "l2.l_orderkey = l1.l_orderkey AND l2.l_suppkey <> l1.l_suppkey) AND NOT EXISTS (SELECT * "
    "FROM lineitem l3 WHERE l3.l_orderkey = l1.l_orderkey AND l3.l_suppkey <> l1.l_suppkey AND "
    "l3.l_receiptdate > l3.l_commitdate) AND s_nationkey = n_nationkey AND n_name = 'SAUDI "
    "ARABIA' GROUP BY s_name ORDER BY numwait DESC, s_name LIMIT 100",
    // 22
    "SELECT cntrycode, COUNT(*) AS numcust, SUM(c_acctbal) AS totacctbal FROM (SELECT "
    "SUBSTRING(c_phone, 1, 2) AS cntrycode, c_acctbal FROM customer WHERE SUBSTRING(c_phone, 1, "
    "2) IN ('13', '31', '23', '29', '30', '18', '17') AND c_acctbal > (SELECT AVG(c_acctbal) "
    "FROM customer WHERE c_acctbal > 0.00 AND SUBSTRING(c_phone, 1, 2) IN ('13', '31', '23', "
    "'29', '30', '18', '17')) AND NOT EXISTS (SELECT * FROM orders WHERE o_custkey = c_custkey)) "
    "AS custsale GROUP BY cntrycode ORDER BY cntrycode",
};
constexpr int kTPCHCount = static_cast<int>(std::size(kTPCH));
static_assert(kTPCHCount == 22);

// Two fields are the same answer: equal texts, or numbers within 1e-4 of their size.
bool SameField(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* ea = nullptr;
  char* eb = nullptr;
  const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
  if (a.empty() || b.empty() || *ea != '\0' || *eb != '\0') return false;
  return std::fabs(x - y) <= 1e-4 * std::max({1.0, std::fabs(x), std::fabs(y)});
}
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> out;
  std::stringstream in(row);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}
bool SameRows(std::vector<std::string> a, std::vector<std::string> b) {
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  for (size_t i = 0; i < a.size(); ++i) {
    std::vector<std::string> fa = Fields(a[i]), fb = Fields(b[i]);
    if (fa.size() != fb.size()) return false;
    for (size_t k = 0; k < fa.size(); ++k) {
      if (!SameField(fa[k], fb[k])) return false;
    }
  }
  return true;
}

// The serving process's CPU per run of the statement, or a negative number after a
// failure (its text in *error); with `peer`, that process's CPU per run in *peer_cpu.
double Timed(WireClient& client, pid_t pid, const char* sql, int runs, ResultStats* r,
             std::vector<std::string>* rows, std::string* error, pid_t peer = -1,
             double* peer_cpu = nullptr) {
  const double before = ProcessCpuSeconds(pid);
  const double peer_before = peer > 0 ? ProcessCpuSeconds(peer) : 0;
  for (int i = 0; i < runs; ++i) {
    if (rows != nullptr) rows->clear();
    if (!client.Query(sql, r, rows)) {
      *error = client.error;
      return -1;
    }
  }
  if (peer_cpu != nullptr) *peer_cpu = (ProcessCpuSeconds(peer) - peer_before) / runs;
  return (ProcessCpuSeconds(pid) - before) / runs;
}

bool Ready(benchmark::State& state, Sides& s) {
  for (const std::string* error : {&s.data.error, &s.dravo->error, &s.mariadb.error}) {
    if (!error->empty()) {
      state.SkipWithError(error->c_str());
      return false;
    }
  }
  return true;
}

// The smaller scale's medians per shape, for the growth counters.
double small_median[kShapeCount][3];

void BM_Shape(benchmark::State& state) {
  const Query& q = kShapes[state.range(0)];
  const Scale& scale = kScales[state.range(1)];
  state.SetLabel(std::string(q.name) + "/" + scale.db);
  Sides& s = TheSides();
  if (!Ready(state, s)) return;
  WireClient ours(s.dravo->port, scale.db), theirs(s.mariadb.port, scale.db);
  if (!ours.error.empty() || !theirs.error.empty() ||
      !ours.Execute(q.pushdown ? "SET pushdown = 1" : "SET pushdown = 0")) {
    state.SkipWithError((ours.error + theirs.error).c_str());
    return;
  }
  PairedRuns runs;
  for (auto _ : state) {
    ResultStats a, b;
    std::vector<std::string> ra, rb;
    std::string error;
    double peer = 0;
    if (!runs.Run(
            [&] {
              return Timed(ours, s.dravo->pid, q.sql, scale.runs, &a, &ra, &error,
                           s.dravo->peer->pid(), &peer);
            },
            [&] { return Timed(theirs, s.mariadb.pid, q.sql, scale.runs, &b, &rb, &error); })) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (!SameRows(ra, rb)) {
      std::string why = "the rows differ from MariaDB's (" + std::to_string(a.rows) +
                        " rows against " + std::to_string(b.rows) + ")";
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(runs.ours.back());
    state.counters["rows"] = static_cast<double>(a.rows);
    runs.database.push_back(peer);
  }
  // With the database's own work (what pushdown hands it) beside dravosqld's share.
  runs.Report(state, "dravosqld_cpu_s", "mariadbd_cpu_s");
  const double pm = Median(runs.database);
  double(&small)[3] = small_median[state.range(0)];
  if (state.range(1) == 0) {
    small[0] = runs.OursMedian();
    small[1] = runs.TheirsMedian();
    small[2] = pm;
  } else if (small[0] > 0 && small[1] > 0) {
    state.counters["growth_10x"] = runs.OursMedian() / small[0];
    state.counters["mariadb_growth_10x"] = runs.TheirsMedian() / small[1];
    if (small[2] > 0) state.counters["peer_growth_10x"] = pm / small[2];
  }
}

BENCHMARK(BM_Shape)
    ->Apply(QueriesBySizes<kShapeCount, kScaleCount, 3>);

void BM_TPCH(benchmark::State& state) {
  const int query = static_cast<int>(state.range(0));
  const bool pushdown = state.range(1) == 1;
  const Scale& scale = kScales[state.range(2)];
  const std::string label =
      "q" + std::to_string(query + 1) + (pushdown ? "/pushdown" : "/in_memory") + "/" + scale.db;
  state.SetLabel(label);
  Sides& s = TheSides();
  if (!Ready(state, s)) return;
  WireClient ours(s.dravo->port, scale.db), theirs(s.mariadb.port, scale.db);
  if (!ours.error.empty() || !theirs.error.empty() ||
      !ours.Execute(pushdown ? "SET pushdown = 1" : "SET pushdown = 0") ||
      !ours.Execute("SET max_execution_time = 60000") ||
      !theirs.Execute("SET max_statement_time = 60")) {
    state.SkipWithError((ours.error + theirs.error).c_str());
    return;
  }
  for (auto _ : state) {
    ResultStats a, b;
    std::vector<std::string> ra, rb;
    std::string error_ours, error_theirs;
    double peer = 0;
    const double cpu = Timed(ours, s.dravo->pid, kTPCH[query], 1, &a, &ra, &error_ours,
                             s.dravo->peer->pid(), &peer);
    const double mcpu = Timed(theirs, s.mariadb.pid, kTPCH[query], 1, &b, &rb, &error_theirs);
    state.SetIterationTime(std::max(a.last_row_seconds, 1e-6));
    state.counters["dravosqld_cpu_s"] = cpu;
    state.counters["dravosqld_wall_s"] = a.last_row_seconds;
    state.counters["peer_cpu_s"] = peer;
    state.counters["mariadbd_cpu_s"] = mcpu;
    state.counters["mariadbd_wall_s"] = b.last_row_seconds;
    if (cpu >= 0 && mcpu > 0) {
      state.counters["ratio_to_mariadb"] = cpu / mcpu;
      state.counters["ratio_with_peer_to_mariadb"] = (cpu + peer) / mcpu;
    }
    state.counters["timed_out"] =
        cpu < 0 && error_ours.find("maximum statement execution time") != std::string::npos;
    state.counters["answer_ok"] = cpu >= 0 && mcpu >= 0 && SameRows(ra, rb);
    state.counters["rows"] = static_cast<double>(a.rows);
    if (cpu < 0 && !error_ours.empty()) state.SetLabel(label + ": " + error_ours);
    if (cpu < 0) s.RestartDravo();
  }
}

BENCHMARK(BM_TPCH)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kTPCHCount - 1, 1),
                   {0, 1},
                   benchmark::CreateDenseRange(0, kScaleCount - 1, 1)})
    ->Apply(ManualMilliseconds<1>);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
