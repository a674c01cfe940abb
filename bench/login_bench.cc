// The cost of a login, dravosqld beside MariaDB: a client connects, logs in, runs
// `SELECT 1`, reads its result and closes, again and again, through the MariaDB C
// client library (libmariadb) for both servers.
//
// Two cases. Without authentication: dravosqld without --auth over TCP, its database
// sessions over a peer without users. With authentication: dravosqld with --auth (the
// client's password, in clear text, checked by the database with SCRAM-SHA-256) over
// its UNIX socket, which the clear-text password needs short of TLS. MariaDB's side is
// one user of its own with mysql_native_password, over TCP and over its UNIX socket
// respectively, so that neither side pays for TLS.
//
// The two servers' rounds alternate (a round is kLoginsPerRound logins against one
// server). Per server: the median over the rounds of the client's median wall time per
// login and of the serving process's CPU per login (user and system from /proc, read
// once the round's last close has had time to finish), and for dravosqld the database
// peer's CPU per login as a counter of its own. ratio_to_mariadb is the ratio of the
// wall-time medians, cpu_ratio_to_mariadb that of the CPU medians (the peer left out).
//
// Needs node with the DravoDB test peer (DRAVODB_PEER), mariadbd with
// mariadb-install-db (package mariadb-server) and libmariadb3; every server runs on
// private data directories and ports that this binary creates, starts and stops itself,
// and dravosqld is the one built beside it (or DRAVOSQLD).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/libmariadb.h"
#include "bench/side_by_side.h"
#include "bench/sqld_side.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"

namespace dravo::bench {
namespace {

constexpr int kRounds = 11;
constexpr int kLoginsPerRound = 300;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pw";

// Where a client logs in: a TCP port, or a UNIX socket when `socket` is set.
struct Endpoint {
  int port = 0;
  std::string socket;
  std::string user;
};

// One whole login: connect and log in, SELECT 1 and its result, close. Empty on
// success, else the client's error.
std::string Login(const Endpoint& e) {
  st_mysql* m = mysql_init(nullptr);
  std::string error;
  if (mysql_real_connect(m, e.socket.empty() ? "127.0.0.1" : "localhost", e.user.c_str(), kPassword,
                         nullptr, static_cast<unsigned>(e.port),
                         e.socket.empty() ? nullptr : e.socket.c_str(), 0) == nullptr) {
    error = mysql_error(m);
  } else if (mysql_real_query(m, "SELECT 1", 8) != 0) {
    error = mysql_error(m);
  } else if (st_mysql_res* res = mysql_store_result(m); res == nullptr) {
    error = mysql_error(m);
  } else {
    while (mysql_fetch_row(res) != nullptr) {
    }
    mysql_free_result(res);
  }
  mysql_close(m);
  return error;
}

// dravosqld over a peer of its own with the sample data, with or without
// authentication, and where its clients log in.
struct Dravo {
  std::unique_ptr<DravoSide> side;
  Endpoint endpoint;
  std::string error;

  Dravo(const std::string& dir, bool auth) {
    mkdir(dir.c_str(), 0700);
    Result<std::string> peer_dir = drivertest::PeerDir();
    if (!peer_dir.ok()) {
      error = peer_dir.status().ToString();
      return;
    }
    std::vector<std::string> peer_args = {"--data", *peer_dir + "/sample-data"}, sqld_args;
    if (auth) {
      peer_args.insert(peer_args.end(),
                       {"--auth", "admin:secret", "--auth", std::string(kUser) + ":" + kPassword});
      sqld_args = {"--auth", "--dravo-username", "admin", "--dravo-password", "secret"};
    }
    side = std::make_unique<DravoSide>(dir, std::string(DRAVO_REPO_ROOT) + "/examples/shop.sorbel",
                                       peer_args, sqld_args);
    error = side->error;
    if (!error.empty()) return;
    endpoint.port = std::stoi(side->port);
    endpoint.user = kUser;
    if (auth) {
      endpoint.socket = side->Socket(dir);
      endpoint.user += "?mechanism=SCRAM-SHA-256";
    }
  }
};

// The server starts without grant tables; loading them has every later login check
// its password, as a production server does, for a user of the benchmark's own.
std::string MariaDBUser() {
  std::string sql = "FLUSH PRIVILEGES";
  for (const char* host : {"%", "localhost"}) {
    sql += std::string("; CREATE USER '") + kUser + "'@'" + host +
           "' IDENTIFIED VIA mysql_native_password USING PASSWORD('" + kPassword + "')";
  }
  return sql;
}

struct Sides {
  std::string dir;
  std::unique_ptr<Dravo> plain, auth;
  std::unique_ptr<MariaDBSide> mariadb;

  Sides() {
    char tmpl[] = "/tmp/dravologinbenchXXXXXX";
    dir = mkdtemp(tmpl);
    plain = std::make_unique<Dravo>(dir + "/plain", false);
    auth = std::make_unique<Dravo>(dir + "/auth", true);
    mariadb = std::make_unique<MariaDBSide>(dir, MariaDBUser());
  }
  ~Sides() {
    plain.reset();
    auth.reset();
    mariadb.reset();
    if (Run("rm -rf " + dir) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
};

Sides& TheSides() {
  static Sides* s = new Sides();  // stopped at the end of main
  return *s;
}

// What one server's rounds measured, per login.
struct Rounds {
  std::vector<double> wall_ms, cpu_ms, peer_cpu_ms;
};

// One round of logins against one server; false with *error set when a login failed.
bool RunRound(const Endpoint& e, pid_t pid, pid_t peer_pid, Rounds& r, std::string* error) {
  const double cpu_before = ProcessCpuSeconds(pid);
  const double peer_before = peer_pid > 0 ? ProcessCpuSeconds(peer_pid) : 0;
  std::vector<double> walls;
  for (int i = 0; i < kLoginsPerRound; ++i) {
    const auto start = std::chrono::steady_clock::now();
    *error = Login(e);
    if (!error->empty()) return false;
    walls.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // The server's side of the last close (its database session's end) runs after the
  // client has gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  r.wall_ms.push_back(Median(walls));
  r.cpu_ms.push_back(1e3 * (ProcessCpuSeconds(pid) - cpu_before) / kLoginsPerRound);
  if (peer_pid > 0) {
    r.peer_cpu_ms.push_back(1e3 * (ProcessCpuSeconds(peer_pid) - peer_before) / kLoginsPerRound);
  }
  return true;
}

void Report(benchmark::State& state, const std::string& prefix, const std::vector<double>& v) {
  if (v.empty()) return;
  state.counters[prefix + "_median"] = Median(v);
  state.counters[prefix + "_min"] = *std::min_element(v.begin(), v.end());
  state.counters[prefix + "_max"] = *std::max_element(v.begin(), v.end());
}

// Arg 0: without authentication (TCP); 1: with it (the UNIX socket).
void BM_Login(benchmark::State& state) {
  Sides& s = TheSides();
  const bool auth = state.range(0) == 1;
  state.SetLabel(auth ? "SCRAM-SHA-256 login, UNIX socket" : "no authentication, TCP");
  Dravo& dravo = auth ? *s.auth : *s.plain;
  for (const std::string* e : {&dravo.error, &s.mariadb->error}) {
    if (!e->empty()) {
      state.SkipWithError(e->c_str());
      return;
    }
  }
  const Endpoint maria{std::stoi(s.mariadb->port), auth ? s.mariadb->server->socket() : "", kUser};
  std::string error;
  // One login each first: what a server sets up once is not counted.
  for (const Endpoint* e : std::initializer_list<const Endpoint*>{&dravo.endpoint, &maria}) {
    if (error = Login(*e); !error.empty()) {
      state.SkipWithError(("the first login failed: " + error).c_str());
      return;
    }
  }
  Rounds ours, theirs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
      // The servers take turns, the first of each pair alternating too.
      for (int side = 0; side < 2; ++side) {
        const bool ok =
            (side == 0) == (round % 2 == 0)
                ? RunRound(dravo.endpoint, dravo.side->pid, dravo.side->peer->pid(), ours, &error)
                : RunRound(maria, s.mariadb->pid, -1, theirs, &error);
        if (!ok) {
          state.SkipWithError(("a login failed: " + error).c_str());
          return;
        }
      }
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, "dravosqld_wall_ms", ours.wall_ms);
  Report(state, "dravosqld_cpu_ms", ours.cpu_ms);
  Report(state, "peer_cpu_ms", ours.peer_cpu_ms);
  Report(state, "mariadb_wall_ms", theirs.wall_ms);
  Report(state, "mariadb_cpu_ms", theirs.cpu_ms);
  state.counters["ratio_to_mariadb"] = Median(ours.wall_ms) / Median(theirs.wall_ms);
  state.counters["cpu_ratio_to_mariadb"] = Median(ours.cpu_ms) / Median(theirs.cpu_ms);
}

BENCHMARK(BM_Login)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  // libmariadb sends a clear-text password only when told to; dravosqld with --auth
  // asks for one (over its UNIX socket here).
  setenv("LIBMYSQL_ENABLE_CLEARTEXT_PLUGIN", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &dravo::bench::TheSides();
  return 0;
}
