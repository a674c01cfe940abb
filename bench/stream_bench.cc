// CPU of the serving process per 100,000 streamed rows of a ten-column table: dravosqld
// (the release build's, a process of its own over the DravoDB test peer) beside MariaDB
// serving the same rows from a table, both over the MySQL protocol to one client of this
// benchmark's own. The time column is dravosqld's CPU per result (user and system, from
// /proc), not wall time; `peer_cpu_ms_per_100k_rows` is the test peer's CPU during
// dravosqld's run (reading and sending the documents), and `ratio_with_peer_to_mariadb`
// counts it in, the ratio of the same work as MariaDB's. Each iteration reads one result
// from each server, in turns (the first alternating), and checks that dravosqld's rows
// are MariaDB's (count and a hash of every row's text); the ratio is that of the two
// servers' medians, with the lowest and highest iteration's.
//
// Beside it: the same result with compression towards the database turned off
// (`compressors=` in the database's connection string: no compressor is agreed), the
// time from sending the query to the first row against the time to the last row of the
// same result (a client that shows rows as they come sees the first ones long before
// the end), on both servers, and dravosqld's resident memory per idle connection.
//
// Needs node with the DravoDB test peer (DRAVODB_PEER) and mariadbd with
// mariadb-install-db (package mariadb-server); MariaDB runs on a private data
// directory and port that this binary creates, starts and stops itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "bench/side_by_side.h"
#include "bench/sqld_side.h"
#include "bench/wire_client.h"

namespace dravo::bench {
namespace {

constexpr int kRows = 100'000;

constexpr const char* kSchema = R"(schema:
- db: bench
  tables:
  - table: wide
    collection: wide
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: id, SqlType: int}
    - {Name: a, DravoType: string, SqlName: a, SqlType: varchar}
    - {Name: b, DravoType: string, SqlName: b, SqlType: varchar}
    - {Name: c, DravoType: string, SqlName: c, SqlType: varchar}
    - {Name: x, DravoType: float64, SqlName: x, SqlType: float}
    - {Name: y, DravoType: float64, SqlName: y, SqlType: float}
    - {Name: n1, DravoType: int64, SqlName: n1, SqlType: int}
    - {Name: n2, DravoType: int, SqlName: n2, SqlType: int}
    - {Name: flag, DravoType: bool, SqlName: flag, SqlType: boolean}
    - {Name: ts, DravoType: date, SqlName: ts, SqlType: timestamp}
)";

// The ten columns, as one line of the peer's data and one row of MariaDB's table. The
// whole result stays under 16 MB of documents: the peer answers a getMore without a
// batch size with every remaining document and refuses a reply above 16 MB.
struct Table {
  std::string dir;
  Table() {
    char tmpl[] = "/tmp/dravostreambenchXXXXXX";
    dir = mkdtemp(tmpl);
    Run("mkdir -p " + dir + "/data/bench");
    std::ofstream(dir + "/stream.sorbel") << kSchema;
    std::ofstream docs(dir + "/data/bench/wide.jsonl");
    std::ofstream tsv(dir + "/wide.tsv");
    for (int i = 0; i < kRows; ++i) {
      double x = i * 0.25, y = 1.0 / (i + 1);
      int64_t n1 = int64_t{i} * 7919, n2 = -i;
      bool flag = i % 3 == 0;
      char day[8];
      snprintf(day, sizeof day, "%02d", 1 + i % 28);
      std::string ts = std::string("2024-01-") + day + "T10:11:12Z";
      std::string tsm = std::string("2024-01-") + day + " 10:11:12";
      std::string a = "name-" + std::to_string(i), b = "category-" + std::to_string(i % 17),
                  c = "row " + std::to_string(i) + " text";
      char xs[64], ys[64];
      snprintf(xs, sizeof xs, "%.17g", x);
      snprintf(ys, sizeof ys, "%.17g", y);
      docs << "{\"_id\": " << i << ", \"a\": \"" << a << "\", \"b\": \"" << b << "\", \"c\": \""
           << c << "\", \"x\": {\"$numberDouble\": \"" << xs << "\"}, \"y\": {\"$numberDouble\": \""
           << ys << "\"}, \"n1\": {\"$numberLong\": \"" << n1 << "\"}, \"n2\": " << n2
           << ", \"flag\": " << (flag ? "true" : "false") << ", \"ts\": {\"$date\": \"" << ts
           << "\"}}\n";
      tsv << i << '\t' << a << '\t' << b << '\t' << c << '\t' << xs << '\t' << ys << '\t' << n1
          << '\t' << n2 << '\t' << (flag ? 1 : 0) << '\t' << tsm << '\n';
    }
  }
  ~Table() { Run("rm -rf " + dir); }
};

constexpr const char* kQuery = "SELECT id, a, b, c, x, y, n1, n2, flag, ts FROM bench.wide";

// The statements that give MariaDB the same rows.
std::string MariaDBLoad(const Table& t) {
  return "CREATE DATABASE bench; CREATE TABLE bench.wide (id BIGINT PRIMARY KEY, a VARCHAR(64), "
         "b VARCHAR(64), c VARCHAR(128), x DOUBLE, y DOUBLE, n1 BIGINT, n2 BIGINT, flag "
         "TINYINT, ts DATETIME); LOAD DATA INFILE '" +
         t.dir + "/wide.tsv' INTO TABLE bench.wide";
}

// dravosqld over its own peer of the rows, its files in dir; `uri_options` go into its
// connection string to the database.
struct StreamSide : DravoSide {
  StreamSide(const Table& t, const std::string& dir, const std::string& uri_options)
      : DravoSide(dir, t.dir + "/stream.sorbel", {"--data", t.dir + "/data"}, {}, uri_options) {}
};

struct Sides {
  Table table;
  StreamSide dravo{table, table.dir + "/compressed", ""};
  StreamSide uncompressed{table, table.dir + "/uncompressed", "?compressors="};
  MariaDBSide mariadb{table.dir, MariaDBLoad(table)};
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped by StopSides after the run
  return *s;
}

// One result per iteration from dravosqld and one from MariaDB, in turns (see
// PairedRuns), each checked against the other; the iteration's time is dravosqld's CPU
// for its result.
void DravoStream(benchmark::State& state, const DravoSide& side) {
  Sides& s = TheSides();
  for (const std::string* error :
       {&side.error, static_cast<const std::string*>(&s.mariadb.error)}) {
    if (!error->empty()) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  WireClient ours(side.port, "bench"), theirs(s.mariadb.port, "bench");
  if (!ours.error.empty() || !theirs.error.empty()) {
    state.SkipWithError((ours.error + theirs.error).c_str());
    return;
  }
  const pid_t peer_pid = side.peer->pid();
  PairedRuns runs;
  for (auto _ : state) {
    ResultStats a, b;
    double peer = 0;
    auto ours_run = [&]() -> double {
      const double before = ProcessCpuSeconds(side.pid), peer_before = ProcessCpuSeconds(peer_pid);
      if (!ours.Query(kQuery, &a)) return -1;
      peer = ProcessCpuSeconds(peer_pid) - peer_before;
      return ProcessCpuSeconds(side.pid) - before;
    };
    auto theirs_run = [&]() -> double {
      const double before = ProcessCpuSeconds(s.mariadb.pid);
      if (!theirs.Query(kQuery, &b)) return -1;
      return ProcessCpuSeconds(s.mariadb.pid) - before;
    };
    if (!runs.Run(ours_run, theirs_run)) {
      state.SkipWithError((ours.error + theirs.error).c_str());
      return;
    }
    if (a.rows != kRows || b.rows != kRows || a.checksum != b.checksum) {
      // Read both again, outside the measure, to name the first row that differs.
      std::vector<std::string> ra, rb;
      std::string why = "the rows differ from MariaDB's (" + std::to_string(a.rows) +
                        " rows against " + std::to_string(b.rows) + ")";
      if (ours.Query(kQuery, &a, &ra) && theirs.Query(kQuery, &b, &rb)) {
        size_t i = 0;
        while (i < ra.size() && i < rb.size() && ra[i] == rb[i]) ++i;
        if (i < ra.size() && i < rb.size()) why += ": row " + ra[i] + " against " + rb[i];
      }
      state.SkipWithError(why.c_str());
      return;
    }
    runs.database.push_back(peer);
    state.SetIterationTime(runs.ours.back());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  runs.Report(state, "server_cpu_ms_per_100k_rows", "mariadb_cpu_ms_per_100k_rows", 1000.0,
              "ratio_to_mariadb", "peer_cpu_ms_per_100k_rows");
}

void BM_DravoSQLStream100kRows(benchmark::State& state) { DravoStream(state, TheSides().dravo); }

// The same with no compression towards the database: what the default costs.
void BM_DravoSQLStream100kRowsUncompressed(benchmark::State& state) {
  DravoStream(state, TheSides().uncompressed);
}

// Time to the first row and to the last of the 100,000-row result; the iteration's
// time is the time to the last row.
void FirstRow(benchmark::State& state, const std::string& port, const std::string& error) {
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  WireClient client(port);
  if (!client.error.empty()) {
    state.SkipWithError(client.error.c_str());
    return;
  }
  client.checksums = false;
  double first_total = 0, last_total = 0;
  for (auto _ : state) {
    ResultStats r;
    if (!client.Query(kQuery, &r) || r.rows != kRows) {
      state.SkipWithError("the query failed");
      return;
    }
    first_total += r.first_row_seconds;
    last_total += r.last_row_seconds;
    state.SetIterationTime(r.last_row_seconds);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["first_row_ms"] = 1000.0 * first_total / n;
  state.counters["last_row_ms"] = 1000.0 * last_total / n;
  state.counters["first_row_share"] = first_total / last_total;
}

void BM_MariaDBFirstRowOf100kRows(benchmark::State& state) {
  Sides& s = TheSides();
  FirstRow(state, s.mariadb.port, s.mariadb.error);
}

void BM_DravoSQLFirstRowOf100kRows(benchmark::State& state) {
  Sides& s = TheSides();
  FirstRow(state, s.dravo.port, s.dravo.error);
}

// The growth of dravosqld's resident memory with 1,000 logged-in idle connections (each
// with its database session), per connection.
void BM_DravoSQLIdleConnectionMemory(benchmark::State& state) {
  Sides& s = TheSides();
  if (!s.dravo.error.empty()) {
    state.SkipWithError(s.dravo.error.c_str());
    return;
  }
  constexpr int kConnections = 1000;
  double per_connection = 0;
  for (auto _ : state) {
    {
      // One round first, so that what the server sets up once is not counted.
      WireClient warm(s.dravo.port);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = ProcessResidentBytes(s.dravo.pid);
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < kConnections; ++i) {
      clients.push_back(std::make_unique<WireClient>(s.dravo.port));
      if (!clients.back()->error.empty()) {
        state.SkipWithError(clients.back()->error.c_str());
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    per_connection = (ProcessResidentBytes(s.dravo.pid) - before) / kConnections;
    state.SetIterationTime(1);
  }
  state.counters["rss_kib_per_idle_connection"] = per_connection / 1024.0;
}

BENCHMARK(BM_DravoSQLStream100kRows)
    ->Apply(ManualMilliseconds<10>);
BENCHMARK(BM_DravoSQLStream100kRowsUncompressed)
    ->Apply(ManualMilliseconds<10>);
BENCHMARK(BM_MariaDBFirstRowOf100kRows)
    ->Apply(ManualMilliseconds<10>);
BENCHMARK(BM_DravoSQLFirstRowOf100kRows)
    ->Apply(ManualMilliseconds<10>);
BENCHMARK(BM_DravoSQLIdleConnectionMemory)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
