// CPU of the serving process per 100,000 streamed rows of a ten-column table: this
// server over the DravoDB test peer, beside MariaDB serving the same rows from a
// table, both over the MySQL protocol to the same client (`mariadb -q`, output
// discarded). The time column is the server's CPU time per result (user and
// system), not wall time: the peer's and the client's CPU are not counted. Each
// iteration reads one result from each server, in turns (the first alternating), and the
// ratio is that of the two servers' medians, with the lowest and highest iteration's.
//
// Beside it: the same result with compression towards the database turned off
// (`compressors=` in the database's connection string: no compressor is agreed), the
// time from sending the query to the first row against the time to the last row of the
// same result (a client that shows rows as they come sees the first ones long before
// the end), on both servers, and the server's resident memory per idle connection.
//
// Needs node with the DravoDB test peer (DRAVODB_PEER) and mariadbd with
// mariadb-install-db (package mariadb-server); MariaDB runs on a private data
// directory and port that this binary creates, starts and stops itself.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/wire_client.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravodb/provider/sessions.h"
#include "dravosql/translate.h"
#include "evaluator/variable/container.h"
#include "log/log.h"
#include "schema/schema.h"
#include "schema/sorbel/sorbel.h"
#include "server/query.h"
#include "server/server.h"

namespace dravo::server {
namespace {

using bench::MariaDBSide;
using bench::PairedRuns;
using bench::ProcessCpuSeconds;
using bench::ResultStats;
using bench::Run;
using bench::WireClient;

constexpr int kRows = 100'000;

double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return CpuSeconds(r);
}

// The ten columns, as one line of the peer's data and one row of MariaDB's table. The
// whole result stays under 16 MB of documents: the peer answers a getMore without a
// batch size with every remaining document and refuses a reply above 16 MB.
struct Table {
  std::string dir;
  Table() {
    char tmpl[] = "/tmp/dravostreambenchXXXXXX";
    dir = mkdtemp(tmpl);
    Run("mkdir -p " + dir + "/data/bench");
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

constexpr const char* kQuery = "SELECT id, a, b, c, x, y, n1, n2, flag, ts FROM bench.wide";

std::string Client(const std::string& port) {
  return "/usr/bin/mariadb --no-defaults -q -N --protocol=TCP -h127.0.0.1 -P" + port +
         " -u bench -e \"" + kQuery + "\" > /dev/null";
}

// Loading 100,000 documents into the test peer takes longer than the tests' wait
// for it to listen.
constexpr std::chrono::minutes kPeerLoadWait{2};

struct Peer {
  std::unique_ptr<drivertest::PeerProcess> process;
  std::string error;
  explicit Peer(const Table& t) {
    auto started = drivertest::PeerProcess::Start({"--data", t.dir + "/data"}, kPeerLoadWait);
    if (!started.ok()) {
      error = started.status().ToString();
      return;
    }
    process = std::move(*started);
  }
};

// This server in this process, over the peer; `uri_options` go into the database's
// connection string.
struct DravoSide {
  std::shared_ptr<provider::SqldSessionProvider> provider;
  std::shared_ptr<Server> server;
  std::thread runner;
  std::string port, error;

  DravoSide(const Peer& peer, const std::string& uri_options) {
    dravosql::InstallTranslation();
    log::SetVerbosity(log::kAlways);
    if (!peer.error.empty()) {
      error = peer.error;
      return;
    }
    sorbel::Schema file;
    if (Status s = file.Load(kSchema); !s.ok()) {
      error = s.ToString();
      return;
    }
    auto sch = schema::NewFromSORBEL(*log::GlobalLogger(), file, false);
    if (!sch.ok()) {
      error = sch.status().ToString();
      return;
    }
    provider::ProviderConfig pc;
    pc.uri = peer.process->address() + "/" + uri_options;
    auto prov = provider::NewSqldSessionProvider(pc);
    if (!prov.ok()) {
      error = prov.status().ToString();
      return;
    }
    provider = *prov;
    catalog::Info info;
    info.Databases["bench"].Privileges = 127;
    info.Databases["bench"].Collections["wide"].Privileges = 127;
    config::Config cfg = config::Default();
    cfg.net.port = 0;
    cfg.net.unix_domain_socket.enabled = false;
    auto [ctx, cancel] = WithCancel(Context::Background());
    ServerOptions opts;
    opts.sessionProvider = provider;
    std::shared_ptr<schema::Schema> schema = *sch;
    std::string version = "4.4.0";
    opts.handlers = NewQueryHandlerFactory([schema, info, version] {
      CatalogSource src;
      src.schema = schema;
      src.info = info;
      src.dravoDBVersion = version;
      return src;
    });
    auto srv = Server::New(ctx, cancel, cfg, std::move(opts));
    if (!srv.ok()) {
      error = srv.status().ToString();
      return;
    }
    server = *srv;
    runner = std::thread([this, ctx = ctx] { server->Run(ctx); });
    std::string a = server->ListenerAddrs().at(0);
    port = a.substr(a.rfind(':') + 1);
  }
  ~DravoSide() {
    if (server) {
      server->Close();
      runner.join();
    }
    if (provider) provider->Close();
  }
};

// The statements that give MariaDB the same rows.
std::string MariaDBLoad(const Table& t) {
  return "CREATE DATABASE bench; CREATE TABLE bench.wide (id BIGINT PRIMARY KEY, a VARCHAR(64), "
         "b VARCHAR(64), c VARCHAR(128), x DOUBLE, y DOUBLE, n1 BIGINT, n2 BIGINT, flag "
         "TINYINT, ts DATETIME); LOAD DATA INFILE '" +
         t.dir + "/wide.tsv' INTO TABLE bench.wide";
}

struct Sides {
  Table table;
  Peer peer{table};
  DravoSide dravo{peer, ""};
  DravoSide uncompressed{peer, "?compressors="};
  MariaDBSide mariadb{table.dir, MariaDBLoad(table)};
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped by StopSides after the run
  return *s;
}

// One result per iteration from this server and one from MariaDB, in turns (see
// PairedRuns); the iteration's time is this server's CPU for its result.
void DravoStream(benchmark::State& state, const DravoSide& side) {
  Sides& s = TheSides();
  for (const std::string* error :
       {&side.error, static_cast<const std::string*>(&s.mariadb.error)}) {
    if (!error->empty()) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  auto result = [](const std::string& port, auto cpu) -> double {
    const double before = cpu();
    if (Run(Client(port)) != 0) return -1;
    return cpu() - before;
  };
  const pid_t pid = s.mariadb.pid;
  PairedRuns runs;
  for (auto _ : state) {
    if (!runs.Run(
            [&] { return result(side.port, [] { return SelfCpu(); }); },
            [&] { return result(s.mariadb.port, [pid] { return ProcessCpuSeconds(pid); }); })) {
      state.SkipWithError("the client failed");
      return;
    }
    state.SetIterationTime(runs.ours.back());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  runs.Report(state, "server_cpu_ms_per_100k_rows", "mariadb_cpu_ms_per_100k_rows", 1000.0);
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

size_t ResidentBytes() {
  std::ifstream f("/proc/self/statm");
  size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The growth of this process's resident memory with 1,000 logged-in idle connections
// (each with its database session), per connection. The clients' side of the sockets
// is a few hundred bytes each; the rest is the server's.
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
    size_t before = ResidentBytes();
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < kConnections; ++i) {
      clients.push_back(std::make_unique<WireClient>(s.dravo.port));
      if (!clients.back()->error.empty()) {
        state.SkipWithError(clients.back()->error.c_str());
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    size_t after = ResidentBytes();
    per_connection = (static_cast<double>(after) - static_cast<double>(before)) / kConnections;
    state.SetIterationTime(1);
    clients.clear();
    while (s.dravo.server->ConnectionCount() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  state.counters["rss_kib_per_idle_connection"] = per_connection / 1024.0;
}

BENCHMARK(BM_DravoSQLStream100kRows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_DravoSQLStream100kRowsUncompressed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_MariaDBFirstRowOf100kRows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_DravoSQLFirstRowOf100kRows)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_DravoSQLIdleConnectionMemory)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace dravo::server

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &dravo::server::TheSides();
  return 0;
}
