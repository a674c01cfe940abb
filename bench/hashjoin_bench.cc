// Statements whose cost in memory is a hash structure's: an equality join (the join
// holds the smaller table keyed by its join column and streams the larger one), an
// OR-ed join condition whose branches share the equality, COUNT(DISTINCT), correlated
// EXISTS and NOT IN subqueries (each filter keeps its inner rows by key), uncorrelated IN
// and NOT IN (the right side keyed once), a CTE read by a correlated subquery, with
// pushdown off, and with pushdown on or on both roads a join inside a correlated subquery,
// an uncorrelated IN, a CTE joined with itself and a join of two aggregated derived
// tables (each side computed once, never per document), beside MariaDB running
// the same statements over the same rows. Both servers are separate processes: `dravosqld` (the
// release build's, over the DravoDB test peer) and a private `mariadbd`; one client of this
// benchmark's own reads both results over TCP. The figure is the serving process's CPU (user and
// system, from /proc), not wall time.
//
// Each benchmark runs its statement on both servers in every iteration, in turns (the
// first server alternating), so both see the same state of the machine; the ratio is
// that of the two servers' medians. Every statement runs at two sizes, the second with
// both tables ten times larger: `growth_10x` is the larger size's median CPU over the
// smaller's (10 for a cost linear in the rows, 100 for a cost that grows with their
// product); `peer_growth_10x` is the same for the test peer's CPU, the database's work
// for a statement pushed down. `ratio_to_mariadb` is dravosqld's share alone;
// `ratio_with_peer_to_mariadb` counts the test peer's CPU during dravosqld's run too
// (`peer_cpu_s`: serving the documents, or the whole statement when it is pushed down),
// the ratio of the same work as MariaDB's. Every result's row count and a hash of its rows are
// compared with MariaDB's: a difference fails the benchmark.
//
// Needs node with the DravoDB test peer (DRAVODB_PEER) and mariadbd with
// mariadb-install-db (package mariadb-server). Start-up (writing the rows, loading both
// servers) is outside every timed part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqld_side.h"
#include "bench/wire_client.h"

namespace dravo::bench {
namespace {

// The rows of t and u at each size, in databases of their own.
// The smaller size's statements run ten times per measurement: the process's CPU is
// counted in clock ticks of 10 ms.
struct Size {
  const char* db;
  int t_rows, u_rows;
  int runs;
};
constexpr Size kSizes[] = {{"small", 50'000, 100, 10}, {"large", 500'000, 1'000, 1}};
constexpr int kSizeCount = static_cast<int>(std::size(kSizes));

struct Query {
  const char* name;
  const char* sql;
  bool pushdown = false;
};
constexpr Query kQueries[] = {
    {"equi_join_group",
     "SELECT u.name, COUNT(*) FROM t JOIN u ON t.d = u._id GROUP BY u.name ORDER BY u.name"},
    {"count_distinct", "SELECT COUNT(DISTINCT a), COUNT(DISTINCT b) FROM t"},
    // Correlated subqueries whose filter equates an inner column with an outer one: each
    // outer row meets only its key's inner rows (else outer times inner rows).
    {"correlated_exists",
     "SELECT COUNT(*) FROM u WHERE EXISTS (SELECT * FROM t WHERE t.d = u._id AND t.a < t.c)"},
    {"correlated_not_in",
     "SELECT COUNT(*) FROM t WHERE t.a NOT IN (SELECT u.g FROM u WHERE u._id = t.d)"},
    // A join inside a correlated subquery, with the database doing what it can.
    {"comma_join_subquery",
     "SELECT COUNT(*) FROM u WHERE 0 < (SELECT COUNT(*) FROM t, u u2 WHERE t.d = u2._id AND "
     "u2.g = u.g)",
     true},
    // The equality both branches share is the join's key.
    {"or_join",
     "SELECT COUNT(*) FROM t JOIN u ON (t.d = u._id AND u.g > 3) OR (t.d = u._id AND t.a < 100)"},
    // Uncorrelated IN and NOT IN: the right side is read and keyed once, the left operand
    // is an expression over each row; pushed down, the database meets each document's
    // value by an equality lookup on the right side's key and learns once whether the
    // right side has rows and NULLs.
    {"uncorrelated_in", "SELECT COUNT(*) FROM t WHERE d IN (SELECT _id FROM u WHERE g = 3)"},
    {"uncorrelated_not_in",
     "SELECT COUNT(*) FROM t WHERE d NOT IN (SELECT _id FROM u WHERE g = 3)"},
    {"uncorrelated_in", "SELECT COUNT(*) FROM t WHERE d IN (SELECT _id FROM u WHERE g = 3)", true},
    {"uncorrelated_not_in",
     "SELECT COUNT(*) FROM t WHERE d NOT IN (SELECT _id FROM u WHERE g = 3)", true},
    // A CTE read by a correlated subquery keyed on one of its columns: the CTE is
    // computed once and each key's rows are met by key.
    {"cte_correlated",
     "WITH ctr AS (SELECT d AS k, a % 10 AS s, SUM(c) AS tot FROM t GROUP BY 1, 2) SELECT "
     "COUNT(*) FROM ctr ctr1 WHERE ctr1.tot > (SELECT AVG(tot) FROM ctr ctr2 WHERE ctr1.s = "
     "ctr2.s)"},
    // A CTE read twice and joined on a key, and a join of two aggregated derived tables:
    // each side is computed once and the join meets the keys.
    {"cte_self_join",
     "WITH w AS (SELECT d AS k, SUM(c) AS s FROM t GROUP BY d) SELECT COUNT(*) FROM w y, w z "
     "WHERE y.k = z.k - 53"},
    {"cte_self_join",
     "WITH w AS (SELECT d AS k, SUM(c) AS s FROM t GROUP BY d) SELECT COUNT(*) FROM w y, w z "
     "WHERE y.k = z.k - 53",
     true},
    {"aggregated_join",
     "SELECT COUNT(*) FROM (SELECT d AS k, SUM(c) AS q FROM t GROUP BY d) x JOIN (SELECT a % "
     "1000 AS k, COUNT(*) AS q FROM t GROUP BY 1) y ON x.k = y.k",
     true},
};
constexpr int kQueryCount = static_cast<int>(std::size(kQueries));

// t {_id, a: int with repeats, b: text with repeats, d: int naming a row of u, c: double},
// u {_id, name, g: int}: one line of the peer's data and one line of MariaDB's LOAD DATA
// file per row.
struct Tables {
  std::string dir;
  Tables() {
    char tmpl[] = "/tmp/dravohashjoinbenchXXXXXX";
    dir = mkdtemp(tmpl);
    std::string schema = "schema:\n";
    for (const Size& s : kSizes) {
      const std::string db = s.db;
      Run("mkdir -p " + dir + "/data/" + db);
      std::ofstream docs(dir + "/data/" + db + "/t.jsonl");
      std::ofstream tsv(dir + "/" + db + "_t.tsv");
      for (int i = 0; i < s.t_rows; ++i) {
        uint64_t h = (uint64_t{static_cast<uint32_t>(i)} * 2654435761u) % 4294967291u;
        int64_t a = static_cast<int64_t>(h % static_cast<uint64_t>(s.t_rows / 2));
        std::string b = "item-" + std::to_string((h >> 5) % static_cast<uint64_t>(s.t_rows / 3));
        int d = static_cast<int>((h >> 3) % static_cast<uint64_t>(s.u_rows));
        double c = static_cast<double>(h % 1000) / 8.0;
        docs << "{\"_id\": " << i << ", \"a\": " << a << ", \"b\": \"" << b << "\", \"d\": " << d
             << ", \"c\": {\"$numberDouble\": \"" << c << "\"}}\n";
        tsv << i << '\t' << a << '\t' << b << '\t' << d << '\t' << c << '\n';
      }
      std::ofstream udocs(dir + "/data/" + db + "/u.jsonl");
      std::ofstream utsv(dir + "/" + db + "_u.tsv");
      for (int i = 0; i < s.u_rows; ++i) {
        udocs << "{\"_id\": " << i << ", \"name\": \"name-" << i << "\", \"g\": " << i % 7 << "}\n";
        utsv << i << "\tname-" << i << '\t' << i % 7 << '\n';
      }
      schema += "- db: " + db + R"(
  tables:
  - table: t
    collection: t
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: _id, SqlType: int}
    - {Name: a, DravoType: int, SqlName: a, SqlType: int}
    - {Name: b, DravoType: string, SqlName: b, SqlType: varchar}
    - {Name: d, DravoType: int, SqlName: d, SqlType: int}
    - {Name: c, DravoType: float64, SqlName: c, SqlType: float}
  - table: u
    collection: u
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: _id, SqlType: int}
    - {Name: name, DravoType: string, SqlName: name, SqlType: varchar}
    - {Name: g, DravoType: int, SqlName: g, SqlType: int}
)";
    }
    std::ofstream(dir + "/hash.sorbel") << schema;
  }
  ~Tables() { Run("rm -rf " + dir); }

  // The statements that give MariaDB the same rows.
  std::string MariaDBLoad() const {
    std::string sql;
    for (const Size& s : kSizes) {
      const std::string db = s.db;
      sql += "CREATE DATABASE " + db + "; CREATE TABLE " + db +
             ".t (_id INT PRIMARY KEY, a INT, b VARCHAR(64), d INT, c DOUBLE); LOAD DATA INFILE '" +
             dir + "/" + db + "_t.tsv' INTO TABLE " + db + ".t; CREATE TABLE " + db +
             ".u (_id INT PRIMARY KEY, name VARCHAR(64), g INT); LOAD DATA INFILE '" + dir + "/" +
             db + "_u.tsv' INTO TABLE " + db + ".u; ";
    }
    sql.resize(sql.size() - 2);
    return sql;
  }
};

struct Sides {
  Tables tables;
  // A server version whose equality lookups take a pipeline as well.
  DravoSide dravo{tables.dir, tables.dir + "/hash.sorbel",
                  {"--data", tables.dir + "/data", "--version", "5.0.0"}};
  MariaDBSide mariadb{tables.dir, tables.MariaDBLoad()};
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped at the end of main
  return *s;
}

// The smaller size's medians per statement (ours, MariaDB's, the peer's), for the
// growth counters.
double small_median[kQueryCount][3];

// One side's runs of the statement: the serving process's CPU per run, or a negative
// number after a failure (its text in *error).
double Timed(WireClient& client, pid_t pid, const char* sql, int runs, ResultStats* r,
             std::string* error) {
  const double before = ProcessCpuSeconds(pid);
  for (int i = 0; i < runs; ++i) {
    if (!client.Query(sql, r)) {
      *error = client.error;
      return -1;
    }
  }
  return (ProcessCpuSeconds(pid) - before) / runs;
}

void BM_SideBySide(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  const Size& size = kSizes[state.range(1)];
  state.SetLabel(std::string(q.name) + (q.pushdown ? "/pushdown/" : "/") + size.db);
  Sides& s = TheSides();
  for (const std::string* error : {&s.dravo.error, &s.mariadb.error}) {
    if (!error->empty()) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  WireClient ours(s.dravo.port, size.db), theirs(s.mariadb.port, size.db);
  if (!ours.error.empty() || !theirs.error.empty() ||
      !ours.Execute(q.pushdown ? "SET pushdown = 1" : "SET pushdown = 0")) {
    state.SkipWithError((ours.error + theirs.error).c_str());
    return;
  }
  PairedRuns runs;
  const pid_t peer_pid = s.dravo.peer->pid();
  for (auto _ : state) {
    ResultStats a, b;
    std::string error;
    // The database's work for our run (MariaDB's costs the peer nothing).
    double peer = 0;
    auto ours_run = [&] {
      const double peer_before = ProcessCpuSeconds(peer_pid);
      const double cpu = Timed(ours, s.dravo.pid, q.sql, size.runs, &a, &error);
      peer = (ProcessCpuSeconds(peer_pid) - peer_before) / size.runs;
      return cpu;
    };
    if (!runs.Run(ours_run,
                  [&] { return Timed(theirs, s.mariadb.pid, q.sql, size.runs, &b, &error); })) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (a.rows != b.rows || a.checksum != b.checksum) {
      std::string why = "the rows differ from MariaDB's (" + std::to_string(a.rows) +
                        " rows against " + std::to_string(b.rows) + ")";
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(runs.ours.back());
    state.counters["rows"] = static_cast<double>(a.rows);
    runs.database.push_back(peer);
  }
  runs.Report(state, "dravosqld_cpu_s", "mariadbd_cpu_s");
  const double dm = runs.OursMedian(), mm = runs.TheirsMedian(), pm = Median(runs.database);
  double(&small)[3] = small_median[state.range(0)];
  if (state.range(1) == 0) {
    small[0] = dm;
    small[1] = mm;
    small[2] = pm;
  } else if (small[0] > 0 && small[1] > 0) {
    state.counters["growth_10x"] = dm / small[0];
    state.counters["mariadb_growth_10x"] = mm / small[1];
    if (small[2] > 0) state.counters["peer_growth_10x"] = pm / small[2];
  }
}

BENCHMARK(BM_SideBySide)
    ->Apply(QueriesBySizes<kQueryCount, kSizeCount, 7>);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
