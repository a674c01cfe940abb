// The cost of one trivial statement, `dravosqld` beside MariaDB: `SELECT 1` and
// `SELECT @@version_comment LIMIT 1` sent again and again by one client over one
// established TCP connection, through the MariaDB C client library (libmariadb) for
// both servers. Per statement: the serving process's CPU (user and system, from
// /proc of each server, so the client's and the database peer's CPU are not counted)
// and the client's wall time from sending the statement to having read its result.
// Each iteration runs a block of statements on each server, in turns (the first server
// alternating), so both see the same state of the machine; the ratio is that of the
// two servers' medians, with the lowest and highest iteration's ratio.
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
#include "bench/side_by_side.h"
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
  // Over the UNIX socket at `socket`.
  Client(const std::string& socket, const std::string& user) : mysql_(mysql_init(nullptr)) {
    if (mysql_real_connect(mysql_, "localhost", user.c_str(), "", nullptr, 0, socket.c_str(), 0) ==
        nullptr) {
      error = mysql_error(mysql_);
    }
  }
  ~Client() { mysql_close(mysql_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs `sql` and reads its whole result, which must be one row whose first value is
  // `expected` (any one value when `expected` is null); false with `error` set on a
  // failure or another answer.
  bool Query(const std::string& sql, const char* expected = nullptr) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
      error = mysql_error(mysql_);
      return false;
    }
    st_mysql_res* res = mysql_store_result(mysql_);
    if (res == nullptr) {
      error = mysql_error(mysql_);
      return false;
    }
    int rows = 0;
    bool right = true;
    while (char** row = mysql_fetch_row(res)) {
      ++rows;
      right =
          right && row[0] != nullptr && (expected == nullptr || std::string(row[0]) == expected);
    }
    mysql_free_result(res);
    if (rows != 1 || !right) {
      error = "another answer to " + sql;
      return false;
    }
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
  std::string socket, error;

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
    socket = sockets + "/mysql.sock";
    // DRAVOSQLD names another binary to measure (one built before a change).
    const char* other = std::getenv("DRAVOSQLD");
    std::vector<std::string> args = {other != nullptr && *other != '\0' ? other : DRAVOSQLD_PATH,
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

const char* const kStatements[2] = {"SELECT 1", "SELECT @@version_comment LIMIT 1"};
// Their answers: the version comments of the two servers differ.
const char* const kAnswers[2] = {"1", nullptr};

// The statements one side runs per iteration: the process's CPU is counted in clock ticks
// of 10 ms, and MariaDB's share of a block is a few dozen of them.
constexpr int kBlock = 10'000;

// One block of the statement over one connection: the serving process's CPU and the
// client's wall time per statement, or a negative CPU after a failure (in *error).
double RunBlock(Client& client, pid_t pid, const std::string& sql, const char* answer, double* wall,
                std::string* error) {
  const double cpu_before = ProcessCpuSeconds(pid);
  const auto wall_before = std::chrono::steady_clock::now();
  for (int i = 0; i < kBlock; ++i) {
    if (!client.Query(sql, answer)) {
      *error = "the statement failed: " + client.error;
      return -1;
    }
  }
  *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count() /
          kBlock;
  return (ProcessCpuSeconds(pid) - cpu_before) / kBlock;
}

// A block of the statement on each server per iteration, in turns (see PairedRuns); the
// iteration's time is dravosqld's CPU per statement.
void BM_Statement(benchmark::State& state) {
  Sides& s = TheSides();
  const std::string sql = kStatements[state.range(0)];
  const char* const answer = kAnswers[state.range(0)];
  for (const std::string* error : {&s.dravo->error, &s.mariadb_error}) {
    if (!error->empty()) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  // Over TCP (0) or the UNIX socket (1).
  const bool unix_socket = state.range(1) == 1;
  state.SetLabel(sql + (unix_socket ? ", UNIX socket" : ", TCP"));
  Client ours = unix_socket ? Client(s.dravo->socket, "root") : Client(s.dravo->port, "root");
  Client theirs =
      unix_socket ? Client(s.mariadb->socket(), "root") : Client(s.mariadb->port(), "root");
  for (Client* c : {&ours, &theirs}) {
    if (!c->error.empty() || !c->Query(sql, answer)) {
      state.SkipWithError(("the client failed: " + c->error).c_str());
      return;
    }
  }
  PairedRuns cpu;
  std::vector<double> our_wall, their_wall;
  for (auto _ : state) {
    std::string error;
    double ow = 0, tw = 0;
    if (!cpu.Run([&] { return RunBlock(ours, s.dravo->pid, sql, answer, &ow, &error); },
                 [&] { return RunBlock(theirs, s.mariadb->pid(), sql, answer, &tw, &error); })) {
      state.SkipWithError(error.c_str());
      return;
    }
    our_wall.push_back(ow);
    their_wall.push_back(tw);
    state.SetIterationTime(cpu.ours.back());
  }
  cpu.Report(state, "server_cpu_us_per_statement", "mariadb_cpu_us_per_statement", 1e6);
  state.counters["wall_us_per_statement"] = 1e6 * Median(our_wall);
  state.counters["mariadb_wall_us_per_statement"] = 1e6 * Median(their_wall);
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

BENCHMARK(BM_Statement)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(9);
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
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
