// The server against real MySQL clients (the mariadb command-line tools and PyMySQL)
// and a test-side client for what no real client sends: the relay plugin, malformed,
// oversized and pipelined packets.
#include "server/server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "evaluator/expr/arithmetic.h"
#include "internal/memdebug/live_bytes.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "log/log.h"
#include "log/test_util.h"
#include "log/writer.h"
#include "openssl/testing/test_pki.h"
#include "server/compress.h"
#include "server/processlist.h"
#include "server/query.h"
#include "server/resultset.h"

namespace dravo::server {
namespace {

// The session provider's stand-in: users with passwords per source, and a relay
// mechanism "FAKE" whose first client payload names the user and whose second
// carries the password.
struct FakeDatabase {
  std::map<std::pair<std::string, std::string>, std::string> passwords{
      {{"alice", "admin"}, "secret"},
      {{"alice", "other"}, "secret"},
      {{"bob", "admin"}, "hunter2"},
      {{"carol", "$external"}, "plain"}};
  std::atomic<int> sessions{0};
  std::atomic<bool> down{false};  // the database cannot be reached
  std::atomic<int> kills{0};
  // While set, KillOps waits like a stalled database: until released, its context
  // ends, or a minute passes (then `kill_gave_up` tells so).
  std::mutex stall_mu;
  std::condition_variable_any stall_cv;
  bool stalled = false;
  std::atomic<bool> kill_gave_up{false};
  void Stall(bool on) {
    {
      std::lock_guard l(stall_mu);
      stalled = on;
    }
    stall_cv.notify_all();
  }
};

class FakeSession final : public provider::Session {
 public:
  explicit FakeSession(FakeDatabase& db) : db_(db) {}
  Status Login(const ContextPtr&, provider::SessionAuthenticator& auth) override {
    if (auto* c = dynamic_cast<provider::CleartextSessionAuthenticator*>(&auth)) {
      auto it = db_.passwords.find({c->Username, c->Source});
      if (it == db_.passwords.end() || it->second != c->Password) {
        return NewError("unable to authenticate conversation 0: auth failed");
      }
      who_ = {c->Username, c->Source};
      return Status::OK();
    }
    auto& s = dynamic_cast<provider::SaslSessionAuthenticator&>(auth);
    std::string user(s.conversations.at(0).Payload.begin(), s.conversations.at(0).Payload.end());
    for (auto& c : s.conversations) c.Payload = {'p', 'w', '?'};
    DRAVO_RETURN_IF_ERROR(s.Callback(s.conversations));
    for (auto& c : s.conversations) {
      std::string pw(c.Payload.begin(), c.Payload.end());
      auto it = db_.passwords.find({user, s.Source});
      if (it == db_.passwords.end() || it->second != pw) return NewError("sasl: auth failed");
      c.serverDone = true;
    }
    if (!provider::AllDone(s.conversations)) return NewError("sasl: not done");
    who_ = {user, s.Source};
    return Status::OK();
  }
  provider::UserIdentity AuthenticatedUser() const override { return who_; }
  Status KillOps(const ContextPtr& ctx, const std::vector<std::string>&) override {
    std::unique_lock l(db_.stall_mu);
    if (!db_.stall_cv.wait_for(l, ctx->StopToken(), std::chrono::minutes(1),
                               [&] { return !db_.stalled; })) {
      if (ctx->Err().ok()) db_.kill_gave_up = true;
      return NewError("the database did not answer");
    }
    ++db_.kills;
    return Status::OK();
  }
  std::vector<std::string> ClientAddresses() const override {
    return {"127.0.0.1:1", "127.0.0.1:2"};
  }
  int NumConns() const override { return 2; }
  void Close() override {}

 private:
  FakeDatabase& db_;
  provider::UserIdentity who_;
};

class FakeProvider final : public provider::SessionProvider {
 public:
  explicit FakeProvider(FakeDatabase& db) : db_(db) {}
  Result<provider::SessionPtr> Session(const ContextPtr&) override {
    ++db_.sessions;
    if (db_.down) return NewError("no servers available: server selection timeout");
    return provider::SessionPtr(std::make_shared<FakeSession>(db_));
  }

 private:
  FakeDatabase& db_;
};

// What the stub's long statements did, for the tests to watch.
struct StatementLog {
  std::atomic<int> ended{0};     // "sleep" and "endless" statements that returned
  std::atomic<int> closes{0};    // iterators of "endless" closed
  std::atomic<int64_t> rows{0};  // rows the "endless" iterators produced
  std::atomic<int> waiting{0};   // commands kComFieldListWait that began
};

// COM_FIELD_LIST, which the stub holds until it is cancelled.
constexpr uint8_t kComFieldListWait = 4;
StatementLog& Statements() {
  static StatementLog* log = new StatementLog();
  return *log;
}

// An endless result of one 1000-character column, through the server's own result
// writer.
class EndlessRows final : public evaluator::RowIter {
 public:
  explicit EndlessRows(evaluator::ColumnPtr col) : col_(std::move(col)) {}
  bool Next(const Context&, evaluator::Row& row) override {
    if (closed_) return false;
    row.Data = {evaluator::NewRowValueFromColumn(
        *col_, values::NewSQLVarchar(values::DravoSQLValueKind, std::string(1000, 'x')))};
    ++Statements().rows;
    return true;
  }
  Status Err() const override { return Status::OK(); }
  Status Close() override {
    if (!closed_) ++Statements().closes;
    closed_ = true;
    return Status::OK();
  }

 private:
  evaluator::ColumnPtr col_;
  bool closed_ = false;
};

Status StreamEndlessly(const ContextPtr& ctx, Conn& conn) {
  auto col = std::make_shared<evaluator::Column>();
  col->ColumnType = evaluator::NewColumnType(types::EvalString, "");
  col->Name = col->OriginalName = "x";
  ResultWriter w{conn.packets(), conn.variables(), *conn.Logger()};
  return w.streamRowResultset(ctx, {col}, std::make_unique<EndlessRows>(col));
}

// Answers every query with OK and knows every database but "nodb".
class StubHandler final : public ConnHandler {
 public:
  Status Open(const ContextPtr&, Conn&) override { return Status::OK(); }
  Status UseDB(Conn& conn, const std::string& name) override {
    if (name == "nodb") return mysqlerrors::Defaultf(1049, name);
    conn.process().SetDB(name);
    return Status::OK();
  }
  Status Dispatch(const ContextPtr& ctx, Conn& conn, uint8_t command,
                  std::span<const uint8_t> arg) override {
    if (command == kComFieldListWait) {
      // A command that is not a statement, held until the connection cancels it.
      ++Statements().waiting;
      ctx->Done().Wait();
      ++Statements().ended;
      return ctx->Err();
    }
    if (command != kComQuery) return mysqlerrors::Defaultf(mysqlerrors::ErUnknownComError);
    std::string q(arg.begin(), arg.end());
    if (q == "sleep") {
      // Runs until KILL QUERY or the connection's end cancels it.
      ctx->Done().Wait();
      ++Statements().ended;
      return ctx->Err();
    }
    if (q == "endless") {
      Status s = StreamEndlessly(ctx, conn);
      ++Statements().ended;
      return s;
    }
    if (q.rfind("set ", 0) == 0) {
      // "set <name> <integer>": SET SESSION as the query layer makes it.
      std::istringstream words(q.substr(4));
      std::string name;
      int64_t value = 0;
      words >> name >> value;
      DRAVO_RETURN_IF_ERROR(
          conn.variables().Set(name, variable::SessionScope, variable::SystemKind,
                               values::NewSQLInt64(values::VariableSQLValueKind, value)));
    }
    return conn.packets().WriteOK(0, 0, kServerStatusAutocommit);
  }
};

struct CmdResult {
  int rc;
  std::string out;
};

CmdResult RunCmd(const std::string& cmd) {
  CmdResult r{-1, ""};
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (f == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
  int st = pclose(f);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A MySQL client written for the tests.
class RawClient {
 public:
  explicit RawClient(const std::string& network, const std::string& addr) {
    auto c = netconn::Dial(Context::Background(), network, addr);
    if (!c.ok()) throw InternalFault("dial: " + c.status().ToString());
    conn_ = *c;
    conn_->SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(20)).IgnoreError();
  }
  // One packet; nullopt at the end of the stream.
  std::optional<std::vector<uint8_t>> Read() {
    uint8_t h[4];
    if (!Full(h)) return std::nullopt;
    seq = static_cast<uint8_t>(h[3] + 1);
    std::vector<uint8_t> p(h[0] | (size_t{h[1]} << 8) | (size_t{h[2]} << 16));
    if (!Full(p)) return std::nullopt;
    return p;
  }
  void Write(const std::vector<uint8_t>& payload) { WriteSeq(payload, seq++); }
  void WriteSeq(const std::vector<uint8_t>& payload, uint8_t s) {
    std::vector<uint8_t> b = {static_cast<uint8_t>(payload.size()),
                              static_cast<uint8_t>(payload.size() >> 8),
                              static_cast<uint8_t>(payload.size() >> 16), s};
    b.insert(b.end(), payload.begin(), payload.end());
    WriteRaw(b);
  }
  void WriteRaw(const std::vector<uint8_t>& b) { conn_->Write(b).err.IgnoreError(); }
  // Reads the greeting; returns its capability flags.
  uint32_t Greeting() {
    auto g = Read();
    if (!g) throw InternalFault("no greeting");
    greeting = *g;
    size_t at = 1;
    while (greeting.at(at) != 0) ++at;
    conn_id = greeting[at + 1] | (greeting[at + 2] << 8) | (greeting[at + 3] << 16) |
              (uint32_t{greeting[at + 4]} << 24);
    at += 1 + 4 + 8 + 1;
    uint32_t lo = greeting[at] | (greeting[at + 1] << 8);
    uint32_t hi = greeting[at + 5] | (greeting[at + 6] << 8);
    return lo | (hi << 16);
  }
  static std::vector<uint8_t> Response(uint32_t flags, const std::string& user,
                                       const std::vector<uint8_t>& auth, const std::string& plugin,
                                       uint8_t collation = 33) {
    std::vector<uint8_t> p;
    PutUint32(p, flags);
    PutUint32(p, 1 << 24);
    p.push_back(collation);
    p.insert(p.end(), 23, 0);
    p.insert(p.end(), user.begin(), user.end());
    p.push_back(0);
    p.push_back(static_cast<uint8_t>(auth.size()));
    p.insert(p.end(), auth.begin(), auth.end());
    if (!plugin.empty()) {
      p.insert(p.end(), plugin.begin(), plugin.end());
      p.push_back(0);
    }
    return p;
  }
  // Logs in with the relay plugin: the first client step names `claimed_payload_user`.
  std::vector<uint8_t> RelayLogin(const std::string& user, const std::string& payload_user,
                                  const std::string& password) {
    Greeting();
    Write(Response(kClientProtocol41 | kClientSecureConnection | kClientPluginAuth, user, {},
                   "dravosql_auth"));
    auto start = Read();
    if (!start || (*start)[0] != 0x01) return start.value_or(std::vector<uint8_t>{});
    last_start = *start;
    auto entries = [](const std::string& s, bool done) {
      std::vector<uint8_t> b;
      for (int i = 0; i < 2; ++i) {
        b.push_back(done ? 1 : 0);
        PutUint32(b, static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
      }
      return b;
    };
    Write(entries(payload_user, false));
    auto step = Read();
    if (!step || (*step)[0] != 0x01) return step.value_or(std::vector<uint8_t>{});
    Write(entries(password, true));
    return Read().value_or(std::vector<uint8_t>{});
  }
  // Logs in without authentication; the server's answer.
  std::vector<uint8_t> Login() {
    Greeting();
    Write(Response(kClientProtocol41 | kClientSecureConnection, "someone", {}, ""));
    return Read().value_or(std::vector<uint8_t>{});
  }
  // A command: each starts a new sequence.
  void Command(const std::vector<uint8_t>& payload) { WriteSeq(payload, 0); }
  // True when the server ends the stream (after at most a final error packet).
  bool AtEOF() {
    uint8_t b[256];
    for (int i = 0; i < 100; ++i) {
      auto r = conn_->Read(b);
      if (!r.err.ok()) return !r.err.Is(netconn::ErrTimeout());
    }
    return false;
  }

  std::vector<uint8_t> greeting, last_start;
  uint32_t conn_id = 0;
  uint8_t seq = 0;
  netconn::ConnPtr conn_;

 private:
  bool Full(std::span<uint8_t> b) {
    size_t done = 0;
    while (done < b.size()) {
      auto r = conn_->Read(b.subspan(done));
      done += r.n;
      if (!r.err.ok() && done < b.size()) return false;
    }
    return true;
  }
};

// Waits for `done` to hold, a minute at most (a generous bound, never a measure).
void WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

uint16_t ErrCode(const std::vector<uint8_t>& p) {
  return p.size() >= 3 && p[0] == 0xFF ? static_cast<uint16_t>(p[1] | (p[2] << 8)) : 0;
}

std::string ErrText(const std::vector<uint8_t>& p) {
  size_t at = p.size() > 3 && p[3] == '#' ? 9 : 3;
  return p.size() > at ? std::string(p.begin() + static_cast<ptrdiff_t>(at), p.end()) : "";
}

class ServerTest : public ::testing::Test {
 protected:
  void Start(std::function<void(config::Config&)> adjust = nullptr,
             std::chrono::milliseconds connect_timeout = std::chrono::seconds(10)) {
    cfg_ = config::Default();
    cfg_.net.port = 0;
    char tmpl[] = "/tmp/dravosrvXXXXXX";
    dir_ = mkdtemp(tmpl);
    cfg_.net.unix_domain_socket.path_prefix = dir_;
    cfg_.net.ssl.minimum_tls_version = "TLS1_2";
    if (adjust) adjust(cfg_);
    auto [ctx, cancel] = WithCancel(Context::Background());
    ctx_ = ctx;
    ServerOptions opts;
    opts.sessionProvider = std::make_shared<FakeProvider>(db_);
    opts.handlers = handlers_ ? handlers_ : [] { return std::make_unique<StubHandler>(); };
    opts.connectTimeout = connect_timeout;
    if (adjust_options_) adjust_options_(opts);
    auto s = Server::New(ctx, cancel, cfg_, std::move(opts));
    ASSERT_TRUE(s.ok()) << s.status().ToString();
    server_ = *s;
    runner_ = std::thread([this] { server_->Run(ctx_); });
    std::string a = server_->ListenerAddrs().at(0);
    port_ = a.substr(a.rfind(':') + 1);
  }
  void TearDown() override {
    if (server_) {
      server_->Close();
      runner_.join();
      server_.reset();
    }
    if (!dir_.empty()) RunCmd("rm -rf " + dir_);
  }
  std::string Tcp() const { return "127.0.0.1:" + port_; }
  std::string Sock() const { return dir_ + "/mysql.sock"; }
  std::string Client(const std::string& tool, const std::string& args) const {
    return "/usr/bin/" + tool + " --no-defaults --connect-timeout=10 " + args;
  }
  std::string TcpArgs() const { return "--protocol=TCP -h127.0.0.1 -P" + port_ + " "; }
  std::string SockArgs() const { return "--protocol=SOCKET -S" + Sock() + " "; }

  ConnHandlerFactory handlers_;  // none: StubHandler
  std::function<void(ServerOptions&)> adjust_options_;
  FakeDatabase db_;
  config::Config cfg_;
  std::string dir_, port_;
  ContextPtr ctx_;
  std::shared_ptr<Server> server_;
  std::thread runner_;
};

TEST_F(ServerTest, GreetingCapabilityFlags) {
  struct Case {
    bool auth;
    std::string tls;
    uint32_t flags;
  } cases[] = {
      {false, "disabled", 0x10822D}, {false, "allowSSL", 0x108A2D}, {true, "disabled", 0x38822D}};
  for (const auto& c : cases) {
    Start([&](config::Config& cfg) {
      cfg.security.enabled = c.auth;
      cfg.net.ssl.mode = c.tls;
      cfg.net.ssl.pem_key_file = openssl::testing::TestPki().Path("server_bundle.pem");
    });
    RawClient cl("tcp", Tcp());
    EXPECT_EQ(cl.Greeting(), c.flags);
    EXPECT_EQ(cl.greeting[0], 10);
    std::string tail(cl.greeting.end() - 14, cl.greeting.end() - 1);
    if (c.auth) {
      EXPECT_EQ(tail, "dravosql_auth");
    }
    TearDown();
  }
}

TEST_F(ServerTest, MariadbClientWithoutAuthentication) {
  Start();
  for (const std::string& how : {TcpArgs(), SockArgs(), TcpArgs() + "--compress "}) {
    auto ping = RunCmd(Client("mariadb-admin", how + "-u someone -pwhatever ping"));
    EXPECT_EQ(ping.rc, 0) << ping.out;
    EXPECT_NE(ping.out.find("is alive"), std::string::npos) << ping.out;
    auto q = RunCmd(Client("mariadb", how + "-u someone -D db1 -e 'do 1; do 2'"));
    EXPECT_EQ(q.rc, 0) << q.out;
  }
  auto bad = RunCmd(Client("mariadb", TcpArgs() + "-D nodb -e 'do 1'"));
  EXPECT_NE(bad.out.find("ERROR 1043"), std::string::npos) << bad.out;
  EXPECT_EQ(db_.sessions.load(), 7);
}

TEST_F(ServerTest, MariadbClientClearTextLogin) {
  Start([](config::Config& c) {
    c.security.enabled = true;
    c.net.ssl.mode = "allowSSL";
    c.net.ssl.pem_key_file = openssl::testing::TestPki().Path("server_bundle.pem");
  });
  std::string ca = openssl::testing::TestPki().Path("ca.pem");
  std::string tls = "--ssl --ssl-ca=" + ca + " --ssl-verify-server-cert ";
  struct Case {
    std::string how, user, password, want;
  } cases[] = {
      {SockArgs(), "alice", "secret", ""},
      {TcpArgs() + tls, "alice", "secret", ""},
      {TcpArgs() + tls + "--compress ", "alice", "secret", ""},
      {SockArgs(), "'alice?source=other'", "secret", ""},
      {SockArgs(), "'carol?mechanism=plain&source=db1'", "plain", ""},
      {SockArgs(), "alice", "wrong", "ERROR 1045 (28000): Access denied for user 'alice'"},
      {SockArgs(), "'alice?authSource=admin'", "secret", "ERROR 1045"},
      {TcpArgs() + "--ssl=0 ", "alice", "secret", "ERROR 1759"},
  };
  for (const auto& c : cases) {
    auto r = RunCmd(Client("mariadb", c.how + "-u " + c.user + " -p" + c.password + " -e 'do 1'"));
    if (c.want.empty()) {
      EXPECT_EQ(r.rc, 0) << c.how << c.user << ": " << r.out;
    } else {
      EXPECT_NE(r.out.find(c.want), std::string::npos) << c.how << c.user << ": " << r.out;
    }
  }
}

TEST_F(ServerTest, PyMySQLClients) {
  Start([](config::Config& c) {
    c.net.ssl.mode = "allowSSL";
    c.net.ssl.pem_key_file = openssl::testing::TestPki().Path("server_bundle.pem");
  });
  std::string ca = openssl::testing::TestPki().Path("ca.pem");
  std::string script =
      "import pymysql\n"
      "for kw in [dict(host='127.0.0.1', port=" +
      port_ + "), dict(unix_socket='" + Sock() + "'), dict(host='127.0.0.1', port=" + port_ +
      ", ssl={'ca': '" + ca +
      "'})]:\n"
      "    c = pymysql.connect(user='u', password='p', database='db1', **kw)\n"
      "    c.ping(reconnect=False)\n"
      "    c.cursor().execute('do 1')\n"
      "    c.close()\n"
      "print('ok')\n";
  openssl::testing::WriteFile(dir_ + "/client.py", script);
  auto r = RunCmd("/usr/bin/python3 " + dir_ + "/client.py");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("ok"), std::string::npos) << r.out;
}

// PHP's driver against a server without authentication: its flags claim plugin
// authentication that the greeting did not offer, and it names its plugin before its
// connection attributes. These are the bytes it sends.
TEST_F(ServerTest, PHPDriverResponseNamesAPluginTheGreetingLacked) {
  Start();
  RawClient cl("tcp", Tcp());
  ASSERT_EQ(cl.Greeting() & kClientPluginAuth, 0u);
  const uint32_t flags = kClientLongPassword | kClientLongFlag | kClientConnectWithDB |
                         kClientProtocol41 | 0x2000 /* transactions */ | kClientSecureConnection |
                         0x10000 /* multi statements */ | 0x20000 /* multi results */ |
                         0x40000 /* ps multi results */ | kClientPluginAuth | kClientConnectAttrs;
  std::vector<uint8_t> p;
  PutUint32(p, flags);
  PutUint32(p, 1 << 24);
  p.push_back(45);  // utf8mb4_general_ci
  p.insert(p.end(), 23, 0);
  auto put = [&p](std::string_view text) {
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
  };
  put("php_user");
  p.push_back(20);  // the scrambled password, unread with authentication off
  p.insert(p.end(), 20, 'x');
  put("db1");
  put("mysql_native_password");
  std::vector<uint8_t> attrs;
  for (auto [k, v] : {std::pair{"_client_name", "mysqlnd"}, std::pair{"_pid", "4242"}}) {
    PutLengthEncodedString(attrs, k);
    PutLengthEncodedString(attrs, v);
  }
  PutLengthEncodedInt(p, attrs.size());
  p.insert(p.end(), attrs.begin(), attrs.end());
  cl.Write(p);
  auto ok = cl.Read().value();
  ASSERT_EQ(ok.at(0), 0x00) << ErrText(ok);
  std::string db;
  for (const auto& row : server_->ProcessRows()) {
    if (row.id == cl.conn_id) db = row.db;
  }
  EXPECT_EQ(db, "db1");
}

// PHP itself, through mysqli and PDO_mysql.
TEST_F(ServerTest, PHPClients) {
  Start();
  std::string script =
      "<?php\n"
      "mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);\n"
      "$m = new mysqli('127.0.0.1', 'u', 'p', 'db1', " +
      port_ +
      ");\n"
      "$m->query('do 1');\n"
      "$m->close();\n"
      "$pdo = new PDO('mysql:host=127.0.0.1;port=" +
      port_ +
      ";dbname=db1', 'u', 'p');\n"
      "$pdo->exec('do 1');\n"
      "echo \"ok\\n\";\n";
  openssl::testing::WriteFile(dir_ + "/client.php", script);
  auto r = RunCmd("/usr/bin/php " + dir_ + "/client.php");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("ok"), std::string::npos) << r.out;
}

TEST_F(ServerTest, PyMySQLClearTextLogin) {
  Start([](config::Config& c) {
    c.security.enabled = true;
    c.net.ssl.mode = "allowSSL";
    c.net.ssl.pem_key_file = openssl::testing::TestPki().Path("server_bundle.pem");
  });
  std::string ca = openssl::testing::TestPki().Path("ca.pem");
  std::string script =
      "import pymysql, sys\n"
      "def login(pw, **kw):\n"
      "    try:\n"
      "        pymysql.connect(user='alice', password=pw, **kw).close()\n"
      "        return 'ok'\n"
      "    except pymysql.err.OperationalError as e:\n"
      "        return str(e.args[0]) if e.args[0] != 1043 else repr(e.args)\n"
      "print(login('secret', unix_socket='" +
      Sock() + "'), login('secret', host='127.0.0.1', port=" + port_ + ", ssl={'ca': '" + ca +
      "'}), login('wrong', unix_socket='" + Sock() +
      "'), login('secret', host='127.0.0.1', port=" + port_ + "))\n";
  openssl::testing::WriteFile(dir_ + "/auth.py", script);
  auto r = RunCmd("/usr/bin/python3 " + dir_ + "/auth.py");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("ok ok 1045 1759"), std::string::npos) << r.out;
}

TEST_F(ServerTest, RelayPluginLoginsAndRefusals) {
  Start([](config::Config& c) { c.security.enabled = true; });
  {
    RawClient cl("tcp", Tcp());
    auto ok = cl.RelayLogin("bob?mechanism=FAKE", "bob", "hunter2");
    EXPECT_EQ(ok.at(0), 0x00) << ErrText(ok);
    // The start message names the mechanism and the two conversations.
    std::vector<uint8_t> want = {0x01, 'F', 'A', 'K', 'E', 0, 2, 0, 0, 0};
    EXPECT_EQ(cl.last_start, want);
    cl.Command({kComPing});
    EXPECT_EQ(cl.Read().value().at(0), 0x00);
  }
  {
    // The name claimed in the handshake must be the one the database authenticated.
    RawClient cl("tcp", Tcp());
    auto r = cl.RelayLogin("alice?mechanism=FAKE", "bob", "hunter2");
    EXPECT_EQ(ErrCode(r), 1045);
  }
  {
    RawClient cl("tcp", Tcp());
    auto r = cl.RelayLogin("carol?mechanism=PLAIN", "carol", "plain");
    EXPECT_EQ(ErrCode(r), 1759);
    EXPECT_EQ(ErrCode(cl.Read().value()), 1045);
  }
  {
    // A client step whose length runs past its packet.
    RawClient cl("tcp", Tcp());
    cl.Greeting();
    cl.Write(RawClient::Response(kClientProtocol41 | kClientSecureConnection | kClientPluginAuth,
                                 "bob?mechanism=FAKE", {}, "dravosql_auth"));
    cl.Read();
    cl.Write({0, 0xFF, 0xFF, 0, 0, 'x'});
    EXPECT_EQ(ErrCode(cl.Read().value()), 1045);
  }
}

TEST_F(ServerTest, RefusalsAfterTheResponse) {
  Start([](config::Config& c) {
    c.net.ssl.mode = "requireSSL";
    c.net.ssl.pem_key_file = openssl::testing::TestPki().Path("server_bundle.pem");
  });
  auto plain = RunCmd(Client("mariadb", TcpArgs() + "--ssl=0 -e 'do 1'"));
  EXPECT_NE(plain.out.find("this server is configured to only allow SSL connections"),
            std::string::npos)
      << plain.out;
  std::string ca = openssl::testing::TestPki().Path("ca.pem");
  auto tls = RunCmd(Client("mariadb", TcpArgs() + "--ssl --ssl-ca=" + ca + " -e 'do 1'"));
  EXPECT_EQ(tls.rc, 0) << tls.out;
  db_.down = true;
  auto down = RunCmd(Client("mariadb", TcpArgs() + "--ssl --ssl-ca=" + ca + " -e 'do 1'"));
  EXPECT_NE(down.out.find("ERROR 1429"), std::string::npos) << down.out;
  EXPECT_NE(down.out.find("Unable to connect to foreign data source: DravoDB"), std::string::npos);
}

TEST_F(ServerTest, MalformedHandshakeResponses) {
  Start();
  struct Case {
    std::vector<uint8_t> payload;
    std::string want;
  } cases[] = {
      {{0x00, 0x82, 0x00, 0x00},
       "recv handshake response error: user name b expected but incomplete"},
      {{0x00, 0x00, 0x00, 0x00},
       "recv handshake response error: server requires CLIENT_PROTOCOL_41"},
      {{0x00, 0x82},
       "recv handshake response error: capability flags bytes expected but incomplete"},
  };
  for (const auto& c : cases) {
    RawClient cl("tcp", Tcp());
    cl.Greeting();
    cl.Write(c.payload);
    auto r = cl.Read().value();
    EXPECT_EQ(ErrCode(r), 1043);
    EXPECT_EQ(ErrText(r), c.want);
  }
  {
    // A response claiming megabytes is refused from its header, before its bytes come.
    RawClient cl("tcp", Tcp());
    cl.Greeting();
    std::vector<uint8_t> start = {0xFE, 0xFF, 0xFF, 1};
    start.insert(start.end(), 100, 'a');
    cl.WriteRaw(start);
    auto r = cl.Read().value();
    EXPECT_EQ(ErrCode(r), 1043);
    EXPECT_EQ(ErrText(r), "recv handshake response error: packet larger than 65536 bytes");
  }
  // Connection attributes as drivers that send their environment make them: 80 of
  // 250 bytes (about 20 KB) are inside the bound; a response one byte past it is not.
  auto with_attributes = [&](RawClient& cl, size_t value_size) {
    uint32_t caps = cl.Greeting();
    auto p = RawClient::Response(
        caps & (kClientProtocol41 | kClientSecureConnection | kClientConnectAttrs), "", {}, "");
    std::vector<uint8_t> attrs;
    for (int i = 0; i < 80; ++i) {
      PutLengthEncodedString(attrs, "_key" + std::to_string(i));
      PutLengthEncodedString(attrs, std::string(value_size, 'v'));
    }
    PutLengthEncodedInt(p, attrs.size());
    p.insert(p.end(), attrs.begin(), attrs.end());
    return p;
  };
  {
    RawClient cl("tcp", Tcp());
    auto p = with_attributes(cl, 250);
    ASSERT_GT(p.size(), size_t{20000});
    cl.Write(p);
    EXPECT_EQ(cl.Read().value().at(0), 0x00);
  }
  {
    // Only the start is sent: the header's claim is what is refused, and a client
    // still writing when the server closes could see a reset instead of the error.
    RawClient cl("tcp", Tcp());
    auto p = with_attributes(cl, 800);
    p.resize(65537);
    std::vector<uint8_t> start = {0x01, 0x00, 0x01, 1};
    start.insert(start.end(), p.begin(), p.begin() + 1000);
    cl.WriteRaw(start);
    auto r = cl.Read().value();
    EXPECT_EQ(ErrCode(r), 1043);
    EXPECT_EQ(ErrText(r), "recv handshake response error: packet larger than 65536 bytes");
  }
  // Attribute lengths that overflow the read position.
  auto p = RawClient::Response(kClientProtocol41 | kClientSecureConnection | kClientConnectAttrs,
                               "u", {}, "");
  p.push_back(0xFE);
  for (int i = 0; i < 8; ++i) p.push_back(0xFF);
  RawClient cl("tcp", Tcp());
  cl.Greeting();
  cl.Write(p);
  EXPECT_EQ(ErrCode(cl.Read().value()), 1043);
}

TEST_F(ServerTest, CommandLoopPacketErrorsAndPipelining) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  server_->variables().SetSystemVariable("max_allowed_packet",
                                         values::NewSQLInt64(values::VariableSQLValueKind, 1024));
  auto login = [&](RawClient& cl, uint32_t extra) {
    uint32_t caps = cl.Greeting();
    cl.Write(RawClient::Response((caps & (kClientProtocol41 | kClientSecureConnection)) | extra, "",
                                 {}, ""));
    return cl.Read().value();
  };
  {
    RawClient cl("tcp", Tcp());
    EXPECT_EQ(login(cl, 0).at(0), 0x00);
    // Two commands in one write; then an unknown command.
    std::vector<uint8_t> two = {1, 0, 0, 0, kComPing, 1, 0, 0, 0, kComPing};
    cl.WriteRaw(two);
    EXPECT_EQ(cl.Read().value().at(0), 0x00);
    EXPECT_EQ(cl.Read().value().at(0), 0x00);
    cl.WriteSeq({0x63}, 0);
    EXPECT_EQ(ErrCode(cl.Read().value()), 1047);
    cl.WriteSeq({kComQuery, 'x'}, 5);
    EXPECT_EQ(ErrCode(cl.Read().value()), 1156);
    EXPECT_TRUE(cl.AtEOF());
  }
  {
    // A latin1 client's database name arrives as UTF-8.
    RawClient cl("tcp", Tcp());
    uint32_t caps = cl.Greeting();
    cl.Write(
        RawClient::Response(caps & (kClientProtocol41 | kClientSecureConnection), "", {}, "", 8));
    ASSERT_EQ(cl.Read().value().at(0), 0x00);
    cl.Command({kComInitDB, 'c', 'a', 'f', 0xE9});
    ASSERT_EQ(cl.Read().value().at(0), 0x00);
    std::string db;
    for (const auto& row : server_->ProcessRows()) {
      if (row.id == cl.conn_id) db = row.db;
    }
    EXPECT_EQ(db, "caf\xC3\xA9");
  }
  {
    RawClient cl("tcp", Tcp());
    login(cl, 0);
    cl.WriteSeq(std::vector<uint8_t>(2000, kComQuery), 0);
    EXPECT_EQ(ErrCode(cl.Read().value()), 1153);
  }
  {
    // Compressed: two commands inside one compressed packet.
    RawClient cl("tcp", Tcp());
    EXPECT_EQ(login(cl, kClientCompress).at(0), 0x00);
    std::vector<uint8_t> plain = {1, 0, 0, 0, kComPing, 1, 0, 0, 0, kComPing};
    std::vector<uint8_t> c = {static_cast<uint8_t>(plain.size()), 0, 0, 0, 0, 0, 0};
    c.insert(c.end(), plain.begin(), plain.end());
    cl.WriteRaw(c);
    for (int i = 0; i < 2; ++i) {
      auto h = cl.Read();  // compressed header + the OK, uncompressed: read as raw bytes
      ASSERT_TRUE(h.has_value());
    }
  }
}

TEST_F(ServerTest, ConnectionLimitsAndTimeouts) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; },
        std::chrono::milliseconds(400));
  server_->variables().SetSystemVariable("max_connections",
                                         values::NewSQLInt64(values::VariableSQLValueKind, 1));
  server_->variables().SetSystemVariable("wait_timeout",
                                         values::NewSQLInt64(values::VariableSQLValueKind, 1));
  {
    RawClient first("tcp", Tcp());
    first.Greeting();
    RawClient second("tcp", Tcp());
    auto refusal = second.Read();  // 1040 instead of the greeting, then the end
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(std::string(refusal->begin() + 3, refusal->end()), "#08004Too many connections");
    EXPECT_EQ(ErrCode(*refusal), 1040);
    EXPECT_TRUE(second.AtEOF());
    EXPECT_EQ(db_.sessions.load(), 0);
    // The silent first client is dropped at the handshake deadline: told of a bad
    // handshake (1043), which only the deadline can end for a client that sends nothing,
    // long before its own read deadline.
    auto dropped = first.Read();
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(ErrCode(*dropped), 1043) << ErrText(*dropped);
    EXPECT_TRUE(first.AtEOF());
  }
  for (int i = 0; i < 50 && server_->ConnectionCount() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  RawClient idle("tcp", Tcp());
  uint32_t caps = idle.Greeting();
  idle.Write(RawClient::Response(caps & (kClientProtocol41 | kClientSecureConnection), "", {}, ""));
  EXPECT_EQ(idle.Read().value().at(0), 0x00);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(idle.AtEOF());  // wait_timeout of one second
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
}

// Waits up to `limit` for `done`; true when it came.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Logs a client in without authentication, asking for the `extra` capabilities too; the
// client is then at its command phase.
void PlainLogin(RawClient& cl, uint32_t extra = 0) {
  uint32_t caps = cl.Greeting();
  cl.Write(RawClient::Response(caps & (kClientProtocol41 | kClientSecureConnection | extra), "", {},
                               ""));
  auto ok = cl.Read();
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->at(0), 0x00) << ErrText(*ok);
}

// Runs `text` as COM_QUERY and expects OK.
void Query(RawClient& cl, const std::string& text) {
  std::vector<uint8_t> command = {kComQuery};
  command.insert(command.end(), text.begin(), text.end());
  cl.Command(command);
  auto ok = cl.Read();
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->at(0), 0x00) << ErrText(*ok);
}

// A client that goes away while its statement runs ends the statement: one that waits
// for nothing (it would run until the connection's end, which nobody reads for), and a
// result the client read a little of. The server goes on serving.
TEST_F(ServerTest, ClientHangupCancelsItsStatement) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  for (std::string statement : {"sleep", "endless"}) {
    SCOPED_TRACE(statement);
    int ended = Statements().ended.load();
    int closes = Statements().closes.load();
    {
      RawClient cl("tcp", Tcp());
      PlainLogin(cl);
      std::vector<uint8_t> command = {kComQuery};
      command.insert(command.end(), statement.begin(), statement.end());
      cl.Command(command);
      if (statement == "endless") {
        uint8_t buf[64 << 10];
        size_t got = 0;
        while (got < sizeof buf) got += cl.conn_->Read(std::span<uint8_t>(buf).subspan(got)).n;
      } else {
        ASSERT_TRUE(Eventually([&] {
          for (const auto& row : server_->ProcessRows()) {
            if (row.command == "Query") return true;
          }
          return false;
        }));
      }
    }  // the client closes
    EXPECT_TRUE(Eventually([&] { return Statements().ended.load() > ended; }));
    if (statement == "endless") {
      EXPECT_EQ(Statements().closes.load(), closes + 1);
      int64_t rows = Statements().rows.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(Statements().rows.load(), rows) << "the producer goes on";
    }
    EXPECT_TRUE(Eventually([&] { return server_->ConnectionCount() == 0; }));
  }
  RawClient after("tcp", Tcp());
  PlainLogin(after);
}

// A connection's close asks the database to kill its operations only when a command
// ended early, which may have left some running there; after an ordinary end its
// database connections go straight back for the next login, without a round trip to
// the database first.
TEST_F(ServerTest, CloseKillsDatabaseOperationsOnlyAfterACommandEndedEarly) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  struct Case {
    const char* name;
    bool cut;   // the client hangs up during a statement
    bool quit;  // else it ends a statement, then sends COM_QUIT or hangs up
  } cases[] = {{"COM_QUIT after a statement", false, true},
               {"hang-up between statements", false, false},
               {"hang-up during a statement", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int kills = db_.kills.load();
    {
      RawClient cl("tcp", Tcp());
      PlainLogin(cl);
      if (c.cut) {
        cl.Command({kComQuery, 's', 'l', 'e', 'e', 'p'});
        ASSERT_TRUE(Eventually([&] {
          for (const auto& row : server_->ProcessRows()) {
            if (row.id == cl.conn_id && row.command == "Query") return true;
          }
          return false;
        }));
      } else {
        Query(cl, "select 1");
        if (c.quit) cl.Command({kComQuit});
      }
    }
    ASSERT_TRUE(Eventually([&] { return server_->ConnectionCount() == 0; }));
    EXPECT_EQ(db_.kills.load() > kills, c.cut);
  }
}

// A client that hangs up is an ordinary end unless a statement was running: only then
// does its line reach the default log level.
TEST_F(ServerTest, HangupIsLoggedByDefaultOnlyWhenAStatementRan) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  log::testing::CapturedLog log;
  const std::string line = "client hung up; cancelling its statement";
  {
    int waiting = Statements().waiting.load();
    int ended = Statements().ended.load();
    {
      RawClient cl("tcp", Tcp());
      PlainLogin(cl);
      cl.Command({kComFieldListWait, 't', 0});
      ASSERT_TRUE(Eventually([&] { return Statements().waiting.load() > waiting; }));
    }
    ASSERT_TRUE(Eventually([&] { return Statements().ended.load() > ended; }));
    EXPECT_EQ(log.Text().find(line), std::string::npos) << log.Text();
  }
  int ended = Statements().ended.load();
  {
    RawClient cl("tcp", Tcp());
    PlainLogin(cl);
    cl.Command({kComQuery, 's', 'l', 'e', 'e', 'p'});
    ASSERT_TRUE(Eventually([&] {
      for (const auto& row : server_->ProcessRows()) {
        if (row.id == cl.conn_id && row.command == "Query") return true;
      }
      return false;
    }));
  }
  ASSERT_TRUE(Eventually([&] { return Statements().ended.load() > ended; }));
  EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
}

// A client that stops reading a result holds its statement only for the write
// time-out: then the statement stops and the connection closes.
TEST_F(ServerTest, WriteTimeoutEndsAStatementNobodyReads) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  int ended = Statements().ended.load();
  int closes = Statements().closes.load();
  RawClient stuck("tcp", Tcp());
  PlainLogin(stuck);
  // The session's own time-out holds (the global one is a minute).
  Query(stuck, "set net_write_timeout 1");
  stuck.Command({kComQuery, 'e', 'n', 'd', 'l', 'e', 's', 's'});
  EXPECT_TRUE(Eventually([&] { return Statements().ended.load() > ended; }));
  EXPECT_EQ(Statements().closes.load(), closes + 1);
  EXPECT_TRUE(Eventually([&] { return server_->ConnectionCount() == 0; }));
  // What was sent, then the end of the stream.
  std::vector<uint8_t> buf(1 << 20);
  Status end;
  while (end.ok()) end = stuck.conn_->Read(buf).err;
  EXPECT_TRUE(end.Is(netconn::ErrEOF())) << end.ToString();
  RawClient after("tcp", Tcp());
  PlainLogin(after);
}

// A packet started and never finished holds its connection for the read time-out, not
// for the idle time: then the client is told and the connection ends.
TEST_F(ServerTest, ReadTimeoutEndsAPacketNeverFinished) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  RawClient cl("tcp", Tcp());
  PlainLogin(cl);
  // The session's own time-out holds (the global one is half a minute).
  Query(cl, "set net_read_timeout 1");
  cl.WriteRaw({100, 0, 0, 0, kComQuery, 'S', 'E', 'L'});
  auto error = cl.Read();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(ErrCode(*error), 1159);
  EXPECT_EQ(ErrText(*error), "Got timeout reading communication packets");
  EXPECT_TRUE(cl.AtEOF());
}

// Past the connections its descriptors can serve, the server refuses a client with
// error 1040 before the greeting, and serves again once a client has left.
TEST_F(ServerTest, DescriptorLimitRefusesWithTooManyConnections) {
  // Two database connections per session: three descriptors per client, room for two.
  adjust_options_ = [](ServerOptions& o) { o.descriptorLimit = kReservedDescriptors + 3 * 2; };
  Start([](config::Config& c) {
    c.net.unix_domain_socket.enabled = false;
    c.dravodb.net.num_connections_per_session = 2;
  });
  ASSERT_EQ(server_->Capacity(), 2u);
  auto first = std::make_unique<RawClient>("tcp", Tcp());
  PlainLogin(*first);
  RawClient second("tcp", Tcp());
  PlainLogin(second);
  {
    RawClient third("tcp", Tcp());
    auto refusal = third.Read();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(ErrCode(*refusal), 1040);
    EXPECT_EQ(std::string(refusal->begin() + 3, refusal->end()), "#08004Too many connections");
    EXPECT_TRUE(third.AtEOF());
  }
  first.reset();
  ASSERT_TRUE(Eventually([&] { return server_->ConnectionCount() == 1; }));
  RawClient fourth("tcp", Tcp());
  PlainLogin(fourth);
}

// A statement of 16 MiB and more over the compressed protocol, as the mariadb client
// sends it.
TEST_F(ServerTest, LargeStatementOverTheCompressedProtocol) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  std::string path = dir_ + "/large.sql";
  openssl::testing::WriteFile(path, "DO '" + std::string(size_t{17} << 20, 'x') + "';\n");
  auto r = RunCmd(Client("mariadb", TcpArgs() + "--compress --max-allowed-packet=64M < " + path));
  EXPECT_EQ(r.rc, 0) << r.out;
}

// A large command leaves no buffer behind it: the connection's memory after an 8 MB
// statement over the compressed protocol is what it was before.
TEST_F(ServerTest, LargeCommandLeavesNoBufferBehind) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  RawClient cl("tcp", Tcp());
  PlainLogin(cl, kClientCompress);
  auto command = [&](size_t size) {
    std::vector<uint8_t> plain = {static_cast<uint8_t>(size + 1),
                                  static_cast<uint8_t>((size + 1) >> 8),
                                  static_cast<uint8_t>((size + 1) >> 16), 0, kComQuery};
    plain.resize(plain.size() + size, 'x');
    // One compressed packet carrying the plain one as it is (uncompressed length 0).
    std::vector<uint8_t> c = {static_cast<uint8_t>(plain.size()),
                              static_cast<uint8_t>(plain.size() >> 8),
                              static_cast<uint8_t>(plain.size() >> 16),
                              0,
                              0,
                              0,
                              0};
    c.insert(c.end(), plain.begin(), plain.end());
    cl.WriteRaw(c);
    uint8_t header[7];
    ASSERT_TRUE(cl.conn_->Read(header).err.ok());  // the OK, small: read and dropped
    std::vector<uint8_t> rest(header[0] | (header[1] << 8) | (header[2] << 16));
    size_t got = 0;
    while (got < rest.size()) got += cl.conn_->Read(std::span<uint8_t>(rest).subspan(got)).n;
  };
  command(100);
  size_t before = memdebug::LiveBytes();
  command(size_t{8} << 20);
  // Its answer comes after the large one has been cleaned up. A text this short sits
  // inside its string, which would keep whatever room the string had.
  command(1);
  size_t after = memdebug::LiveBytes();
  EXPECT_LT(after, before + (size_t{1} << 20)) << "held after the command: " << after - before;
}

// Connections that end together give their memory back in one walk over the heaps, a
// moment after the first of them ends, and none is left out.
TEST_F(ServerTest, EndedConnectionsGiveTheirMemoryBackOnce) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return done();
  };
  {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 20; ++i) {
      clients.push_back(std::make_unique<RawClient>("tcp", Tcp()));
      PlainLogin(*clients.back(), 0);
    }
    ASSERT_TRUE(wait_for([&] { return server_->ConnectionCount() == 20; }));
    EXPECT_EQ(server_->ClosedConnectionTrims(), 0u);
  }
  ASSERT_TRUE(wait_for([&] { return server_->EndsSeenByTrim() == 20; }));
  ASSERT_TRUE(wait_for([&] { return !server_->TrimPending(); }));
  ASSERT_GE(server_->ClosedConnectionTrims(), 1u);
  // Twenty ends within a moment of each other: far fewer walks than ends.
  EXPECT_LE(server_->ClosedConnectionTrims(), 5u);
  const uint64_t before = server_->ClosedConnectionTrims();
  {
    RawClient late("tcp", Tcp());
    PlainLogin(late, 0);
  }
  EXPECT_TRUE(wait_for([&] { return server_->ClosedConnectionTrims() == before + 1; }));
}

// The database connections that ended clients left idle close later, from the pools:
// once no connection has ended for the late delay, the heaps are walked again.
TEST_F(ServerTest, MemoryGoesBackAgainAfterThePoolsCloseIdleConnections) {
  adjust_options_ = [](ServerOptions& o) { o.lateTrimDelay = std::chrono::milliseconds(1500); };
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  {
    RawClient cl("tcp", Tcp());
    PlainLogin(cl);
  }
  ASSERT_TRUE(Eventually([&] { return server_->ClosedConnectionTrims() >= 1; }));
  EXPECT_TRUE(Eventually([&] { return server_->ClosedConnectionTrims() == 2; }));
}

// What the allocator kept goes back after a command that moved a megabyte or held one in
// its rows (an ORDER BY or GROUP BY with a small answer), never after a small one.
TEST(TrimAfterCommandTest, AfterMuchTrafficOrMuchHeldRowsOnly) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  struct Case {
    uint64_t traffic, peak_accounted;
    bool trim;
  } cases[] = {
      {100, 0, false},         {kMiB - 1, kMiB - 1, false}, {kMiB, 0, true},
      {64 * kMiB, 0, true},    {200, kMiB, true},  // a GROUP BY of many rows into a few groups
      {200, 400 * kMiB, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimAfterCommand(c.traffic, c.peak_accounted), c.trim)
        << c.traffic << " bytes moved, " << c.peak_accounted << " held";
  }
}

TEST(ConnectionCapacityTest, CountsTheClientSocketAndItsDatabaseConnections) {
  struct Case {
    uint64_t limit, database_connections, capacity;
  } cases[] = {
      {1024, 2, (1024 - kReservedDescriptors) / 3},
      {65536, 2, (65536 - kReservedDescriptors) / 3},
      {65536, 0, 65536 - kReservedDescriptors},
      {kReservedDescriptors, 2, 0},
      {10, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConnectionCapacity(c.limit, c.database_connections), c.capacity) << c.limit;
  }
}

TEST_F(ServerTest, KillChecksIdentityAndWakesTheTarget) {
  Start([](config::Config& c) {
    c.security.enabled = true;
    c.net.unix_domain_socket.enabled = false;
  });
  auto relay = [&](RawClient& cl, const std::string& user, const std::string& pw) {
    auto r = cl.RelayLogin(user + "&mechanism=FAKE", user.substr(0, user.find('?')), pw);
    ASSERT_EQ(r.at(0), 0x00) << ErrText(r);
  };
  RawClient a1("tcp", Tcp()), a2("tcp", Tcp()), other("tcp", Tcp()), bob("tcp", Tcp());
  relay(a1, "alice?source=admin", "secret");
  relay(a2, "alice?source=admin", "secret");
  relay(other, "alice?source=other", "secret");
  relay(bob, "bob?source=admin", "hunter2");
  auto code = [](const Status& s) {
    const auto* e = s.As<mysqlerrors::MySQLError>();
    return e ? e->Code() : 0;
  };
  auto ctx = Context::Background();
  EXPECT_EQ(code(server_->Kill(ctx, a1.conn_id, a1.conn_id, evaluator::KillQuery)), 1317);
  EXPECT_EQ(code(server_->Kill(ctx, a1.conn_id, 9999, evaluator::KillQuery)), 1094);
  EXPECT_EQ(code(server_->Kill(ctx, a1.conn_id, bob.conn_id, evaluator::KillConnection)), 1095);
  EXPECT_EQ(code(server_->Kill(ctx, a1.conn_id, other.conn_id, evaluator::KillConnection)), 1095);
  EXPECT_FALSE(server_->isProcessOwner({"alice", "other"}, a1.conn_id).value());
  EXPECT_TRUE(server_->isProcessOwner({"alice", "admin"}, a2.conn_id).value());

  // KILL QUERY interrupts the running command; the connection goes on.
  a2.Command({kComQuery, 's', 'l', 'e', 'e', 'p'});
  auto a2_state = [&] {
    for (const auto& row : server_->ProcessRows()) {
      if (row.id == a2.conn_id) return row.command + "|" + row.state + "|" + row.info;
    }
    return std::string();
  };
  WaitUntil([&] { return a2_state() == "Query|executing|sleep"; });
  EXPECT_EQ(a2_state(), "Query|executing|sleep");
  EXPECT_TRUE(server_->Kill(ctx, a1.conn_id, a2.conn_id, evaluator::KillQuery).ok());
  EXPECT_EQ(ErrCode(a2.Read().value()), 1317);
  // The database's side of the kill follows in the background.
  WaitUntil([&] { return db_.kills.load() >= 1; });
  EXPECT_GE(db_.kills.load(), 1);
  a2.Command({kComPing});
  EXPECT_EQ(a2.Read().value().at(0), 0x00);
  for (const auto& row : server_->ProcessRows()) {
    if (row.id != a2.conn_id) continue;
    EXPECT_EQ(row.command + "|" + row.info, "Sleep|NULL");
  }

  // KILL CONNECTION wakes an idle target, which closes itself.
  EXPECT_TRUE(server_->Kill(ctx, a1.conn_id, a2.conn_id, evaluator::KillConnection).ok());
  EXPECT_TRUE(a2.AtEOF());
}

// A database that does not answer holds neither the KILL nor the statement it kills:
// both end while the database's side of the kill still waits.
TEST_F(ServerTest, KillQueryDoesNotWaitForAStalledDatabase) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  RawClient killer("tcp", Tcp()), target("tcp", Tcp());
  ASSERT_EQ(killer.Login().at(0), 0x00);
  ASSERT_EQ(target.Login().at(0), 0x00);
  target.Command({kComQuery, 's', 'l', 'e', 'e', 'p'});
  WaitUntil([&] {
    for (const auto& row : server_->ProcessRows()) {
      if (row.id == target.conn_id && row.command == "Query") return true;
    }
    return false;
  });
  db_.Stall(true);
  EXPECT_TRUE(
      server_->Kill(Context::Background(), killer.conn_id, target.conn_id, evaluator::KillQuery)
          .ok());
  EXPECT_EQ(ErrCode(target.Read().value()), 1317);
  EXPECT_FALSE(db_.kill_gave_up.load()) << "the KILL waited for the database";
  db_.Stall(false);
  WaitUntil([&] { return db_.kills.load() >= 1; });
  target.Command({kComPing});
  EXPECT_EQ(target.Read().value().at(0), 0x00);
}

TEST_F(ServerTest, ProcessListShowsEachViewerWhatItMaySee) {
  Start([](config::Config& c) {
    c.security.enabled = true;
    c.net.unix_domain_socket.enabled = false;
    c.dravodb.net.auth.username = "bob";
  });
  RawClient a("tcp", Tcp()), other("tcp", Tcp()), bob("tcp", Tcp()), pending("tcp", Tcp());
  ASSERT_EQ(a.RelayLogin("alice?mechanism=FAKE", "alice", "secret").at(0), 0);
  ASSERT_EQ(other.RelayLogin("alice?mechanism=FAKE&source=other", "alice", "secret").at(0), 0);
  ASSERT_EQ(bob.RelayLogin("bob?mechanism=FAKE", "bob", "hunter2").at(0), 0);
  a.Command({kComInitDB, 'd', 'b', '1'});
  ASSERT_EQ(a.Read().value().at(0), 0);
  pending.Greeting();  // still in the handshake

  ProcessViewer viewer;
  catalog::SQLDatabase info("INFORMATION_SCHEMA", false);
  ASSERT_TRUE(updateWithProcessListTable(info, *server_, [&] { return viewer; }).ok());
  EXPECT_FALSE(updateWithProcessListTable(info, *server_, [&] { return viewer; }).ok());
  auto list = [&] {
    auto t = info.Table(*Context::Background(), "PROCESSLIST");
    auto rows = (*t)->as<catalog::DynamicTable>()->Rows("PROCESSLIST");
    std::map<uint32_t, std::string> out;
    evaluator::Row row;
    while (rows->Next(*Context::Background(), row)) {
      std::string text;
      for (size_t i = 1; i < row.Data.size(); ++i) {
        if (i == 5) continue;  // TIME
        text += std::string(row.Data[i].Data.TextVal()) + "|";
      }
      out[static_cast<uint32_t>(values::Int64(row.Data[0].Data))] = text;
    }
    return out;
  };
  viewer.identity = {"alice", "admin"};
  auto mine = list();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[a.conn_id], "alice|localhost:" + a.conn_->LocalAddr().substr(10) + "|db1||||");
  viewer.identity = {"alice", "other"};
  EXPECT_EQ(list().count(other.conn_id), 1u);
  EXPECT_EQ(list().size(), 1u);
  viewer.identity = {"bob", "admin"};  // the configured administrative user
  auto all = list();
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all[pending.conn_id].substr(0, 1), "|");
  viewer = {{"carol", "$external"}, true};
  EXPECT_EQ(list().size(), 4u);
}

// Certificate, key and CA are loaded at the start as every handshake loads them: what
// no handshake could use stops the start, naming the setting, its file and the reason.
TEST_F(ServerTest, UnusableTLSMaterialRefusesTheStart) {
  const auto& pki = openssl::testing::TestPki();
  const std::string weak = pki.Path("weak512_bundle.pem");
  ASSERT_EQ(openssl::testing::Run("openssl req -x509 -newkey rsa:512 -nodes -days 2 -subj "
                                  "/CN=localhost -keyout " +
                                  weak + ".key -out " + weak + " >/dev/null 2>&1 && cat " + weak +
                                  ".key >> " + weak),
            0);
  struct Case {
    std::string key, ca;
    std::string want;  // the error's start and a part of its reason; "" when it starts
    std::string reason;
  } cases[] = {
      {weak, "", "net.ssl.PEMKeyFile " + weak + ": UseCertificateChainFile: ", "ee key too small"},
      {pki.Path("empty.pem"), "", "net.ssl.PEMKeyFile " + pki.Path("empty.pem") + ": ", ""},
      {pki.Path("server.pem"), "",
       "net.ssl.PEMKeyFile " + pki.Path("server.pem") + ": UsePrivateKeyFile: ", ""},
      {pki.Path("server_bundle.pem"), pki.Path("empty.pem"),
       "net.ssl.CAFile " + pki.Path("empty.pem") + ": LoadClientCAFile: ", ""},
      {pki.Path("server_bundle.pem"), pki.Path("ca.pem"), "", ""},  // usable: starts
  };
  auto [ctx, cancel] = WithCancel(Context::Background());
  for (const Case& c : cases) {
    config::Config cfg = config::Default();
    cfg.net.port = 0;
    cfg.net.unix_domain_socket.enabled = false;
    cfg.net.ssl.mode = "requireSSL";
    cfg.net.ssl.pem_key_file = c.key;
    cfg.net.ssl.ca_file = c.ca;
    ServerOptions stub;
    stub.handlers = [] { return std::make_unique<StubHandler>(); };
    auto s = Server::New(ctx, cancel, cfg, stub);
    if (c.want.empty()) {
      ASSERT_TRUE(s.ok()) << s.status().ToString();
      (*s)->Close();
      continue;
    }
    ASSERT_FALSE(s.ok()) << c.key;
    const std::string text = s.status().ToString();
    EXPECT_EQ(text.rfind(c.want, 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

TEST_F(ServerTest, SocketFile) {
  evaluator::SetDecimalDivisionPrecision(16);
  mode_t old = ::umask(0);
  Start();
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(Sock().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  mode_t now = ::umask(old);
  EXPECT_EQ(now, old);                                   // the process mask is restored
  EXPECT_EQ(evaluator::DecimalDivisionPrecision(), 34);  // set when the server is built

  // A second server on a live socket fails; a stale file is replaced.
  auto cfg = cfg_;
  cfg.net.bind_ip.clear();
  auto [ctx, cancel] = WithCancel(Context::Background());
  ServerOptions stub;
  stub.handlers = [] { return std::make_unique<StubHandler>(); };
  auto second = Server::New(ctx, cancel, cfg, stub);
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.status().ToString().find("error populating listeners"), std::string::npos);

  std::string stale_dir = dir_ + "/stale";
  ASSERT_EQ(::mkdir(stale_dir.c_str(), 0700), 0);
  {
    auto l = netconn::Listen("unix", stale_dir + "/mysql.sock");
    ASSERT_TRUE(l.ok());
    (*l)->Close().IgnoreError();  // leaves the file behind on most systems
  }
  if (::access((stale_dir + "/mysql.sock").c_str(), F_OK) != 0) {
    openssl::testing::WriteFile(stale_dir + "/mysql.sock", "");
  }
  cfg.net.unix_domain_socket.path_prefix = stale_dir;
  auto third = Server::New(ctx, cancel, cfg, stub);
  EXPECT_TRUE(third.ok()) << third.status().ToString();
}

// SHOW PROCESSLIST through the mariadb client with authentication on: a user sees its
// own connections, the administrative user every one.
TEST_F(ServerTest, ShowProcessListThroughTheClient) {
  handlers_ = NewQueryHandlerFactory([] {
    CatalogSource s;
    s.dravoDBVersion = "4.0.3";
    return s;
  });
  Start([](config::Config& c) {
    c.security.enabled = true;
    c.dravodb.net.auth.username = "bob";
  });
  RawClient alice("tcp", Tcp()), other("tcp", Tcp()), bob("tcp", Tcp());
  ASSERT_EQ(alice.RelayLogin("alice?mechanism=FAKE", "alice", "secret").at(0), 0);
  ASSERT_EQ(other.RelayLogin("alice?mechanism=FAKE&source=other", "alice", "secret").at(0), 0);
  ASSERT_EQ(bob.RelayLogin("bob?mechanism=FAKE", "bob", "hunter2").at(0), 0);
  // Id -> User of the rows a user's SHOW PROCESSLIST lists.
  auto list = [&](const std::string& user, const std::string& pw) {
    CmdResult r = RunCmd(
        Client("mariadb", SockArgs() + "-N -B -u " + user + " -p" + pw + " -e 'SHOW PROCESSLIST'"));
    EXPECT_EQ(r.rc, 0) << r.out;
    std::map<uint32_t, std::string> rows;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      rows[static_cast<uint32_t>(std::stoul(line.substr(0, tab)))] =
          line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    }
    return rows;
  };
  std::map<uint32_t, std::string> mine = list("alice", "secret");
  EXPECT_EQ(mine.size(), 2u);  // the raw connection and the client's own
  EXPECT_EQ(mine.count(alice.conn_id), 1u);
  for (const auto& [id, user] : mine) EXPECT_EQ(user, "alice") << id;
  std::map<uint32_t, std::string> all = list("bob", "hunter2");
  EXPECT_EQ(all.size(), 4u);
  for (uint32_t id : {alice.conn_id, other.conn_id, bob.conn_id})
    EXPECT_EQ(all.count(id), 1u) << id;
}

// A COM_FIELD_LIST without the zero byte after the table name is answered with 1835 and
// the connection is closed; a well-formed one leaves it open.
TEST_F(ServerTest, UnterminatedFieldListClosesTheConnection) {
  handlers_ = NewQueryHandlerFactory([] {
    CatalogSource s;
    s.dravoDBVersion = "4.0.3";
    return s;
  });
  Start();
  RawClient ok("tcp", Tcp());
  ok.Greeting();
  ok.Write(RawClient::Response(kClientProtocol41 | kClientSecureConnection, "someone", {}, ""));
  ASSERT_EQ(ok.Read().value().at(0), 0);
  ok.Command({kComInitDB, 'I', 'N', 'F', 'O', 'R', 'M', 'A', 'T', 'I', 'O', 'N', '_', 'S', 'C', 'H',
              'E', 'M', 'A'});
  ASSERT_EQ(ok.Read().value().at(0), 0);
  ok.Command({kComFieldList, 'T', 'A', 'B', 'L', 'E', 'S', 0});
  std::vector<uint8_t> p;
  do {
    p = ok.Read().value();
  } while (p.at(0) != 0xFE && p.at(0) != 0xFF);
  EXPECT_EQ(p.at(0), 0xFE);
  ok.Command({kComPing});
  EXPECT_EQ(ok.Read().value().at(0), 0x00);

  ok.Command({kComFieldList, 'T', 'A', 'B', 'L', 'E', 'S'});
  auto err = ok.Read();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(ErrCode(*err), 1835);
  EXPECT_TRUE(ok.AtEOF());
}

}  // namespace
}  // namespace dravo::server

namespace dravo::server {
namespace {

TEST_F(ServerTest, Usr1RotatesAndTheStartupLinesAreWrittenAgain) {
  Start([](config::Config& c) { c.net.unix_domain_socket.enabled = false; });
  std::string path = dir_ + "/sqld.log";
  // The log file takes over standard output and error; the test runner keeps its own.
  int saved_out = ::dup(1), saved_err = ::dup(2);
  ASSERT_TRUE(log::SetOutputFile(path, false, "rename").ok());
  server_->StoreStartupInfo({"first start-up line", "second start-up line"});
  // The operator's way: SIGUSR1 makes the signal task rotate.
  ::raise(SIGUSR1);
  bool via_signal = false;
  for (int i = 0; i < 100 && !via_signal; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log::Flush();
    via_signal = openssl::testing::ReadFile(path).find("second start-up line") != std::string::npos;
  }
  Status rotated = server_->RotateLogs();
  log::Flush();
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  // The file goes with the test's directory: later tests must not rotate it.
  auto* root = dynamic_cast<log::ParentLogger*>(log::GlobalLogger().get());
  ASSERT_NE(root, nullptr);
  root->SetOutputWriter(std::make_shared<log::FdWriter>(2));
  EXPECT_TRUE(via_signal);
  ASSERT_TRUE(rotated.ok()) << rotated.ToString();
  std::string text = openssl::testing::ReadFile(path);
  size_t first = text.find("first start-up line");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_LT(first, text.find("second start-up line"));
  EXPECT_EQ(text.find("log rotation initiated"), std::string::npos);  // in the old file
}

// With authentication on, SET GLOBAL, FLUSH LOGS and FLUSH SAMPLE are the administrative
// user's (or need privileges this test's users lack); SET SESSION is anyone's.
TEST_F(ServerTest, GlobalSetsAndFlushesNeedTheAdministrator) {
  handlers_ = NewQueryHandlerFactory([] {
    CatalogSource s;
    s.dravoDBVersion = "4.0.3";
    return s;
  });
  Start([](config::Config& c) {
    c.security.enabled = true;
    c.dravodb.net.auth.username = "bob";
  });
  auto run = [&](const std::string& user, const std::string& pw, const std::string& sql) {
    return RunCmd(Client("mariadb", SockArgs() + "-u " + user + " -p" + pw + " -e '" + sql + "'"));
  };
  // The limit the administrator sets holds for every later statement, so it is one no
  // statement of this test reaches on a loaded machine.
  struct Case {
    std::string sql, refused;  // the refusal a user other than the administrator gets
  } cases[] = {
      {"SET GLOBAL max_execution_time = 50000",
       "ERROR 1227 (42000) at line 1: Access denied; you need to be the admin user or to have "
       "the `inprog` privilege action for this operation"},
      {"FLUSH LOGS", "only admin user can flush logs"},
      {"FLUSH SAMPLE",
       "must have `insert` and `update` privileges on the schemaSource database or be admin "
       "user in order to flush sample"},
  };
  for (const Case& c : cases) {
    CmdResult alice = run("alice", "secret", c.sql);
    EXPECT_NE(alice.rc, 0) << c.sql;
    EXPECT_NE(alice.out.find(c.refused), std::string::npos) << c.sql << ": " << alice.out;
    CmdResult bob = run("bob", "hunter2", c.sql);
    EXPECT_EQ(bob.out.find(c.refused), std::string::npos) << c.sql << ": " << bob.out;
  }
  CmdResult session = run("alice", "secret", "SET SESSION max_execution_time = 50000");
  EXPECT_EQ(session.rc, 0) << session.out;
  CmdResult admin_set = run("bob", "hunter2", "SET GLOBAL max_execution_time = 50000");
  EXPECT_EQ(admin_set.rc, 0) << admin_set.out;

  // Preparing is refused with 1295, closing a statement is silent, and the connection
  // goes on.
  RawClient raw("tcp", Tcp());
  ASSERT_EQ(raw.RelayLogin("alice?mechanism=FAKE", "alice", "secret").at(0), 0);
  raw.Command({kComStmtPrepare, 'S', 'E', 'L', 'E', 'C', 'T', ' ', '1'});
  EXPECT_EQ(ErrCode(raw.Read().value()), 1295);
  raw.Command({kComStmtClose, 1, 0, 0, 0});
  raw.Command({kComPing});
  EXPECT_EQ(raw.Read().value().at(0), 0x00);
}

// The running statement's text is the handler's own, shared rather than copied (a
// statement can be hundreds of megabytes), and it is let go when the statement ends.
TEST(ProcessTest, SharesTheRunningTextAndLetsItGo) {
  Process p(7);
  auto text = std::make_shared<const std::string>("SELECT 1");
  p.UpdateProcess("Query", text);
  Process::Row row = p.Snapshot();
  EXPECT_EQ(row.command + "|" + row.state + "|" + row.info, "Query|executing|SELECT 1");
  EXPECT_EQ(text.use_count(), 2);
  p.UpdateProcess("Sleep", nullptr);
  row = p.Snapshot();
  EXPECT_EQ(row.command + "|" + row.state + "|" + row.info, "Sleep||NULL");
  EXPECT_EQ(text.use_count(), 1);
}

}  // namespace
}  // namespace dravo::server
