// The cost of one trivial statement, `dravosqld` beside MariaDB: `SELECT 1` and
// `SELECT @@version_comment LIMIT 1` sent again and again by one client over one
// established TCP connection, through the MariaDB C client library (libmariadb) for
// both servers. Per statement: the serving process's CPU (user and system, from
// /proc of each server, so the client's and the database peer's CPU are not counted)
// and the client's wall time from sending the statement to having read its result.
//
// Beside it: the growth of `dravosqld`'s resident memory with 1,000 logged-in idle
// connections, per connection.
//
// Needs node with the DravoDB test peer (DRAVODB_PEER), mariadbd with
// mariadb-install-db (package mariadb-server) and libmariadb3; MariaDB and the peer
// run on private data directories and ports that this binary creates, starts and
// stops itself, and `dravosqld` is the one built beside this benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

#include "bench/libmariadb.h"
#include "bench/process_stats.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "internal/testmariadb/testmariadb.h"

namespace dravo::bench {
namespace {

// One client connection through libmariadb.
class Client {
 public:
  Client(int port, const std::string& user) : mysql_(mysql_init(nullptr)) {
    if (mysql_real_connect(mysql_, "127.0.0.1", user.c_str(), "", nullptr,
                           static_cast<unsigned>(port), nullptr, 0) == nullptr) {
      error = mysql_error(mysql_);
    }
  }
  ~Client() { mysql_close(mysql_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs `sql` and reads its whole result; false with `error` set on failure.
  bool Query(const std::string& sql) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
      error = mysql_error(mysql_);
      return false;
    }
    st_mysql_res* res = mysql_store_result(mysql_);
    if (res == nullptr) {
      error = mysql_error(mysql_);
      return false;
    }
    while (mysql_fetch_row(res) != nullptr) {
    }
    mysql_free_result(res);
    return true;
  }

  std::string error;

 private:
  st_mysql* mysql_;
};

// Waits until `ready` holds, up to `limit`.
template <typename Ready>
bool WaitFor(Ready ready, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// dravosqld over the test peer with the sample shop schema, on a free loopback port.
struct DravoSide {
  std::unique_ptr<drivertest::PeerProcess> peer;
  pid_t pid = -1;
  int port = 0;
  std::string error;

  explicit DravoSide(const std::string& dir) {
    Result<std::string> peer_dir = drivertest::PeerDir();
    if (!peer_dir.ok()) {
      error = peer_dir.status().ToString();
      return;
    }
    auto started = drivertest::PeerProcess::Start({"--data", *peer_dir + "/sample-data"});
    if (!started.ok()) {
      error = started.status().ToString();
      return;
    }
    peer = std::move(*started);
    Result<int> free_port = testmariadb::FreeLoopbackPort();
    if (!free_port.ok()) {
      error = free_port.status().ToString();
      return;
    }
    port = *free_port;
    const std::string log = dir + "/dravosqld.log", sockets = dir + "/sockets";
    mkdir(sockets.c_str(), 0700);
    std::vector<std::string> args = {DRAVOSQLD_PATH,
                                     "--dravo-uri",
                                     peer->address(),
                                     "--schema",
                                     std::string(DRAVO_REPO_ROOT) + "/examples/shop.sorbel",
                                     "--addr",
                                     "127.0.0.1:" + std::to_string(port),
                                     "--unixSocketPrefix",
                                     sockets,
                                     "--logPath",
                                     log};
    pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const int out = open((dir + "/dravosqld.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (!WaitFor([&] { return ReadAll(log).find("waiting for connections") != std::string::npos; },
                 std::chrono::seconds(120))) {
      error = "dravosqld did not start: " + ReadAll(dir + "/dravosqld.out") + ReadAll(log);
    }
  }
  ~DravoSide() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct Sides {
  std::string dir;
  std::unique_ptr<DravoSide> dravo;
  std::unique_ptr<testmariadb::Server> mariadb;
  std::string mariadb_error;

  Sides() {
    char tmpl[] = "/tmp/dravostatementbenchXXXXXX";
    dir = mkdtemp(tmpl);
    dravo = std::make_unique<DravoSide>(dir);
    auto started = testmariadb::Server::Start(dir);
    if (started.ok()) {
      mariadb = std::move(*started);
    } else {
      mariadb_error = started.status().ToString();
    }
  }
  ~Sides() {
    dravo.reset();
    mariadb.reset();
    if (std::system(("rm -rf " + dir).c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped at the end of main
  return *s;
}

// Server CPU per statement of the MariaDB runs, by statement, for the ratios.
double mariadb_cpu_us[2] = {0, 0};
const char* const kStatements[2] = {"SELECT 1", "SELECT @@version_comment LIMIT 1"};

// One statement per iteration over one connection; the iteration's time is the
// client's wall time.
void RunStatements(benchmark::State& state, int port, pid_t pid, const std::string& error,
                   const std::string& sql) {
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  Client client(port, "root");
  if (!client.error.empty() || !client.Query(sql)) {
    state.SkipWithError(("the client failed: " + client.error).c_str());
    return;
  }
  const double cpu_before = ProcessCpuSeconds(pid);
  const auto wall_before = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!client.Query(sql)) {
      state.SkipWithError(("the statement failed: " + client.error).c_str());
      return;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = ProcessCpuSeconds(pid) - cpu_before;
  const double n = static_cast<double>(state.iterations());
  state.counters["server_cpu_us_per_statement"] = 1e6 * cpu / n;
  state.counters["wall_us_per_statement"] = 1e6 * wall / n;
}

void BM_MariaDBStatement(benchmark::State& state) {
  Sides& s = TheSides();
  const auto which = static_cast<size_t>(state.range(0));
  state.SetLabel(kStatements[which]);
  RunStatements(state, s.mariadb ? s.mariadb->port() : 0, s.mariadb ? s.mariadb->pid() : -1,
                s.mariadb_error, kStatements[which]);
  if (state.iterations() > 0) mariadb_cpu_us[which] = state.counters["server_cpu_us_per_statement"];
}

void BM_DravoSQLStatement(benchmark::State& state) {
  Sides& s = TheSides();
  const auto which = static_cast<size_t>(state.range(0));
  state.SetLabel(kStatements[which]);
  RunStatements(state, s.dravo->port, s.dravo->pid, s.dravo->error, kStatements[which]);
  if (state.iterations() > 0 && mariadb_cpu_us[which] > 0) {
    state.counters["ratio_to_mariadb"] =
        state.counters["server_cpu_us_per_statement"] / mariadb_cpu_us[which];
  }
}

// The growth of dravosqld's resident memory with 1,000 logged-in idle connections
// (each with its database session), per connection, after one connection has come
// and gone so that what the server sets up once is not counted.
void BM_DravoSQLIdleConnectionMemory(benchmark::State& state) {
  Sides& s = TheSides();
  if (!s.dravo->error.empty()) {
    state.SkipWithError(s.dravo->error.c_str());
    return;
  }
  constexpr int kConnections = 1000;
  double per_connection = 0;
  for (auto _ : state) {
    {
      Client warm(s.dravo->port, "root");
      warm.Query("SELECT 1");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = ProcessResidentBytes(s.dravo->pid);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kConnections; ++i) {
      clients.push_back(std::make_unique<Client>(s.dravo->port, "root"));
      if (!clients.back()->error.empty()) {
        state.SkipWithError(
            ("connection " + std::to_string(i) + ": " + clients.back()->error).c_str());
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    per_connection = (ProcessResidentBytes(s.dravo->pid) - before) / kConnections;
    state.SetIterationTime(1);
  }
  state.counters["rss_kib_per_idle_connection"] = per_connection / 1024.0;
}

// MariaDB first: the ratios of this server are computed against it.
BENCHMARK(BM_MariaDBStatement)->Arg(0)->Arg(1)->MinTime(2.0);
BENCHMARK(BM_DravoSQLStatement)->Arg(0)->Arg(1)->MinTime(2.0);
BENCHMARK(BM_DravoSQLIdleConnectionMemory)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  // 1,000 client sockets need more descriptors than the usual soft limit.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &dravo::bench::TheSides();
  return 0;
}
