#include "evaluator/pushdown/visitor/join.h"

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/pushdown/visitor/pushdown_test_util.h"

namespace dravo::evaluator {
namespace {

std::vector<std::string> JoinFailureTexts() {
  std::vector<std::string> out;
  if (!g_failures) return out;
  for (const auto& [stage, list] : *g_failures) {
    for (const PushdownFailurePtr& f : list) out.push_back(f->Error());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Each shape is the plan before the pipeline optimizer; every query's rows on the peer
// equal the rows of the same plan evaluated in memory.
void CheckJoins(PushdownFixture& f, const std::vector<Golden>& cases) {
  for (const Golden& c : cases) {
    const std::string got = f.Shape(c.sql);
    EXPECT_EQ(got, c.shape) << c.sql;
    EXPECT_TRUE(!g_failures.has_value()) << c.sql << ": " << ::testing::PrintToString(JoinFailureTexts());
    f.SameRows(c.sql, c.ordered);
  }
}

TEST(JoinPushdownTest, LookupOnOneEquality) {
  PushdownFixture f;
  CheckJoins(f, {
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON jl.x = jr.y", "?"},
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON jr.y = jl.x", "?"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.x = jr.y", "?"},
                    {"SELECT jl.z, jr.v FROM jl RIGHT JOIN jr ON jl.x = jr.y", "?"},
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON jl.x = jr.y AND jl.z > 1", "?"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.x = jr.y AND jr.v > 5", "?"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.x = jr.y AND jl.z = 2", "?"},
                    {"SELECT jl.q, jr.v FROM jl JOIN jr ON jl.q = jr.v", "?"},
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON FALSE", "?"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON NULL", "?"},
                });
}

TEST(JoinPushdownTest, ExpressiveLookup) {
  PushdownFixture f;
  CheckJoins(f, {
                    {"SELECT jl.z, jr.v FROM jl JOIN jr ON jl.z < jr.v", "?"},
                    {"SELECT jl.z, jr.v FROM jl, jr", "?"},
                    {"SELECT jl.z, jr.v FROM jl LEFT JOIN jr ON jl.z < jr.v AND jl.z + 1 > jr.y "
                     "AND jl.z <> 3",
                     "?"},
                    {"SELECT jl.q, jr.v FROM jl LEFT JOIN jr ON jl.q < jr.v", "?"},
                    {"SELECT jl.z, jr.v FROM jl RIGHT JOIN jr ON jl.z < jr.v", "?"},
                });
}

TEST(JoinPushdownTest, SelfJoinMerging) {
  PushdownFixture f;
  CheckJoins(
      f, {
             {"SELECT o.c, o_items.s FROM o JOIN o_items ON o._id = o_items._id", "?"},
             {"SELECT o.c, o_items.s FROM o LEFT JOIN o_items ON o._id = o_items._id", "?"},
             {"SELECT o.c, o_items.s FROM o JOIN o_items ON o._id = o_items._id AND o_items.q > 2",
              "?"},
             {"SELECT o.c, o_items.s, o_items.q FROM o LEFT JOIN o_items ON o._id = o_items._id "
              "AND o_items.q > 2",
              "?"},
             {"SELECT o_items.s, o_tags.tag FROM o_items JOIN o_tags ON o_items._id = o_tags._id",
              "?"},
             {"SELECT a.s, b.q FROM o_items a JOIN o_items b ON a._id = b._id AND a.items_idx = "
              "b.items_idx",
              "?"},
         });
}

std::shared_ptr<DravoSourceStage> Source(const std::string& alias) {
  auto s = std::make_shared<DravoSourceStage>();
  s->dbName_ = "test";
  s->aliasNames_ = {alias};
  s->tableNames_ = {alias};
  s->collectionNames_ = {alias};
  return s;
}

ExprPtr Column(const std::string& table, const std::string& column) {
  return NewSQLColumnExpr(1, "test", table, column, types::EvalInt64, "int", false, true);
}

ExprPtr Cmp(ComparisonOp op, ExprPtr l, ExprPtr r) {
  return std::make_shared<SQLComparisonExpr>(op, std::move(l), std::move(r));
}

TEST(JoinPushdownTest, ChoosesTheLookupEquality) {
  const auto a = Source("a");
  const auto b = Source("b");
  struct Case {
    ExprPtr criterion;
    std::string want;  // the local and foreign column and the rest, or the error
  };
  const ExprPtr five = std::make_shared<SQLValueExpr>(values::NewSQLInt64(values::DravoSQLValueKind, 5));
  const std::vector<Case> cases = {
      {Cmp(EQ, Column("a", "x"), Column("b", "y")), "test.a.x test.b.y -"},
      {Cmp(EQ, Column("b", "y"), Column("a", "x")), "test.a.x test.b.y -"},
      {NewSQLAndExpr({Cmp(EQ, Column("a", "x"), Column("a", "y")),
                      Cmp(EQ, Column("a", "z"), Column("b", "w"))}),
       "test.a.z test.b.w test.a.x = test.a.y"},
      {Cmp(LT, Column("a", "x"), Column("b", "y")), "?"},
      {Cmp(EQ, Column("a", "x"), five), "?"},
      {Cmp(EQ, Column("a", "x"), Column("a", "y")), "?"},
      {Cmp(EQ, Column("b", "x"), Column("c", "y")), "?"},
  };
  for (const Case& c : cases) {
    Result<lookupInfo> r = getLocalAndForeignColumns(*a, *b, c.criterion);
    std::string got = !r.ok() ? r.status().ToString()
                              : r->localColumn->String() + " " + r->foreignColumn->String() + " " +
                                    (r->remainingPredicate ? r->remainingPredicate->String() : "-");
    EXPECT_EQ(got, c.want) << c.criterion->String();
  }
  EXPECT_EQ(MergedLimitRowCount(2, 3), 6);
  EXPECT_EQ(MergedLimitRowCount(-1, 1), -1);
  EXPECT_EQ(MergedLimitRowCount(-1, -1), -1);
  EXPECT_EQ(MergedLimitRowCount(1, 1), 1);
}

TEST(JoinPushdownTest, RecordsWhyJoinsStayInMemory) {
  PushdownFixture f({3, 4, 0});
  const std::string sql = "SELECT jl.z, jr.v FROM jl JOIN jr ON jl.z < jr.v";
  EXPECT_EQ(f.Shape(sql), "?");
  EXPECT_THAT(JoinFailureTexts(), ElementsAre("?"));
  f.SameRows(sql);

  // Switched off, a self join becomes a lookup.
  PushdownFixture g;
  g.pcfg.pushDownSelfJoins = false;
  const std::string self = "SELECT o.c, o_items.s FROM o JOIN o_items ON o._id = o_items._id";
  EXPECT_EQ(g.Shape(self), "?");
  g.SameRows(self);
  // The main table on the right of a left join with another condition: the array of
  // the left side is not the right side's.
  const std::string left =
      "SELECT o.c, o_items.s FROM o_items LEFT JOIN o ON o._id = o_items._id AND o.c > 1";
  EXPECT_EQ(g.Shape(left), "?");
  g.SameRows(left);
}

}  // namespace
}  // namespace dravo::evaluator
