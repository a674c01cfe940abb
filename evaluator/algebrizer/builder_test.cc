// The plan builder's grouping columns, DISTINCT, correlated aggregates and subquery
// comparisons; projected-column helpers; the statement rewrite and start-up tables.

#include <gtest/gtest.h>

#include "evaluator/algebrizer/algebrize.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/algebrizer/test_util.h"
#include "evaluator/expr/subquery.h"
#include "internal/strutil/strutil.h"
#include "log/log.h"

namespace dravo::evaluator {
namespace {

using testing::ErrorText;
using testing::Fixture;

// Turns SQL text into a plan tree and stops there: no stage is opened, so the tests look at the
// shape of the tree and need no database.
struct BuilderFixture : Fixture {
  // A text that doesn't parse and a statement that doesn't translate both come back through the
  // same Result, so ErrorText can show either.
  Result<PlanStagePtr> Plan(std::string_view sql) const {
    DRAVO_ASSIGN_OR_RETURN(parser::Statement stmt, Statement(sql));
    return AlgebrizeQuery(*Context::Background(), cfg, stmt);
  }
  // The names of the columns of the stage below the projection.
  std::vector<std::string> Below(std::string_view sql) const {
    // The root is taken to be a project stage. That excludes LIMIT 0 queries, for which Build
    // returns a bare empty stage unless shouldPushDownEmptyResultSet is set.
    Result<PlanStagePtr> p = Plan(sql);
    EXPECT_TRUE(p.ok()) << sql << ": " << ErrorText(p);
    std::vector<std::string> out;
    if (!p.ok()) return out;
    for (const ColumnPtr& c : (*p)->AsProjectStage()->source()->Columns()) {
      // Computed columns have an empty table name, so they print as their expression text alone,
      // while table columns print qualified, as t.a does.
      out.push_back(c->Table.empty() ? c->Name : c->Table + "." + c->Name);
    }
    return out;
  }
};

using ::testing::ElementsAre;

TEST(Builder, GroupingColumns) {
  BuilderFixture f;
  // BuildWhere takes b out of the collector before BuildGroupBy asks which columns are still read,
  // so the grouping carries the count and not t.b.
  EXPECT_THAT(f.Below("SELECT COUNT(*) FROM t WHERE b > 1"), ElementsAre("count(*)"));
  // BuildGroupBy uncounts the key's own use of a, but the select list still reads it, so t.a
  // stays. Column references are added before the aggregates, hence the order.
  EXPECT_THAT(f.Below("SELECT a, COUNT(*) FROM t GROUP BY a"), ElementsAre("t.a", "count(*)"));
  // The same aggregate twice is computed once.
  EXPECT_THAT(f.Below("SELECT SUM(a), SUM(a) + 1 FROM t"), ElementsAre("sum(test.t.a)"));
  // DISTINCT groups by the select list and carries what ORDER BY still reads.
  EXPECT_THAT(f.Below("SELECT DISTINCT a + 1 FROM t ORDER BY b"), ElementsAre("test.t.a+1", "t.b"));
  Result<PlanStagePtr> p = f.Plan("SELECT DISTINCT a + 1 FROM t ORDER BY b");
  ASSERT_TRUE(p.ok());
  // Above the grouping, a + 1 must not be computed a second time: BuildDistinct replaces it with a
  // reference to the key column, which is named by the expression's text.
  const auto& pcs = (*p)->AsProjectStage()->projectedColumns();
  EXPECT_EQ(pcs[0].Expr->kind(), ExprKind::kColumn);
  EXPECT_EQ(pcs[0].Expr->as<SQLColumnExpr>().columnName, "test.t.a+1");
  p = f.Plan("SELECT DISTINCT a FROM t");
  ASSERT_TRUE(p.ok());
  // A select item that is already a column is left alone by BuildDistinct, since the grouping
  // keeps its name.
  EXPECT_EQ((*p)->AsProjectStage()->projectedColumns()[0].Expr->String(), "test.t.a");
  // GROUP BY keys of one text are one key.
  p = f.Plan("SELECT a FROM t GROUP BY a, t.a, A");
  ASSERT_TRUE(p.ok());
  // Three keys are written, and the qualifier and the letter case make no difference: one is left.
  EXPECT_EQ((*p)->AsProjectStage()->source()->as<GroupByStage>().keys().size(), 1u);
  // A string condition is converted to a boolean, a number is not.
  p = f.Plan("SELECT a FROM t WHERE 'x'");
  ASSERT_TRUE(p.ok());
  // With no grouping, HAVING, DISTINCT or ORDER BY, the filter lies directly below the projection.
  EXPECT_EQ((*p)->AsProjectStage()->source()->as<FilterStage>().matcher()->kind(),
            ExprKind::kConvert);
  p = f.Plan("SELECT a FROM t WHERE 1");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ((*p)->AsProjectStage()->source()->as<FilterStage>().matcher()->kind(),
            ExprKind::kValue);
}

// SUM(t.a) is written inside the subquery but reads a column of the outer t, so it is the outer
// query that has to aggregate.
TEST(Builder, OuterAggregateInsideASubquery) {
  BuilderFixture f;
  Result<PlanStagePtr> p = f.Plan("SELECT (SELECT SUM(t.a) FROM u) FROM t");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  const auto* project = (*p)->AsProjectStage();
  const auto& sub = project->projectedColumns()[0].Expr->as<SQLSubqueryExpr>();
  // The subquery depends on a value of the outer query, the finished sum, so it still counts as
  // correlated.
  EXPECT_TRUE(sub.correlated);
  // The outer query groups and computes the sum with its references made local.
  const auto& group = project->source()->as<GroupByStage>();
  // The outer SELECT has no GROUP BY; its aggregate list alone makes BuildGroupBy add the stage.
  ASSERT_EQ(group.projectedColumns().size(), 1u);
  EXPECT_EQ(group.projectedColumns()[0].Expr->String(), "sum(test.t.a)");
  // Seen from the subquery, t.a belongs to an enclosing scope. Once the sum is computed in the
  // outer query the column comes from that query's own rows, so the flag has to be cleared.
  EXPECT_FALSE(group.projectedColumns()[0].Expr->Child(0).as<SQLColumnExpr>().correlated);
}

TEST(Builder, SubqueryComparisons) {
  BuilderFixture f;
  Result<PlanStagePtr> p = f.Plan("SELECT a FROM t WHERE a IN (SELECT d FROM u)");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  const auto& filter = (*p)->AsProjectStage()->source()->as<FilterStage>();
  // IN becomes the same kind of node as a comparison with ANY.
  EXPECT_EQ(filter.matcher()->kind(), ExprKind::kSubqueryAny);
  // An empty subquery (LIMIT 0) compares like any other.
  EXPECT_EQ(ErrorText(f.Plan("SELECT a FROM t WHERE a IN (SELECT d FROM u LIMIT 0)")), "ok");
  // For LIMIT 0, Build returns an empty stage that still has the select list's columns, so the
  // width of each operand is known and one column meets one column.
  EXPECT_EQ(
      ErrorText(f.Plan("SELECT a FROM t WHERE (SELECT a FROM t LIMIT 0) = (SELECT d FROM u)")),
      "ok");
  // The number in the message is the width of the subquery, where the repeated d counts twice (a,
  // d, d is 3), not the width of the row on the left.
  EXPECT_EQ(ErrorText(f.Plan("SELECT a FROM t WHERE (a, b) = (SELECT a, d, d FROM u)")),
            "ERROR 1241 (21000): Operand should contain 3 column(s)");
}

TEST(ProjectedColumns, UniqueAndString) {
  // Makes an integer column without table or database, so the columns below differ by name alone.
  auto col = [](std::string name) {
    auto c = std::make_shared<Column>();
    c->ColumnType = NewColumnType(types::EvalInt64, "");
    c->Name = std::move(name);
    return c;
  };
  ExprPtr one = Literal(values::NewSQLInt64(values::DravoSQLValueKind, 1));
  ExprPtr two = Literal(values::NewSQLInt64(values::DravoSQLValueKind, 2));
  // Duplicates are judged by column, not by expression: the second x goes although its value
  // differs, and y stays although it shares the literal 2.
  ProjectedColumns u = Unique({{col("x"), one}, {col("x"), two}, {col("y"), two}});
  ASSERT_EQ(u.size(), 2u);
  // The first entry of a name wins. The pointers are compared, so this is the very expression
  // passed in.
  EXPECT_EQ(u[0].Expr, one);
  EXPECT_EQ(String(u[0]), "1");
  BuilderFixture f;
  Result<PlanStagePtr> p = f.Plan("SELECT (SELECT 1) AS s");
  ASSERT_TRUE(p.ok()) << ErrorText(p);
  // A subquery is shown by its column's name, while the literal above is shown by its value and
  // not as x.
  EXPECT_EQ(String((*p)->AsProjectStage()->projectedColumns()[0]), "s");
}

TEST(Rewrite, LogsChangedTextsAndFailsOnABadVersion) {
  schema::testing::CapturedLog log;
  RewriterConfig rc;
  rc.lg = log::NewComponentLogger("REWRITER", log.logger());
  Result<parser::Statement> stmt = RewriteStatement(rc, *parser::Parse("SELECT 1"));
  ASSERT_TRUE(stmt.ok());
  // A SELECT without FROM gets DUAL as its table.
  EXPECT_NE(parser::String(**stmt).find("DUAL"), std::string::npos);
  stmt = RewriteStatement(rc, *parser::Parse("SELECT a AS a FROM t"));
  ASSERT_TRUE(stmt.ok());
  std::vector<std::string> lines = log.Lines();
  // Two statements were rewritten but one line was logged: the second already has the alias the
  // rewrite would add, so its text did not change.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("rewritten query: `select 1 as 1 from DUAL`"), std::string::npos)
      << lines[0];
  // The same statement succeeded above, so the failure comes from the version text alone.
  rc.mySQLVersion = "five";
  EXPECT_FALSE(RewriteStatement(rc, *parser::Parse("SELECT 1")).ok());
}

TEST(Rewrite, StartupTablesAndContains) {
  const StartupTables& t = Tables();
  EXPECT_EQ(t.charsetOrCollationVars.size(), 30u);
  EXPECT_EQ(t.charsetOrCollationVars.count("@@collation_server"), 1u);
  EXPECT_EQ(t.stringToNum.size(), 62u);
  EXPECT_EQ(t.stringToNum.at("z"), 35);
  EXPECT_EQ(t.numToString.size(), 36u);
  // Letter case is lost on a round trip: "z" reads as 35, and 35 is written as "Z".
  EXPECT_EQ(t.numToString.at(35), "Z");
  // The factors must be fractional, since units shorter than a millisecond are in the table.
  EXPECT_EQ(t.toMilliseconds.at("microsecond"), 0.001);
  EXPECT_EQ(t.zeroDate.Civil().year, 1);
  EXPECT_EQ(t.maxIntAsDecimal.String(), "9223372036854775807");
  EXPECT_EQ(t.ErrNotFullyPushedDown.ToString(), "query not fully pushed down");
  // ContainsString compares exactly; the Func variant leaves equality to the caller, here one that
  // ignores case.
  EXPECT_FALSE(ContainsString({"a"}, "A"));
  EXPECT_TRUE(ContainsStringFunc({"a"}, "A", [](std::string_view x, std::string_view y) {
    return strutil::CaseInsensitiveEquals(x, y);
  }));
  // One shared element is enough, here the 2.
  EXPECT_TRUE(ContainsAnyInt({1, 2}, {5, 2}));
  EXPECT_FALSE(ContainsInt({1, 2}, 3));
}

TEST(Show, OtherSectionsAreRefused) {
  BuilderFixture f;
  // TranslateShow is called directly with hand-made nodes, so neither the grammar nor the rewrite
  // has a part in these errors.
  AlgebrizerPtr a = Algebrizer::NewRoot(nullptr, f.cfg);
  parser::Show show("create schema", "", nullptr, nullptr, "");
  EXPECT_EQ(ErrorText(a->TranslateShow(show)),
            "ERROR 1235 (42000): no support for show (create schema)");
  // This section gets past the check above; what is refused is its FROM, a number instead of a
  // name.
  parser::Show bad("create table", "", std::make_shared<parser::NumVal>("1"), nullptr, "");
  EXPECT_EQ(ErrorText(a->TranslateShow(bad)),
            "ERROR 1367 (22007): Illegal FROM '1' value found during parsing");
}

}  // namespace
}  // namespace dravo::evaluator

namespace dravo::evaluator {
namespace {

// Plans that need no database, run: each row as its values joined by blanks.
std::vector<std::string> RunPlan(const testing::Fixture& f, std::string_view sql) {
  // Failures are returned as text in place of rows, so a failed matcher prints the reason.
  Result<parser::Statement> stmt = f.Statement(sql);
  if (!stmt.ok()) return {stmt.status().ToString()};
  Result<PlanStagePtr> plan = AlgebrizeQuery(*Context::Background(), f.cfg, *stmt);
  if (!plan.ok()) return {plan.status().ToString()};
  ExecutionConfig cfg;
  ExecutionState st;
  Result<RowIterPtr> it = (*plan)->Open(*Context::Background(), cfg, st);
  if (!it.ok()) return {"open: " + it.status().ToString()};
  std::vector<std::string> out;
  Row row;
  // One Row is filled again on each call, so its values are turned into text before the next.
  while ((*it)->Next(*Context::Background(), row)) {
    std::string text;
    for (const values::SQLValue& v : row.Data) text += (text.empty() ? "" : " ") + v.String();
    out.push_back(std::move(text));
  }
  // Next returns false both at the end and on an error; without this check a plan that broke off
  // early would pass for one with fewer rows.
  if (Status err = (*it)->Err(); !err.ok()) out.push_back("error: " + err.ToString());
  if (Status err = (*it)->Close(); !err.ok()) out.push_back("close: " + err.ToString());
  return out;
}

TEST(Execution, InMemoryPlansGiveTheirRows) {
  testing::Fixture f;
  // Subqueries read DUAL in memory below 3.4.
  f.cfg.version = {3, 2, 0};
  EXPECT_THAT(RunPlan(f, "SELECT 1 + 1 AS x"), ElementsAre("2"));
  EXPECT_TRUE(RunPlan(f, "SELECT 1 LIMIT 0").empty());
  // The filter reads a, which the outer select list drops, so the derived table has to supply both
  // columns.
  EXPECT_THAT(RunPlan(f, "SELECT b FROM (SELECT 1 AS a, 2 AS b) AS d WHERE a = 1"),
              ElementsAre("2"));
  EXPECT_TRUE(RunPlan(f, "SELECT b FROM (SELECT 1 AS a, 2 AS b) AS d WHERE a = 2").empty());
  // The CTE's column list names the 4 as x, and 4 + 1 is 5.
  EXPECT_THAT(RunPlan(f, "WITH c(x) AS (SELECT 4) SELECT x + 1 FROM c"), ElementsAre("5"));
  EXPECT_THAT(RunPlan(f, "SELECT (SELECT 5)"), ElementsAre("5"));
  // The inner SELECT reads d.a from the current outer row: a is 1, so the row is 1 and 1 + 1.
  EXPECT_THAT(RunPlan(f, "SELECT a, (SELECT d.a + 1) FROM (SELECT 1 AS a) AS d"),
              ElementsAre("1 2"));
  EXPECT_THAT(RunPlan(f, "SELECT COUNT(*), SUM(a) FROM (SELECT 3 AS a) AS d"), ElementsAre("1 3"));
  EXPECT_THAT(RunPlan(f, "SELECT DISTINCT a FROM (SELECT 3 AS a) AS d ORDER BY a DESC"),
              ElementsAre("3"));
  // LIMIT 1, 1 is offset 1, then one row: the single row is skipped and nothing is left.
  EXPECT_THAT(RunPlan(f, "SELECT a FROM (SELECT 3 AS a) AS d LIMIT 1, 1"), ElementsAre());
}

}  // namespace
}  // namespace dravo::evaluator
