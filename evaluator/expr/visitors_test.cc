/*
 * Checks the column collector and the one-call tree queries on small hand-built trees. Columns
 * come from a builder that fixes everything but scope, database, name and correlation, and a fake
 * plan stage stands in for subquery plans and joins. Most expectations compare the counter's
 * stored columns, printed in first-added order with a star on correlated ones, so one comparison
 * covers content, order and flag.
 */
#include "evaluator/expr/visitors.h"

#include <gtest/gtest.h>

#include "collation/collation.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// A plan stage whose children are the given nodes; with a matcher it is a join whose
// inputs are its children.
class FakeStage final : public PlanStage {
 public:
  // Without a matcher the stage is an ordinary one that visitors walk through; with one,
  // getJoinOnExpressions treats it as a join.
  explicit FakeStage(std::vector<NodePtr> children, ExprPtr matcher = nullptr)
      : PlanStage(std::move(children)), matcher_(std::move(matcher)) {}
  evaluator::Columns Columns() const override { return {}; }
  const collation::Collation& Collation() const override { return collation::Default(); }
  Result<std::unique_ptr<RowIter>> Open(const Context&, const ExecutionConfig&,
                                        const ExecutionState&) const override {
    // The tests only walk stages, so opening one is an error rather than an empty result.
    return NewError("not runnable");
  }
  // The copy is shallow: children and matcher are shared with the original.
  PlanStagePtr clone() const override { return std::make_shared<FakeStage>(children_, matcher_); }
  ExprPtr JoinMatcher() const override { return matcher_; }
  std::string String() const override { return "stage"; }
  std::string TypeName() const override { return "*fake.Stage"; }

 protected:
  std::string ReplaceChildName() const override { return "FakeStage"; }
  // Puts no demand on a child, as the tests hang bare columns directly under a stage.
  void CheckChild(int64_t, const NodePtr&) const override {}

 private:
  ExprPtr matcher_;
};

// The table is fixed to t, so C(1, "db", "a") is counted under the key db.t.a.
std::shared_ptr<SQLColumnExpr> C(int64_t select_id, std::string db, std::string name,
                                 bool correlated = false) {
  return NewSQLColumnExpr(select_id, std::move(db), "t", std::move(name), types::EvalInt64, "",
                          correlated, true);
}

std::vector<std::string> Keys(const SQLColExprCounter& c) {
  std::vector<std::string> out;
  // The star shows the flag as the counter stored it, which may differ from the flag of the column
  // that was added.
  for (const auto& e : c.exprs()) out.push_back(e->String() + (e->correlated ? "*" : ""));
  return out;
}

TEST(VisitorsTest, CollectorSortsScopesAndCountsReferences) {
  std::vector<int64_t> ids = {3, 1, 2};
  SQLColExprCollector c = NewSQLColExprCollector(ids, false);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(c.referencedColumns().selectID, 3);
  std::vector<int64_t> none;
  EXPECT_EQ(NewSQLColExprCollector(none, false).referencedColumns().selectID, -1);

  auto a = C(1, "db", "a");
  // The same column twice in one expression counts 2, so the single Remove below leaves 1 and the
  // column stays listed.
  c.Add(NewSQLAddExpr({a, a}));
  c.Remove(a);
  EXPECT_EQ(Keys(c.referencedColumns()), (std::vector<std::string>{"db.t.a"}));
  EXPECT_EQ(c.referencedColumns().counts().at("db.t.a"), 1);
  c.Remove(C(1, "DB", "A"));  // matched by case folding
  EXPECT_TRUE(c.referencedColumns().exprs().empty());
  EXPECT_TRUE(c.referencedColumns().counts().empty());
  c.Remove(a);  // never added: nothing happens
  // The scopes are 1, 2 and 3 and the counter belongs to 3. So own loses its correlated flag,
  // outer in scope 1 keeps it, and the column of scope 9 is not counted at all.
  c.AddAll({C(3, "db", "own", true), C(1, "db", "outer", true), C(9, "db", "other")});
  EXPECT_EQ(Keys(c.referencedColumns()), (std::vector<std::string>{"db.t.own", "db.t.outer*"}));
  // Removal applies the same scope filter, so the column of scope 9 is ignored, while OWN folds to
  // the stored own and drops it.
  c.RemoveAll({C(9, "db", "other"), C(3, "db", "OWN")});
  EXPECT_EQ(Keys(c.referencedColumns()), (std::vector<std::string>{"db.t.outer*"}));

  std::vector<int64_t> sensitive_ids = {1};
  SQLColExprCollector s = NewSQLColExprCollector(sensitive_ids, true);
  s.Add(a);
  // With case-sensitive matching the other spelling finds nothing, and the count of a is
  // untouched.
  s.Remove(C(1, "DB", "A"));
  EXPECT_EQ(Keys(s.referencedColumns()), (std::vector<std::string>{"db.t.a"}));
}

// A CTE read in a SELECT keeps the select ID it was translated under, lower than the
// reading SELECT's: a subquery's reference to it is a column of the reader's own scope,
// while one to an enclosing SELECT stays correlated.
TEST(VisitorsTest, ColumnsOfTheScopesOwnSourcesAreNeverCorrelated) {
  // After sorting, 3 is the largest and owns the counter; 2 is passed as an own source, which
  // leaves 1 as the only enclosing scope.
  std::vector<int64_t> ids = {3, 2, 1};
  SQLColExprCollector c = NewSQLColExprCollector(ids, false, {2});
  c.AddAll({C(2, "db", "cte", true), C(1, "db", "outer", true), C(3, "db", "own", true)});
  EXPECT_EQ(Keys(c.referencedColumns()),
            (std::vector<std::string>{"db.t.cte", "db.t.outer*", "db.t.own"}));
}

TEST(VisitorsTest, CollectorEntersOnlyCorrelatedSubqueries) {
  std::vector<int64_t> ids = {1};
  SQLColExprCollector c = NewSQLColExprCollector(ids, false);
  // Each plan holds a column of the collected scope 1, so only the subquery's correlated flag
  // decides whether the name shows up. No star is expected, since 1 is also the counter's own
  // scope.
  auto inner = [](std::string name) {
    return std::make_shared<FakeStage>(std::vector<NodePtr>{C(1, "db", std::move(name), true)});
  };
  c.Add(std::make_shared<SQLSubqueryExpr>(false, false, inner("skipped")));
  c.Add(std::make_shared<SQLSubqueryExpr>(true, false, inner("scalar")));
  // The flag before each plan belongs to that side: here the left is entered and the right
  // skipped, and the next call turns this round.
  c.Add(NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryAny, true, inner("left"), false, inner("right"),
                                 "="));
  c.Add(NewSQLDoubleSubqueryExpr(ExprKind::kSubqueryAll, false, inner("l2"), true, inner("r2"),
                                 "!="));
  EXPECT_EQ(Keys(c.referencedColumns()),
            (std::vector<std::string>{"db.t.scalar", "db.t.left", "db.t.r2"}));
}

TEST(VisitorsTest, JoinConditionsAreCollectedWithoutTheirInputs) {
  std::vector<int64_t> ids = {1};
  SQLColExprCollector c = NewSQLColExprCollector(ids, false);
  auto input = std::make_shared<FakeStage>(std::vector<NodePtr>{C(1, "db", "input")});
  auto join = std::make_shared<FakeStage>(
      std::vector<NodePtr>{input}, NewSQLComparisonExpr(EQ, C(1, "db", "k1"), C(1, "db", "k2")));
  // The top stage has no matcher, so the search must pass through it to find the join. The column
  // named input lies below the join and must stay out.
  auto top = std::make_shared<FakeStage>(std::vector<NodePtr>{join});
  c.getJoinOnExpressions(top);
  EXPECT_EQ(Keys(c.referencedColumns()), (std::vector<std::string>{"db.t.k1", "db.t.k2"}));
}

TEST(VisitorsTest, SelectIDsAndTheOneDatabase) {
  // The subquery is marked uncorrelated, yet its scope 2 is expected in the list, unlike with the
  // collector.
  auto sub = std::make_shared<SQLSubqueryExpr>(
      false, false, std::make_shared<FakeStage>(std::vector<NodePtr>{C(2, "db", "x")}));
  EXPECT_EQ(GatherSelectIDs(NewSQLAddExpr({C(1, "db", "a"), sub, C(1, "db", "b")})),
            (std::vector<int64_t>{1, 2, 1}));
  struct Case {
    std::vector<const char*> dbs;
    const char* want;
  };
  // The second and third rows hold the same two names in opposite order and expect different
  // answers, because only an empty name met first is replaced.
  const Case cases[] = {
      {{"db1", "db2"}, ""},    {{"", "db1"}, "db1"},        {{"db1", ""}, ""},
      {{"db1", "db1"}, "db1"}, {{"db1", "db2", "db1"}, ""}, {{}, ""},
  };
  for (const Case& c : cases) {
    std::vector<ExprPtr> cols;
    for (const char* db : c.dbs) cols.push_back(C(1, db, "c"));
    // A literal names no database, and it gives the row without columns an operand to sum.
    cols.push_back(I(1));
    EXPECT_EQ(GetDatabaseName(NewSQLAddExpr(cols)), c.want);
  }
}

}  // namespace
}  // namespace dravo::evaluator
