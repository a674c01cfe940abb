// The cost of a login, dravosqld beside MariaDB: a client connects, logs in, runs
// `SELECT 1`, reads its result and closes, again and again, through the MariaDB C
// client library (libmariadb) for both servers.
//
// Three cases. Without authentication: dravosqld without --auth over TCP, its database
// sessions over a peer without users. With authentication: dravosqld with --auth (the
// client's password, in clear text, checked by the database with SCRAM-SHA-256) over
// its UNIX socket, which the clear-text password needs short of TLS; once by one user
// again and again (each login takes the database connection the last one left, within
// its window), and once by more users in turn than dravosqld keeps connections for, so
// that every login is a full one (a new database connection, its handshake and the
// SCRAM conversation). MariaDB's side is one user of its own with
// mysql_native_password, over TCP and over its UNIX socket respectively, so that
// neither side pays for TLS; its login costs the same whoever logs in.
//
// The two servers' rounds alternate (a round is kLoginsPerRound logins against one
// server). Per server: the median over the rounds of the client's median wall time per
// login and of the serving process's CPU per login (user and system from /proc, read
// once the round's last close has had time to finish), and for dravosqld the database
// peer's CPU per login as a counter of its own. ratio_to_mariadb is the ratio of the
// wall-time medians, cpu_ratio_to_mariadb that of the CPU medians (the peer left out).
// Every login's SELECT 1 must answer 1.
//
// With authentication a third side takes its turn in each round: the database's part of
// the same logins alone, made in this process by the session provider dravosqld uses
// (a user session, its login with the password, its close) against the same peer, with
// no client protocol, no SQL and no connection set-up of dravosqld's own. Its wall time
// is what the database's round trips cost a login as dravosqld sends them (the floor
// of dravosqld's login), and the peer's CPU during its rounds the database's own work
// for them; dravosqld_own_wall_ms is dravosqld's wall time less that floor.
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
#include "dravodb/provider/sessions.h"
#include "internal/concurrency/context.h"

namespace dravo::bench {
namespace {

constexpr int kRounds = 9;
// MariaDB's CPU is read in 10 ms ticks: a round of this many of its logins takes 25 to
// 50 of them, so that one tick is 2-4 % of the figure.
constexpr int kLoginsPerRound = 2000;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pw";
// More users than dravosqld keeps logged-in database connections for, logging in in
// turn: the connection a user's last login left has always gone by its next login.
constexpr int kRotatingUsers = 24;

// Where a client logs in: a TCP port, or a UNIX socket when `socket` is set; login i
// is users[i % users.size()]'s.
struct Endpoint {
  int port = 0;
  std::string socket;
  std::vector<std::string> users;
};

// One whole login: connect and log in, SELECT 1 and its result, close. Empty on
// success, else the client's error (a wrong answer among them).
std::string Login(const Endpoint& e, int i) {
  const std::string& user = e.users[static_cast<size_t>(i) % e.users.size()];
  st_mysql* m = mysql_init(nullptr);
  std::string error;
  if (mysql_real_connect(m, e.socket.empty() ? "127.0.0.1" : "localhost", user.c_str(), kPassword,
                         nullptr, static_cast<unsigned>(e.port),
                         e.socket.empty() ? nullptr : e.socket.c_str(), 0) == nullptr) {
    error = mysql_error(m);
  } else if (mysql_real_query(m, "SELECT 1", 8) != 0) {
    error = mysql_error(m);
  } else if (st_mysql_res* res = mysql_store_result(m); res == nullptr) {
    error = mysql_error(m);
  } else {
    char** row = mysql_fetch_row(res);
    if (row == nullptr || row[0] == nullptr || std::string(row[0]) != "1" ||
        mysql_fetch_row(res) != nullptr) {
      error = "SELECT 1 did not answer one row of 1";
    }
    mysql_free_result(res);
  }
  mysql_close(m);
  return error;
}

// The database's part of login i of `users` (plain names), as dravosqld makes it: a
// user session of `p`, its login with the password by SCRAM-SHA-256, its close. Empty
// on success, else the error.
std::string DatabaseLogin(provider::SqldSessionProvider& p, const std::vector<std::string>& users,
                          int i) {
  auto s = p.UserSession(Context::Background());
  if (!s.ok()) return s.status().ToString();
  provider::CleartextSessionAuthenticator a;
  a.Username = users[static_cast<size_t>(i) % users.size()];
  a.Source = "admin";
  a.Password = kPassword;
  a.Mechanism = "SCRAM-SHA-256";
  const Status st = (*s)->Login(Context::Background(), a);
  (*s)->Close();
  return st.ok() ? std::string() : st.ToString();
}

// dravosqld over a peer of its own with the sample data, with or without
// authentication, and where its clients log in; with authentication also a session
// provider of this process over the same peer, for the database's part of a login.
struct Dravo {
  std::unique_ptr<DravoSide> side;
  Endpoint endpoint;
  std::shared_ptr<provider::SqldSessionProvider> floor;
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
      for (int i = 0; i < kRotatingUsers; ++i) {
        peer_args.insert(peer_args.end(), {"--auth", RotatingUser(i) + ":" + kPassword});
      }
      sqld_args = {"--auth", "--dravo-username", "admin", "--dravo-password", "secret"};
    }
    side = std::make_unique<DravoSide>(dir, std::string(DRAVO_REPO_ROOT) + "/examples/shop.sorbel",
                                       peer_args, sqld_args);
    error = side->error;
    if (!error.empty()) return;
    endpoint.port = std::stoi(side->port);
    endpoint.users = {kUser};
    if (!auth) return;
    endpoint.socket = side->Socket(dir);
    provider::ProviderConfig cfg;
    cfg.uri = side->peer->address();
    cfg.securityEnabled = true;
    cfg.username = "admin";
    cfg.password = "secret";
    auto p = provider::NewSqldSessionProvider(cfg);
    if (!p.ok()) {
      error = p.status().ToString();
      return;
    }
    floor = *p;
  }

  static std::string RotatingUser(int i) { return std::string(kUser) + std::to_string(i); }

  // The users' names, one or every rotating one in turn: as the database knows them,
  // or as a client gives them (with the mechanism).
  static std::vector<std::string> Users(bool rotating, bool as_client) {
    std::vector<std::string> users;
    for (int i = 0; i < (rotating ? kRotatingUsers : 1); ++i) {
      users.push_back((rotating ? RotatingUser(i) : std::string(kUser)) +
                      (as_client ? "?mechanism=SCRAM-SHA-256" : ""));
    }
    return users;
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

// One round of logins, login(i) each, served by process `pid`; false with *error set
// when a login failed.
template <typename F>
bool RunRound(F login, pid_t pid, pid_t peer_pid, Rounds& r, std::string* error) {
  const double cpu_before = ProcessCpuSeconds(pid);
  const double peer_before = peer_pid > 0 ? ProcessCpuSeconds(peer_pid) : 0;
  std::vector<double> walls;
  for (int i = 0; i < kLoginsPerRound; ++i) {
    const auto start = std::chrono::steady_clock::now();
    *error = login(i);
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

// Arg 0: without authentication (TCP); 1: with it (the UNIX socket), one user; 2: with
// it, users in turn, every login a full one.
void BM_Login(benchmark::State& state) {
  Sides& s = TheSides();
  const bool auth = state.range(0) >= 1, rotating = state.range(0) == 2;
  state.SetLabel(rotating ? "SCRAM-SHA-256 login, UNIX socket, every login a full one"
                 : auth   ? "SCRAM-SHA-256 login, UNIX socket, one user"
                          : "no authentication, TCP");
  Dravo& dravo = auth ? *s.auth : *s.plain;
  for (const std::string* e : {&dravo.error, &s.mariadb->error}) {
    if (!e->empty()) {
      state.SkipWithError(e->c_str());
      return;
    }
  }
  const Endpoint maria{
      std::stoi(s.mariadb->port), auth ? s.mariadb->server->socket() : "", {kUser}};
  Endpoint ours_at = dravo.endpoint;
  if (auth) ours_at.users = Dravo::Users(rotating, true);
  const std::vector<std::string> floor_users = Dravo::Users(rotating, false);
  auto client = [](const Endpoint& e) { return [&e](int i) { return Login(e, i); }; };
  auto database = [&](int i) { return DatabaseLogin(*dravo.floor, floor_users, i); };
  std::string error;
  // One login each first: what a server sets up once is not counted.
  for (const Endpoint* e : std::initializer_list<const Endpoint*>{&ours_at, &maria}) {
    if (error = Login(*e, 0); !error.empty()) {
      state.SkipWithError(("the first login failed: " + error).c_str());
      return;
    }
  }
  if (auth && !(error = database(0)).empty()) {
    state.SkipWithError(("the first database login failed: " + error).c_str());
    return;
  }
  Rounds ours, theirs, floor;
  const pid_t peer = dravo.side->peer->pid();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
      // The sides take turns, the first of each round changing from round to round.
      const int sides = auth ? 3 : 2;
      for (int turn = 0; turn < sides; ++turn) {
        const int side = (turn + round) % sides;
        const bool ok = side == 0   ? RunRound(client(ours_at), dravo.side->pid, peer, ours, &error)
                        : side == 1 ? RunRound(client(maria), s.mariadb->pid, -1, theirs, &error)
                                    : RunRound(database, getpid(), peer, floor, &error);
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
  if (auth) {
    Report(state, "database_part_wall_ms", floor.wall_ms);
    Report(state, "database_part_peer_cpu_ms", floor.peer_cpu_ms);
    // This process's CPU during those rounds: the driver's side of the same logins.
    Report(state, "database_part_driver_cpu_ms", floor.cpu_ms);
    state.counters["dravosqld_own_wall_ms"] = Median(ours.wall_ms) - Median(floor.wall_ms);
    state.counters["database_part_ratio_to_mariadb"] =
        Median(floor.wall_ms) / Median(theirs.wall_ms);
  }
  state.counters["ratio_to_mariadb"] = Median(ours.wall_ms) / Median(theirs.wall_ms);
  state.counters["cpu_ratio_to_mariadb"] = Median(ours.cpu_ms) / Median(theirs.cpu_ms);
}

BENCHMARK(BM_Login)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);

}  // namespace
}  // namespace dravo::bench

int main(int argc, char** argv) {
  // libmariadb sends a clear-text password only when told to; dravosqld with --auth
  // asks for one (over its UNIX socket here).
  setenv("LIBMYSQL_ENABLE_CLEARTEXT_PLUGIN", "1", 1);
  return dravo::bench::RunThenStop(argc, argv, dravo::bench::TheSides);
}
