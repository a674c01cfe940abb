// Real MySQL clients against the server over the DravoDB test peer: the peer serves
// its sample "shop" database and a small "types" database, the server maps both with
// a SORBEL schema, and each client runs its own connect statements, queries and
// metadata calls. These are the clients of the README's table, each with the
// connection settings the table gives: the mariadb command-line client (TCP, the UNIX
// socket, TLS, compression), PyMySQL, MySQLdb, SQLAlchemy, pandas, MariaDB Connector/J,
// Node's mysql2, Go's database/sql driver, Perl's DBD::MariaDB, PHP's mysqli and PDO,
// R's RMySQL and MariaDB Connector/ODBC through isql. The server has no binary protocol
// and answers preparing with 1295; each test shows what its client then does.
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

  // Writes a client's program into the suite's folder and runs it as `run FILE PORT`.
  static CmdResult RunProgram(const std::string& run, const std::string& file,
                              const std::string& text) {
    WriteFile(Dir() + "/" + file, text);
    return RunCmd(run + " " + Dir() + "/" + file + " " + Port());
  }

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

// A Python script that connects with `connect` (which binds `c`), reads types.vals with
// arguments and checks its rows and type codes against the Python values a driver must
// give; it sets `ok`. Both Python drivers put the arguments into the text themselves,
// so arguments need no preparing.
std::string PythonTypesScript(const std::string& connect) {
  return R"(
import datetime, decimal, sys
)" + connect +
         R"(
cur = c.cursor()
cur.execute('SELECT id, big, amount, born, stamp, gone, txt, ratio FROM vals '
            'WHERE id >= %s AND txt <> %s ORDER BY id', (1, 'none'))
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
)";
}

TEST_F(ClientsTest, MySQLdbTypesFromTheColumnDefinitions) {
  CmdResult r = RunProgram("/usr/bin/python3", "mysqldb_types.py", PythonTypesScript(R"(
import MySQLdb
c = MySQLdb.connect(host='127.0.0.1', port=int(sys.argv[1]), user='someone', passwd='secret',
                    db='types', charset='utf8mb4'))") + R"(
c.query('SELECT big, id FROM vals')
r = c.store_result()
flags = r.field_flags()
if not (flags[0] & 32) or (flags[1] & 32):
    print('flags', flags); ok = False
print('OK' if ok else 'FAILED')
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out, "OK\n");
}

TEST_F(ClientsTest, PyMySQLTypesAndArguments) {
  CmdResult r = RunProgram("/usr/bin/python3", "pymysql_types.py", PythonTypesScript(R"(
import pymysql
c = pymysql.connect(host='127.0.0.1', port=int(sys.argv[1]), user='someone', password='secret',
                    database='types', charset='utf8mb4'))") + R"(
print('OK' if ok else 'FAILED')
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out, "OK\n");
}

// SQLAlchemy's MySQL dialect over both drivers: the inspector's reflection (tables,
// columns, key, relations), a table loaded by reflection, and a query with a bound
// argument built on it.
TEST_F(ClientsTest, SQLAlchemyReflectsAndQueries) {
  CmdResult r = RunProgram("/usr/bin/python3", "sqlalchemy_reflect.py", R"(
import sys
import sqlalchemy as sa
for driver in ('pymysql', 'mysqldb'):
    e = sa.create_engine('mysql+%s://someone:secret@127.0.0.1:%s/shop?charset=utf8mb4'
                         % (driver, sys.argv[1]))
    insp = sa.inspect(e)
    print(driver, 'tables', insp.get_table_names())
    print(driver, 'columns', [(c['name'], type(c['type']).__name__, c['nullable'])
                              for c in insp.get_columns('products')])
    print(driver, 'key', insp.get_pk_constraint('products')['constrained_columns'])
    print(driver, 'references', [(f['constrained_columns'], f['referred_table'], f['referred_columns'])
                                 for f in insp.get_foreign_keys('orders_items')])
    products = sa.Table('products', sa.MetaData(), autoload_with=e)
    q = (sa.select(products.c._id, products.c.stock).where(products.c.price > sa.bindparam('p'))
         .order_by(products.c._id).limit(2))
    with e.connect() as c:
        print(driver, 'rows', c.execute(q, {'p': 100}).fetchall())
    # An ORM maps one object per primary key: each array table's key must be unique.
    for t in ('orders_items', 'products_tags', 'customers_phones'):
        key = ', '.join('`%s`' % k for k in insp.get_pk_constraint(t)['constrained_columns'])
        with e.connect() as c:
            rows, keys = c.execute(sa.text('SELECT (SELECT COUNT(*) FROM %s), COUNT(*) FROM '
                                           '(SELECT %s FROM %s GROUP BY %s) k' % (t, key, t, key))).one()
        print(driver, t, key, rows == keys)
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  std::string want;
  for (const char* driver : {"pymysql", "mysqldb"}) {
    const std::string d = driver;
    want += d +
            " tables ['customers', 'customers_phones', 'orders', 'orders_items', 'products', "
            "'products_tags']\n" +
            d +
            " columns [('_id', 'VARCHAR', True), ('category', 'VARCHAR', True), ('name', "
            "'VARCHAR', True), ('price', 'DOUBLE', True), ('stock', 'BIGINT', True)]\n" +
            d + " key ['_id']\n" + d + " references [(['_id'], 'orders', ['_id'])]\n" + d +
            " rows [('P-0002', 325), ('P-0003', 195)]\n" + d +
            " orders_items `_id`, `items_idx` True\n" + d +
            " products_tags `_id`, `tags_idx` True\n" + d +
            " customers_phones `_id`, `phones_idx` True\n";
  }
  EXPECT_EQ(r.out, want);
}

// pandas reads through a SQLAlchemy engine: a query with arguments, and a whole table
// by reflection (read_sql_table).
TEST_F(ClientsTest, PandasReadSql) {
  CmdResult r = RunProgram("/usr/bin/python3", "pandas_read.py", R"(
import sys
import pandas as pd
import sqlalchemy as sa
e = sa.create_engine('mysql+pymysql://someone:secret@127.0.0.1:%s/shop?charset=utf8mb4' % sys.argv[1])
df = pd.read_sql('SELECT _id, price, stock FROM products WHERE stock > %(s)s ORDER BY _id LIMIT 3',
                 e, params={'s': 100})
print(df.dtypes.astype(str).to_dict())
print(df.to_csv(index=False), end='')
t = pd.read_sql_table('customers', e)
print(t.shape, t['signup'].dtype, t['email'].dtype)
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out,
            "{'_id': 'object', 'price': 'float64', 'stock': 'int64'}\n"
            "_id,price,stock\nP-0001,95.2,286\nP-0002,108.33,325\nP-0003,147.86,195\n"
            "(60, 8) datetime64[ns] object\n");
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
  const std::string run =
      "cd " + Dir() + " && java -cp /usr/share/java/mariadb-java-client.jar " + "Columns.java ";
  const std::string width = "dravodb_max_varchar_length=255";
  CmdResult ours = RunCmd(run + "'jdbc:mariadb://127.0.0.1:" + Port() +
                          "/types?user=someone&password=secret&sessionVariables=" + width + "'");
  ASSERT_EQ(ours.rc, 0) << ours.out;
  ASSERT_NE(ours.out.find("id nullable="), std::string::npos) << ours.out;

  CmdResult create =
      Mariadb(Tcp() + " -N --raw -D types", "SET " + width + "; SHOW CREATE TABLE vals");
  ASSERT_EQ(create.rc, 0) << create.out;
  const std::string text = create.out.substr(create.out.find("CREATE TABLE"));
  WriteFile(Dir() + "/vals.sql", "SET sql_mode = '';\n" + text + ";\n");
  auto maria = testmariadb::Server::Start(Dir() + "/mariadb");
  ASSERT_TRUE(maria.ok()) << maria.status().ToString();
  ASSERT_TRUE((*maria)->Execute("CREATE DATABASE types").ok());
  CmdResult replay = RunCmd("/usr/bin/mariadb --no-defaults -uroot --protocol=TCP -h127.0.0.1 -P" +
                            std::to_string((*maria)->port()) + " types < " + Dir() + "/vals.sql");
  ASSERT_EQ(replay.rc, 0) << replay.out << text;
  CmdResult theirs = RunCmd(run + "'jdbc:mariadb://127.0.0.1:" + std::to_string((*maria)->port()) +
                            "/types?user=root'");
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

// Decimal columns as a client sees them: the precision and scale of a CAST, of a
// literal, of arithmetic and of aggregates over them, and each value's text with
// exactly that scale (286.00, not 286), as MariaDB gives them for the same expressions
// over a table holding the same row; here with pushdown on and off. PyMySQL reads the
// column definitions' type, length and decimals, Connector/J its precision, scale and
// display size.
constexpr const char* kDecimalStatements[] = {
    "SELECT CAST(stock AS DECIMAL(10,2)) AS a, CAST(price AS DECIMAL(8,3)) AS b, "
    "CAST(1.5 AS DECIMAL(10,2)) AS c, 1.5 AS d, 0.05 AS e, stock * 1.25 AS f, stock + 0.125 AS g, "
    "CAST(stock AS DECIMAL(10,2)) - 1 AS h, -(1.25) AS i "
    "FROM products WHERE _id = 'P-0001'",
    "SELECT ROUND(stock * 1.005, 2) AS a, TRUNCATE(stock * 1.55, 1) AS b, COALESCE(NULL, 1.5, "
    "stock) "
    "AS c, IF(stock > 1, 1.25, 3.5) AS d, MOD(1.5, 0.1) AS e, stock % 1.5 AS f, 1.5 * 1.25 AS g "
    "FROM products WHERE _id = 'P-0001'",
    "SELECT SUM(CAST(stock AS DECIMAL(10,2))) AS a, MAX(stock * 1.5) AS b, "
    "MIN(CAST(price AS DECIMAL(6,1))) AS c, SUM(1.5) AS d FROM products WHERE _id = 'P-0001'",
};

std::string DecimalStatementList(const char* indent) {
  std::string out;
  for (const char* sql : kDecimalStatements) out += std::string(indent) + "\"" + sql + "\",\n";
  return out;
}

TEST_F(ClientsTest, DecimalColumnsAsMariaDBDescribesThem) {
  auto maria = testmariadb::Server::Start(Dir() + "/mariadb-decimals");
  ASSERT_TRUE(maria.ok()) << maria.status().ToString();
  ASSERT_TRUE((*maria)
                  ->Execute("CREATE DATABASE shop; CREATE TABLE shop.products (_id VARCHAR(24), "
                            "price DOUBLE, stock BIGINT); INSERT INTO shop.products VALUES "
                            "('P-0001', 95.2, 286)")
                  .ok());
  const std::string maria_port = std::to_string((*maria)->port());

  WriteFile(Dir() + "/decimals.py", R"(
import sys
import pymysql
port, user, password, setup = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
c = pymysql.connect(host='127.0.0.1', port=port, user=user, password=password, database='shop')
cur = c.cursor()
for s in setup:
    cur.execute(s)
for sql in [
)" + DecimalStatementList("    ") + R"(]:
    cur.execute(sql)
    row = cur.fetchone()
    for d, v in zip(cur.description, row):
        print(d[0], d[1], d[3], d[5], repr(v))
)");
  auto pymysql = [&](const std::string& port, const std::string& user, const std::string& extra) {
    return RunCmd("/usr/bin/python3 " + Dir() + "/decimals.py " + port + " " + user + " " + extra);
  };
  CmdResult theirs = pymysql(maria_port, "root", "''");
  ASSERT_EQ(theirs.rc, 0) << theirs.out;
  ASSERT_NE(theirs.out.find("a 246 12 2 Decimal('286.00')"), std::string::npos) << theirs.out;
  for (const char* setup : {"", "'SET pushdown = 0'"}) {
    CmdResult ours = pymysql(Port(), "someone", std::string("secret ") + setup);
    EXPECT_EQ(ours.rc, 0) << ours.out;
    EXPECT_EQ(ours.out, theirs.out) << "PyMySQL " << setup;
  }

  WriteFile(Dir() + "/Decimals.java", R"(
import java.sql.*;

public class Decimals {
  public static void main(String[] args) throws Exception {
    String[] statements = {
)" + DecimalStatementList("      ") + R"(    };
    try (Connection c = DriverManager.getConnection(args[0]); Statement s = c.createStatement()) {
      for (int i = 1; i < args.length; ++i) s.execute(args[i]);
      for (String sql : statements) {
        try (ResultSet rs = s.executeQuery(sql)) {
          ResultSetMetaData md = rs.getMetaData();
          rs.next();
          for (int i = 1; i <= md.getColumnCount(); ++i) {
            System.out.println(md.getColumnLabel(i) + " " + md.getColumnTypeName(i) + " "
                + md.getPrecision(i) + " " + md.getScale(i) + " " + md.getColumnDisplaySize(i)
                + " " + rs.getString(i) + " " + rs.getBigDecimal(i));
          }
        }
      }
    }
  }
}
)");
  const std::string java =
      "cd " + Dir() + " && java -cp /usr/share/java/mariadb-java-client.jar Decimals.java ";
  CmdResult jtheirs = RunCmd(java + "'jdbc:mariadb://127.0.0.1:" + maria_port + "/shop?user=root'");
  ASSERT_EQ(jtheirs.rc, 0) << jtheirs.out;
  ASSERT_NE(jtheirs.out.find("a DECIMAL 10 2 12 286.00 286.00"), std::string::npos) << jtheirs.out;
  for (const char* setup : {"", "'SET pushdown = 0'"}) {
    CmdResult jours = RunCmd(java + "'jdbc:mariadb://127.0.0.1:" + Port() +
                             "/shop?user=someone&password=secret' " + std::string(setup));
    EXPECT_EQ(jours.rc, 0) << jours.out;
    EXPECT_EQ(jours.out, jtheirs.out) << "Connector/J " << setup;
  }
}

// With useServerPrepStmts=true the driver asks the server to prepare, takes the 1295
// and prepares in the client instead, so prepared statements with arguments still work.
// A byte-string argument goes as a _binary'...' literal, which the parser does not
// read: 1064 (the README's client table says so).
TEST_F(ClientsTest, ConnectorJServerPrepStmtsFallBackToText) {
  CmdResult r = RunProgram("java -cp /usr/share/java/mariadb-java-client.jar", "Prepared.java", R"(
import java.sql.*;

public class Prepared {
  public static void main(String[] args) throws Exception {
    String url = "jdbc:mariadb://127.0.0.1:" + args[0]
        + "/shop?user=someone&password=secret&useServerPrepStmts=true";
    try (Connection c = DriverManager.getConnection(url);
         PreparedStatement p = c.prepareStatement("SELECT name, stock FROM products WHERE _id = ?")) {
      for (String id : new String[] {"P-0003", "P-0001"}) {
        p.setString(1, id);
        try (ResultSet rs = p.executeQuery()) {
          while (rs.next()) System.out.println(rs.getString(1) + "|" + rs.getLong(2));
        }
      }
      p.setBytes(1, "P-0003".getBytes());
      try (ResultSet rs = p.executeQuery()) {
        System.out.println("bytes worked");
      } catch (SQLException e) {
        System.out.println("bytes " + e.getErrorCode());
      }
    }
  }
}
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out, "Mini Kite|195\nDeluxe Puzzle|286\nbytes 1064\n");
}

// Node's mysql2, installed from the npm registry into the build tree once (it is no
// Debian package). query() sends text, its arguments escaped into it (a Buffer as an
// X'...' literal, the bytes of a binary string); execute() prepares on the server and
// gets the 1295.
TEST_F(ClientsTest, NodeMysql2QueryWorksExecuteIsRefused) {
  const std::string modules = std::string(DRAVO_CLIENTS_DIR) + "/node";
  if (access((modules + "/node_modules/mysql2/package.json").c_str(), F_OK) != 0) {
    CmdResult npm =
        RunCmd("npm install --no-save --no-package-lock --no-audit --no-fund --prefix " + modules +
               " mysql2@3.27.0");
    ASSERT_EQ(npm.rc, 0) << "installing mysql2 from the npm registry: " << npm.out;
  }
  CmdResult r = RunProgram("NODE_PATH=" + modules + "/node_modules node", "mysql2.js", R"(
const mysql = require('mysql2/promise');
(async () => {
  const c = await mysql.createConnection({host: '127.0.0.1', port: Number(process.argv[2]),
                                          user: 'someone', password: 'secret', database: 'shop'});
  const [rows] = await c.query(
      'SELECT _id, price, stock FROM products WHERE stock > ? ORDER BY _id LIMIT 2', [100]);
  console.log('query', JSON.stringify(rows));
  try {
    await c.execute('SELECT _id FROM products WHERE stock > ?', [100]);
    console.log('execute worked');
  } catch (e) {
    console.log('execute', e.errno, e.message);
  }
  try {
    const [named] =
        await c.query('SELECT _id FROM products WHERE name = ?', [Buffer.from('Mini Kite')]);
    console.log('buffer', JSON.stringify(named));
  } catch (e) {
    console.log('buffer', e.errno);
  }
  const [after] = await c.query('SELECT COUNT(*) AS n FROM orders');
  console.log('after', JSON.stringify(after));
  await c.end();
})().catch(e => { console.log('failed', e.message); process.exit(1); });
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out,
            "query [{\"_id\":\"P-0001\",\"price\":95.2,\"stock\":286},"
            "{\"_id\":\"P-0002\",\"price\":108.33,\"stock\":325}]\n"
            "execute 1295 This command is not supported in the prepared statement protocol yet\n"
            "buffer [{\"_id\":\"P-0003\"}]\n"
            "after [{\"n\":150}]\n");
}

// Go's database/sql with Debian's go-sql-driver/mysql, built offline from the Debian
// sources. A query without arguments goes as text; one with arguments is prepared on
// the server (1295) unless interpolateParams=true puts them into the text; a []byte
// argument then goes as a _binary'...' literal, which the parser does not read (1064).
TEST_F(ClientsTest, GoDriverNeedsInterpolateParamsForArguments) {
  const std::string src = Dir() + "/goclient";
  ASSERT_EQ(RunCmd("mkdir -p " + src).rc, 0);
  WriteFile(src + "/main.go", R"(package main

import (
	"database/sql"
	"errors"
	"fmt"
	"os"

	"github.com/go-sql-driver/mysql"
)

func main() {
	base := "someone:secret@tcp(127.0.0.1:" + os.Args[1] + ")/shop?charset=utf8mb4"
	for _, dsn := range []string{base, base + "&interpolateParams=true"} {
		db, err := sql.Open("mysql", dsn)
		if err != nil {
			fmt.Println("open:", err)
			os.Exit(1)
		}
		var n int
		err = db.QueryRow("SELECT COUNT(*) FROM orders").Scan(&n)
		fmt.Println("text:", n, err)
		var name string
		var stock int64
		err = db.QueryRow("SELECT name, stock FROM products WHERE _id = ?", "P-0002").Scan(&name, &stock)
		fmt.Println("arguments:", name, stock, err)
		var refused *mysql.MySQLError
		err = db.QueryRow("SELECT COUNT(*) FROM products WHERE name = ?", []byte("Mini Kite")).Scan(&n)
		if errors.As(err, &refused) {
			fmt.Println("bytes:", refused.Number)
		} else {
			fmt.Println("bytes:", n, err)
		}
		db.Close()
	}
}
)");
  CmdResult build = RunCmd("cd " + src +
                           " && GO111MODULE=off GOPATH=/usr/share/gocode GOPROXY=off GOFLAGS= "
                           "GOCACHE=" DRAVO_CLIENTS_DIR "/go-cache go build -o client main.go");
  ASSERT_EQ(build.rc, 0) << build.out;
  CmdResult r = RunCmd(src + "/client " + Port());
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out,
            "text: 150 <nil>\n"
            "arguments:  0 Error 1295: This command is not supported in the prepared statement "
            "protocol yet\n"
            "bytes: 1295\n"
            "text: 150 <nil>\n"
            "arguments: Classic Shovel 325 <nil>\n"
            "bytes: 1064\n");
}

// Perl's DBD::MariaDB prepares in the client by default; asked to prepare on the
// server it takes the 1295 and falls back, unless told not to.
TEST_F(ClientsTest, PerlDBDMariaDB) {
  CmdResult r = RunProgram("/usr/bin/perl", "dbd.pl", R"(
use strict; use warnings; use DBI;
my $dbh = DBI->connect("DBI:MariaDB:database=shop;host=127.0.0.1;port=$ARGV[0]", 'someone',
                       'secret', {RaiseError => 1, PrintError => 0});
my $rows = $dbh->selectall_arrayref(
    'SELECT _id, name, stock FROM products WHERE stock > ? ORDER BY _id LIMIT 2', undef, 100);
print 'rows ', join(';', map { join('|', @$_) } @$rows), "\n";
for my $attrs ({mariadb_server_prepare => 1},
               {mariadb_server_prepare => 1, mariadb_server_prepare_disable_fallback => 1}) {
  my $got = eval {
    my $sth = $dbh->prepare('SELECT stock FROM products WHERE _id = ?', $attrs);
    $sth->execute('P-0003');
    $sth->fetchrow_array;
  } // 'error ' . $dbh->err;
  print join(',', sort keys %$attrs), ": $got\n";
}
print 'tables ', join(',', map { $_->[2] } @{$dbh->table_info(undef, 'shop', '%', 'TABLE')
                                                  ->fetchall_arrayref}), "\n";
print 'columns ', join(',', map { "$_->{COLUMN_NAME}:$_->{TYPE_NAME}" }
                   @{$dbh->column_info(undef, 'shop', 'products', '%')->fetchall_arrayref({})}), "\n";
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out,
            "rows P-0001|Deluxe Puzzle|286;P-0002|Classic Shovel|325\n"
            "mariadb_server_prepare: 195\n"
            "mariadb_server_prepare,mariadb_server_prepare_disable_fallback: error 1295\n"
            "tables customers,customers_phones,orders,orders_items,products,products_tags\n"
            "columns _id:VARCHAR,category:VARCHAR,name:VARCHAR,price:DOUBLE,stock:BIGINT\n");
}

// PHP: mysqli's query() and PDO work (PDO prepares in the client by default and, with
// emulation off, falls back to it after the 1295); mysqli_prepare gets the 1295.
TEST_F(ClientsTest, PHPMysqliAndPDO) {
  CmdResult r = RunProgram("/usr/bin/php", "client.php", R"(<?php
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);
$port = (int)$argv[1];
$m = new mysqli('127.0.0.1', 'someone', 'secret', 'shop', $port);
$res = $m->query('SELECT _id, price, stock FROM products ORDER BY _id LIMIT 2');
while ($row = $res->fetch_row()) echo 'mysqli ', implode('|', $row), "\n";
try {
  $m->prepare('SELECT stock FROM products WHERE _id = ?');
  echo "mysqli_prepare worked\n";
} catch (mysqli_sql_exception $e) {
  echo 'mysqli_prepare ', $e->getCode(), "\n";
}
$pdo = new PDO("mysql:host=127.0.0.1;port=$port;dbname=shop;charset=utf8mb4", 'someone', 'secret',
               [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
foreach ([true, false] as $emulate) {
  $pdo->setAttribute(PDO::ATTR_EMULATE_PREPARES, $emulate);
  $s = $pdo->prepare('SELECT _id, stock FROM products WHERE stock > ? ORDER BY _id LIMIT 2');
  $s->execute([100]);
  echo 'pdo emulate=', (int)$emulate, ' ';
  echo implode(';', array_map(fn($row) => implode('|', $row), $s->fetchAll(PDO::FETCH_NUM))), "\n";
}
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out,
            "mysqli P-0001|95.2|286\nmysqli P-0002|108.33|325\nmysqli_prepare 1295\n"
            "pdo emulate=1 P-0001|286;P-0002|325\npdo emulate=0 P-0001|286;P-0002|325\n");
}

// R's DBI over RMySQL: listing, a query, a table's fields and a whole table.
TEST_F(ClientsTest, RMySQL) {
  CmdResult r = RunProgram("Rscript --vanilla", "client.R", R"(
suppressMessages(library(DBI))
con <- dbConnect(RMySQL::MySQL(), host = "127.0.0.1", port = as.integer(commandArgs(TRUE)[1]),
                 user = "someone", password = "secret", dbname = "shop")
cat("tables", dbListTables(con), "\n")
df <- dbGetQuery(con, "SELECT _id, price, stock FROM products ORDER BY _id LIMIT 2")
cat("classes", sapply(df, class), "\n")
cat("rows", paste(df$`_id`, df$price, df$stock), "\n")
cat("fields", dbListFields(con, "products"), "\n")
cat("customers", dim(dbReadTable(con, "customers")), "\n")
invisible(dbDisconnect(con))
)");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out,
            "tables customers customers_phones orders orders_items products products_tags \n"
            "classes character numeric numeric \n"
            "rows P-0001 95.2 286 P-0002 108.33 325 \n"
            "fields _id category name price stock \n"
            "customers 60 8 \n");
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
