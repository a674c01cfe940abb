#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collation/collation.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Fixture {
  std::shared_ptr<memory::SQLDMonitor> monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
  ExecutionConfig cfg;
  Fixture() { cfg.memoryMonitor = monitor.get(); }
};

// Rows of the columns k and v.
std::shared_ptr<BSONSourceStage> Table(std::vector<std::pair<NativeValue, NativeValue>> rows,
                                       const collation::Collation* c = nullptr) {
  std::vector<BSONSourceDocument> docs;
  for (auto& [k, v] : rows) docs.push_back({{"k", k}, {"v", v}});
  return NewBSONSourceStage(1, "t", c, std::move(docs));
}

ExprPtr Ref(std::string name, types::EvalType t = types::EvalPolymorphic) {
  return NewSQLColumnExpr(1, "bson_source_database", "t", std::move(name), t, "", false, true);
}

NativeValue T(std::string s) { return NativeValue(std::move(s)); }
NativeValue Int(int64_t i) { return NativeValue(i); }

TEST(OrderByStageTest, StableUnderEveryDirectionWithNullsFirstAscending) {
  Fixture f;
  auto src = Table({{Int(2), T("a")},
                    {Int(1), T("b")},
                    {std::monostate(), T("c")},
                    {Int(2), T("d")},
                    {Int(1), T("e")}});
  auto asc = NewOrderByStage(src, {NewOrderByTerm(Ref("k"), true)});
  EXPECT_THAT(ReadRows(*asc, f.cfg),
              ElementsAre("k=NULL v=c", "k=1 v=b", "k=1 v=e", "k=2 v=a", "k=2 v=d"));
  auto desc_then_asc =
      NewOrderByStage(src, {NewOrderByTerm(Ref("k"), false), NewOrderByTerm(Ref("v"), false)});
  EXPECT_THAT(ReadRows(*desc_then_asc, f.cfg),
              ElementsAre("k=2 v=d", "k=2 v=a", "k=1 v=e", "k=1 v=b", "k=NULL v=c"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
  EXPECT_THAT(ReadRows(*NewOrderByStage(Table({}), {NewOrderByTerm(Ref("k"), true)}), f.cfg),
              IsEmpty());
}

TEST(OrderByStageTest, CaseInsensitiveCollationKeepsEqualStringsInOrder) {
  Fixture f;
  const collation::Collation* ci = *collation::Get("utf8_general_ci");
  auto src = Table({{T("b"), Int(1)}, {T("B"), Int(2)}, {T("a"), Int(3)}}, ci);
  EXPECT_THAT(ReadRows(*NewOrderByStage(src, {NewOrderByTerm(Ref("k"), true)}), f.cfg),
              ElementsAre("k=a v=3", "k=b v=1", "k=B v=2"));
}

// Terms that are expressions, not plain columns, in both directions and beside a
// column, ties in input order.
TEST(OrderByStageTest, ExpressionTermsOrderByTheirValues) {
  Fixture f;
  auto src = Table({{Int(1), Int(3)}, {Int(2), Int(1)}, {Int(3), Int(3)}, {Int(4), Int(2)}});
  auto neg_v = [] { return NewSQLUnaryMinusExpr(Ref("v", types::EvalInt64)); };
  EXPECT_THAT(ReadRows(*NewOrderByStage(src, {NewOrderByTerm(neg_v(), true)}), f.cfg),
              ElementsAre("k=1 v=3", "k=3 v=3", "k=4 v=2", "k=2 v=1"));
  EXPECT_THAT(ReadRows(*NewOrderByStage(src, {NewOrderByTerm(neg_v(), false),
                                               NewOrderByTerm(Ref("k"), false)}),
                       f.cfg),
              ElementsAre("k=2 v=1", "k=4 v=2", "k=3 v=3", "k=1 v=3"));
  EXPECT_THAT(ReadRows(*NewLimitStage(NewOrderByStage(src, {NewOrderByTerm(neg_v(), true)}), 1, 2),
                       f.cfg),
              ElementsAre("k=3 v=3", "k=4 v=2"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

TEST(OrderByStageTest, InputPastTheStageLimitFailsOnTheFirstNext) {
  Fixture f;
  f.cfg.maxStageSize = 10;
  auto src = Table({{Int(1), Int(1)}});
  std::vector<std::string> rows =
      ReadRows(*NewOrderByStage(src, {NewOrderByTerm(Ref("k"), true)}), f.cfg);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0], ::testing::HasSubstr("OrderByStage - an inclusion of"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);  // the refused row was released when the stage closed
}

// A term whose values mix texts and numbers is ordered by the comparator, which reads
// a text against a number by its numeric prefix.
TEST(OrderByStageTest, TextsAndNumbersInOneTermCompareAsTheComparatorDoes) {
  Fixture f;
  auto src = Table({{Int(7), T("a")}, {T("5"), T("b")}, {Int(3), T("c")}, {T("2"), T("d")}});
  EXPECT_THAT(ReadRows(*NewOrderByStage(src, {NewOrderByTerm(Ref("k"), true)}), f.cfg),
              ElementsAre("k=2 v=d", "k=3 v=c", "k=5 v=b", "k=7 v=a"));
  EXPECT_THAT(ReadRows(*NewLimitStage(NewOrderByStage(src, {NewOrderByTerm(Ref("k"), false)}), 1, 2),
                       f.cfg),
              ElementsAre("k=5 v=b", "k=3 v=c"));
  // A second term that is not a plain column keeps its values for the comparator.
  auto ties = Table({{Int(3), Int(1)}, {T("3"), Int(2)}, {Int(1), Int(5)}, {T("1"), Int(4)}});
  EXPECT_THAT(ReadRows(*NewOrderByStage(ties, {NewOrderByTerm(Ref("k"), true),
                                               NewOrderByTerm(NewSQLUnaryMinusExpr(Ref("v", types::EvalInt64)), true)}),
                       f.cfg),
              ElementsAre("k=1 v=5", "k=1 v=4", "k=3 v=2", "k=3 v=1"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// A LIMIT above the ordering hands out the same rows as the full sort would, ties in
// input order, whatever the offset and count; the rows in between are given back.
TEST(OrderByStageTest, LimitAboveTheOrderingKeepsTheFullSortsRows) {
  std::vector<std::pair<NativeValue, NativeValue>> ints, mixed;
  for (int i = 0; i < 40; ++i) {
    const NativeValue k = i % 7 == 3 ? NativeValue(std::monostate()) : Int((i * 5) % 4);
    ints.push_back({k, T("r" + std::to_string(i))});
    // From row 30 on a text joins the numbers: the held rows go over to the comparator.
    mixed.push_back({i >= 30 && i % 2 == 0 ? T(std::to_string(i % 3)) : k, T("r" + std::to_string(i))});
  }
  struct {
    uint64_t offset, limit;
  } cases[] = {{0, 0}, {0, 1}, {0, 5}, {3, 4}, {10, 0}, {0, 40}, {5, 100}, {39, 1},
               {40, 1}, {100, 3}, {0, UINT64_MAX}, {UINT64_MAX, 2}};
  for (const auto& data : {ints, mixed}) {
    for (bool asc : {true, false}) {
      Fixture f;
      auto sorted = [&] {
        return NewOrderByStage(Table(data), {NewOrderByTerm(Ref("k"), asc)});
      };
      const std::vector<std::string> all = ReadRows(*sorted(), f.cfg);
      ASSERT_EQ(all.size(), 40u);
      for (const auto& tc : cases) {
        const size_t from = std::min<uint64_t>(tc.offset, all.size());
        const size_t to = std::min<uint64_t>(from + std::min<uint64_t>(tc.limit, all.size()), all.size());
        EXPECT_THAT(ReadRows(*NewLimitStage(sorted(), tc.offset, tc.limit), f.cfg),
                    ::testing::ElementsAreArray(std::vector<std::string>(all.begin() + from, all.begin() + to)))
            << "offset " << tc.offset << " limit " << tc.limit << (asc ? " asc" : " desc");
        EXPECT_EQ(f.monitor->Allocated(), 0u);
      }
    }
  }
}

// Under a small LIMIT the ordering holds only the rows that can still reach the result.
TEST(OrderByStageTest, LimitBoundsWhatTheOrderingHolds) {
  std::vector<std::pair<NativeValue, NativeValue>> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({Int((i * 7919) % 1000), T("r" + std::to_string(i))});
  auto peak = [&](PlanStagePtr plan) {
    Fixture f;
    (void)ReadRows(*plan, f.cfg);
    return f.monitor->PeakAllocated();
  };
  const uint64_t full = peak(NewOrderByStage(Table(rows), {NewOrderByTerm(Ref("k"), true)}));
  const uint64_t bounded =
      peak(NewLimitStage(NewOrderByStage(Table(rows), {NewOrderByTerm(Ref("k"), true)}), 2, 3));
  EXPECT_LT(bounded * 50, full) << bounded << " of " << full;

  // So a stage limit that the whole input passes holds for the few rows kept.
  Fixture f;
  f.cfg.maxStageSize = 20 * (full / 1000);
  EXPECT_THAT(ReadRows(*NewOrderByStage(Table(rows), {NewOrderByTerm(Ref("k"), true)}), f.cfg),
              ElementsAre(::testing::HasSubstr("OrderByStage - an inclusion of")));
  EXPECT_THAT(ReadRows(*NewLimitStage(NewOrderByStage(Table(rows), {NewOrderByTerm(Ref("k"), true)}),
                                      2, 3),
                       f.cfg),
              ElementsAre("k=2 v=r358", "k=3 v=r37", "k=4 v=r716"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

ColumnPtr Out(std::string name) {
  return NewColumn(2, "g", "g", "", std::move(name), "", "", types::EvalPolymorphic, "", false,
                   true);
}

TEST(GroupByStageTest, GroupsInFirstAppearanceOrder) {
  Fixture f;
  auto src = Table({{T("x"), Int(1)},
                    {T("y"), Int(2)},
                    {T("X"), Int(3)},
                    {std::monostate(), Int(4)},
                    {T("NULL"), Int(5)}},
                   *collation::Get("utf8_general_ci"));
  auto count = std::make_shared<SQLAggFunctionExpr>(AggFunction::kCount, "count", false,
                                                    std::vector<ExprPtr>{Ref("v")});
  auto sum = std::make_shared<SQLAggFunctionExpr>(AggFunction::kSum, "sum", false,
                                                  std::vector<ExprPtr>{Ref("v", types::EvalInt64)});
  auto g =
      NewGroupByStage(src, {Ref("k")}, {{Out("k"), Ref("k")}, {Out("n"), count}, {Out("s"), sum}});
  // Under the case-insensitive collation x and X are one group; NULL is apart from 'NULL'.
  EXPECT_THAT(ReadRows(*g, f.cfg),
              ElementsAre("k=x n=2 s=4", "k=y n=1 s=2", "k=NULL n=1 s=4", "k=NULL n=1 s=5"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);

  auto no_keys = NewGroupByStage(src, {}, {{Out("n"), count}});
  EXPECT_THAT(ReadRows(*no_keys, f.cfg), ElementsAre("n=5"));
  // Without keys an empty input is still one group.
  EXPECT_THAT(ReadRows(*NewGroupByStage(Table({}), {}, {{Out("n"), count}}), f.cfg),
              ElementsAre("n=0"));
}

TEST(GroupByStageTest, KeysAreKeptApart) {
  Fixture f;
  std::vector<BSONSourceDocument> docs = {{{"a", T("a")}, {"b", T("bc")}},
                                          {{"a", T("ab")}, {"b", T("c")}}};
  auto src = NewBSONSourceStage(1, "t", nullptr, std::move(docs));
  auto g = NewGroupByStage(src, {Ref("a"), Ref("b")}, {{Out("a"), Ref("a")}});
  EXPECT_THAT(ReadRows(*g, f.cfg), ElementsAre("a=a", "a=ab"));
}

}  // namespace
}  // namespace dravo::evaluator
