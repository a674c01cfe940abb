#include "dravosql/translate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "dravoast/parser/parser.h"
#include "dravosql/peer_handler.h"
#include "evaluator/plan/source_stage.h"

namespace dravo::dravosql {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string ShopSchema() { return testing::RepoRoot() + "/examples/shop.sorbel"; }
// The shop with the items of orders and the tags of products as array tables.
std::string ArraysSchema() { return testing::RepoRoot() + "/dravosql/testdata/shop_arrays.sorbel"; }
// The same with the items unwound as the schema sampler writes an array table.
std::string SampledArraysSchema() {
  return testing::RepoRoot() + "/dravosql/testdata/shop_arrays_sampled.sorbel";
}

// Installed once the program runs, not while statics are being built.
class Installed : public ::testing::Environment {
 public:
  void SetUp() override { InstallTranslation(); }
};
[[maybe_unused]] ::testing::Environment* const kInstalled =
    ::testing::AddGlobalTestEnvironment(new Installed);

template <typename T>
std::string ErrorOf(const Result<T>& r) {
  return r.ok() ? "ok" : r.status().ToString();
}

// A scratch file that is removed again.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/dravo-translate-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    path = name;
    std::ofstream(path) << content;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

TEST(VersionTest, LatestAndPartialVersions) {
  EXPECT_EQ(*dravoDBVersionAsSlice("latest"), (procutil::Version{100, 0, 0}));
  EXPECT_EQ(*dravoDBVersionAsSlice("4.0"), (procutil::Version{4, 0}));
  EXPECT_EQ(*dravoDBVersionAsSlice("3.6.5-rc1"), (procutil::Version{3, 6, 5}));
  EXPECT_FALSE(dravoDBVersionAsSlice("Latest").ok());
  Result<Translation> r = TranslateSQLQuery("select name from products", "shop", "Latest",
                                            ShopSchema(), "none", false, false);
  EXPECT_THAT(ErrorOf(r), StartsWith("invalid DravoDB version (Latest): expected an integer"));
}

TEST(LayoutTest, StagesFollowTheBraceCount) {
  EXPECT_EQ(getStages("[{a: 1},{b: {c: 2}}]"), (std::vector<std::string>{"{a: 1}", "{b: {c: 2}}"}));
  EXPECT_TRUE(getStages("").empty());
  EXPECT_TRUE(getStages("[]").empty());
  // A brace inside a string cuts the stage early: the layout counts, it does not parse.
  EXPECT_EQ(getStages("[{a: \"}\"},{b: 1}]").front(), "{a: \"}");
  EXPECT_EQ(prettyFormat("[{a: 1},{b: 2}]"), "[\n\t{a: 1},\n\t{b: 2},\n]");
  EXPECT_EQ(prettyFormat(""), "[\n]");
}

TEST(LayoutTest, CollectionNameIsTheFirstOfTheList) {
  evaluator::ExplainRecord r;
  EXPECT_EQ(getCollectionName(r), "");
  r.Collections = "[orders, items]";
  EXPECT_EQ(getCollectionName(r), "orders");
  r.Collections = "[orders]";
  EXPECT_EQ(getCollectionName(r), "orders");
}

TEST(TranslateTest, PlainAndMultilinePipelines) {
  const std::string q = "SELECT name FROM products WHERE price > 100 ORDER BY price LIMIT 3";
  Result<Translation> none =
      TranslateSQLQuery(q, "shop", "latest", ShopSchema(), "none", false, false);
  ASSERT_TRUE(none.ok()) << none.status().ToString();
  EXPECT_EQ(none->collection, "products");
  EXPECT_THAT(none->output, StartsWith("[{\"$match\": {\"price\": {\"$gt\": "));
  EXPECT_EQ(none->output.find('\n'), std::string::npos);

  Result<Translation> multi =
      TranslateSQLQuery(q, "shop", "latest", ShopSchema(), "multiline", false, false);
  ASSERT_TRUE(multi.ok()) << multi.status().ToString();
  EXPECT_EQ(multi->output, prettyFormat(none->output));
  std::vector<std::string> lines;
  std::istringstream in(multi->output);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "[");
  EXPECT_EQ(lines.back(), "]");
  EXPECT_NE(multi->output.back(), '\n');
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].front(), '\t');
    EXPECT_EQ(lines[i].back(), ',');
  }

  // The query file gives the same, and the old server version changes nothing here.
  TempFile f(q);
  Result<Translation> file =
      TranslateSQLQueryFile(f.path, "shop", "3.4", ShopSchema(), "none", false, false);
  ASSERT_TRUE(file.ok()) << file.status().ToString();
  EXPECT_EQ(file->output, none->output);
}

TEST(TranslateTest, Failures) {
  const std::string join =
      "SELECT o.total, c.name FROM orders o JOIN customers c ON o.customer_id = c._id";
  struct Case {
    Result<Translation> got;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({TranslateSQLQuery("SELECT 1", "shop", "latest", "/nonexistent/x.sorbel", "none",
                                     false, false),
                   "fatal error getting schema from sorbel: "});
  cases.push_back({TranslateSQLQuery("SELECT nope FROM products", "shop", "latest", ShopSchema(),
                                     "none", false, false),
                   "fatal error executing sql \"explain SELECT nope FROM products\": "});
  cases.push_back(
      {TranslateSQLQuery("SELEKT", "shop", "latest", ShopSchema(), "none", false, false),
       "fatal error executing sql \"explain SELEKT\": "});
  cases.push_back({TranslateSQLQueryFile("/nonexistent/q.sql", "shop", "latest", ShopSchema(),
                                         "none", false, false),
                   "could not open file /nonexistent/q.sql"});
  if (!TranslateSQLQuery(join, "shop", "latest", ShopSchema(), "none", false, false).ok()) {
    cases.push_back({TranslateSQLQuery(join, "shop", "latest", ShopSchema(), "none", false, false),
                     "query not fully pushed down; run with --explain for more details"});
  }
  for (const Case& c : cases) EXPECT_THAT(ErrorOf(c.got), StartsWith(c.want));
  EXPECT_EQ(ErrorOf(cases[3].got), "could not open file /nonexistent/q.sql");
}

TEST(ExplainTest, CompactAndIndentedRecords) {
  const std::string q = "SELECT name FROM products WHERE price > 100";
  Result<Translation> compact =
      TranslateSQLQuery(q, "shop", "latest", ShopSchema(), "none", true, false);
  ASSERT_TRUE(compact.ok()) << compact.status().ToString();
  EXPECT_EQ(compact->collection, "products");
  EXPECT_THAT(compact->output,
              StartsWith("[{\"ID\":1,\"StageType\":\"DravoSourceStage\",\"Columns\":\"[{name: "
                         "shop.products.'name', type: 'varchar'}]\",\"Sources\":null,"
                         "\"Database\":\"shop\",\"Tables\":\"[products]\",\"Aliases\":\"["
                         "products]\",\"Collections\":\"[products]\",\"Pipeline\":\"[{\\\"$match"));
  EXPECT_THAT(compact->output, HasSubstr("\"PipelineExplain\":null,\"PushdownFailures\":null}]"));
  EXPECT_NE(compact->output.back(), '\n');

  Result<Translation> indented =
      TranslateSQLQuery(q, "shop", "latest", ShopSchema(), "multiline", true, false);
  ASSERT_TRUE(indented.ok());
  EXPECT_THAT(indented->output, StartsWith("[\n\t{\n\t\t\"ID\": 1,\n\t\t\"StageType\": "));
  EXPECT_THAT(indented->output, HasSubstr("\n\t\t\"Sources\": null,\n"));
  EXPECT_EQ(indented->output.substr(indented->output.size() - 5), "\n\t}\n]");
}

TEST(ExplainTest, InMemoryStagesListTheirFailures) {
  // A join whose criterion pushdown cannot translate stays in memory; explain must
  // succeed and list the child stages of the stages that are no sources.
  Result<Translation> r = TranslateSQLQuery(
      "SELECT o.total, c.name FROM orders o JOIN customers c ON nopushdown(o.customer_id) = c._id",
      "shop", "latest", ShopSchema(), "none", true, false);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_THAT(r->output, HasSubstr("\"Sources\":[2"));
  EXPECT_THAT(r->output, HasSubstr("\"PushdownFailures\":[{\"name\":"));
  // The collection is that of the last record.
  EXPECT_EQ(r->collection, "customers");
}

TEST(MetadataTest, DocumentsWriteEmptyTextsAsNull) {
  ResultSetMetadata md;
  md.Columns.push_back(std::make_shared<ColumnMetadata>(
      ColumnMetadata{"shop", "products", "p", "name", "n", "string"}));
  md.Columns.push_back(
      std::make_shared<ColumnMetadata>(ColumnMetadata{"", "", "", "", "1 + 1", "long"}));
  Result<bsoncore::OwnedDocument> doc = md.MetadataDoc();
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->View().String(),
            R"({"columns": [{"database": "shop","table": "products","tableAlias": "p","column": )"
            R"("name","columnAlias": "n","bsonType": "string"},{"database": null,"table": null,)"
            R"("tableAlias": null,"column": null,"columnAlias": "1 + 1","bsonType": "long"}]})");
  Result<bsoncore::OwnedDocument> add = md.EmptyResultSetAddFields();
  ASSERT_TRUE(add.ok());
  EXPECT_THAT(add->View().String(),
              StartsWith(R"({"$addFields": {"emptyResultSet": true,"values": [{"database": )"
                         R"("shop","table": "products","tableAlias": "p","column": "name",)"
                         R"("columnAlias": "n","bsonType": "string","value": null},)"));
  EXPECT_EQ(ResultSetMetadata{}.MetadataDoc()->View().String(), R"({"columns": []})");
}

TEST(VQNTest, DataLakeTranslation) {
  Result<std::string> r =
      VQNTranslate("SELECT name AS n FROM products WHERE price > 100", "shop", ShopSchema());
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_THAT(*r, StartsWith(R"([{"$match": {"price": {"$gt": {"$numberLong":"100"}}}},)"));
  // The output-format projection of the data-lake mode comes last.
  EXPECT_THAT(*r, HasSubstr(R"({"$project": {"values": [{"database": {"$literal": "shop"})"));
  EXPECT_THAT(
      ErrorOf(VQNTranslate("INSERT INTO products (name) VALUES ('x')", "shop", ShopSchema())),
      ::testing::AllOf(StartsWith("fatal error executing sql"),
                       HasSubstr("unsupported SQL statement")));
  EXPECT_THAT(ErrorOf(VQNTranslate("SELECT 1", "shop", "/nonexistent")),
              ::testing::Not(StartsWith("fatal error")));
}

TEST(RawTest, MetadataOfTheSourceColumns) {
  Result<std::shared_ptr<schema::Schema>> s = loadSchema(ShopSchema());
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  Result<std::shared_ptr<catalog::SQLCatalog>> c = getCatalog(**s, false);
  ASSERT_TRUE(c.ok());
  std::shared_ptr<TranslationConfig> cfg = NewTranslationConfig(*c, "", 0, "shop");
  Result<RawTranslation> r = TranslateSQLQueryRaw(*Context::Background(), *cfg,
                                                  "SELECT p.name AS n, p.stock FROM products p");
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r->database, "shop");
  EXPECT_EQ(r->collection, "products");
  ASSERT_EQ(r->metadata->Columns.size(), 2u);
  const ColumnMetadata& n = *r->metadata->Columns[0];
  EXPECT_EQ(n.Database, "shop");
  EXPECT_EQ(n.Table, "products");
  EXPECT_EQ(n.TableAlias, "p");
  EXPECT_EQ(n.Column, "name");
  EXPECT_EQ(n.ColumnAlias, "n");
  EXPECT_EQ(n.BsonType, "string");
  EXPECT_EQ(r->metadata->Columns[1]->BsonType, "long");  // SQL int is 64 bits
  EXPECT_THAT(bsoncore::Array(bsoncore::ByteView(r->pipeline.Bytes())).String(),
              StartsWith("[{\"$project\""));
  // The data-lake configuration accepts only queries; others never reach the
  // refusing command handler.
  EXPECT_THAT(ErrorOf(TranslateSQLQueryRaw(*Context::Background(), *cfg, "SET @a = 1")),
              HasSubstr("unsupported SQL statement"));
  cfg->selectStatementsOnly = false;
  EXPECT_THAT(ErrorOf(TranslateSQLQueryRaw(*Context::Background(), *cfg, "USE shop")),
              HasSubstr("command not supported"));
}

// ---- the golden suite ----

struct GoldenCase {
  std::string sql;
  std::string want;
  // Why the peer's rows differ from the in-memory rows, when they are known to.
  std::string known;
};

std::string GoldenPath() { return testing::RepoRoot() + "/dravosql/testdata/golden.txt"; }

std::vector<GoldenCase> ReadGolden(std::vector<std::string>& lines) {
  std::ifstream in(GoldenPath());
  std::vector<GoldenCase> cases;
  for (std::string l; std::getline(in, l);) {
    lines.push_back(l);
    if (l.rfind("Q: ", 0) == 0) cases.push_back({l.substr(3), "", ""});
    if (l.rfind("P: ", 0) == 0 && !cases.empty()) cases.back().want = l.substr(3);
    if (l.rfind("K: ", 0) == 0 && !cases.empty()) cases.back().known = l.substr(3);
  }
  return cases;
}

// The rows of sql on the peer: its whole pipeline when pushdown is on, else the
// tables' own pipelines with the rest of the plan evaluated in memory.
// `asked`, when given, receives the number of pipelines the statement ran; with
// `wholeOnly` false a pushed-down plan may keep stages in memory.
std::vector<std::string> PeerRows(const std::string& sql, bool pushdown,
                                  const std::string& schema = ShopSchema(), int* asked = nullptr,
                                  bool wholeOnly = true) {
  auto s = loadSchema(schema);
  auto c = getCatalog(**s, false);
  std::shared_ptr<TranslationConfig> cfg = NewTranslationConfig(*c, "", 0, "shop");
  cfg->ddbVersion = {100, 0, 0};
  cfg->allowShardedLookups = cfg->allowCrossDBLookups = false;
  cfg->allowRowGeneratorOptimization = cfg->allowUUIDLiteralComparisons = true;
  cfg->allowCountOptimization = true;
  cfg->useInformationSchemaDual = cfg->selectStatementsOnly = false;
  cfg->shouldPushDownEmptyResultSet = cfg->isCaseSensitive = false;
  std::shared_ptr<OwnedQueryConfig> q = NewQueryConfigFromTranslationConfig(*cfg);
  testing::PeerHandler peer;
  q->eCfg.commandHandler = &peer;
  q->pCfg.shouldPushDown = pushdown;
  q->eCfg.fullPushdownOnly = pushdown && wholeOnly;
  Result<std::shared_ptr<evaluator::QueryResult>> r =
      evaluator::ExecuteSQL(*Context::Background(), q->qCfg, sql);
  if (!r.ok()) return {"error: " + r.status().ToString()};
  std::vector<std::string> rows = evaluator::testing::ReadRows(*(*r)->PlanStage, q->eCfg);
  if (sql.find("ORDER BY") == std::string::npos) std::sort(rows.begin(), rows.end());
  if (asked != nullptr) *asked = peer.aggregates;
  return rows;
}

// True when the rows are equal but for the last digits of their numbers (12 significant
// digits agree): the database sums an average's values as they come, where the
// in-memory sum compensates its rounding, so the two may differ in the last place.
bool SameRows(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  static const std::regex number(R"(-?\d+\.\d+(e[-+]?\d+)?)");
  auto same_row = [&](const std::string& x, const std::string& y) {
    if (x == y) return true;
    std::sregex_token_iterator xs(x.begin(), x.end(), number, {-1, 0}),
        ys(y.begin(), y.end(), number, {-1, 0}), end;
    for (int part = 0; xs != end && ys != end; ++xs, ++ys, ++part) {
      if (xs->str() == ys->str()) continue;
      // Odd parts are the numbers, even parts the text between them.
      if (part % 2 == 0) return false;
      double u = std::stod(xs->str()), v = std::stod(ys->str());
      if (std::fabs(u - v) > 1e-12 * std::max(std::fabs(u), std::fabs(v))) return false;
    }
    return xs == end && ys == end;
  };
  return std::equal(a.begin(), a.end(), b.begin(), same_row);
}

// The row count and the first row, shortened: enough to see a difference.
std::string Summary(const std::vector<std::string>& rows) {
  std::string s = std::to_string(rows.size()) + " rows";
  if (!rows.empty()) s += ", first: " + rows.front().substr(0, 300);
  return s;
}

TEST(GoldenTest, PipelinesMatchAndRunOnThePeer) {
  std::vector<std::string> lines;
  std::vector<GoldenCase> cases = ReadGolden(lines);
  ASSERT_GE(cases.size(), 50u);
  const bool update = std::getenv("DRAVO_UPDATE_GOLDEN") != nullptr;
  std::vector<std::string> got;
  std::vector<std::string> known;  // what update writes as the known differences
  int pushed = 0;
  for (const GoldenCase& c : cases) {
    Result<Translation> t =
        TranslateSQLQuery(c.sql, "shop", "latest", ShopSchema(), "none", false, false);
    got.push_back(t.ok() ? t->output : "error: " + t.status().ToString());
    known.emplace_back();
    if (!update) {
      EXPECT_EQ(got.back(), c.want) << c.sql;
    }
    if (!t.ok()) continue;
    ++pushed;
    std::vector<std::string> onPeer = PeerRows(c.sql, true);
    std::vector<std::string> inMemory = PeerRows(c.sql, false);
    bool same = SameRows(onPeer, inMemory) && !onPeer.empty() &&
                onPeer.front().rfind("error: ", 0) != 0 && onPeer.front().rfind("open: ", 0) != 0;
    if (c.sql.find("FALSE") != std::string::npos || c.sql.find("LIMIT 0") != std::string::npos) {
      same = onPeer.empty() && inMemory.empty();
    }
    if (!same) {
      known.back() = "peer " + Summary(onPeer).substr(0, 160) + " | in memory " +
                     Summary(inMemory).substr(0, 160);
      for (char& ch : known.back()) {
        if (ch == '\n') ch = ' ';
      }
    }
    if (update) continue;
    if (c.known.empty()) {
      EXPECT_TRUE(same) << c.sql << "\npeer:      " << Summary(onPeer)
                        << "\nin memory: " << Summary(inMemory);
    } else {
      // A known difference that went away should lose its mark.
      EXPECT_FALSE(same) << c.sql << ": now agrees; remove \"K: " << c.known << "\"";
    }
  }
  EXPECT_GE(pushed, 50);
  if (update) {
    std::ofstream out(GoldenPath());
    size_t at = 0;
    for (const std::string& l : lines) {
      if (l.rfind("K: ", 0) == 0) continue;
      if (l.rfind("P: ", 0) == 0) {
        out << "P: " << got[at] << "\n";
        if (!known[at].empty()) out << "K: " << known[at] << "\n";
        ++at;
      } else {
        out << l << "\n";
      }
    }
  }
}

// The server's road reads its pipeline from the plan without the plan statistics: for
// every golden query it pushes down exactly the queries whose statistics say the plan
// went whole to the database, with the same pipeline bytes.
TEST(GoldenTest, RawRoadAgreesWithThePlanStatistics) {
  std::vector<std::string> lines;
  auto s = loadSchema(ShopSchema());
  ASSERT_TRUE(s.ok()) << s.status().ToString();
  auto c = getCatalog(**s, false);
  ASSERT_TRUE(c.ok()) << c.status().ToString();
  std::shared_ptr<TranslationConfig> cfg = NewTranslationConfig(*c, "", 0, "shop");
  cfg->selectStatementsOnly = false;
  for (const GoldenCase& g : ReadGolden(lines)) {
    Result<RawTranslation> raw = TranslateSQLQueryRaw(*Context::Background(), *cfg, g.sql);
    std::shared_ptr<OwnedQueryConfig> q = NewQueryConfigFromTranslationConfig(*cfg);
    ASSERT_TRUE(q->qCfg.planStats);
    Result<std::shared_ptr<evaluator::QueryResult>> r =
        evaluator::ExecuteSQL(*Context::Background(), q->qCfg, g.sql);
    const evaluator::PlanStage* plan = r.ok() ? (*r)->PlanStage.get() : nullptr;
    const bool whole = r.ok() && (*r)->Stats != nullptr && (*r)->Stats->FullyPushedDown &&
                       plan != nullptr && plan->is<evaluator::DravoSourceStage>();
    ASSERT_EQ(raw.ok(), whole) << g.sql << ": " << ErrorOf(raw);
    if (!whole) continue;
    const auto& source = plan->as<evaluator::DravoSourceStage>();
    std::string want = "[]";
    if (source.Pipeline() != nullptr) {
      auto arr = dravoast::parser::DeparsePipelineErr(*source.Pipeline());
      ASSERT_TRUE(arr.ok()) << g.sql;
      want = bsoncore::Array(arr->Data).String();
    }
    EXPECT_EQ(bsoncore::Array(bsoncore::ByteView(raw->pipeline.Bytes())).String(), want) << g.sql;
  }
}

// A grouping without keys gives one row over empty input (COUNT 0, the other
// aggregates NULL, and what is computed over them), pushed down or not; the
// database's $group alone would give none.
// The plain operand of a comparison with a subquery is wrapped into a subquery of its
// own before planning; an aggregate of no column in it (COUNT(*), SUM(1)) still groups
// the SELECT it is written in, not the wrapper's single row.
TEST(SubqueryComparisonTest, AggregateOfNoColumnGroupsItsOwnSelect) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"SELECT status, COUNT(*) AS n FROM orders GROUP BY status HAVING COUNT(*) > (SELECT 32)",
       {"status=cancelled n=33"}},
      {"SELECT status, SUM(1) AS n FROM orders GROUP BY status HAVING SUM(1) > (SELECT 32)",
       {"status=cancelled n=33"}},
      {"SELECT status FROM orders GROUP BY status HAVING COUNT(*) > (SELECT COUNT(*) FROM orders "
       "o2 WHERE o2.status = 'new')",
       {"status=cancelled"}},
      {"SELECT status FROM orders GROUP BY status HAVING (SELECT 31) = COUNT(*)",
       {"status=delivered", "status=new"}},
      // A subquery that the statement writes keeps its own COUNT(*).
      {"SELECT status FROM orders GROUP BY status HAVING (SELECT COUNT(*)) = 1",
       {"status=cancelled", "status=delivered", "status=new", "status=paid", "status=shipped"}},
  };
  for (const Case& c : cases) EXPECT_EQ(PeerRows(c.sql, false), c.want) << c.sql;
}

TEST(GroupingWithoutKeysTest, OneRowOverEmptyInputOnThePeer) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
  };
  const std::string none = " FROM orders WHERE status = 'no such status'";
  const std::vector<Case> cases = {
      {"SELECT COUNT(*)" + none, {"count(*)=0"}},
      {"SELECT COUNT(total) + 1" + none, {"count(total)+1=1"}},
      {"SELECT SUM(total), AVG(total), MIN(total), MAX(order_no)" + none,
       {"sum(total)=NULL avg(total)=NULL min(total)=NULL max(order_no)=NULL"}},
      {"SELECT COUNT(DISTINCT customer_id), COUNT(*)" + none,
       {"count(distinct customer_id)=0 count(*)=0"}},
      {"SELECT COUNT(*) AS n" + none + " HAVING COUNT(*) > 0", {}},
      {"SELECT COUNT(*) AS n" + none + " ORDER BY n LIMIT 1", {"n=0"}},
      {"SELECT COUNT(*) FROM (SELECT COUNT(*) AS c" + none + ") AS d", {"count(*)=1"}},
  };
  for (const Case& c : cases) {
    Result<Translation> t =
        TranslateSQLQuery(c.sql, "shop", "latest", ShopSchema(), "none", false, false);
    ASSERT_TRUE(t.ok()) << c.sql << ": " << ErrorOf(t);
    EXPECT_THAT(t->output, HasSubstr("\"$facet\"")) << c.sql;
    EXPECT_EQ(PeerRows(c.sql, true), c.want) << c.sql << "\n" << t->output;
    EXPECT_EQ(PeerRows(c.sql, false), c.want) << c.sql;
  }
  // GROUP_CONCAT is pushed down too, but its field name holds the separator's quotes,
  // which the test handler's pipeline text does not escape: only its form is checked.
  Result<Translation> concat = TranslateSQLQuery("SELECT GROUP_CONCAT(status)" + none, "shop",
                                                 "latest", ShopSchema(), "none", false, false);
  ASSERT_TRUE(concat.ok()) << ErrorOf(concat);
  EXPECT_THAT(concat->output, HasSubstr("\"$push\": \"$status\""));
  EXPECT_THAT(concat->output, HasSubstr("\"shop_DOT_orders_DOT_status\": []"));
  EXPECT_EQ(PeerRows("SELECT GROUP_CONCAT(status)" + none, false),
            std::vector<std::string>{"group_concat(status)=NULL"});
  // Over rows that match, the pushed-down grouping gives what memory gives.
  const std::string some =
      "SELECT COUNT(*), SUM(total), MIN(total) FROM orders WHERE status = 'new'";
  EXPECT_EQ(PeerRows(some, true), PeerRows(some, false));
  EXPECT_EQ(PeerRows(some, true).size(), 1u);
}

// Subqueries and unions over the sample data, pushed down and in memory: both ways
// give MySQL's rows. Rows of a query without ORDER BY are compared sorted.
TEST(SubqueryAndUnionTest, RowsAgreeWithPushdownOnAndOff) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
  };
  auto rows = [](const std::string& joined) {
    std::vector<std::string> out;
    std::stringstream in(joined);
    for (std::string r; std::getline(in, r, '|');) out.push_back(r);
    return out;
  };
  const std::vector<Case> cases = {
      // IN and NOT IN with a subquery read the outer row's value through the lookup's
      // variables, never from the one document the DUAL source reads.
      // (In memory such a subquery runs once per outer row: a filter in front of it
      // keeps the peer's runs few.)
      {"SELECT name FROM customers WHERE name LIKE 'A%' AND _id IN (SELECT customer_id FROM "
       "orders) ORDER BY name",
       rows("name=Ada Dahl|name=Ada Lund|name=Ada Novak")},
      {"SELECT name FROM customers WHERE name LIKE 'P%' AND _id NOT IN (SELECT customer_id FROM "
       "orders) ORDER BY name",
       {"name=Pia Kim"}},
      {"SELECT name FROM customers WHERE name LIKE 'A%' AND _id = ANY (SELECT customer_id FROM "
       "orders WHERE total > 2300) ORDER BY name",
       rows("name=Ada Dahl|name=Ada Lund")},
      {"SELECT name, _id IN (SELECT customer_id FROM orders) AS has FROM customers WHERE name IN "
       "('Ada Dahl', 'Pia Kim') ORDER BY name",
       {"name=Ada Dahl has=1", "name=Pia Kim has=0"}},
      {"SELECT status, COUNT(*) AS n FROM orders GROUP BY status HAVING status IN (SELECT "
       "status FROM orders WHERE total > 2300) ORDER BY status",
       rows("status=cancelled n=33|status=new n=31|status=paid n=26|status=shipped n=29")},
      // ORDER BY and LIMIT after a union order and limit the whole union, by the first
      // SELECT's names, aliases and positions; parenthesised SELECTs keep their own.
      {"SELECT name FROM customers UNION ALL SELECT name FROM products ORDER BY name LIMIT 5",
       rows("name=Ada Dahl|name=Ada Lund|name=Ada Novak|name=Bo Ito|name=Bo Rossi")},
      {"SELECT name AS label FROM customers UNION SELECT category FROM products ORDER BY label "
       "DESC LIMIT 3",
       rows("label=toys|label=tools|label=office")},
      {"SELECT name AS n FROM customers UNION ALL SELECT name FROM products ORDER BY n DESC "
       "LIMIT 2 OFFSET 1",
       rows("n=Tove Okafor|n=Tove Garcia")},
      {"(SELECT name FROM products ORDER BY price DESC LIMIT 2) UNION ALL (SELECT name FROM "
       "customers ORDER BY name LIMIT 1) ORDER BY 1",
       rows("name=Ada Dahl|name=Bright Puzzle|name=Smart Kettle")},
      {"SELECT 'x' AS v UNION SELECT 'y' ORDER BY 1 DESC", rows("v=y|v=x")},
      {"SELECT name FROM customers UNION SELECT name FROM products LIMIT 1 UNION SELECT 'x'",
       {"error: ERROR 1221 (HY000): Incorrect usage of UNION and LIMIT"}},
      {"SELECT name FROM customers UNION SELECT name FROM products ORDER BY COUNT(*)",
       {"error: ERROR 1111 (HY000): Invalid use of group function"}},
      // A left side that repeats a column keeps each column of the right side.
      {"SELECT name, name FROM customers WHERE name = 'Ada Dahl' UNION ALL SELECT name, "
       "category FROM products WHERE name = 'Bright Kettle'",
       rows("name=Ada Dahl name=Ada Dahl|name=Bright Kettle name=garden")},
      {"SELECT name, email AS name FROM customers WHERE name = 'Ada Dahl' UNION ALL SELECT name, "
       "category FROM products WHERE name = 'Bright Kettle'",
       rows("name=Ada Dahl name=ada.dahl40@example.test|name=Bright Kettle name=garden")},
      {"SELECT category, category FROM products UNION SELECT category, name FROM products WHERE "
       "name = 'Bright Kettle' ORDER BY 1, 2 LIMIT 3",
       rows("category=books category=books|category=garden category=Bright Kettle|"
            "category=garden category=garden")},
      // A NULL branch keeps the other side's type and values.
      {"SELECT x FROM (SELECT 'b' AS x UNION ALL SELECT NULL UNION ALL SELECT 'a') t",
       rows("x=NULL|x=a|x=b")},
      {"SELECT name FROM customers WHERE name = 'Ada Dahl' UNION ALL SELECT NULL FROM products "
       "WHERE name = 'Bright Kettle'",
       rows("name=Ada Dahl|name=NULL")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeerRows(c.sql, true), c.want) << c.sql;
    EXPECT_EQ(PeerRows(c.sql, false), c.want) << "SET pushdown = 0: " << c.sql;
  }
}

// Where the test peer departs from the database over an uncorrelated subquery's
// pipeline. The database runs a `$lookup` sub-pipeline that reads no variable of the
// outer document once for the stage; the peer does so too, but takes the names a
// nested `$lookup`'s `let` binds for outer ones, so such a sub-pipeline (the pipeline
// of an uncorrelated IN over a LEFT JOIN, whose right side is read through `let`) runs
// once per outer document there: 0.5 s a product over the sample data, 13.7 s for the
// statement below over all 40 products (a filter keeps the statement's runs few here).
// The answers agree; only the peer's cost grows with the outer rows.
// The probes tell the two apart without a clock: a `$sample` of one document at the
// head of the sub-pipeline is one document for every outer one when the pipeline runs
// once, and differs between outer documents when it runs once per document. A
// probe that binds its names with `$let`, `$map` or `$reduce` runs once on the peer as
// in the database; the nested `let` is the departure (the database gives one sample).
// When the peer follows the database there, the nested `let` probe fails: move it to
// the others.
TEST(UncorrelatedSubqueryTest, PeerRunsANestedLetPipelinePerOuterDocument) {
  const std::string sql =
      "SELECT p.name FROM products p WHERE p.category = 'books' AND p._id IN (SELECT t1._id "
      "FROM products_tags t1 LEFT JOIN orders_items t2 ON t1._id = t2.`items.product_id`) "
      "ORDER BY p.name";
  const std::vector<std::string> pushed = PeerRows(sql, true);
  EXPECT_EQ(pushed, PeerRows(sql, false)) << sql;
  EXPECT_FALSE(pushed.empty() || pushed.front().rfind("error", 0) == 0) << Summary(pushed);
  auto translated = TranslateSQLQuery(sql, "shop", "latest", ShopSchema(), "none", false, false);
  ASSERT_TRUE(translated.ok()) << translated.status().ToString();
  EXPECT_THAT(translated->output, HasSubstr(R"({"$lookup": {"from": "products","pipeline": )"));
  EXPECT_THAT(translated->output, HasSubstr(R"("let": {"local_table___id": "$_id"})"));

  // The distinct samples the probe's ten outer products see.
  auto samples = [](const std::string& bound) {
    const std::string pipeline =
        R"([{"$limit": 10}, {"$lookup": {"from": "products", "pipeline": [{"$sample": )"
        R"({"size": 1}}, )" +
        bound + R"(], "as": "s"}}, {"$group": {"_id": "$s._id"}}])";
    char dir[] = "/tmp/dravo-translate-probe-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const testpeer::PeerRun r = testpeer::Aggregate(
        testing::PeerScript(), testing::PeerSampleData(), "shop.products", pipeline, dir);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, 0) << r.err << "\n" << pipeline;
    return testpeer::Documents(r.out).size();
  };
  struct Probe {
    std::string what, bound;
    bool once;  // on the peer
  };
  const Probe probes[] = {
      {"$let", R"({"$project": {"x": {"$let": {"vars": {"v": "$_id"}, "in": "$$v"}}}})", true},
      {"$map", R"({"$project": {"x": {"$map": {"input": "$tags", "as": "t", "in": "$$t"}}}})",
       true},
      {"$reduce",
       R"({"$project": {"x": {"$reduce": {"input": "$tags", "initialValue": "", )"
       R"("in": {"$concat": ["$$value", "$$this"]}}}}})",
       true},
      {"a nested $lookup's let",
       R"({"$lookup": {"from": "orders", "let": {"v": "$_id"}, "pipeline": [{"$match": )"
       R"({"$expr": {"$eq": ["$$v", "$items.product_id"]}}}], "as": "o"}})",
       false},
  };
  for (const Probe& p : probes) {
    const size_t n = samples(p.bound);
    if (p.once) {
      EXPECT_EQ(n, 1u) << p.what << ": the peer ran the sub-pipeline once per outer document";
    } else {
      // Ten samples of one of 40 products: all the same one only by a chance of 40^-9.
      EXPECT_GT(n, 1u) << p.what << ": the peer runs it once now, as the database does";
    }
  }
}

// The rows of sql with pushdown on and with it off must be `want` (in order where the
// query orders, else sorted); rows are compared whole.
struct PeerCase {
  std::string sql;
  std::vector<std::string> want;
};

void ExpectOnThePeer(const std::vector<PeerCase>& cases, const std::string& schema) {
  for (const PeerCase& c : cases) {
    EXPECT_EQ(PeerRows(c.sql, true, schema), c.want) << "pushed down: " << c.sql;
    EXPECT_EQ(PeerRows(c.sql, false, schema), c.want) << "in memory: " << c.sql;
  }
}

// IN, NOT IN, ANY and ALL over a subquery are NULL, not FALSE or TRUE, where no row
// decides them and the left value or a value of the subquery is NULL (customer 32 has
// no loyalty points, so the loyalty points hold a NULL); over no rows IN and ANY are 0
// and NOT IN and ALL are 1, a NULL left value included. The select list, NOT, CASE,
// IS NULL and HAVING all see the NULL; a row of columns compares pair by pair.
TEST(QuantifiedSubqueryTest, NullsAsMySQLHasThem) {
  ExpectOnThePeer(
      {
          {"SELECT _id, loyalty_points IN (SELECT stock FROM products) AS i, loyalty_points NOT "
           "IN (SELECT stock FROM products) AS n FROM customers WHERE _id IN (1, 32)",
           {"_id=1 i=0 n=1", "_id=32 i=NULL n=NULL"}},
          {"SELECT _id, stock IN (SELECT loyalty_points FROM customers) AS i, stock NOT IN "
           "(SELECT loyalty_points FROM customers) AS n, stock < ALL (SELECT loyalty_points "
           "FROM customers) AS a, stock >= ANY (SELECT loyalty_points FROM customers) AS b FROM "
           "products WHERE _id IN ('P-0001', 'P-0007', 'P-0032')",
           {"_id=P-0001 i=NULL n=NULL a=0 b=1", "_id=P-0007 i=NULL n=NULL a=NULL b=NULL",
            "_id=P-0032 i=1 n=0 a=0 b=1"}},
          {"SELECT _id, loyalty_points IN (SELECT stock FROM products WHERE stock < 0) AS e, "
           "loyalty_points NOT IN (SELECT stock FROM products WHERE stock < 0) AS f, "
           "loyalty_points > ALL (SELECT stock FROM products WHERE stock < 0) AS g, "
           "loyalty_points < ANY (SELECT stock FROM products WHERE stock < 0) AS h FROM "
           "customers WHERE _id IN (1, 32)",
           {"_id=1 e=0 f=1 g=1 h=0", "_id=32 e=0 f=1 g=1 h=0"}},
          {"SELECT _id, NULL IN (SELECT stock FROM products) AS a, NULL NOT IN (SELECT stock "
           "FROM products WHERE stock < 0) AS b, NULL > ALL (SELECT stock FROM products) AS c "
           "FROM customers WHERE _id = 1",
           {"_id=1 a=NULL b=1 c=NULL"}},
          {"SELECT _id FROM customers WHERE _id IN (1, 32) AND NOT (loyalty_points IN (SELECT "
           "stock FROM products))",
           {"_id=1"}},
          {"SELECT _id, CASE WHEN stock NOT IN (SELECT loyalty_points FROM customers) THEN 'out' "
           "WHEN stock IN (SELECT loyalty_points FROM customers) THEN 'in' ELSE 'unknown' END AS "
           "k FROM products WHERE _id IN ('P-0001', 'P-0032')",
           {"_id=P-0001 k=unknown", "_id=P-0032 k=in"}},
          {"SELECT _id FROM products WHERE _id IN ('P-0001', 'P-0032') AND (stock NOT IN (SELECT "
           "loyalty_points FROM customers)) IS NULL",
           {"_id=P-0001"}},
          {"SELECT category FROM products GROUP BY category HAVING category < 'h' AND "
           "(MAX(stock) NOT IN (SELECT loyalty_points FROM customers)) IS NULL",
           {"category=books", "category=garden"}},
          // Correlated: customer 32 has no orders.
          {"SELECT _id, loyalty_points IN (SELECT o.total FROM orders o WHERE o.customer_id = "
           "c._id) AS i, loyalty_points > ALL (SELECT o.total FROM orders o WHERE o.customer_id "
           "= c._id) AS a FROM customers c WHERE _id IN (3, 32)",
           {"_id=3 i=0 a=0", "_id=32 i=0 a=1"}},
          // Order 20240000116 has no shipping method.
          {"SELECT order_no, (customer_id, `shipping.method`) IN (SELECT customer_id, "
           "`shipping.method` FROM orders WHERE total > 2000) AS i, (customer_id, "
           "`shipping.method`) NOT IN (SELECT customer_id, `shipping.method` FROM orders WHERE "
           "total > 2000) AS n FROM orders WHERE order_no IN (20240000039, 20240000062, "
           "20240000116)",
           {"order_no=20240000039 i=1 n=0", "order_no=20240000062 i=0 n=1",
            "order_no=20240000116 i=NULL n=NULL"}},
      },
      ShopSchema());
}

// Pushed down, IN and NOT IN over an uncorrelated subquery whose column is a stored
// field meet each outer value by an equality lookup on that field (where the server
// takes such a lookup with a pipeline) and learn once whether the subquery has rows and
// NULLs, so that the database's work grows with the rows, not with their product. A
// subquery that computes its column, or an older server, keeps the lookup that carries
// every value. The rows are MySQL's either way (customer 32 has no loyalty points,
// order 20240000116 no shipping method).
TEST(QuantifiedSubqueryTest, StoredKeysAreMetByAnEqualityLookup) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
    bool keyed;  // at the latest version
  };
  const std::vector<Case> cases = {
      {"SELECT COUNT(*) FROM customers WHERE _id NOT IN (SELECT customer_id FROM orders WHERE "
       "total > 100)",
       {"count(*)=6"},
       true},
      {"SELECT _id, loyalty_points IN (SELECT stock AS s FROM products WHERE price > 20) AS i, "
       "loyalty_points NOT IN (SELECT stock FROM products WHERE price > 20) AS n FROM customers "
       "WHERE _id IN (1, 32)",
       {"_id=1 i=0 n=1", "_id=32 i=NULL n=NULL"},
       true},
      {"SELECT _id, stock IN (SELECT loyalty_points FROM customers WHERE vip) AS i, stock NOT "
       "IN (SELECT loyalty_points FROM customers WHERE vip) AS n FROM products WHERE _id IN "
       "('P-0001', 'P-0032')",
       {"_id=P-0001 i=0 n=1", "_id=P-0032 i=0 n=1"},
       true},
      {"SELECT order_no, `shipping.method` IN (SELECT `shipping.method` FROM orders WHERE total "
       "> 2000) AS i FROM orders WHERE order_no IN (20240000039, 20240000116)",
       {"order_no=20240000039 i=1", "order_no=20240000116 i=NULL"},
       true},
      {"SELECT COUNT(*) FROM customers WHERE loyalty_points NOT IN (SELECT stock * 2 FROM "
       "products WHERE stock IS NOT NULL)",
       {"count(*)=59"},
       false},
  };
  for (const Case& c : cases) {
    for (const char* version : {"latest", "4.4"}) {
      Result<Translation> t =
          TranslateSQLQuery(c.sql, "shop", version, ShopSchema(), "none", false, false);
      ASSERT_TRUE(t.ok()) << c.sql << ": " << t.status().ToString();
      const bool keyed = t->output.find("\"localField\"") != std::string::npos;
      EXPECT_EQ(keyed, c.keyed && std::string_view(version) == "latest")
          << version << ": " << c.sql << "\n"
          << t->output;
    }
  }
  std::vector<PeerCase> rows;
  for (const Case& c : cases) rows.push_back({c.sql, c.want});
  ExpectOnThePeer(rows, ShopSchema());
}

// FIELD's operand compared with a subquery item reads the outer document as an
// expression: the statement looks up the subquery alone, not also a DUAL wrapper of the
// operand once per document. Customer 32 has no loyalty points.
TEST(SubqueryComparisonTest, FieldOfASubqueryItemLooksItUpOnce) {
  const std::string sql =
      "SELECT _id, FIELD(loyalty_points, (SELECT loyalty_points FROM customers ORDER BY "
      "loyalty_points DESC LIMIT 1), 0) AS f FROM customers WHERE _id IN (1, 32) OR "
      "loyalty_points > 4900";
  Result<Translation> t = TranslateSQLQuery(sql, "shop", "latest", ShopSchema(), "none", false, false);
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  size_t lookups = 0;
  for (size_t at = t->output.find("\"$lookup\""); at != std::string::npos;
       at = t->output.find("\"$lookup\"", at + 1)) {
    ++lookups;
  }
  EXPECT_EQ(lookups, 1u) << t->output;
  EXPECT_EQ(t->output.find("$collStats"), std::string::npos) << t->output;
  ExpectOnThePeer({{sql, {"_id=1 f=0", "_id=31 f=0", "_id=32 f=0", "_id=41 f=0", "_id=49 f=1"}}},
                  ShopSchema());
}

// A comparison with a one-row subquery is NULL where a NULL, or a subquery without a
// row, leaves it open (customer 32 has no loyalty points, customer 7 no vip flag); in
// WHERE such rows are dropped. Rows are ordered by their first unequal pair.
TEST(SubqueryComparisonTest, NullsAndMissingRowsAsMySQLHasThem) {
  ExpectOnThePeer(
      {
          {"SELECT _id, loyalty_points = (SELECT loyalty_points FROM customers WHERE _id = 32 "
           "LIMIT 1) AS e, loyalty_points < (SELECT stock FROM products ORDER BY stock LIMIT 1) "
           "AS l, loyalty_points <> (SELECT stock FROM products WHERE stock < 0 LIMIT 1) AS f "
           "FROM customers WHERE _id IN (1, 32)",
           {"_id=1 e=NULL l=0 f=NULL", "_id=32 e=NULL l=NULL f=NULL"}},
          {"SELECT _id FROM customers WHERE loyalty_points < (SELECT loyalty_points FROM "
           "customers WHERE _id = 12 LIMIT 1)",
           {"_id=25", "_id=37", "_id=59"}},
          {"SELECT _id, (loyalty_points, vip) = (SELECT loyalty_points, vip FROM customers WHERE "
           "_id = 1 LIMIT 1) AS r, (loyalty_points, vip) < (SELECT loyalty_points, vip FROM "
           "customers WHERE _id = 1 LIMIT 1) AS s FROM customers WHERE _id IN (1, 2, 7, 32)",
           {"_id=1 r=1 s=0", "_id=2 r=0 s=1", "_id=32 r=NULL s=NULL", "_id=7 r=0 s=1"}},
      },
      ShopSchema());
}

// A text or fraction standing alone as a condition (HAVING, ON, a WHEN of a searched
// CASE, as WHERE) is true as memory evaluates it: a text when the number it reads as
// is not zero, a fraction when it rounds to a number other than zero. Pushed down it
// keeps exactly the same rows, where the database's own truth would take every text
// and every fraction as true.
TEST(ConditionTest, TextsAndFractionsAreTrueAsInMemory) {
  ExpectOnThePeer(
      {
          // Names are words: none reads as a number other than zero.
          {"SELECT name FROM customers HAVING name", {}},
          {"SELECT SUM(CASE WHEN name THEN 1 ELSE 0 END) AS n FROM customers", {"n=0"}},
          {"SELECT COUNT(*) FROM customers c JOIN products p ON c.name", {"count(*)=0"}},
          {"SELECT COUNT(*) FROM customers c JOIN products p ON p.price", {"count(*)=2400"}},
          {"SELECT COUNT(*) FROM customers WHERE name OR vip", {"count(*)=12"}},
          {"SELECT COUNT(*) FROM customers WHERE NOT name", {"count(*)=60"}},
      },
      ShopSchema());
  // Every discount is below one half.
  ExpectOnThePeer(
      {
          {"SELECT `items.discount` FROM orders_items HAVING `items.discount`", {}},
          {"SELECT SUM(CASE WHEN `items.discount` THEN 1 ELSE 0 END) AS n FROM orders_items",
           {"n=0"}},
          {"SELECT COUNT(*) FROM orders_items WHERE NOT `items.discount`", {"count(*)=95"}},
      },
      ArraysSchema());
}

// TIMEDIFF subtracts TIME texts as spans: its arguments are not first made datetimes
// (which a TIME text is not).
TEST(TimeDiffTest, SubtractsTimeTexts) {
  ExpectOnThePeer(
      {
          {"SELECT TIMEDIFF('10:00:00', '12:30:00') AS d", {"d=-02:30:00"}},
          {"SELECT TIMEDIFF('12:30:00', '10:00:00.5') AS d", {"d=02:29:59.5"}},
          {"SELECT TIMEDIFF('2020-01-10 00:00:00', '2020-01-01 00:00:00') AS d", {"d=216:00:00"}},
      },
      ShopSchema());
}

// The index column of an array table keeps its values on the right side of a join,
// pushed down or not, and a left join of an array table groups and counts.
TEST(ArrayTableJoinTest, IndexColumnsOfTheRightSideKeepTheirValues) {
  const std::vector<PeerCase> cases = {
      {"SELECT o.order_no, COUNT(oi.items_idx) AS n FROM orders o LEFT JOIN orders_items oi "
       "ON oi._id = o._id GROUP BY o.order_no ORDER BY o.order_no LIMIT 6",
       {"order_no=20240000001 n=4", "order_no=20240000002 n=3", "order_no=20240000003 n=1",
        "order_no=20240000004 n=0", "order_no=20240000005 n=4", "order_no=20240000006 n=0"}},
      {"SELECT o.status, COUNT(oi._id) AS n FROM orders o LEFT JOIN orders_items oi "
       "ON oi._id = o._id GROUP BY o.status ORDER BY o.status",
       {"status=cancelled n=74", "status=delivered n=76", "status=new n=78", "status=paid n=67",
        "status=shipped n=72"}},
      {"SELECT p.name, COUNT(oi._id) AS n, MIN(oi.items_idx) AS first FROM products p "
       "LEFT JOIN orders_items oi ON oi.`items.product_id` = p._id GROUP BY p.name "
       "ORDER BY p.name LIMIT 3",
       {"name=Bright Kettle n=8 first=0", "name=Bright Kite n=10 first=0",
        "name=Bright Lamp n=8 first=0"}},
      {"SELECT oi.items_idx, pt.tags_idx, pt._id FROM orders_items oi JOIN products_tags pt "
       "ON pt._id = oi.`items.product_id` ORDER BY oi.items_idx, pt.tags_idx, oi._id, pt._id "
       "LIMIT 3",
       {"items_idx=0 tags_idx=0 _id=P-0035", "items_idx=0 tags_idx=0 _id=P-0005",
        "items_idx=0 tags_idx=0 _id=P-0002"}},
      {"SELECT COUNT(*), SUM(oi.items_idx), SUM(pt.tags_idx) FROM orders_items oi "
       "JOIN products_tags pt ON pt._id = oi.`items.product_id`",
       {"count(*)=516 sum(oi.items_idx)=505 sum(pt.tags_idx)=329"}},
  };
  ExpectOnThePeer(cases, ArraysSchema());
  ExpectOnThePeer(cases, SampledArraysSchema());
}

}  // namespace
}  // namespace dravo::dravosql

namespace dravo::dravosql {
namespace {

// In memory, a subquery's database sources are read once per statement however many
// outer rows evaluate it: an uncorrelated subquery runs once, and a correlated one
// re-runs its plan on every row over the rows its sources gave the first time. The
// left operand of IN or NOT IN, or of a comparison with a subquery, reads the outer row
// as an expression, not through a one-document source.
TEST(SubqueryInMemoryTest, SourcesAreReadOncePerStatement) {
  struct Case {
    std::string sql;
    std::vector<std::string> want;
    int asked;  // orders or customers, each subquery's table and one-document source
  };
  const std::vector<Case> cases = {
      {"SELECT o.order_no FROM orders o WHERE (o.customer_id, o.`shipping.method`) NOT IN "
       "(SELECT customer_id, `shipping.method` FROM orders WHERE total > 100) ORDER BY order_no",
       {"order_no=20240000034", "order_no=20240000133"},
       2},
      {"SELECT p.name, pt.tags FROM products p LEFT JOIN products_tags pt ON pt._id = p._id AND "
       "pt.tags = (SELECT MIN(tags) FROM products_tags) WHERE p.category = 'garden' AND "
       "p.name IN ('Smart Kite', 'Mini Mug')",
       {"name=Mini Mug tags=NULL", "name=Smart Kite tags=bestseller"},
       3},
      {"SELECT _id, loyalty_points, loyalty_points NOT IN (SELECT stock FROM products) AS n, "
       "(SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS k, EXISTS (SELECT 1 FROM "
       "orders o WHERE o.customer_id = c._id AND o.total > 1000) AS e FROM customers c WHERE _id "
       "IN (1, 3, 32) ORDER BY _id",
       {"_id=1 loyalty_points=4219 n=1 k=1 e=1", "_id=3 loyalty_points=761 n=1 k=2 e=0",
        "_id=32 loyalty_points=NULL n=NULL k=0 e=0"},
       4},
  };
  for (const Case& c : cases) {
    int asked = 0;
    EXPECT_EQ(PeerRows(c.sql, false, ShopSchema(), &asked), c.want) << c.sql;
    EXPECT_EQ(asked, c.asked) << c.sql;
  }
}

// A correlated subquery whose stage stays in memory runs its own plans there, not the
// pushed-down ones, which read variables that only a "$lookup" binds: so too when its
// own translation succeeded and that of the expression around it, a neighbour or the
// stage did not (NOPUSHDOWN has no translation). Pushdown here may leave stages in
// memory.
TEST(SubqueryInMemoryTest, CorrelatedSubqueriesBesideOthersThatStayInMemory) {
  const std::vector<PeerCase> cases = {
      {"SELECT _id, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS k, "
       "EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = c._id AND o.total > 1000) AS "
       "e FROM customers c WHERE _id IN (1, 3, 32)",
       {"_id=1 k=1 e=1", "_id=3 k=2 e=0", "_id=32 k=0 e=0"}},
      {"SELECT _id, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS k, "
       "(SELECT MAX(o.total) FROM orders o WHERE o.customer_id = c._id) AS m FROM "
       "customers c WHERE _id IN (3, 32)",
       {"_id=3 k=2 m=857.5", "_id=32 k=0 m=NULL"}},
      {"SELECT _id, (SELECT COUNT(*) FROM orders o WHERE o.customer_id = c._id) AS k FROM "
       "customers c WHERE _id IN (1, 3, 32) AND EXISTS (SELECT 1 FROM orders o WHERE "
       "o.customer_id = c._id AND o.total > 1000)",
       {"_id=1 k=1"}},
      {"SELECT customer_id, COUNT(*) AS n FROM orders o GROUP BY customer_id HAVING "
       "customer_id IN (1, 3, 32) AND COUNT(*) = (SELECT COUNT(*) FROM orders p WHERE "
       "p.customer_id = o.customer_id)",
       {"customer_id=1 n=1", "customer_id=3 n=2"}},
      // The subquery is pushed down beside the stage, which RAND() keeps in memory.
      {"SELECT _id, (SELECT o.order_no FROM orders o WHERE o.customer_id = c._id ORDER BY "
       "o.total DESC, o.order_no LIMIT 1) AS top, NOPUSHDOWN(1) AS r FROM customers c WHERE _id "
       "IN (3, 32)",
       {"_id=3 top=20240000119 r=1", "_id=32 top=NULL r=1"}},
      {"SELECT _id, (SELECT o.order_no FROM orders o WHERE o.customer_id = c._id ORDER BY "
       "o.total DESC, o.order_no LIMIT 1) + NOPUSHDOWN(0) AS top FROM customers c WHERE _id "
       "IN (3, 32)",
       {"_id=3 top=20240000119", "_id=32 top=NULL"}},
      {"SELECT _id FROM customers c WHERE _id IN (3, 32) AND ((SELECT o.order_no FROM orders o "
       "WHERE o.customer_id = c._id ORDER BY o.order_no LIMIT 1) > 0 OR NOPUSHDOWN(0) = 1)",
       {"_id=3"}},
      {"SELECT customer_id, COUNT(*) AS n FROM orders o GROUP BY customer_id HAVING customer_id "
       "IN (1, 3) AND NOPUSHDOWN(COUNT(*)) = (SELECT COUNT(*) FROM orders p WHERE p.customer_id "
       "= o.customer_id AND p.total > 100 LIMIT 1)",
       {"customer_id=1 n=1", "customer_id=3 n=2"}},
  };
  for (const PeerCase& c : cases) {
    EXPECT_EQ(PeerRows(c.sql, true, ShopSchema(), nullptr, false), c.want)
        << "pushed down: " << c.sql;
    EXPECT_EQ(PeerRows(c.sql, false), c.want) << "in memory: " << c.sql;
  }
}

}  // namespace
}  // namespace dravo::dravosql
