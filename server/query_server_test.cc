// The query layer inside a running server, against the mariadb command-line client:
// queries over DUAL and INFORMATION_SCHEMA, the errors of the SHOW forms without an
// answer and max_execution_time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "dravosql/translate.h"
#include "evaluator/variable/container.h"
#include "internal/memdebug/live_bytes.h"
#include "log/log.h"
#include "server/query.h"
#include "server/server.h"
#include "server/usage.h"

namespace dravo::server {
namespace {

// A database session that no statement here needs.
class IdleSession final : public provider::Session {
 public:
  Status Login(const ContextPtr&, provider::SessionAuthenticator&) override {
    return NewError("no logins here");
  }
  provider::UserIdentity AuthenticatedUser() const override { return {}; }
  Status KillOps(const ContextPtr&, const std::vector<std::string>&) override {
    return Status::OK();
  }
  std::vector<std::string> ClientAddresses() const override { return {}; }
  int NumConns() const override { return 1; }
  void Close() override {}
};

class IdleProvider final : public provider::SessionProvider {
 public:
  Result<provider::SessionPtr> Session(const ContextPtr&) override {
    return provider::SessionPtr(std::make_shared<IdleSession>());
  }
};

struct QueryCmdResult {
  int rc = -1;
  std::string out;
};

QueryCmdResult RunQueryCmd(const std::string& cmd) {
  QueryCmdResult r;
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (f == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
  int st = pclose(f);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

class QueryServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The query layer dravosqld installs at start-up: the function routines, pushdown
    // and the optimizer; without them a function such as CONVERT (which CONNECTION_ID()
    // becomes) cannot be evaluated.
    dravosql::InstallTranslation();
    cfg_ = config::Default();
    cfg_.net.port = 0;
    char tmpl[] = "/tmp/dravoqryXXXXXX";
    dir_ = mkdtemp(tmpl);
    cfg_.net.unix_domain_socket.path_prefix = dir_;
    Start();
  }
  // Starts the server with cfg_.
  void Start() {
    auto [ctx, cancel] = WithCancel(Context::Background());
    ctx_ = ctx;
    ServerOptions opts;
    opts.variables = variable::NewGlobalContainer(nullptr);
    global_ = opts.variables;
    records_ = std::make_shared<UsageRecords>(opts.variables, "", log::GlobalLogger());
    opts.sessionProvider = std::make_shared<IdleProvider>();
    opts.handlers = NewQueryHandlerFactory(
        [] {
          CatalogSource s;
          s.dravoDBVersion = "4.0.3";
          return s;
        },
        records_);
    auto s = Server::New(ctx, cancel, cfg_, std::move(opts));
    ASSERT_TRUE(s.ok()) << s.status().ToString();
    server_ = *s;
    runner_ = std::thread([this] { server_->Run(ctx_); });
    std::string a = server_->ListenerAddrs().at(0);
    port_ = a.substr(a.rfind(':') + 1);
  }
  void Stop() {
    if (server_) {
      server_->Close();
      runner_.join();
      server_.reset();
    }
  }
  void TearDown() override {
    Stop();
    if (!dir_.empty()) RunQueryCmd("rm -rf " + dir_);
  }
  // The id of the first running statement whose text holds `part`, 0 when none starts
  // within a minute.
  uint32_t RunningStatement(const std::string& part) const {
    for (int i = 0; i < 6000; ++i) {
      for (const Process::Row& row : server_->ProcessRows()) {
        if (row.command == "Query" && row.info.find(part) != std::string::npos) return row.id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  QueryCmdResult Mariadb(const std::string& args, const std::string& sql,
                         const std::string& pipe = "") const {
    return RunQueryCmd(
        "/usr/bin/mariadb --no-defaults --connect-timeout=10 --protocol=TCP "
        "-h127.0.0.1 -P" +
        port_ + " -u someone " + args + " -e \"" + sql + "\"" + pipe);
  }

  config::Config cfg_;
  std::string dir_, port_;
  ContextPtr ctx_;
  std::shared_ptr<variable::Container> global_;
  std::shared_ptr<UsageRecords> records_;
  std::shared_ptr<Server> server_;
  std::thread runner_;
};

constexpr const char* kBigCrossJoin =
    "SELECT a.COLUMN_NAME, b.COLUMN_NAME, c.COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS a, "
    "INFORMATION_SCHEMA.COLUMNS b, INFORMATION_SCHEMA.COLUMNS c";

// A long result: the square of the information schema's columns, times the character
// sets.
constexpr const char* kStreamingJoin =
    "SELECT a.COLUMN_NAME, b.COLUMN_NAME, c.CHARACTER_SET_NAME FROM INFORMATION_SCHEMA.COLUMNS a, "
    "INFORMATION_SCHEMA.COLUMNS b, INFORMATION_SCHEMA.CHARACTER_SETS c";

TEST_F(QueryServerTest, QueriesOverDualAndTheInformationSchema) {
  struct Case {
    std::string sql;
    std::string expect;  // a part of the output
  };
  std::vector<Case> cases = {
      {"SELECT @@version_comment LIMIT 1", "@@version_comment"},
      {"SHOW DATABASES", "INFORMATION_SCHEMA"},
      {"SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'ENGINES' "
       "ORDER BY ORDINAL_POSITION LIMIT 2",
       "COLUMN_NAME\nENGINE\nSUPPORT\n"},
      {"SELECT 1.5 + 1, 0.1e0, 1e21, NULL", "2.5\t0.1\t1e21\tNULL"},
      {"SHOW ENGINES", ""},
  };
  for (const Case& c : cases) {
    QueryCmdResult r = Mariadb("", c.sql);
    EXPECT_EQ(r.rc, 0) << c.sql << ": " << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.sql << ": " << r.out;
  }
  QueryCmdResult code = Mariadb("", "SHOW FUNCTION CODE f");
  EXPECT_NE(code.out.find("ERROR 1289"), std::string::npos) << code.out;
  QueryCmdResult proxy = Mariadb("", "SHOW PROXY x");
  EXPECT_NE(proxy.out.find("ERROR 1235"), std::string::npos) << proxy.out;
  EXPECT_NE(proxy.out.find("no support for show (SHOW PROXY x) for now"), std::string::npos);
}

// Clients read a column's type and places from its definition: integer arithmetic is
// a BIGINT, a SUM of integers a DECIMAL of no places, a quotient by one a DECIMAL of
// four, a SUM of doubles a DOUBLE; a double quotient of operands with places a DOUBLE
// written at four decimals more than they have; a FLOAT (and MAX of one) MySQL's FLOAT.
TEST_F(QueryServerTest, ArithmeticColumnsHaveMySQLsTypes) {
  struct Case {
    std::string expr;
    std::string type, decimals, value;
  };
  const std::vector<Case> cases = {
      {"1 + 2 * 3 - 4", "LONGLONG", "0", "3"},
      {"SUM(1)", "NEWDECIMAL", "0", "1"},
      {"SUM(DISTINCT 1) / 300", "NEWDECIMAL", "4", "0.0033"},
      {"GREATEST(0.1, SUM(1))", "NEWDECIMAL", "1", "1.0"},
      {"SUM(1e0)", "DOUBLE", "31", "1"},
      {"TRUNCATE(1e0, 0) / 99.99", "DOUBLE", "6", "0.010001"},
      {"TRUNCATE(2.5e0, 0) * 1.25", "DOUBLE", "2", "2.50"},
      {"MAX(TRUNCATE(1e0, 0) / 3.0)", "DOUBLE", "5", "0.33333"},
      {"TRUNCATE(1e0, 0) / 3", "DOUBLE", "4", "0.3333"},
      {"1e0 / 3.0", "DOUBLE", "31", "0.3333333333333333"},
      // FLOOR and CEIL of a double fix no decimals.
      {"FLOOR(1e0) / 99.99", "DOUBLE", "31", "0.010001000100010001"},
      {"CEIL(1.5e0) * 1.25", "DOUBLE", "31", "2.5"},
      {"CAST(1.5 AS FLOAT)", "FLOAT", "31", "1.5"},
      {"MAX(CAST(1.25 AS FLOAT))", "FLOAT", "31", "1.25"},
  };
  for (const Case& c : cases) {
    QueryCmdResult r = Mariadb("--column-type-info -t", "SELECT " + c.expr + " AS x");
    EXPECT_NE(r.out.find("Type:       " + c.type + "\n"), std::string::npos)
        << c.expr << ": " << r.out;
    EXPECT_NE(r.out.find("Decimals:   " + c.decimals + "\n"), std::string::npos)
        << c.expr << ": " << r.out;
    EXPECT_NE(r.out.find(" " + c.value + " |"), std::string::npos) << c.expr << ": " << r.out;
  }
}

// SET as MySQL runs it: the assignments of one SET run in order, each seeing the
// values the earlier ones gave, and an unsigned value past the signed range is held
// at the signed maximum.
TEST_F(QueryServerTest, SetAssignsInOrderAndSaturatesIntegers) {
  struct Case {
    std::string sql;
    std::string expect;  // the end of the output (-N -B: values only)
  };
  const std::vector<Case> cases = {
      {"SET @a = 1, @b = @a + 1; SELECT @b", "\n2\n"},
      {"SET @a = 5; SET @a = 1, @b = @a, @A = @a + 10, @c = @A; SELECT @a, @b, @c",
       "\n11\t1\t11\n"},
      {"SET @x = 1, @x = @x + 1, @y = (SELECT @x * 10); SELECT @x, @y", "\n2\t20\n"},
      {"SET SESSION group_concat_max_len = 18446744073709551615; SELECT @@group_concat_max_len",
       "\n9223372036854775807\n"},
      {"SET GLOBAL max_allowed_packet = 18446744073709551615",
       "ERROR 1231 (42000) at line 1: Variable 'max_allowed_packet' can't be set to the value "
       "of '18446744073709551615'\n"},
  };
  for (const Case& c : cases) {
    QueryCmdResult r = Mariadb("-N -B", c.sql);
    const std::string got = "\n" + r.out;
    ASSERT_GE(got.size(), c.expect.size()) << c.sql << ": " << r.out;
    EXPECT_EQ(got.substr(got.size() - c.expect.size()), c.expect) << c.sql << ": " << r.out;
  }
}

// CONNECTION_ID() is the id the greeting gave the client, which the client's status
// shows, in memory and with pushdown on.
TEST_F(QueryServerTest, ConnectionIdIsTheGreetingsId) {
  for (const char* pushdown : {"1", "0"}) {
    QueryCmdResult r = Mariadb("-N", std::string("SET pushdown = ") + pushdown +
                                         "; status; SELECT CONNECTION_ID(), CONNECTION_ID() + 0");
    ASSERT_EQ(r.rc, 0) << r.out;
    const size_t at = r.out.find("Connection id:");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string id = std::to_string(std::stoll(r.out.substr(at + 14)));
    EXPECT_NE(r.out.find("\n" + id + "\t" + id + "\n"), std::string::npos) << r.out;
  }
}

// RAND() draws from the statement's generators, in the select list, in WHERE and over
// a table, with pushdown on and off; a seeded RAND gives the same numbers each time.
TEST_F(QueryServerTest, RandDrawsFromTheStatementsGenerators) {
  for (const char* pushdown : {"1", "0"}) {
    const std::string set = std::string("SET pushdown = ") + pushdown + "; ";
    QueryCmdResult r = Mariadb("-N", set +
                                         "SELECT RAND() >= 0 AND RAND() < 1, RAND(7) = RAND(7); "
                                         "SELECT COUNT(*) FROM INFORMATION_SCHEMA.ENGINES "
                                         "WHERE RAND() < 2");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("1\t1\n"), std::string::npos) << r.out;
    QueryCmdResult a = Mariadb("-N", set + "SELECT RAND(3), RAND(3)");
    QueryCmdResult b = Mariadb("-N", set + "SELECT RAND(3), RAND(3)");
    ASSERT_EQ(a.rc, 0) << a.out;
    EXPECT_EQ(a.out, b.out);
  }
}

TEST_F(QueryServerTest, OnlyQueriesLeaveUsageRecords) {
  // A statement's record is left after its last row is sent, so the client may be gone
  // before the last one is counted.
  auto enqueued_soon = [&](uint64_t want) {
    for (int i = 0; i < 500 && records_->Enqueued() < want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return records_->Enqueued();
  };
  // With the default backend ("off") the tracker would drop them: none is built.
  // Records of these would be counted by the time the later statements' two are: the
  // exact count below catches them without waiting for nothing here.
  EXPECT_EQ(Mariadb("", "SELECT 1; SELECT 2").rc, 0);
  // The client is gone before the server is done with its last statement: the backend
  // changes only once the server has ended the connection, so these are never counted.
  for (int i = 0; i < 6000 && server_->ConnectionCount() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server_->ConnectionCount(), 0u);
  EXPECT_EQ(records_->Enqueued(), 0u);
  ASSERT_TRUE(global_
                  ->Set("metrics_backend", variable::GlobalScope, variable::SystemKind,
                        values::NewSQLVarchar(values::DravoSQLValueKind, "log"))
                  .ok());
  QueryCmdResult r = Mariadb("", "SELECT 1; SET @a = 1; SHOW ENGINES; EXPLAIN SELECT 1; SELECT 2");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(enqueued_soon(2), 2u);
  // A query that fails while it runs still leaves one. A statement whose deadline
  // passes while it is still being planned never becomes a query and leaves none, so
  // the deadline is far beyond the planning of the cross join even on a loaded machine
  // (with 50 ms the planning alone passed it now and then), and far short of its run.
  QueryCmdResult cut =
      Mariadb("-q", "SET max_execution_time = 1000; SELECT 1; " + std::string(kBigCrossJoin),
              " 2>&1 > /dev/null | cat");
  EXPECT_NE(cut.out.find("ERROR 3024"), std::string::npos) << cut.out.substr(0, 400);
  EXPECT_EQ(enqueued_soon(4), 4u);
}

TEST_F(QueryServerTest, MaxExecutionTimeEndsAStatementWith3024) {
  QueryCmdResult r = Mariadb("-q", std::string("SET max_execution_time = 50; ") + kBigCrossJoin);
  EXPECT_NE(r.out.find("ERROR 3024"), std::string::npos) << r.out.substr(0, 400);
  // The connection goes on: the next statement has no deadline.
  QueryCmdResult ok = Mariadb("", "SET max_execution_time = 0; SELECT 7");
  EXPECT_EQ(ok.rc, 0) << ok.out;
}

// A statement whose rows need no database is produced on the connection's own thread,
// any other one beside it: both end the same way under KILL QUERY, the statement
// deadline, the connection's memory limit and an error of evaluation. Each case runs in
// the two forms, constant and over a generated catalog table, and the client sees the
// same error.
TEST_F(QueryServerTest, ConstantStatementsEndAsOthersDo) {
  Stop();
  cfg_.runtime.memory.max_per_connection = 4 << 20;
  Start();
  constexpr const char* kOverCatalog = " FROM INFORMATION_SCHEMA.CHARACTER_SETS LIMIT 1";
  struct Case {
    std::string set, select;  // the select's constant form, FROM added for the other
    bool kill;                // KILL QUERY once it runs, instead of waiting for its end
    std::string error;        // the start of the client's error line
  };
  // Two groups with keys of 3 MiB each: the grouping holds both, over the 4 MiB limit.
  const std::string big =
      "SELECT x, COUNT(*) FROM (SELECT REPEAT('a', 3145728) x UNION ALL "
      "SELECT REPEAT('b', 3145728) x) t";
  const std::vector<Case> cases = {
      {"", "SELECT SLEEP(60) AS killed", true, "ERROR 1317 (70100)"},
      {"SET max_execution_time = 300; ", "SELECT SLEEP(60) AS timed", false, "ERROR 3024 (HY000)"},
      {"", "SELECT SLEEP(-1)", false, "ERROR 1210 (HY000)"},
  };
  for (const Case& c : cases) {
    std::string errors[2];
    for (int form = 0; form < 2; ++form) {
      const std::string sql = c.set + c.select + (form == 1 ? kOverCatalog : "");
      QueryCmdResult r;
      std::thread client([&] { r = Mariadb("-N", sql); });
      if (c.kill) {
        const uint32_t id = RunningStatement(c.select);
        EXPECT_NE(id, 0u) << sql;
        EXPECT_EQ(Mariadb("", "KILL QUERY " + std::to_string(id)).rc, 0) << sql;
      }
      client.join();
      EXPECT_NE(r.rc, 0) << sql << ": " << r.out;
      const size_t at = r.out.find("ERROR ");
      errors[form] = at == std::string::npos ? r.out : r.out.substr(at);
      EXPECT_EQ(errors[form].rfind(c.error, 0), 0u) << sql << ": " << r.out;
    }
    EXPECT_EQ(errors[0], errors[1]) << c.select;
  }
  // The memory limit, in the constant form and with the rows joined to a catalog table
  // (the join is then the stage that meets it).
  for (const char* join :
       {"", " JOIN (SELECT 1 FROM INFORMATION_SCHEMA.CHARACTER_SETS LIMIT 1) c"}) {
    const std::string sql = big + join + " GROUP BY x";
    QueryCmdResult r = Mariadb("-N", sql);
    EXPECT_NE(r.rc, 0) << sql;
    for (const char* part :
         {"ERROR 1105 (HY000)", "Connection - an acquisition of", "over the limit of 4194304"}) {
      EXPECT_NE(r.out.find(part), std::string::npos) << sql << ": " << r.out.substr(0, 400);
    }
  }
  // The connection and the server go on.
  QueryCmdResult ok = Mariadb("-N", "SELECT 1 + 1");
  EXPECT_EQ(ok.rc, 0) << ok.out;
  EXPECT_EQ(ok.out, "2\n");
}

// A million rows of an in-memory join reach the client while the server's memory stays
// flat: the join streams its outer side and the result streams to the socket.
TEST_F(QueryServerTest, MillionRowsReachMariadbInFlatMemory) {
  // A first, short run brings the server's caches and thread stacks to their size.
  Mariadb("-q -N", std::string(kStreamingJoin) + " LIMIT 10000", " > /dev/null");
  size_t base = memdebug::LiveBytes();
  std::atomic<bool> done{false};
  std::atomic<size_t> peak{base};
  std::thread sampler([&] {
    while (!done.load()) {
      size_t now = memdebug::LiveBytes();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  QueryCmdResult r = Mariadb("-q -N", std::string(kStreamingJoin) + " LIMIT 1000000", " | wc -l");
  done.store(true);
  sampler.join();
  EXPECT_EQ(r.rc, 0) << r.out.substr(0, 400);
  EXPECT_NE(r.out.find("1000000"), std::string::npos) << r.out.substr(0, 400);
  EXPECT_LT(peak.load() - base, size_t{32} << 20) << "memory grew with the rows";
}

// KILL QUERY and the statement deadline both end a result in the middle of its rows:
// the client has rows, then error 1317 for the kill and 3024 for the deadline.
TEST_F(QueryServerTest, KillQueryAndTheDeadlineEndAStreamWithTheirOwnErrors) {
  // The client writes what it receives to a file; the kill waits until rows arrived.
  // Rows leave the server in writes of one largest packet (16 MiB), which can take
  // half a minute to fill under the sanitizers.
  std::string out = dir_ + "/killed.txt";
  QueryCmdResult killed;
  std::thread client([&] { killed = Mariadb("-q -N", kStreamingJoin, " > " + out); });
  uint32_t target = 0;
  for (int i = 0; i < 3000 && target == 0; ++i) {
    for (const Process::Row& row : server_->ProcessRows()) {
      if (row.command == "Query" && row.info.find("CHARACTER_SETS c") != std::string::npos) {
        target = row.id;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(target, 0u);
  struct stat st {};
  for (int i = 0; i < 18000 && (stat(out.c_str(), &st) != 0 || st.st_size < 5000); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(st.st_size, 5000) << "no rows before the kill";
  QueryCmdResult kill = Mariadb("", "KILL QUERY " + std::to_string(target));
  client.join();
  EXPECT_EQ(kill.rc, 0) << kill.out;
  QueryCmdResult tail = RunQueryCmd("tail -c 300 " + out);
  EXPECT_NE(tail.out.find("ERROR 1317"), std::string::npos) << tail.out;

  QueryCmdResult timed =
      Mariadb("-q -N", std::string("SET max_execution_time = 3000; ") + kStreamingJoin,
              " 2>&1 | tail -c 300");
  EXPECT_NE(timed.out.find("ERROR 3024"), std::string::npos) << timed.out;
  EXPECT_EQ(timed.out.find("ERROR 1317"), std::string::npos) << timed.out;
}

// A connection pool's cycle as SQLAlchemy runs it over PyMySQL: checkout, a query,
// COMMIT (DB-API commit()), and the ROLLBACK the pool sends when the connection goes
// back; then the same connection is checked out again. BEGIN and START TRANSACTION
// succeed too. Nothing may be logged as an error or invalidate the connection.
TEST_F(QueryServerTest, ConnectionPoolCycleThroughPyMySQL) {
  const std::string script =
      "import logging, sys, pymysql\n"
      "from sqlalchemy.pool import QueuePool\n"
      "errors = []\n"
      "class Catch(logging.Handler):\n"
      "    def emit(self, record):\n"
      "        if record.levelno >= logging.WARNING: errors.append(record.getMessage())\n"
      "logging.getLogger('sqlalchemy').addHandler(Catch())\n"
      "logging.getLogger('sqlalchemy').setLevel(logging.INFO)\n"
      "pool = QueuePool(lambda: pymysql.connect(host='127.0.0.1', port=" +
      port_ +
      ", user='someone'), pool_size=1, max_overflow=0, reset_on_return='rollback')\n"
      "ids = []\n"
      "for i in range(3):\n"
      "    c = pool.connect()\n"
      "    cur = c.cursor()\n"
      "    cur.execute('SELECT 1 + 1')\n"
      "    row = cur.fetchone()\n"
      "    ids.append(c.connection.thread_id())\n"
      "    assert row[0] == 2, row\n"
      "    cur.close()\n"
      "    c.commit()\n"
      "    c.close()\n"
      "raw = pool.connect()\n"
      "cur = raw.cursor()\n"
      "for stmt in ['BEGIN', 'START TRANSACTION', 'commit', 'Rollback;']:\n"
      "    cur.execute(stmt)\n"
      "raw.begin()\n"
      "raw.rollback()\n"
      "raw.close()\n"
      "print('ids', len(set(ids)), 'errors', errors)\n";
  WriteText(dir_ + "/pool.py", script);
  QueryCmdResult r = RunQueryCmd("/usr/bin/python3 " + dir_ + "/pool.py");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out, "ids 1 errors []\n");
}

}  // namespace
}  // namespace dravo::server
