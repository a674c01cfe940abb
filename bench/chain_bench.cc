// Long operator chains, as BI tools and ORMs write them (a filter on a list of values
// as thousands of ORs, a sum of many terms), beside MariaDB running the same statements
// over the same 100 rows: with so few rows the cost is the statement's planning, which
// must grow linearly with the chain. Each shape runs at two lengths, the second ten
// times the first; the growth in bench/README.md is the longer one's CPU over the
// shorter one's.
//
// Both servers are processes of their own (dravosqld of the release build over the
// DravoDB test peer, and a private mariadbd); the iteration's time is the serving
// process's CPU, the two sides taking turns (see PairedRuns), and every answer is
// compared with MariaDB's.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqld_side.h"
#include "bench/wire_client.h"

namespace dravo::bench {
namespace {

constexpr int kRows = 100;

struct Table {
  std::string dir;
  Table() {
    char tmpl[] = "/tmp/dravochainbenchXXXXXX";
    dir = mkdtemp(tmpl);
    Run("mkdir -p " + dir + "/data/bench");
    std::ofstream docs(dir + "/data/bench/t.jsonl");
    std::ofstream tsv(dir + "/t.tsv");
    for (int i = 0; i < kRows; ++i) {
      const int a = (i * 7919) % 10'000;
      docs << "{\"_id\": " << i << ", \"a\": " << a << "}\n";
      tsv << i << '\t' << a << '\n';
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
)";
  }
  ~Table() { Run("rm -rf " + dir); }
};

struct Sides {
  Table table;
  DravoSide dravo{table.dir, table.dir + "/t.sorbel"};
  MariaDBSide mariadb{table.dir,
                      "CREATE DATABASE bench; CREATE TABLE bench.t (_id INT PRIMARY KEY, a INT); "
                      "LOAD DATA INFILE '" +
                          table.dir + "/t.tsv' INTO TABLE bench.t"};
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped at the end of main
  return *s;
}

// `WHERE a = 0 OR a = 1 ... OR a = terms-1`: the value list of a BI filter.
std::string OrList(int64_t terms) {
  std::string sql = "SELECT COUNT(*) FROM t WHERE a = 0";
  for (int64_t i = 1; i < terms; ++i) sql += " OR a = " + std::to_string(i);
  return sql;
}

// `SELECT SUM(a + 1 + 1 ... + 1)` with `terms` operands.
std::string Sum(int64_t terms) {
  std::string sql = "SELECT SUM(a";
  for (int64_t i = 1; i < terms; ++i) sql += " + 1";
  return sql + ") FROM t";
}

void SideBySide(benchmark::State& state, const std::string& sql) {
  Sides& s = TheSides();
  for (const std::string* error : {&s.dravo.error, &s.mariadb.error}) {
    if (!error->empty()) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  WireClient ours(s.dravo.port, "bench"), theirs(s.mariadb.port, "bench");
  if (!ours.error.empty() || !theirs.error.empty()) {
    state.SkipWithError((ours.error + theirs.error).c_str());
    return;
  }
  PairedRuns runs;
  for (auto _ : state) {
    ResultStats a, b;
    std::string error;
    auto run = [&](WireClient& c, pid_t pid, ResultStats* stats) -> double {
      const double before = ProcessCpuSeconds(pid);
      if (!c.Query(sql, stats)) {
        error = c.error.substr(0, 200);
        return -1;
      }
      return ProcessCpuSeconds(pid) - before;
    };
    if (!runs.Run([&] { return run(ours, s.dravo.pid, &a); },
                  [&] { return run(theirs, s.mariadb.pid, &b); })) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (a.rows != b.rows || a.checksum != b.checksum) {
      state.SkipWithError("the answer differs from MariaDB's");
      return;
    }
    state.SetIterationTime(runs.ours.back());
  }
  runs.Report(state, "dravosqld_cpu_s", "mariadbd_cpu_s");
  state.counters["terms"] = static_cast<double>(state.range(0));
}

void BM_OrList(benchmark::State& state) { SideBySide(state, OrList(state.range(0))); }

// MariaDB evaluates `+` recursively and runs out of its thread stack past a few hundred
// terms, so the sum is measured on dravosqld alone: its growth is the figure.
void BM_SumAlone(benchmark::State& state) {
  Sides& s = TheSides();
  if (!s.dravo.error.empty()) {
    state.SkipWithError(s.dravo.error.c_str());
    return;
  }
  WireClient ours(s.dravo.port, "bench");
  const std::string sql = Sum(state.range(0));
  // Every operand but the column is 1, so the sum is known without MariaDB.
  std::vector<std::string> rows;
  ResultStats st;
  if (!ours.Query(sql, &st, &rows) || rows.size() != 1) {
    state.SkipWithError(ours.error.substr(0, 200).c_str());
    return;
  }
  int64_t want = 0;
  for (int i = 0; i < kRows; ++i) want += (i * 7919) % 10'000 + (state.range(0) - 1);
  if (rows[0] != std::to_string(want)) {
    state.SkipWithError(("the sum is " + rows[0] + ", not " + std::to_string(want)).c_str());
    return;
  }
  std::vector<double> cpu;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds(s.dravo.pid);
    if (!ours.Query(sql, &st)) {
      state.SkipWithError(ours.error.substr(0, 200).c_str());
      return;
    }
    cpu.push_back(ProcessCpuSeconds(s.dravo.pid) - before);
    state.SetIterationTime(cpu.back());
  }
  state.counters["dravosqld_cpu_s"] = Median(cpu);
  state.counters["terms"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_OrList)
    ->Arg(4'000)
    ->Arg(40'000)
    ->Apply(ManualMilliseconds<5>);
BENCHMARK(BM_SumAlone)
    ->Arg(4'000)
    ->Arg(40'000)
    ->Apply(ManualMilliseconds<5>);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
