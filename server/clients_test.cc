// Real MySQL clients against the server over the DravoDB test peer: the peer serves
// its sample "shop" database and a small "types" database, the server maps both with
// a SORBEL schema, and each client runs its own connect statements, queries and
// metadata calls. Clients: the mariadb command-line client (TCP, the UNIX socket,
// TLS, compression), MySQLdb, MariaDB Connector/J over TLS and MariaDB Connector/ODBC
// through isql.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravodb/provider/sessions.h"
#include "dravosql/translate.h"
#include "evaluator/variable/container.h"
#include "internal/testmariadb/testmariadb.h"
#include "log/log.h"
#include "openssl/testing/test_pki.h"
#include "schema/schema.h"
#include "schema/sorbel/sorbel.h"
#include "server/dravodb_link.h"
#include "server/query.h"
#include "server/server.h"

namespace dravo::server {
namespace {

struct CmdResult {
  int rc = -1;
  std::string out;
};

CmdResult RunCmd(const std::string& cmd) {
  CmdResult r;
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (f == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
  int st = pclose(f);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Values a driver must turn into the right host types: an unsigned 64-bit integer,
// a decimal, a date, a datetime with milliseconds, a missing field, four-byte UTF-8
// and a double.
constexpr const char* kTypesData = R"([
{"_id": 1, "big": {"$numberLong": "9000000000"}, "amount": {"$numberDecimal": "12.345"},
 "born": {"$date": "2021-12-15T00:00:00Z"}, "stamp": {"$date": "2021-12-15T10:11:12.345Z"},
 "gone": null, "txt": "h\u00e9llo \ud83d\ude00", "ratio": 2.5},
{"_id": 2, "big": {"$numberLong": "0"}, "amount": {"$numberDecimal": "-0.5"},
 "born": {"$date": "1999-01-02T00:00:00Z"}, "stamp": {"$date": "1999-01-02T03:04:05Z"},
 "txt": "plain", "ratio": -1.0}
])";

constexpr const char* kTypesSchema = R"(schema:
- db: types
  tables:
  - table: vals
    collection: vals
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: id, SqlType: int}
    - {Name: big, DravoType: int64, SqlName: big, SqlType: uint}
    - {Name: amount, DravoType: bson.Decimal128, SqlName: amount, SqlType: decimal}
    - {Name: born, DravoType: date, SqlName: born, SqlType: date}
    - {Name: stamp, DravoType: date, SqlName: stamp, SqlType: timestamp}
    - {Name: gone, DravoType: string, SqlName: gone, SqlType: varchar}
    - {Name: txt, DravoType: string, SqlName: txt, SqlType: varchar}
    - {Name: ratio, DravoType: float64, SqlName: ratio, SqlType: float}
  - table: ghost
    collection: ghost
    pipeline: []
    columns:
    - {Name: _id, DravoType: int, SqlName: id, SqlType: int}
)";

// One peer, one session provider and one server for every test of the suite.
class ClientsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dravosql::InstallTranslation();
    char tmpl[] = "/tmp/dravoclientsXXXXXX";
    dir_ = new std::string(mkdtemp(tmpl));
    auto peer_dir = drivertest::PeerDir();
    ASSERT_TRUE(peer_dir.ok()) << peer_dir.status().ToString();
    std::string data = *dir_ + "/data";
    ASSERT_EQ(RunCmd("mkdir -p " + data + "/types && cp -r " + *peer_dir + "/sample-data/shop " +
                     data + "/")
                  .rc,
              0);
    WriteFile(data + "/types/vals.json", kTypesData);
    auto p = drivertest::PeerProcess::Start({"--data", data});
    ASSERT_TRUE(p.ok()) << p.status().ToString();
    peer_ = std::move(p).value().release();

    // The shop mapping of the examples, and the types mapping.
    std::string shop = testpeerRoot() + "/examples/shop.sorbel";
    auto shop_file = sorbel::NewFromFile(shop);
    ASSERT_TRUE(shop_file.ok()) << shop_file.status().ToString();
    sorbel::Schema both = *shop_file;
    ASSERT_TRUE(both.Load(kTypesSchema).ok());
    auto s = schema::NewFromSORBEL(*log::GlobalLogger(), both, false);
    ASSERT_TRUE(s.ok()) << s.status().ToString();
    std::shared_ptr<schema::Schema> sch = *s;

    provider::ProviderConfig pc;
    pc.uri = peer_->address();
    pc.numConnectionsPerSession = 2;
    auto prov = provider::NewSqldSessionProvider(pc);
    ASSERT_TRUE(prov.ok()) << prov.status().ToString();
    provider_ = new std::shared_ptr<provider::SqldSessionProvider>(*prov);

    // The cluster information as the handshake would load it for a user.
    dravodb::SchemaNames names;
    for (const auto& d : sch->Databases()) {
      for (const auto& t : d->Tables()) names[d->Name()].insert(t->DravoName());
    }
    auto user = (*provider_)->UserSession(Context::Background());
    ASSERT_TRUE(user.ok()) << user.status().ToString();
    auto info = provider::LoadInfo(Context::Background(), **provider_, **user, names, false, "");
    (*user)->Close();
    ASSERT_TRUE(info.ok()) << info.status().ToString();
    std::shared_ptr<const dravodb::Info> cluster(std::move(*info));

    config::Config cfg = config::Default();
    cfg.net.port = 0;
    cfg.net.unix_domain_socket.path_prefix = *dir_;
    cfg.net.ssl.mode = "allowSSL";
    cfg.net.ssl.minimum_tls_version = "TLS1_2";
    cfg.net.ssl.pem_key_file = openssl::testing::TestPki().Path("server_bundle.pem");
    auto [ctx, cancel] = WithCancel(Context::Background());
    ServerOptions opts;
    opts.variables = variable::NewGlobalContainer(nullptr);
    opts.sessionProvider = *provider_;
    opts.handlers = NewQueryHandlerFactory([sch, cluster] {
      CatalogSource src;
      src.schema = sch;
      src.info = ToCatalogInfo(*cluster);
      src.dravoDBVersion = cluster->Version;
      src.dravoInfo = cluster;
      return src;
    });
    auto srv = Server::New(ctx, cancel, cfg, std::move(opts));
    ASSERT_TRUE(srv.ok()) << srv.status().ToString();
    server_ = new std::shared_ptr<Server>(*srv);
    runner_ = new std::thread([ctx = ctx] { (*server_)->Run(ctx); });
    std::string a = (*server_)->ListenerAddrs().at(0);
    port_ = new std::string(a.substr(a.rfind(':') + 1));
  }

  static void TearDownTestSuite() {
    if (server_ != nullptr) {
      (*server_)->Close();
      runner_->join();
      delete runner_;
      delete server_;
    }
    if (provider_ != nullptr) {
      (*provider_)->Close();
      delete provider_;
    }
    delete peer_;
    if (dir_ != nullptr) RunCmd("rm -rf " + *dir_);
    delete dir_;
    delete port_;
  }

  static std::string testpeerRoot() {
    const char* env = std::getenv("DRAVO_SOURCE_DIR");
    return env != nullptr && *env != '\0' ? env : DRAVO_REPO_ROOT;
  }
  static std::string Ca() { return openssl::testing::TestPki().Path("ca.pem"); }
  static std::string Port() { return *port_; }
  static std::string Sock() { return *dir_ + "/mysql.sock"; }
  static std::string Dir() { return *dir_; }

  CmdResult Mariadb(const std::string& transport, const std::string& sql) const {
    return RunCmd("/usr/bin/mariadb --no-defaults --connect-timeout=10 -u someone -psecret " +
                  transport + " -e \"" + sql + "\"");
  }
  std::string Tcp() const { return "--protocol=TCP -h127.0.0.1 -P" + Port(); }

  static std::string* dir_;
  static std::string* port_;
  static drivertest::PeerProcess* peer_;
  static std::shared_ptr<provider::SqldSessionProvider>* provider_;
  static std::shared_ptr<Server>* server_;
  static std::thread* runner_;
};

std::string* ClientsTest::dir_ = nullptr;
std::string* ClientsTest::port_ = nullptr;
drivertest::PeerProcess* ClientsTest::peer_ = nullptr;
std::shared_ptr<provider::SqldSessionProvider>* ClientsTest::provider_ = nullptr;
std::shared_ptr<Server>* ClientsTest::server_ = nullptr;
std::thread* ClientsTest::runner_ = nullptr;

TEST_F(ClientsTest, MariadbReadsTheSampleRowsOverEveryTransport) {
  const std::string sql =
      "SELECT _id, name, category, price, stock FROM shop.products ORDER BY _id LIMIT 3; "
      "SELECT COUNT(*) FROM shop.orders; "
      "SELECT c.name, o.total FROM shop.customers c JOIN shop.orders o ON o.customer_id = c._id "
      "ORDER BY o.total DESC LIMIT 1";
  CmdResult first = Mariadb(Tcp(), sql);
  ASSERT_EQ(first.rc, 0) << first.out;
  EXPECT_NE(first.out.find("P-0001\tDeluxe Puzzle\tgarden\t95.2\t286\n"), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("count(*)\n150\n"), std::string::npos) << first.out;
  const std::vector<std::string> transports = {
      "--protocol=SOCKET -S" + Sock(),
      Tcp() + " --ssl --ssl-ca=" + Ca() + " --ssl-verify-server-cert",
      Tcp() + " --compress",
      Tcp() + " --ssl --ssl-ca=" + Ca() + " --compress",
  };
  for (const std::string& t : transports) {
    CmdResult r = Mariadb(t, sql);
    EXPECT_EQ(r.rc, 0) << t << ": " << r.out;
    EXPECT_EQ(r.out, first.out) << t;
  }
}

// The schema maps a collection "ghost" that the database does not have: its table is in
// no catalog listing, and querying it says the table does not exist.
TEST_F(ClientsTest, TablesOverMissingCollectionsAreNotListed) {
  CmdResult r = Mariadb(
      Tcp() + " -N",
      "SELECT 'tables', TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 'types'; "
      "SELECT 'statistics', TABLE_NAME FROM INFORMATION_SCHEMA.STATISTICS "
      "WHERE TABLE_SCHEMA = 'types'; "
      "SELECT 'keys', TABLE_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
      "WHERE TABLE_SCHEMA = 'types'; "
      "SELECT 'columns', COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'ghost'");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("tables\tvals\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ghost"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("columns\t0\n"), std::string::npos) << r.out;
  CmdResult query = Mariadb(Tcp(), "SELECT id FROM types.ghost");
  EXPECT_NE(query.out.find("ERROR 1146"), std::string::npos) << query.out;
}

TEST_F(ClientsTest, MySQLdbTypesFromTheColumnDefinitions) {
  std::string script = R"(
import datetime, decimal, sys
import MySQLdb
c = MySQLdb.connect(host='127.0.0.1', port=)" +
                       Port() +
                       R"(, user='someone', passwd='secret', db='types', charset='utf8mb4')
cur = c.cursor()
cur.execute('SELECT id, big, amount, born, stamp, gone, txt, ratio FROM vals ORDER BY id')
rows = cur.fetchall()
want = ((1, 9000000000, decimal.Decimal('12.345'), datetime.date(2021, 12, 15),
         datetime.datetime(2021, 12, 15, 10, 11, 12, 345000), None, 'h\u00e9llo \U0001F600', 2.5),
        (2, 0, decimal.Decimal('-0.5'), datetime.date(1999, 1, 2),
         datetime.datetime(1999, 1, 2, 3, 4, 5), None, 'plain', -1.0))
ok = True
for got_row, want_row in zip(rows, want):
    for g, w in zip(got_row, want_row):
        if g != w or type(g) is not type(w):
            print('mismatch', repr(g), repr(w)); ok = False
if len(rows) != 2:
    print('rows', rows); ok = False
# type codes: LONGLONG 8, NEWDECIMAL 246, DATE 10, DATETIME 12, VAR_STRING 253, DOUBLE 5
codes = [d[1] for d in cur.description]
if codes != [8, 8, 246, 10, 12, 253, 253, 5]:
    print('codes', codes); ok = False
c.query('SELECT big, id FROM vals')
r = c.store_result()
flags = r.field_flags()
if not (flags[0] & 32) or (flags[1] & 32):
    print('flags', flags); ok = False
print('OK' if ok else 'FAILED')
)";
  WriteFile(Dir() + "/mysqldb_types.py", script);
  CmdResult r = RunCmd("/usr/bin/python3 " + Dir() + "/mysqldb_types.py");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("OK"), std::string::npos) << r.out;
}

TEST_F(ClientsTest, ConnectorJOverTLSWithMetadata) {
  std::string java = R"(
import java.sql.*;

public class Test {
  public static void main(String[] args) throws Exception {
    String url = "jdbc:mariadb://127.0.0.1:" + args[0] + "/shop?user=someone&password=secret"
        + "&useSsl=true&serverSslCert=" + args[1];
    try (Connection c = DriverManager.getConnection(url)) {
      try (Statement s = c.createStatement();
           ResultSet rs = s.executeQuery("SELECT _id, name, price, stock FROM products ORDER BY _id LIMIT 2")) {
        while (rs.next()) {
          System.out.println("row " + rs.getString(1) + "|" + rs.getString(2) + "|"
              + rs.getDouble(3) + "|" + rs.getLong(4));
        }
      }
      DatabaseMetaData md = c.getMetaData();
      try (ResultSet rs = md.getTables("shop", null, "%", null)) {
        while (rs.next()) System.out.println("table " + rs.getString("TABLE_NAME"));
      }
      try (ResultSet rs = md.getColumns("shop", null, "products", "%")) {
        while (rs.next()) {
          System.out.println("column " + rs.getString("COLUMN_NAME") + " " + rs.getString("TYPE_NAME"));
        }
      }
    }
    System.out.println("OK");
  }
}
)";
  WriteFile(Dir() + "/Test.java", java);
  CmdResult r = RunCmd("cd " + Dir() + " && java -cp /usr/share/java/mariadb-java-client.jar " +
                       "Test.java " + Port() + " " + Ca());
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("row P-0001|Deluxe Puzzle|95.2|286\nrow P-0002|Classic Shovel|108.33|325\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("table customers\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("table products\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("column price DOUBLE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nOK\n"), std::string::npos) << r.out;
}

// What a JDBC tool shows of a table's columns (DatabaseMetaData.getColumns: nullability,
// size and digits) is what MariaDB shows for a table of the same declared types: the
// table's CREATE TABLE text from this server is replayed into a private MariaDB, and
// one program reads both. Texts are given a width MariaDB accepts for a varchar.
TEST_F(ClientsTest, ConnectorJColumnsAsMariaDBReportsThem) {
  std::string java = R"(
import java.sql.*;

public class Columns {
  public static void main(String[] args) throws Exception {
    try (Connection c = DriverManager.getConnection(args[0])) {
      try (ResultSet rs = c.getMetaData().getColumns("types", null, "vals", "%")) {
        while (rs.next()) {
          System.out.println(rs.getString("COLUMN_NAME") + " nullable=" + rs.getString("NULLABLE")
              + " is_nullable=" + rs.getString("IS_NULLABLE") + " size=" + rs.getString("COLUMN_SIZE")
              + " digits=" + rs.getString("DECIMAL_DIGITS"));
        }
      }
    }
  }
}
)";
  WriteFile(Dir() + "/Columns.java", java);
  const std::string run = "cd " + Dir() + " && java -cp /usr/share/java/mariadb-java-client.jar " +
                          "Columns.java ";
  const std::string width = "dravodb_max_varchar_length=255";
  CmdResult ours = RunCmd(run + "'jdbc:mariadb://127.0.0.1:" + Port() +
                          "/types?user=someone&password=secret&sessionVariables=" + width + "'");
  ASSERT_EQ(ours.rc, 0) << ours.out;
  ASSERT_NE(ours.out.find("id nullable="), std::string::npos) << ours.out;

  CmdResult create = Mariadb(Tcp() + " -N --raw -D types",
                             "SET " + width + "; SHOW CREATE TABLE vals");
  ASSERT_EQ(create.rc, 0) << create.out;
  const std::string text = create.out.substr(create.out.find("CREATE TABLE"));
  WriteFile(Dir() + "/vals.sql", "SET sql_mode = '';\n" + text + ";\n");
  auto maria = testmariadb::Server::Start(Dir() + "/mariadb");
  ASSERT_TRUE(maria.ok()) << maria.status().ToString();
  ASSERT_TRUE((*maria)->Execute("CREATE DATABASE types").ok());
  CmdResult replay = RunCmd("/usr/bin/mariadb --no-defaults -uroot --protocol=TCP -h127.0.0.1 -P" +
                            std::to_string((*maria)->port()) + " types < " + Dir() + "/vals.sql");
  ASSERT_EQ(replay.rc, 0) << replay.out << text;
  CmdResult theirs = RunCmd(run + "'jdbc:mariadb://127.0.0.1:" +
                            std::to_string((*maria)->port()) + "/types?user=root'");
  ASSERT_EQ(theirs.rc, 0) << theirs.out;
  // MariaDB makes a primary key's columns NOT NULL; this server reports the schema's
  // nullability for them, so the key column's nullability is left out of the match.
  auto without_key_nullability = [](std::string out) {
    const std::string from = "id nullable=", to = " size=";
    const size_t at = out.find(from);
    if (at == 0) out.erase(at + 3, out.find(to, at) - at - 3);
    return out;
  };
  EXPECT_EQ(without_key_nullability(ours.out), without_key_nullability(theirs.out)) << text;
  EXPECT_NE(ours.out.find("\ngone nullable=1 is_nullable=YES size=255 digits=null\n"),
            std::string::npos)
      << ours.out;
}

// What MariaDB Connector/ODBC does against this server, as isql shows it. The driver
// prepares every statement on the server, its catalog functions included, and the
// server refuses preparing with 1295 (it has no binary protocol). It connects; SQLPrepare
// reports the 1295; SQLExecDirect sends the text as a plain query, reads the column
// count and definitions and leaves the result unread, so no column and no row reach
// isql and no error either; SQLTables ends in "Invalid cursor state"; SQLColumns sends a
// statement with user-variable assignments, which the parser refuses with 1064. It
// behaves so just as much over MariaDB's own text result sets (MariaDB behind a proxy
// that answers preparing with 1295 and reports this server's version), so rows through
// this driver need the binary protocol. The outputs are checked whole: when the driver's
// behaviour changes (rows appear, or the connection fails) this test fails, and it and
// the README's note on ODBC must say what the driver then does.
TEST_F(ClientsTest, ConnectorODBCThroughIsql) {
  std::string conn =
      "Driver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so;Server=127.0.0.1;Port=" + Port() +
      ";Database=shop;UID=someone;PWD=secret";
  // isql's output with the driver's "[state][driver][server]" prefixes reduced to the
  // state, so that the driver's and the server's versions do not matter.
  auto isql = [&](const std::string& options, const std::string& input) {
    WriteFile(Dir() + "/odbc.sql", input);
    CmdResult r =
        RunCmd("isql -v -k -b -d'|' " + options + " '" + conn + "' < " + Dir() + "/odbc.sql");
    std::string out;
    for (size_t at = 0; at < r.out.size();) {
      size_t end = r.out.find('\n', at);
      if (end == std::string::npos) end = r.out.size();
      std::string line = r.out.substr(at, end - at);
      at = end + 1;
      if (line.size() > 7 && line[0] == '[' && line[6] == ']' && line[7] == '[') {
        size_t server = line.find("][", 7);
        server = server == std::string::npos ? std::string::npos : line.find(']', server + 2);
        if (server != std::string::npos) line = line.substr(0, 7) + line.substr(server + 1);
      }
      out += line + "\n";
    }
    r.out = out;
    return r;
  };
  const std::string query = "SELECT name, stock FROM products WHERE _id = 'P-0003'\n";
  struct Case {
    std::string what, options, input, output;
  } cases[] = {
      {"SQLPrepare", "", query,
       "[S1000]This command is not supported in the prepared statement protocol yet\n"
       "[ISQL]ERROR: Could not SQLPrepare\n"},
      {"SQLExecDirect", "-e", query, ""},
      {"SQLTables", "", "help\n", "[24000]Invalid cursor state\n"},
  };
  for (const Case& c : cases) {
    CmdResult r = isql(c.options, c.input);
    EXPECT_EQ(r.rc, 0) << c.what << ": " << r.out;
    EXPECT_EQ(r.out, c.output) << c.what;
  }
  // SQLColumns: the 1064 reaches the user with the text near the refused ":=".
  CmdResult columns = isql("", "help products\n");
  EXPECT_EQ(columns.rc, 0) << columns.out;
  EXPECT_EQ(columns.out.rfind("[37000]parse sql '", 0), 0u) << columns.out;
  EXPECT_NE(columns.out.find("error: unexpected LEX_ERROR at position "), std::string::npos)
      << columns.out;
  EXPECT_NE(columns.out.find("\n[ISQL]ERROR: Could not SQLColumns\n"), std::string::npos)
      << columns.out;

  // SQLTables' statement, word for word as the driver sends it for isql's "help".
  CmdResult tables = Mariadb(
      Tcp(),
      "SELECT TABLE_SCHEMA AS TABLE_CAT, NULL AS TABLE_SCHEM, TABLE_NAME, "
      "if(TABLE_TYPE='BASE TABLE' OR TABLE_TYPE='SYSTEM VERSIONED','TABLE',TABLE_TYPE) AS "
      "TABLE_TYPE ,TABLE_COMMENT AS REMARKS FROM INFORMATION_SCHEMA.TABLES WHERE 1=1  ORDER BY "
      "TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE");
  EXPECT_EQ(tables.rc, 0) << tables.out;
  EXPECT_NE(tables.out.find("TABLE_CAT\tTABLE_SCHEM\tTABLE_NAME\tTABLE_TYPE\tREMARKS\n"),
            std::string::npos)
      << tables.out;
  for (const char* t : {"customers", "orders", "products"}) {
    EXPECT_NE(tables.out.find(std::string("\nshop\tNULL\t") + t + "\tTABLE\t"), std::string::npos)
        << t << ": " << tables.out;
  }
}

}  // namespace
}  // namespace dravo::server
