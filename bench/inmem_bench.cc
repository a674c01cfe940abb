// Statements that dravosqld runs in its own stages (ORDER BY and GROUP BY that the
// database does not take), beside MariaDB running the same statements over the same
// rows. Both servers are separate processes: `dravosqld` (the release build's, over the
// DravoDB test peer) and a private `mariadbd` with the rows in a table; one client of
// this benchmark's own reads both results over TCP. The iteration's time is the
// serving process's CPU (user and system, from /proc), not wall time: the peer's and
// the client's CPU are not counted.
//
// Each benchmark runs its statement on both servers in every iteration, in turns (the
// first server alternating), so both see the same state of the machine; the ratio is
// that of the two servers' medians, with the lowest and highest iteration's ratio.
// Per statement the dravosqld side also reports its resident memory before the
// statement, at its peak (VmHWM, reset before each statement) and after it (once a
// following `SELECT 1` has answered, so the server has finished with the statement).
// Every result's row count and a hash of its rows' bytes are compared with MariaDB's:
// a difference fails the benchmark.
//
// Needs node with the DravoDB test peer (DRAVODB_PEER) and mariadbd with
// mariadb-install-db (package mariadb-server). Start-up (writing the rows, loading
// both servers) is outside every timed part; it takes a minute or two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqld_side.h"
#include "bench/wire_client.h"
#include "internal/testmariadb/testmariadb.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::bench {
namespace {

constexpr int kRows = 500'000;

struct Query {
  const char* name;
  const char* sql;
  bool pushdown_off;  // dravosqld runs `SET pushdown = 0` first
};

constexpr Query kQueries[] = {
    {"order_by_three_terms", "SELECT _id, a, d FROM t ORDER BY d, a DESC, _id", true},
    {"group_by_int", "SELECT d, COUNT(*), SUM(a), ROUND(AVG(c), 3) FROM t GROUP BY d ORDER BY d",
     true},
    {"order_by_md5", "SELECT _id, b FROM t ORDER BY MD5(b), _id", false},
    {"group_by_md5_prefix",
     "SELECT SUBSTRING(MD5(b), 1, 2) k, COUNT(*), SUM(a) FROM t GROUP BY k ORDER BY k", false},
    {"order_by_limit", "SELECT _id, a, d FROM t ORDER BY a DESC, _id LIMIT 10", true},
    {"count_distinct_per_group",
     "SELECT d, COUNT(DISTINCT a), COUNT(DISTINCT b) FROM t GROUP BY d ORDER BY d", true},
    // Arithmetic in a filter: an integer times a decimal literal (a decimal, then a double
    // beside the double column), and the same with a double literal.
    {"arith_decimal_filter", "SELECT COUNT(*) FROM t WHERE a*0.001 + c*2 - d > 1500", true},
    {"arith_double_filter", "SELECT COUNT(*) FROM t WHERE a*1e-3 + c*2 - d > 1500", true},
    {"where_like", "SELECT _id, b FROM t WHERE b LIKE '%-12%'", true},
};
constexpr int kQueryCount = static_cast<int>(std::size(kQueries));

// The rows {_id, a: int, b: text, c: double, d: int 0-999, e: text}, as one line of the
// peer's data and one line of MariaDB's LOAD DATA file, each double written with all its
// digits so both servers hold the same value. `c` is a seventh of an integer: averages of
// numbers with few decimals often fall exactly halfway at the third decimal, where the two
// servers' ROUND may differ, and this benchmark compares speed on agreed answers.
struct Table {
  std::string dir;
  Table() {
    char tmpl[] = "/tmp/dravoinmembenchXXXXXX";
    dir = mkdtemp(tmpl);
    Run("mkdir -p " + dir + "/data/bench");
    std::ofstream docs(dir + "/data/bench/t.jsonl");
    std::ofstream tsv(dir + "/t.tsv");
    for (int i = 0; i < kRows; ++i) {
      uint64_t h = (uint64_t{static_cast<uint32_t>(i)} * 2654435761u) % 4294967291u;
      int64_t a = static_cast<int64_t>(h % 2000001) - 1000000;
      std::string b = "item-" + std::to_string(h % 1000003) + "-" + std::to_string(i % 97);
      double c = static_cast<double>((h >> 7) % 1000003) / 7.0;
      int d = static_cast<int>((h >> 3) % 1000);
      std::string e = "event " + std::to_string(i) + " of the in-memory benchmark";
      char cs[32];
      snprintf(cs, sizeof cs, "%.17g", c);
      docs << "{\"_id\": " << i << ", \"a\": " << a << ", \"b\": \"" << b
           << "\", \"c\": {\"$numberDouble\": \"" << cs << "\"}, \"d\": " << d << ", \"e\": \"" << e
           << "\"}\n";
      tsv << i << '\t' << a << '\t' << b << '\t' << cs << '\t' << d << '\t' << e << '\n';
    }
    std::ofstream(dir + "/t.sorbel") << R"(schema:
- db: bench
  tables:
  - table: t
    collection: t
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: _id, SqlType: int}
    - {Name: a, DravoType: int, SqlName: a, SqlType: int}
    - {Name: b, DravoType: string, SqlName: b, SqlType: varchar}
    - {Name: c, DravoType: float64, SqlName: c, SqlType: float}
    - {Name: d, DravoType: int, SqlName: d, SqlType: int}
    - {Name: e, DravoType: string, SqlName: e, SqlType: varchar}
)";
  }
  ~Table() { Run("rm -rf " + dir); }
};

// The statements that give MariaDB the same rows.
std::string MariaDBLoad(const Table& t) {
  return "CREATE DATABASE bench; CREATE TABLE bench.t (_id INT PRIMARY KEY, a INT, b VARCHAR(64), "
         "c DOUBLE, d INT, e VARCHAR(128)); LOAD DATA INFILE '" +
         t.dir + "/t.tsv' INTO TABLE bench.t";
}

struct Sides {
  Table table;
  DravoSide dravo{table.dir, table.dir + "/t.sorbel"};
  MariaDBSide mariadb{table.dir, MariaDBLoad(table)};
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped at the end of main
  return *s;
}

// Where two results part, for the error of a benchmark whose answers differ.
std::string FirstDifference(const std::vector<std::string>& ours,
                            const std::vector<std::string>& theirs) {
  size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
  auto show = [](const std::vector<std::string>& rows, size_t at) {
    if (at >= rows.size()) return std::string("(no row)");
    return rows[at];
  };
  return "row " + std::to_string(i) + ": dravosqld \"" + show(ours, i) + "\", MariaDB \"" +
         show(theirs, i) + "\"";
}

constexpr double kMiB = 1024.0 * 1024.0;

// The statement on both servers in every iteration (see PairedRuns); the iteration's
// time is dravosqld's CPU.
void BM_SideBySide(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  state.SetLabel(q.name);
  Sides& s = TheSides();
  for (const std::string* error : {&s.dravo.error, &s.mariadb.error}) {
    if (!error->empty()) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  WireClient ours(s.dravo.port, "bench"), theirs(s.mariadb.port, "bench");
  if (!ours.error.empty() || !theirs.error.empty() ||
      (q.pushdown_off && !ours.Execute("SET pushdown = 0"))) {
    state.SkipWithError((ours.error + theirs.error).c_str());
    return;
  }
  const pid_t pid = s.dravo.pid;
  double before_sum = 0, after_sum = 0, peak_max = 0, worst_after_share = 0, release_sum = 0;
  PairedRuns runs;
  for (auto _ : state) {
    ResultStats a, b;
    double rss_before = 0, rss_after = 0, release = 0;
    std::string error;
    auto run_ours = [&]() -> double {
      rss_before = static_cast<double>(StatusBytes(pid, "VmRSS"));
      ResetPeakResident(pid);
      const double cpu_before = ProcessCpuSeconds(pid);
      if (!ours.Query(q.sql, &a)) {
        error = ours.error;
        return -1;
      }
      const double used = ProcessCpuSeconds(pid) - cpu_before;
      peak_max = std::max(peak_max, static_cast<double>(StatusBytes(pid, "VmHWM")));
      // The server reads the next command only once it is done with this one.
      ResultStats one;
      if (!ours.Query("SELECT 1", &one)) {
        error = ours.error;
        return -1;
      }
      rss_after = static_cast<double>(StatusBytes(pid, "VmRSS"));
      release = one.last_row_seconds;
      return used;
    };
    auto run_theirs = [&]() -> double {
      const double cpu_before = ProcessCpuSeconds(s.mariadb.pid);
      if (!theirs.Query(q.sql, &b)) {
        error = theirs.error;
        return -1;
      }
      return ProcessCpuSeconds(s.mariadb.pid) - cpu_before;
    };
    if (!runs.Run(run_ours, run_theirs)) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (a.rows != b.rows || a.checksum != b.checksum) {
      std::vector<std::string> our_rows, their_rows;
      ours.Query(q.sql, &a, &our_rows);
      theirs.Query(q.sql, &b, &their_rows);
      std::string why = "the rows differ from MariaDB's (" + std::to_string(a.rows) +
                        " rows against " + std::to_string(b.rows) +
                        "): " + FirstDifference(our_rows, their_rows);
      state.SkipWithError(why.c_str());
      return;
    }
    before_sum += rss_before;
    after_sum += rss_after;
    release_sum += release;
    worst_after_share = std::max(worst_after_share, rss_after / rss_before);
    state.SetIterationTime(runs.ours.back());
    state.counters["rows"] = static_cast<double>(a.rows);
  }
  runs.Report(state, "dravosqld_cpu_s", "mariadbd_cpu_s");
  const double n = static_cast<double>(state.iterations());
  state.counters["rss_before_mb"] = before_sum / n / kMiB;
  state.counters["peak_rss_mb"] = peak_max / kMiB;
  state.counters["rss_after_mb"] = after_sum / n / kMiB;
  // The worst iteration's resident memory after the statement over before it; the goal
  // is at most 1.2.
  state.counters["rss_after_over_before"] = worst_after_share;
  // The wall time of the `SELECT 1` after the statement, which waits for the server to
  // finish with the statement (giving its memory back included).
  state.counters["next_statement_ms"] = 1000.0 * release_sum / n;
}

BENCHMARK(BM_SideBySide)
    ->DenseRange(0, kQueryCount - 1)
    ->Apply(ManualMilliseconds<5>);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
