// dravosqld as a process: over the DravoDB test peer with the sample schema, answering
// a real MySQL client, stopping on SIGTERM, and under a daemonizer.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravo-driver/x/dravo/driver/test_json.h"
#include "internal/procutil/exec.h"
#include "openssl/testing/test_pki.h"

extern char** environ;

namespace dravo::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

template <typename F>
bool Eventually(F cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// A child process with its standard output and error in files; killed if still running
// at the end of the test.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& out, const std::string& err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit status, or nullopt when the process has not ended within `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    std::optional<int> rc;
    Eventually(
        [&] {
          int st = 0;
          if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
          exited_ = true;
          rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        limit);
    return rc;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

class Dravosqld : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/dravosqld-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    auto peer_dir = drivertest::PeerDir();
    ASSERT_TRUE(peer_dir.ok()) << peer_dir.status().ToString();
    auto peer = drivertest::PeerProcess::Start(
        {"--data", *peer_dir + "/sample-data", "--log", dir_ + "/peer.log"});
    ASSERT_TRUE(peer.ok()) << peer.status().ToString();
    peer_ = std::move(*peer);
  }
  void TearDown() override {
    peer_.reset();
    fs::remove_all(dir_);
  }

  std::vector<std::string> Args(int port) const {
    return {DRAVOSQLD_PATH,
            "--dravo-uri=" + peer_->address(),
            "--schema=" + std::string(DRAVO_REPO_ROOT) + "/examples/shop.sorbel",
            "--addr=127.0.0.1:" + std::to_string(port),
            "--unixSocketPrefix=" + dir_,
            "--logPath=" + dir_ + "/sqld.log"};
  }
  std::string Socket() const { return dir_ + "/mysql.sock"; }
  // The connection ends the server's log holds.
  size_t Ends() const {
    const std::string log = ReadText(dir_ + "/sqld.log");
    size_t n = 0;
    for (size_t at = log.find("end connection"); at != std::string::npos;
         at = log.find("end connection", at + 1)) {
      ++n;
    }
    return n;
  }
  bool Listening() const {
    return ReadText(dir_ + "/sqld.log").find("waiting for connections") != std::string::npos;
  }

  Result<std::string> Mariadb(int port, const std::string& sql) {
    DRAVO_ASSIGN_OR_RETURN(std::string path, procutil::LookPath("mariadb"));
    return procutil::RunProgram(path,
                                {"mariadb", "-h", "127.0.0.1", "-P", std::to_string(port),
                                 "--protocol=TCP", "-D", "shop", "--batch", "-e", sql},
                                procutil::RunBounds{});
  }

  std::string dir_;
  std::unique_ptr<drivertest::PeerProcess> peer_;
};

// The README's configuration file starts a server as it stands, with only its files
// (the log, the certificates and keys, the socket folder) and its port pointed at ones
// this test makes; its database is not reachable here, which the server survives.
TEST_F(Dravosqld, TheReadmeConfigurationStartsTheServer) {
  const std::string readme = ReadText(std::string(DRAVO_REPO_ROOT) + "/README.md");
  const std::string open = "```yaml\n";
  const size_t start = readme.find(open);
  ASSERT_NE(start, std::string::npos) << "README.md has no yaml example";
  std::string yaml = readme.substr(start + open.size(),
                                   readme.find("```", start + open.size()) - start - open.size());
  const ::dravo::openssl::testing::Pki& pki = ::dravo::openssl::testing::TestPki();
  const int port = FreePort();
  const std::vector<std::pair<std::string, std::string>> moves = {
      {"/var/log/dravosqld/dravosqld.log", dir_ + "/sqld.log"},
      {"/etc/dravosql/server.pem", pki.Path("server_bundle.pem")},
      {"/etc/dravosql/client-ca.pem", pki.Path("ca.pem")},
      {"/etc/dravosql/db-ca.pem", pki.Path("ca.pem")},
      {"/etc/dravosql/db-client.pem", pki.Path("client_bundle.pem")},
      {"pathPrefix: /tmp", "pathPrefix: " + dir_},
      {"port: 3307", "port: " + std::to_string(port)},
  };
  for (const auto& [from, to] : moves) {
    const size_t at = yaml.find(from);
    ASSERT_NE(at, std::string::npos) << "the README's example no longer has " << from;
    yaml.replace(at, from.size(), to);
  }
  std::ofstream(dir_ + "/dravosqld.conf") << yaml;
  ::unsetenv("INVOCATION_ID");
  Child sqld({DRAVOSQLD_PATH, "--config", dir_ + "/dravosqld.conf"}, dir_ + "/out", dir_ + "/err");
  ASSERT_GT(sqld.pid(), 0);
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/out") << ReadText(dir_ + "/sqld.log");
  EXPECT_TRUE(fs::exists(Socket()));
  ASSERT_EQ(::kill(sqld.pid(), SIGTERM), 0);
  EXPECT_EQ(sqld.Wait(std::chrono::seconds(60)), 0) << ReadText(dir_ + "/sqld.log");
}

TEST_F(Dravosqld, ServesTheSampleQueryAndStopsOnSigterm) {
  int port = FreePort();
  ::unsetenv("INVOCATION_ID");  // started from a test, not by a service manager
  Child sqld(Args(port), dir_ + "/out", dir_ + "/err");
  ASSERT_GT(sqld.pid(), 0);
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/sqld.log");
  // The announcement reaches the standard output the server was started with; the rest
  // goes to the log file.
  EXPECT_EQ(ReadText(dir_ + "/out"), "log output directed to " + dir_ + "/sqld.log\n");
  EXPECT_THAT(ReadText(dir_ + "/sqld.log"), Not(HasSubstr("log output directed to")));

  auto rows = Mariadb(port, ReadText(std::string(DRAVO_REPO_ROOT) + "/examples/query.sql"));
  ASSERT_TRUE(rows.ok()) << rows.status().ToString() << ReadText(dir_ + "/sqld.log");
  EXPECT_THAT(*rows, HasSubstr("category\tc\n"));

  // The server read the database's version once at its first accept.
  auto version = Mariadb(port, "SELECT @@global.dravodb_version, @@global.dravodb_topology");
  ASSERT_TRUE(version.ok()) << version.status().ToString();
  EXPECT_THAT(*version, HasSubstr("4.4.0\tstandalone"));
  // A schema from a file cannot be sampled again.
  auto flush = Mariadb(port, "FLUSH SAMPLE");
  EXPECT_FALSE(flush.ok());

  // SIGUSR1 rotates the log by renaming; the new file starts with the start-up lines.
  ASSERT_EQ(::kill(sqld.pid(), SIGUSR1), 0);
  EXPECT_TRUE(Eventually(
      [&] {
        std::string log = ReadText(dir_ + "/sqld.log");
        return log.find("successfully handled SIGUSR1") != std::string::npos &&
               log.find("dravosqld starting") != std::string::npos;
      },
      std::chrono::seconds(20)))
      << ReadText(dir_ + "/sqld.log");
  bool rotated = false;
  for (const auto& e : fs::directory_iterator(dir_)) {
    rotated = rotated || e.path().filename().string().starts_with("sqld.log.000000.");
  }
  EXPECT_TRUE(rotated);

  // A logged-in client stays connected while the server stops; the server ends the
  // connection under it.
  const std::string script =
      "import pymysql, sys, time\n"
      "c = pymysql.connect(host='127.0.0.1', port=" +
      std::to_string(port) +
      ", database='shop')\n"
      "print('connected', flush=True)\n"
      "c._sock.settimeout(60)\n"
      "print('closed' if c._sock.recv(1) == b'' else 'data', flush=True)\n";
  Child client({"/usr/bin/python3", "-c", script}, dir_ + "/client.out", dir_ + "/client.err");
  ASSERT_TRUE(Eventually([&] { return ReadText(dir_ + "/client.out") == "connected\n"; },
                         std::chrono::seconds(30)))
      << ReadText(dir_ + "/client.err");
  ASSERT_TRUE(fs::exists(Socket()));

  const size_t ended = Ends();
  ASSERT_EQ(::kill(sqld.pid(), SIGTERM), 0);
  std::optional<int> rc = sqld.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0) << ReadText(dir_ + "/err");
  // The stop ended the connection rather than waiting for the client to leave.
  EXPECT_EQ(Ends(), ended + 1) << ReadText(dir_ + "/sqld.log");
  EXPECT_THAT(ReadText(dir_ + "/sqld.log"), HasSubstr("(0 connections now open)"));
  EXPECT_TRUE(Eventually([&] { return ReadText(dir_ + "/client.out") == "connected\nclosed\n"; },
                         std::chrono::seconds(30)))
      << ReadText(dir_ + "/client.out") << ReadText(dir_ + "/client.err");
  EXPECT_THAT(ReadText(dir_ + "/sqld.log"), HasSubstr("[signalProcessingThread] shutting down"));
  EXPECT_FALSE(fs::exists(Socket()));
}

// Without a schema file the server samples the collections, and FLUSH SAMPLE samples
// them again and rebuilds the connection's catalog.
TEST_F(Dravosqld, SamplesTheDatabaseAndResamplesOnRequest) {
  int port = FreePort();
  std::vector<std::string> args = Args(port);
  args.erase(args.begin() + 2);  // no --schema
  Child sqld(args, dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/sqld.log");
  // Clients are refused until the first sampling has ended.
  Result<std::string> count = NewError("not tried");
  ASSERT_TRUE(Eventually(
      [&] {
        count = Mariadb(port, "SELECT COUNT(*) FROM products");
        return count.ok();
      },
      std::chrono::seconds(60)))
      << count.status().ToString() << ReadText(dir_ + "/sqld.log");
  EXPECT_THAT(*count, HasSubstr("\n40\n"));
  auto flushed = Mariadb(port, "FLUSH SAMPLE; SELECT COUNT(*) FROM orders");
  ASSERT_TRUE(flushed.ok()) << flushed.status().ToString() << ReadText(dir_ + "/sqld.log");
  // The log is written in the background.
  EXPECT_TRUE(Eventually(
      [&] {
        return ReadText(dir_ + "/sqld.log").find("sample refresh completed") != std::string::npos;
      },
      std::chrono::seconds(10)));
  ::kill(sqld.pid(), SIGTERM);
  EXPECT_EQ(sqld.Wait(std::chrono::seconds(20)), 0);
}

TEST_F(Dravosqld, ReachesTheDatabaseOverTls) {
  const auto& pki = openssl::testing::TestPki();
  auto peer_dir = drivertest::PeerDir();
  ASSERT_TRUE(peer_dir.ok());
  auto tls_peer =
      drivertest::PeerProcess::Start({"--data", *peer_dir + "/sample-data", "--tls-cert",
                                      pki.Path("server.pem"), "--tls-key", pki.Path("server.key")});
  ASSERT_TRUE(tls_peer.ok()) << tls_peer.status().ToString();
  int port = FreePort();
  std::vector<std::string> args = Args(port);
  args[1] = "--dravo-uri=localhost:" + std::to_string((*tls_peer)->port());
  args.push_back("--dravo-ssl");
  args.push_back("--dravo-sslCAFile=" + pki.Path("ca.pem"));
  Child sqld(args, dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/sqld.log");
  auto rows = Mariadb(port, "SELECT name FROM customers ORDER BY _id LIMIT 1");
  ASSERT_TRUE(rows.ok()) << rows.status().ToString() << ReadText(dir_ + "/sqld.log");
  EXPECT_THAT(*rows, HasSubstr("name\n"));
  ::kill(sqld.pid(), SIGTERM);
  EXPECT_EQ(sqld.Wait(std::chrono::seconds(20)), 0);

  // Without the CA the peer's certificate is not trusted: no client gets rows.
  int other = FreePort();
  std::vector<std::string> no_ca = Args(other);
  // Fails fast instead of waiting out the default server selection.
  no_ca[1] = args[1] + "/?serverSelectionTimeoutMS=2000&connectTimeoutMS=2000";
  no_ca.back() = "--logPath=" + dir_ + "/untrusted.log";
  no_ca[4] = "--unixSocketPrefix=" + dir_ + "/untrusted";
  fs::create_directories(dir_ + "/untrusted");
  no_ca.push_back("--dravo-ssl");
  Child untrusted(no_ca, dir_ + "/out2", dir_ + "/err2");
  ASSERT_TRUE(Eventually(
      [&] {
        return ReadText(dir_ + "/untrusted.log").find("waiting for connections") !=
               std::string::npos;
      },
      std::chrono::seconds(60)))
      << ReadText(dir_ + "/err2");
  EXPECT_FALSE(Mariadb(other, "SELECT name FROM customers LIMIT 1").ok());
  ::kill(untrusted.pid(), SIGTERM);
  EXPECT_EQ(untrusted.Wait(std::chrono::seconds(20)), 0);
}

// With authentication on, a user whose database rights stop at one collection reads
// it, and a read of another table is refused with MySQL's 1142 naming the command, the
// user, the client's host and the table, on a pushed-down pipeline, an in-memory plan
// and a count alike; the database's command text is not shown.
TEST_F(Dravosqld, AReadTheUserHasNoRightToIsRefusedWith1142) {
  auto peer_dir = drivertest::PeerDir();
  ASSERT_TRUE(peer_dir.ok());
  auto auth_peer = drivertest::PeerProcess::Start(
      {"--data", *peer_dir + "/sample-data", "--auth", "admin:secret", "--auth", "reader@shop:pw",
       "--grant", "reader@shop=shop.orders:find,listIndexes", "--grant",
       "reader@shop=shop:listCollections"});
  ASSERT_TRUE(auth_peer.ok()) << auth_peer.status().ToString();
  int port = FreePort();
  std::vector<std::string> args = Args(port);
  args[1] = "--dravo-uri=" + (*auth_peer)->address();
  args.insert(args.end(), {"--auth", "--dravo-username=admin", "--dravo-password=secret"});
  Child sqld(args, dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/sqld.log");
  const std::string script =
      "import pymysql\n"
      "c = pymysql.connect(unix_socket='" +
      Socket() +
      "', user='reader?source=shop', password='pw', database='shop', autocommit=True)\n"
      "for q in ['SELECT COUNT(*) FROM orders', 'SELECT name FROM customers LIMIT 1',\n"
      "          'SELECT COUNT(*) FROM customers',\n"
      "          'SELECT o.order_no FROM orders o JOIN customers c ON c._id = o.customer_id',\n"
      "          'SET pushdown = 0', 'SELECT name FROM customers WHERE _id = 1']:\n"
      "    cur = c.cursor()\n"
      "    try:\n"
      "        cur.execute(q)\n"
      "        print('ok', cur.fetchall())\n"
      "    except pymysql.err.MySQLError as e:\n"
      "        print(e.args[0], e.args[1])\n";
  auto out = procutil::RunProgram("/usr/bin/python3", {"python3", "-c", script},
                                  procutil::RunBounds{std::chrono::seconds(60)});
  ASSERT_TRUE(out.ok()) << out.status().ToString() << ReadText(dir_ + "/sqld.log");
  const std::string denied =
      "1142 SELECT command denied to user 'reader'@'localhost' for table 'customers'\n";
  EXPECT_EQ(*out, "ok ((150,),)\n" + denied + denied + denied + "ok ()\n" + denied);
}

// The test's own commands to the peer: fail points and the command log.
Result<bsoncore::OwnedDocument> PeerCommand(const drivertest::PeerProcess& peer,
                                            const std::string& json) {
  DRAVO_ASSIGN_OR_RETURN(auto conn, drivertest::PeerConnection::Dial("127.0.0.1", peer.port()));
  DRAVO_RETURN_IF_ERROR(conn->Handshake(Context::Background()));
  driver::Buffer cmd = driver::Json(json);
  return drivertest::RunCommand(Context::Background(), conn, "admin", driver::View(cmd));
}

// The entries of the array `field` in the peer's answer to `json`.
size_t PeerListSize(const drivertest::PeerProcess& peer, const std::string& json,
                    const char* field) {
  auto reply = PeerCommand(peer, json);
  EXPECT_TRUE(reply.ok()) << reply.status().ToString();
  if (!reply.ok()) return 0;
  auto list = reply->View().Lookup(field).ArrayOK();
  std::vector<bsoncore::Value> values;
  if (list) list->Values(&values).IgnoreError();
  return values.size();
}

size_t Logged(const drivertest::PeerProcess& peer, const std::string& name) {
  return PeerListSize(peer, R"({"dravoPeerCommandLog": 1, "name": ")" + name + R"("})", "commands");
}

// The aggregates the peer is running now (a delay fail point holds them).
size_t RunningAggregates(const drivertest::PeerProcess& peer) {
  return PeerListSize(peer, R"({"currentOp": 1, "command.aggregate": {"$exists": true}})",
                      "inprog");
}

// The lines of the peer's log (one per command it finished) for a command of the name
// that failed with the code.
size_t PeerFailures(const std::string& log_path, const std::string& name, int code) {
  std::istringstream log(ReadText(log_path));
  size_t n = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find(R"("cmd":")" + name + '"') != std::string::npos &&
        line.find(R"("code":)" + std::to_string(code) + ',') != std::string::npos) {
      ++n;
    }
  }
  return n;
}

// The mariadb client's output and errors for the statements on its input, going on
// after an error, and its exit status.
std::string MariadbForce(int port, const std::string& sql) {
  auto out = procutil::RunProgram(
      "/bin/sh",
      {"sh", "-c",
       "echo \"" + sql + "\" | mariadb -h 127.0.0.1 -P " + std::to_string(port) +
           " --protocol=TCP -D shop --batch --force 2>&1; echo rc=$?"},
      procutil::RunBounds{});
  return out.ok() ? *out : out.status().ToString();
}

// A failed aggregate reaches the client as the error; nothing sends it again, whatever
// the error (one the driver would call retryable among them).
TEST_F(Dravosqld, AFailedAggregateIsNeverSentAgain) {
  int port = FreePort();
  Child sqld(Args(port), dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/sqld.log");
  for (int code : {189, 2}) {
    ASSERT_TRUE(PeerCommand(*peer_, R"({"dravoPeerFailPoint": "errorCode", "mode": {"times": 1},
        "data": {"commands": ["aggregate"], "errorCode": )" +
                                        std::to_string(code) + R"(, "errmsg": "failed once"}})")
                    .ok());
    ASSERT_TRUE(PeerCommand(*peer_, R"({"dravoPeerCommandLog": 1, "clear": true})").ok());
    std::string out = MariadbForce(port, "SELECT order_no FROM orders ORDER BY _id LIMIT 1");
    EXPECT_THAT(out, HasSubstr("failed once")) << code;
    EXPECT_THAT(out, Not(HasSubstr("order_no\n"))) << code;
    EXPECT_EQ(Logged(*peer_, "aggregate"), 1u) << code << ": " << out;
  }
  ::kill(sqld.pid(), SIGTERM);
  EXPECT_EQ(sqld.Wait(std::chrono::seconds(20)), 0);
}

// Logins ask the database nothing it has already said: the version is the one the
// start asked for, and a close with every statement answered looks for no running
// operations.
TEST_F(Dravosqld, LoginsAndIdleClosesAskNoVersionAndNoRunningOperations) {
  int port = FreePort();
  Child sqld(Args(port), dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/sqld.log");
  // The first login loads the cluster information; the ones after it are measured.
  ASSERT_TRUE(Mariadb(port, "SELECT 1").ok());
  ASSERT_TRUE(Eventually([&] { return Ends() == 1; }, std::chrono::seconds(60)));
  ASSERT_TRUE(PeerCommand(*peer_, R"({"dravoPeerCommandLog": 1, "clear": true})").ok());
  constexpr size_t kLogins = 3;
  for (size_t i = 0; i < kLogins; ++i) {
    auto rows = Mariadb(port, "SELECT 1; SELECT name FROM customers ORDER BY _id LIMIT 1");
    ASSERT_TRUE(rows.ok()) << rows.status().ToString() << ReadText(dir_ + "/sqld.log");
  }
  // A close is over once the server logs the connection's end.
  ASSERT_TRUE(Eventually([&] { return Ends() == 1 + kLogins; }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/sqld.log");
  EXPECT_GE(Logged(*peer_, "aggregate"), kLogins);  // the statements reached the database
  EXPECT_EQ(Logged(*peer_, "buildInfo"), 0u);
  EXPECT_EQ(Logged(*peer_, "currentOp"), 0u);
  ::kill(sqld.pid(), SIGTERM);
  EXPECT_EQ(sqld.Wait(std::chrono::seconds(20)), 0);
}

// max_execution_time bounds the wait on the database while the plan opens: the 3024
// comes at the deadline, not when the database's delay ends, and the connection's
// pooled database connections serve the next statements.
TEST_F(Dravosqld, MaxExecutionTimeEndsTheDatabaseWait) {
  int port = FreePort();
  Child sqld(Args(port), dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/sqld.log");
  const char* kQueries[] = {
      "SELECT order_no FROM orders",
      // A join whose sides are read while the plan opens.
      "SELECT o.order_no, c.name FROM orders o JOIN customers c ON o.customer_id = c._id "
      "WHERE c.name > o.status",
  };
  size_t cut = 0;
  for (const char* query : kQueries) {
    ASSERT_TRUE(PeerCommand(*peer_, R"({"dravoPeerFailPoint": "delay", "mode": {"times": 1},
        "data": {"commands": ["aggregate"], "blockTimeMS": 5000}})")
                    .ok());
    std::string out =
        MariadbForce(port, std::string("SET max_execution_time = 1000; ") + query +
                               "; SET max_execution_time = 0; SELECT 'after', COUNT(*) FROM "
                               "products; SELECT 'again', COUNT(*) FROM customers");
    ASSERT_TRUE(PeerCommand(*peer_, R"({"dravoPeerFailPoint": "delay", "mode": "off"})").ok());
    EXPECT_THAT(out, HasSubstr("ERROR 3024")) << query;
    // The database cut the held read at the deadline (50, the time limit exceeded)
    // instead of answering it when its delay ended.
    ++cut;
    EXPECT_TRUE(Eventually([&] { return PeerFailures(dir_ + "/peer.log", "aggregate", 50) == cut; },
                           std::chrono::seconds(30)))
        << query << ReadText(dir_ + "/peer.log");
    EXPECT_THAT(out, HasSubstr("after\t40")) << query << out;
    EXPECT_THAT(out, HasSubstr("again\t")) << query << out;
  }
  ::kill(sqld.pid(), SIGTERM);
  EXPECT_EQ(sqld.Wait(std::chrono::seconds(20)), 0);
}

// KILL QUERY during a read the database holds back ends the statement with 1317 soon
// after the kill, and the connection and its database session serve the next
// statements: the kill has the database end the read instead of cutting the pooled
// connection under it.
TEST_F(Dravosqld, KillQueryDuringADatabaseReadKeepsTheConnection) {
  int port = FreePort();
  Child sqld(Args(port), dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err") << ReadText(dir_ + "/sqld.log");
  ASSERT_TRUE(PeerCommand(*peer_, R"({"dravoPeerFailPoint": "delay", "mode": {"times": 1},
      "data": {"commands": ["aggregate"], "blockTimeMS": 8000}})")
                  .ok());
  std::string out;
  std::thread client([&] {
    out = MariadbForce(port,
                       "SELECT order_no FROM orders; SELECT 1 AS one; "
                       "SELECT 'after', COUNT(*) FROM products");
  });
  std::string target;
  Eventually(
      [&] {
        auto id = Mariadb(port,
                          "SELECT ID FROM INFORMATION_SCHEMA.PROCESSLIST WHERE INFO LIKE "
                          "'SELECT order_no%'");
        // "ID", then the id.
        if (id.ok() && id->rfind("ID\n", 0) == 0 && id->size() > 4) {
          target = id->substr(3, id->find('\n', 3) - 3);
        }
        return !target.empty();
      },
      std::chrono::seconds(30));
  EXPECT_FALSE(target.empty());
  // The kill comes while the database holds the read.
  EXPECT_TRUE(Eventually([&] { return RunningAggregates(*peer_) == 1; }, std::chrono::seconds(30)));
  if (!target.empty()) {
    EXPECT_TRUE(Mariadb(port, "KILL QUERY " + target).ok());
  }
  client.join();
  ASSERT_TRUE(PeerCommand(*peer_, R"({"dravoPeerFailPoint": "delay", "mode": "off"})").ok());
  EXPECT_THAT(out, HasSubstr("ERROR 1317")) << out;
  EXPECT_THAT(out, HasSubstr("one\n1\n")) << out;
  EXPECT_THAT(out, HasSubstr("after\t40")) << out;
  // The database ended the held read on a killOp (11601, interrupted) rather than at
  // the end of its delay.
  EXPECT_GE(Logged(*peer_, "killOp"), 1u);
  EXPECT_TRUE(Eventually([&] { return PeerFailures(dir_ + "/peer.log", "aggregate", 11601) == 1; },
                         std::chrono::seconds(30)))
      << ReadText(dir_ + "/peer.log");
  ::kill(sqld.pid(), SIGTERM);
  EXPECT_EQ(sqld.Wait(std::chrono::seconds(20)), 0);
}

TEST_F(Dravosqld, ASecondInstanceLeavesTheFirstOnesSocket) {
  int port = FreePort();
  Child first(Args(port), dir_ + "/out", dir_ + "/err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/err");
  struct stat before {};
  ASSERT_EQ(::stat(Socket().c_str(), &before), 0);

  std::vector<std::string> args = Args(FreePort());
  args.back() = "--logPath=" + dir_ + "/second.log";
  Child second(args, dir_ + "/out2", dir_ + "/err2");
  std::optional<int> rc = second.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 1);
  // Once the log file is set it also takes standard error.
  EXPECT_THAT(ReadText(dir_ + "/err2") + ReadText(dir_ + "/second.log"),
              HasSubstr("error populating listeners"));

  struct stat after {};
  ASSERT_EQ(::stat(Socket().c_str(), &after), 0) << "the first instance's socket is gone";
  EXPECT_EQ(after.st_ino, before.st_ino);
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.Wait(std::chrono::seconds(20)), 0);
}

TEST_F(Dravosqld, UnderADaemonizerALogPathIsRequired) {
  std::vector<std::string> args = Args(FreePort());
  args.pop_back();  // no --logPath
  std::vector<std::string> argv = {"/usr/sbin/start-stop-daemon",
                                   "--start",
                                   "--background",
                                   "--make-pidfile",
                                   "--pidfile",
                                   dir_ + "/sqld.pid",
                                   "--output",
                                   dir_ + "/daemon.out",
                                   "--exec",
                                   args[0],
                                   "--"};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  Child daemon(argv, dir_ + "/ssd.out", dir_ + "/ssd.err");
  ASSERT_EQ(daemon.Wait(std::chrono::seconds(20)), 0) << ReadText(dir_ + "/ssd.err");
  // The daemon's process ends by itself after reporting.
  ASSERT_TRUE(Eventually(
      [&] {
        return ReadText(dir_ + "/daemon.out").find("log path must be supplied") !=
               std::string::npos;
      },
      std::chrono::seconds(60)));
  std::string out = ReadText(dir_ + "/daemon.out");
  EXPECT_THAT(out, HasSubstr("DravoSQL Service starting with options: "));
  EXPECT_THAT(out, HasSubstr("DravoSQL Service failed to start. Could not initialize logger: "
                             "when running as a service, a log path must be supplied"));
  pid_t pid = std::stoi(ReadText(dir_ + "/sqld.pid"));
  EXPECT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(20)));
}

TEST_F(Dravosqld, UnderADaemonizerItServesAndStopsOnSigterm) {
  int port = FreePort();
  std::vector<std::string> args = Args(port);
  std::vector<std::string> argv = {"/usr/sbin/start-stop-daemon",
                                   "--start",
                                   "--background",
                                   "--make-pidfile",
                                   "--pidfile",
                                   dir_ + "/sqld.pid",
                                   "--output",
                                   dir_ + "/daemon.out",
                                   "--exec",
                                   args[0],
                                   "--"};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  Child daemon(argv, dir_ + "/ssd.out", dir_ + "/ssd.err");
  ASSERT_EQ(daemon.Wait(std::chrono::seconds(20)), 0) << ReadText(dir_ + "/ssd.err");
  ASSERT_TRUE(Eventually([&] { return Listening(); }, std::chrono::seconds(60)))
      << ReadText(dir_ + "/daemon.out");
  pid_t pid = std::stoi(ReadText(dir_ + "/sqld.pid"));
  std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
  EXPECT_THAT(status, HasSubstr("PPid:\t1\n"));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0").string(), "/dev/null");
  EXPECT_THAT(ReadText(dir_ + "/daemon.out"),
              HasSubstr("DravoSQL Service starting with options: "));

  Child stop({"/usr/sbin/start-stop-daemon", "--stop", "--pidfile", dir_ + "/sqld.pid", "--retry",
              "TERM/20"},
             dir_ + "/stop.out", dir_ + "/stop.err");
  EXPECT_EQ(stop.Wait(std::chrono::seconds(30)), 0) << ReadText(dir_ + "/stop.err");
  // Once the log file is set it also takes standard error.
  EXPECT_THAT(ReadText(dir_ + "/sqld.log"), HasSubstr("DravoSQL Service stopping"));
  EXPECT_THAT(ReadText(dir_ + "/sqld.log"), HasSubstr("[signalProcessingThread] shutting down"));
  EXPECT_FALSE(fs::exists(Socket()));
}

// Runs the program to its end with the arguments; standard output and error in files.
struct Ran {
  int rc;
  std::string out, err;
};
Ran RunSqld(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {DRAVOSQLD_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c(argv, dir + "/run.out", dir + "/run.err");
  std::optional<int> rc = c.Wait(std::chrono::seconds(60));
  return {rc.value_or(-1), ReadText(dir + "/run.out"), ReadText(dir + "/run.err")};
}

class DravosqldCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/dravosqld-cli-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(DravosqldCommandLine, HelpVersionAndConfigurationErrors) {
  Ran help = RunSqld({"--help"}, dir_);
  EXPECT_EQ(help.rc, 0);
  // Every visible group, in its order.
  size_t at = 0;
  for (const char* group : {"Client Connection", "Debug", "General", "Log", "Dravo Connection",
                            "Schema", "Service", "Socket"}) {
    size_t found = help.out.find(std::string(group) + " options", at);
    EXPECT_NE(found, std::string::npos) << group << "\n" << help.out;
    if (found != std::string::npos) at = found;
  }
  EXPECT_THAT(help.out, Not(HasSubstr("--setParameter")));

  Ran version = RunSqld({"--version"}, dir_);
  EXPECT_EQ(version.rc, 0);
  EXPECT_THAT(version.out, HasSubstr("dravosqld version: "));
  EXPECT_THAT(version.out, HasSubstr("git version: "));

  Ran fork = RunSqld({"--fork"}, dir_);
  EXPECT_EQ(fork.rc, 1);
  EXPECT_EQ(fork.err,
            "failed to start due to configuration error: --fork is no longer supported\n"
            "try 'dravosqld --help' for more information\n");

  Ran bad_install = RunSqld({"install", "--schema=a.sorbel", "--schemaSource=x"}, dir_);
  EXPECT_EQ(bad_install.rc, 1);
  EXPECT_EQ(bad_install.err,
            "could not install because configuration is invalid: cannot specify both a schema file "
            "path and a stored schema source\n");
}

TEST_F(DravosqldCommandLine, StartFailuresExitWithOne) {
  Ran missing = RunSqld({"--schema=" + dir_ + "/missing.sorbel", "--logPath=" + dir_ + "/l.log",
                         "--dravo-uri=127.0.0.1:1"},
                        dir_);
  EXPECT_EQ(missing.rc, 1);
  // A device at the log path is written as it is, not moved aside for a new file. A
  // null device made in the test's directory, never the machine's.
  const std::string null_device = dir_ + "/null";
  ASSERT_EQ(::mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  Ran device_log = RunSqld({"--schema=" + dir_ + "/missing.sorbel", "--logPath=" + null_device,
                            "--dravo-uri=127.0.0.1:1"},
                           dir_);
  EXPECT_EQ(device_log.rc, 1);
  EXPECT_THAT(device_log.out, HasSubstr("log output directed to " + null_device));
  struct stat st {};
  ASSERT_EQ(::stat(null_device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().rfind("null.", 0), std::string::npos) << e.path();
  }
  Ran dir_log = RunSqld({"--logPath=" + dir_}, dir_);
  EXPECT_EQ(dir_log.rc, 1);
  EXPECT_THAT(dir_log.err, HasSubstr("should name a file, not a directory"));
}

}  // namespace
}  // namespace dravo::cmd
