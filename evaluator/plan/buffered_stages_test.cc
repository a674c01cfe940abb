#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "collation/collation.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/pattern.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/plan/test_util.h"
#include "evaluator/values/compare.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct BufferedFixture {
  std::shared_ptr<memory::SQLDMonitor> monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
  ExecutionConfig cfg;
  BufferedFixture() { cfg.memoryMonitor = monitor.get(); }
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
  BufferedFixture f;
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

// Every stage hands its source the source's own previous row back, names and all; a
// row of another layout than the one before it must still come out with its own names.
TEST(OrderByStageTest, RowsOfChangingLayoutsKeepTheirOwnNames) {
  BufferedFixture f;
  auto src = NewBSONSourceStage(1, "t", nullptr,
                                {{{"k", Int(3)}, {"v", T("a")}},
                                 {{"k", Int(1)}},
                                 {{"w", Int(7)}, {"k", Int(2)}, {"v", T("b")}},
                                 {{"k", Int(0)}, {"v", T("c")}}});
  EXPECT_THAT(ReadRows(*src, f.cfg), ElementsAre("k=3 v=a", "k=1", "w=7 k=2 v=b", "k=0 v=c"));
  auto ordered = NewOrderByStage(src, {NewOrderByTerm(Ref("k"), true)});
  EXPECT_THAT(ReadRows(*ordered, f.cfg), ElementsAre("k=0 v=c", "k=1", "w=7 k=2 v=b", "k=3 v=a"));
  auto col = [](std::string name) {
    return NewColumn(2, "p", "p", "d", std::move(name), "", "", types::EvalInt64, "", false, true);
  };
  auto projected = NewProjectStage(ordered, {{col("y"), Ref("k")}, {col("z"), Ref("k")}});
  EXPECT_THAT(ReadRows(*projected, f.cfg), ElementsAre("y=0 z=0", "y=1 z=1", "y=2 z=2", "y=3 z=3"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

TEST(OrderByStageTest, CaseInsensitiveCollationKeepsEqualStringsInOrder) {
  BufferedFixture f;
  const collation::Collation* ci = *collation::Get("utf8_general_ci");
  auto src = Table({{T("b"), Int(1)}, {T("B"), Int(2)}, {T("a"), Int(3)}}, ci);
  EXPECT_THAT(ReadRows(*NewOrderByStage(src, {NewOrderByTerm(Ref("k"), true)}), f.cfg),
              ElementsAre("k=a v=3", "k=b v=1", "k=B v=2"));
}

// Terms that are expressions, not plain columns, in both directions and beside a
// column, ties in input order.
TEST(OrderByStageTest, ExpressionTermsOrderByTheirValues) {
  BufferedFixture f;
  auto src = Table({{Int(1), Int(3)}, {Int(2), Int(1)}, {Int(3), Int(3)}, {Int(4), Int(2)}});
  auto neg_v = [] { return NewSQLUnaryMinusExpr(Ref("v", types::EvalInt64)); };
  EXPECT_THAT(ReadRows(*NewOrderByStage(src, {NewOrderByTerm(neg_v(), true)}), f.cfg),
              ElementsAre("k=1 v=3", "k=3 v=3", "k=4 v=2", "k=2 v=1"));
  EXPECT_THAT(ReadRows(*NewOrderByStage(
                           src, {NewOrderByTerm(neg_v(), false), NewOrderByTerm(Ref("k"), false)}),
                       f.cfg),
              ElementsAre("k=2 v=1", "k=4 v=2", "k=3 v=3", "k=1 v=3"));
  EXPECT_THAT(
      ReadRows(*NewLimitStage(NewOrderByStage(src, {NewOrderByTerm(neg_v(), true)}), 1, 2), f.cfg),
      ElementsAre("k=3 v=3", "k=4 v=2"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// Thousands of rows, enough for the sort to distribute ranges by key bytes: integers
// with duplicates, negatives and NULLs, and texts whose keys share far more than their
// first 16 bytes, in both directions, come out as a stable sort by CompareTo puts them.
TEST(OrderByStageTest, ManyRowsComeOutAsAStableSortByCompareTo) {
  std::vector<std::pair<NativeValue, NativeValue>> rows;
  for (int i = 0; i < 3000; ++i) {
    const int x = (i * 7919) % 601;
    const NativeValue k = i % 13 == 0 ? NativeValue(std::monostate()) : Int(x - 300);
    std::string text = "a common beginning longer than a key word " + std::string(1, 'a' + x % 26);
    rows.push_back({k, T(text + " row " + std::to_string(i % 1500))});
  }
  auto src = Table(rows);
  const collation::Collation& c = src->Collation();
  std::vector<std::array<values::SQLValue, 2>> vals;
  for (const auto& [k, v] : rows) {
    vals.push_back({NativeValueToSQLValue(values::DravoSQLValueKind, k),
                    NativeValueToSQLValue(values::DravoSQLValueKind, v)});
  }
  struct Term {
    int column;
    bool ascending;
  };
  const std::vector<std::vector<Term>> cases = {
      {{0, true}}, {{0, false}}, {{0, true}, {1, false}}, {{1, true}, {0, false}}, {{1, false}}};
  for (const auto& terms : cases) {
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      for (const Term& t : terms) {
        const int cmp = *values::CompareTo(vals[a][t.column], vals[b][t.column], c);
        if (cmp != 0) return t.ascending ? cmp < 0 : cmp > 0;
      }
      return false;
    });
    std::vector<std::string> want;
    for (size_t i : order) want.push_back("k=" + vals[i][0].String() + " v=" + vals[i][1].String());
    std::vector<std::shared_ptr<OrderByTerm>> by;
    for (const Term& t : terms)
      by.push_back(NewOrderByTerm(Ref(t.column == 0 ? "k" : "v"), t.ascending));
    BufferedFixture f;
    EXPECT_THAT(ReadRows(*NewOrderByStage(src, by), f.cfg), ::testing::ElementsAreArray(want))
        << "terms " << terms.size() << ", first on " << terms[0].column;
    EXPECT_EQ(f.monitor->Allocated(), 0u);
  }
}

TEST(OrderByStageTest, InputPastTheStageLimitFailsOnTheFirstNext) {
  BufferedFixture f;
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
  BufferedFixture f;
  auto src = Table({{Int(7), T("a")}, {T("5"), T("b")}, {Int(3), T("c")}, {T("2"), T("d")}});
  EXPECT_THAT(ReadRows(*NewOrderByStage(src, {NewOrderByTerm(Ref("k"), true)}), f.cfg),
              ElementsAre("k=2 v=d", "k=3 v=c", "k=5 v=b", "k=7 v=a"));
  EXPECT_THAT(
      ReadRows(*NewLimitStage(NewOrderByStage(src, {NewOrderByTerm(Ref("k"), false)}), 1, 2),
               f.cfg),
      ElementsAre("k=5 v=b", "k=3 v=c"));
  // A second term that is not a plain column keeps its values for the comparator.
  auto ties = Table({{Int(3), Int(1)}, {T("3"), Int(2)}, {Int(1), Int(5)}, {T("1"), Int(4)}});
  EXPECT_THAT(
      ReadRows(*NewOrderByStage(
                   ties, {NewOrderByTerm(Ref("k"), true),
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
    mixed.push_back(
        {i >= 30 && i % 2 == 0 ? T(std::to_string(i % 3)) : k, T("r" + std::to_string(i))});
  }
  struct {
    uint64_t offset, limit;
  } cases[] = {{0, 0},   {0, 1},  {0, 5},  {3, 4},   {10, 0},         {0, 40},
               {5, 100}, {39, 1}, {40, 1}, {100, 3}, {0, UINT64_MAX}, {UINT64_MAX, 2}};
  for (const auto& data : {ints, mixed}) {
    for (bool asc : {true, false}) {
      BufferedFixture f;
      auto sorted = [&] { return NewOrderByStage(Table(data), {NewOrderByTerm(Ref("k"), asc)}); };
      const std::vector<std::string> all = ReadRows(*sorted(), f.cfg);
      ASSERT_EQ(all.size(), 40u);
      for (const auto& tc : cases) {
        const size_t from = std::min<uint64_t>(tc.offset, all.size());
        const size_t to =
            std::min<uint64_t>(from + std::min<uint64_t>(tc.limit, all.size()), all.size());
        EXPECT_THAT(ReadRows(*NewLimitStage(sorted(), tc.offset, tc.limit), f.cfg),
                    ::testing::ElementsAreArray(
                        std::vector<std::string>(all.begin() + from, all.begin() + to)))
            << "offset " << tc.offset << " limit " << tc.limit << (asc ? " asc" : " desc");
        EXPECT_EQ(f.monitor->Allocated(), 0u);
      }
    }
  }
}

// Under a small LIMIT the ordering holds only the rows that can still reach the result.
TEST(OrderByStageTest, LimitBoundsWhatTheOrderingHolds) {
  std::vector<std::pair<NativeValue, NativeValue>> rows;
  for (int i = 0; i < 1000; ++i)
    rows.push_back({Int((i * 7919) % 1000), T("r" + std::to_string(i))});
  auto peak = [&](PlanStagePtr plan) {
    BufferedFixture f;
    (void)ReadRows(*plan, f.cfg);
    return f.monitor->PeakAllocated();
  };
  const uint64_t full = peak(NewOrderByStage(Table(rows), {NewOrderByTerm(Ref("k"), true)}));
  const uint64_t bounded =
      peak(NewLimitStage(NewOrderByStage(Table(rows), {NewOrderByTerm(Ref("k"), true)}), 2, 3));
  // The whole input sits compactly in the store, the few kept rows as rows, with the
  // rows counted ahead.
  EXPECT_LT(bounded * 10, full) << bounded << " of " << full;

  // So a stage limit that the whole input passes holds for the few rows kept.
  BufferedFixture f;
  f.cfg.maxStageSize = 2 * bounded;
  EXPECT_THAT(ReadRows(*NewOrderByStage(Table(rows), {NewOrderByTerm(Ref("k"), true)}), f.cfg),
              ElementsAre(::testing::HasSubstr("OrderByStage - an inclusion of")));
  EXPECT_THAT(
      ReadRows(*NewLimitStage(NewOrderByStage(Table(rows), {NewOrderByTerm(Ref("k"), true)}), 2, 3),
               f.cfg),
      ElementsAre("k=2 v=r358", "k=3 v=r37", "k=4 v=r716"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

ColumnPtr Out(std::string name) {
  return NewColumn(2, "g", "g", "", std::move(name), "", "", types::EvalPolymorphic, "", false,
                   true);
}

// The stages run their terms and keys through compiled programs that remember where a
// column was found: rows that move their columns about are still read right, with and
// without a bound, and a term that fails on some row fails the statement as the tree
// walk does.
TEST(OrderByStageTest, CompiledTermsFollowRowsThatMoveTheirColumns) {
  BufferedFixture f;
  auto src = NewBSONSourceStage(1, "t", nullptr,
                                {{{"k", Int(3)}, {"v", Int(30)}},
                                 {{"v", Int(10)}, {"k", Int(1)}},
                                 {{"w", Int(7)}, {"k", Int(2)}, {"v", Int(20)}},
                                 {{"k", Int(0)}, {"v", Int(40)}},
                                 {{"v", Int(50)}, {"k", std::monostate()}}});
  auto k = [] { return Ref("k", types::EvalInt64); };
  auto v = [] { return Ref("v", types::EvalInt64); };
  EXPECT_THAT(
      ReadRows(*NewOrderByStage(src, {NewOrderByTerm(NewSQLAddExpr({k(), v()}), false)}), f.cfg),
      ElementsAre("k=0 v=40", "k=3 v=30", "w=7 k=2 v=20", "v=10 k=1", "v=50 k=NULL"));
  EXPECT_THAT(
      ReadRows(
          *NewLimitStage(
              NewOrderByStage(src, {NewOrderByTerm(k(), true), NewOrderByTerm(v(), false)}), 0, 3),
          f.cfg),
      ElementsAre("v=50 k=NULL", "k=0 v=40", "v=10 k=1"));
  auto count = [](ExprPtr arg, bool distinct) {
    return std::make_shared<SQLAggFunctionExpr>(AggFunction::kCount, "count", distinct,
                                                std::vector<ExprPtr>{std::move(arg)});
  };
  // One group (v - v is 0 on every row) and one per k, NULL among them.
  EXPECT_THAT(
      ReadRows(*NewGroupByStage(src, {NewSQLSubtractExpr(v(), v())},
                                {{Out("n"), count(k(), true)}, {Out("m"), count(v(), false)}}),
               f.cfg),
      ElementsAre("n=4 m=5"));
  EXPECT_THAT(
      ReadRows(*NewGroupByStage(src, {k()}, {{Out("k"), k()}, {Out("m"), count(v(), true)}}),
               f.cfg),
      ElementsAre("k=3 m=1", "k=1 m=1", "k=2 m=1", "k=0 m=1", "k=NULL m=1"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);

  // The second row's pattern does not parse: every stage fails as the projection does.
  auto bad = Table({{T("a"), T("a")}, {T("b"), T("(")}, {T("c"), T("c")}});
  auto match = [] {
    return NewSQLRegexExpr(Ref("k", types::EvalString), Ref("v", types::EvalString));
  };
  const std::vector<std::string> walked =
      ReadRows(*NewProjectStage(bad, {{Out("p"), match()}}), f.cfg);
  ASSERT_EQ(walked.size(), 2u) << ::testing::PrintToString(walked);
  ASSERT_THAT(walked[1], ::testing::HasSubstr("regexp"));
  const std::vector<std::string> failed = {walked[1]};
  EXPECT_EQ(ReadRows(*NewOrderByStage(bad, {NewOrderByTerm(match(), true)}), f.cfg), failed);
  EXPECT_EQ(
      ReadRows(*NewLimitStage(NewOrderByStage(bad, {NewOrderByTerm(match(), true)}), 0, 1), f.cfg),
      failed);
  EXPECT_EQ(ReadRows(*NewGroupByStage(bad, {match()}, {{Out("m"), count(Ref("v"), false)}}), f.cfg),
            failed);
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

TEST(GroupByStageTest, GroupsInFirstAppearanceOrder) {
  BufferedFixture f;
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
  BufferedFixture f;
  std::vector<BSONSourceDocument> docs = {{{"a", T("a")}, {"b", T("bc")}},
                                          {{"a", T("ab")}, {"b", T("c")}}};
  auto src = NewBSONSourceStage(1, "t", nullptr, std::move(docs));
  auto g = NewGroupByStage(src, {Ref("a"), Ref("b")}, {{Out("a"), Ref("a")}});
  EXPECT_THAT(ReadRows(*g, f.cfg), ElementsAre("a=a", "a=ab"));
}

// Rows of the columns k (the given values, of any type), i (the row's position) and,
// when given, v.
class ValuesStage final : public StageBase {
 public:
  ValuesStage(std::vector<values::SQLValue> vals, const collation::Collation& c,
              std::vector<values::SQLValue> second = {})
      : StageBase(StageKind::kBSONSource, {}),
        vals_(std::move(vals)),
        second_(std::move(second)),
        collation_(c) {}
  const collation::Collation& Collation() const override { return collation_; }
  evaluator::Columns Columns() const override { return {}; }
  Result<RowIterPtr> Open(const Context&, const ExecutionConfig& cfg,
                          const ExecutionState&) const override {
    return RowIterPtr(std::make_unique<Iter>(cfg, vals_, second_));
  }
  PlanStagePtr clone() const override {
    return std::make_shared<ValuesStage>(vals_, collation_, second_);
  }

 private:
  class Iter final : public RowIter {
   public:
    Iter(const ExecutionConfig& cfg, const std::vector<values::SQLValue>& vals,
         const std::vector<values::SQLValue>& second)
        : cfg_(cfg), vals_(vals), second_(second) {}
    bool Next(const Context&, Row& row) override {
      if (next_ >= vals_.size()) return false;
      // Rows with a second value have a layout of three places.
      const bool second = next_ < second_.size();
      row.Layout = second ? withSecond_ : plain_;
      row.Data = {vals_[next_],
                  values::NewSQLInt64(values::DravoSQLValueKind, static_cast<int64_t>(next_))};
      if (second) row.Data.push_back(second_[next_]);
      ++next_;
      return AcquireRow(cfg_, row.Data).ok();
    }
    Status Err() const override { return Status(); }
    Status Close() override { return Status(); }

   private:
    const RowLayoutPtr plain_ = NewRowLayout(
        {{1, "bson_source_database", "t", "k"}, {1, "bson_source_database", "t", "i"}});
    const RowLayoutPtr withSecond_ = NewRowLayout({{1, "bson_source_database", "t", "k"},
                                                   {1, "bson_source_database", "t", "i"},
                                                   {1, "bson_source_database", "t", "v"}});
    const ExecutionConfig& cfg_;
    const std::vector<values::SQLValue>& vals_;
    const std::vector<values::SQLValue>& second_;
    size_t next_ = 0;
  };
  std::vector<values::SQLValue> vals_;
  std::vector<values::SQLValue> second_;
  const collation::Collation& collation_;
};

// Two key values share a group exactly when both are NULL (of any kind) or their texts
// have one sort key under the collation, whatever their types: the grouping's rule,
// written the plain way.
std::vector<std::string> GroupsByText(const std::vector<values::SQLValue>& vals,
                                      const collation::Collation& c) {
  collation::KeyBuffer buf;
  std::map<std::string, size_t> index;
  std::vector<std::string> groups;
  for (size_t i = 0; i < vals.size(); ++i) {
    // A decimal by its value's text: 2.50 and 2.5 are one group.
    const std::string text = vals[i].Type() == values::ValueType::kDecimal128
                                 ? vals[i].DecimalVal().String()
                                 : vals[i].String();
    const std::string key = vals[i].IsNull() ? std::string("N") : "V" + c.KeyFromString(buf, text);
    auto [it, added] = index.try_emplace(key, groups.size());
    if (added) {
      groups.push_back("k=" + vals[i].String() + " rows=" + std::to_string(i));
    } else {
      groups[it->second] += "," + std::to_string(i);
    }
  }
  return groups;
}

TEST(GroupByStageTest, ValuesOfMixedTypesGroupAsTheirTexts) {
  BufferedFixture f;
  const collation::Collation& ci = **collation::Get("utf8_general_ci");
  using namespace values;  // NOLINT: value builders
  const SQLValueKind k = DravoSQLValueKind;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Time day = Time::FromUnix(1'600'000'000, 0);
  auto dec = [&](std::string_view t) { return NewSQLDecimal128(k, *mathutil::Decimal::Parse(t)); };
  const std::vector<SQLValue> ints = {
      NewSQLInt64(k, 1),  NewSQLInt64(k, 2), NewSQLInt64(k, 0),
      NewSQLInt64(k, -1), NewSQLInt64(k, 1), NewSQLInt64(k, std::numeric_limits<int64_t>::max())};
  const std::vector<SQLValue> doubles = {
      NewSQLFloat(k, 1.0),       NewSQLFloat(k, 2.5),
      NewSQLFloat(k, 0.0),       NewSQLFloat(k, -0.0),
      NewSQLFloat(k, nan),       NewSQLFloat(k, -nan),
      NewSQLFloat(k, 1e21),      NewSQLFloat(k, 9.2233720368547758e18),
      NewSQLFloat(k, 0.1 + 0.2), NewSQLFloat(k, 0.3)};
  const std::vector<SQLValue> others = {NewSQLUint64(k, 1),
                                        NewSQLUint64(k, std::numeric_limits<uint64_t>::max()),
                                        NewSQLBool(k, true),
                                        NewSQLBool(k, false),
                                        NewSQLVarchar(k, "1"),
                                        NewSQLVarchar(k, "2.5"),
                                        NewSQLVarchar(k, "-0"),
                                        NewSQLVarchar(k, "0"),
                                        NewSQLVarchar(k, "NaN"),
                                        NewSQLVarchar(k, "A"),
                                        NewSQLVarchar(k, "a"),
                                        NewSQLVarchar(k, "a "),
                                        NewSQLVarchar(k, "NULL"),
                                        dec("1.0"),
                                        dec("1"),
                                        dec("2.50"),
                                        dec("2.5"),
                                        NewSQLDate(k, day),
                                        NewSQLTimestamp(k, day),
                                        NewSQLVarchar(k, NewSQLTimestamp(k, day).String()),
                                        NewSQLObjectID(k, "5f5e10000000000000000001"),
                                        NewSQLVarchar(k, "5F5E10000000000000000001"),
                                        NewSQLNull(k),
                                        NewSQLNull(MySQLValueKind),
                                        NewSQLFloat(k, 1e21),
                                        NewSQLVarchar(k, NewSQLFloat(k, 1e21).String())};
  std::vector<SQLValue> mixed = ints;
  mixed.insert(mixed.end(), doubles.begin(), doubles.end());
  mixed.insert(mixed.end(), others.begin(), others.end());
  // Each list forward and backward: a column that shows one number type first and
  // another later, and one that starts with texts.
  for (const std::vector<SQLValue>& list : {ints, doubles, others, mixed}) {
    for (bool reversed : {false, true}) {
      std::vector<SQLValue> vals = list;
      if (reversed) std::reverse(vals.begin(), vals.end());
      auto rows =
          std::make_shared<SQLAggFunctionExpr>(AggFunction::kGroupConcat, "group_concat", false,
                                               std::vector<ExprPtr>{Ref("i", types::EvalString)});
      rows->GroupConcatMaxLen = 1024;
      auto g = NewGroupByStage(std::make_shared<ValuesStage>(vals, ci), {Ref("k")},
                               {{Out("k"), Ref("k")}, {Out("rows"), rows}});
      EXPECT_THAT(ReadRows(*g, f.cfg), ::testing::ElementsAreArray(GroupsByText(vals, ci)))
          << vals.size() << " values, reversed " << reversed;
      EXPECT_EQ(f.monitor->Allocated(), 0u);
    }
  }
}

// An aggregate inside an aggregate reads a group's rows one at a time through the outer
// one, so the stage keeps every row for it: the inner COUNT is 1 or 0 per row.
TEST(GroupByStageTest, AnAggregateOfAnAggregateSeesEveryRow) {
  BufferedFixture f;
  auto src = Table({{T("a"), std::monostate()}, {T("b"), T("y")}, {T("a"), T("x")}});
  auto count = std::make_shared<SQLAggFunctionExpr>(AggFunction::kCount, "count", false,
                                                    std::vector<ExprPtr>{Ref("v")});
  auto best = std::make_shared<SQLAggFunctionExpr>(AggFunction::kMax, "max", false,
                                                   std::vector<ExprPtr>{count});
  auto least = std::make_shared<SQLAggFunctionExpr>(AggFunction::kMin, "min", false,
                                                    std::vector<ExprPtr>{count});
  auto g = NewGroupByStage(src, {Ref("k")},
                           {{Out("k"), Ref("k")}, {Out("hi"), best}, {Out("lo"), least}});
  EXPECT_THAT(ReadRows(*g, f.cfg), ElementsAre("k=a hi=1 lo=0", "k=b hi=1 lo=1"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// An aggregate that fails over a group's rows fails when that group is handed out, so
// the groups before it still come out, and a consumer that stops earlier never sees it.
TEST(GroupByStageTest, AnAggregateFailsWhenItsGroupIsHandedOut) {
  BufferedFixture f;
  using namespace values;  // NOLINT: value builders
  const SQLValueKind k = DravoSQLValueKind;
  auto dec = [&](std::string_view t) { return NewSQLDecimal128(k, *mathutil::Decimal::Parse(t)); };
  // The exact sum of the two far-apart decimals has more digits than a decimal holds.
  auto src = std::make_shared<ValuesStage>(
      std::vector<SQLValue>{NewSQLVarchar(k, "a"), NewSQLVarchar(k, "b"), NewSQLVarchar(k, "b"),
                            NewSQLVarchar(k, "c")},
      collation::Default(),
      std::vector<SQLValue>{dec("1"), dec("1E6000"), dec("1E-6000"), dec("2")});
  auto sum = std::make_shared<SQLAggFunctionExpr>(
      AggFunction::kSum, "sum", false, std::vector<ExprPtr>{Ref("v", types::EvalDecimal128)});
  auto g = NewGroupByStage(src, {Ref("k")}, {{Out("k"), Ref("k")}, {Out("s"), sum}});
  std::vector<std::string> rows = ReadRows(*g, f.cfg);
  ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[0], "k=a s=1");
  EXPECT_THAT(rows[1], ::testing::StartsWith("error: "));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// The stage keeps one row and the aggregates' running state per group, not the rows:
// 100,000 rows in 3 groups stay far below a per-stage limit that 600 rows would pass.
TEST(GroupByStageTest, HeldMemoryGrowsWithTheGroupsNotTheRows) {
  BufferedFixture f;
  f.cfg.maxStageSize = 64 * 1024;
  std::vector<BSONSourceDocument> docs;
  for (int64_t i = 0; i < 100'000; ++i) {
    docs.push_back({{"k", T(i % 3 == 0 ? "x" : i % 3 == 1 ? "y" : "Z")}, {"v", Int(i)}});
  }
  auto src = NewBSONSourceStage(1, "t", *collation::Get("utf8_general_ci"), std::move(docs));
  auto agg = [](AggFunction fn, const char* name, bool distinct = false) {
    return std::make_shared<SQLAggFunctionExpr>(fn, name, distinct,
                                                std::vector<ExprPtr>{Ref("v", types::EvalInt64)});
  };
  auto g = NewGroupByStage(src, {Ref("k")},
                           {{Out("k"), Ref("k")},
                            {Out("n"), agg(AggFunction::kCount, "count")},
                            {Out("s"), agg(AggFunction::kSum, "sum")},
                            {Out("a"), agg(AggFunction::kAvg, "avg")},
                            {Out("lo"), agg(AggFunction::kMin, "min")},
                            {Out("hi"), agg(AggFunction::kMax, "max")}});
  EXPECT_THAT(ReadRows(*g, f.cfg), ElementsAre("k=x n=33334 s=1666683333 a=49999.5 lo=0 hi=99999",
                                               "k=y n=33333 s=1666616667 a=49999 lo=1 hi=99997",
                                               "k=Z n=33333 s=1666650000 a=50000 lo=2 hi=99998"));
  // Three groups and the rows counted ahead: the 100,000 rows would take megabytes.
  EXPECT_LT(f.monitor->PeakAllocated(), 16384u);
  EXPECT_EQ(f.monitor->Allocated(), 0u);

  // What an aggregate must remember still counts: the DISTINCT set of 100,000 values
  // passes the limit, with the stage's error.
  auto distinct =
      NewGroupByStage(src, {Ref("k")}, {{Out("n"), agg(AggFunction::kCount, "count", true)}});
  std::vector<std::string> rows = ReadRows(*distinct, f.cfg);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0], ::testing::HasSubstr("GroupByStage"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// Forms that keep what they saw, and an expression over an aggregate, per group.
TEST(GroupByStageTest, AggregatesOverEachGroupsRows) {
  BufferedFixture f;
  auto src = Table({{T("a"), T("x")},
                    {T("b"), T("y")},
                    {T("A"), T("X")},
                    {T("a"), std::monostate()},
                    {T("b"), T("yy")},
                    {T("A"), T("x")},
                    {T("a"), T("zzz")}},
                   *collation::Get("utf8_general_ci"));
  auto concat = [](bool distinct, int64_t limit) {
    auto c =
        std::make_shared<SQLAggFunctionExpr>(AggFunction::kGroupConcat, "group_concat", distinct,
                                             std::vector<ExprPtr>{Ref("v", types::EvalString)});
    c->Separator = "; ";
    c->GroupConcatMaxLen = limit;
    return c;
  };
  auto count_distinct = std::make_shared<SQLAggFunctionExpr>(AggFunction::kCount, "count", true,
                                                             std::vector<ExprPtr>{Ref("v")});
  auto lo = std::make_shared<SQLAggFunctionExpr>(AggFunction::kMin, "min", false,
                                                 std::vector<ExprPtr>{Ref("v")});
  auto g = NewGroupByStage(src, {Ref("k")},
                           {{Out("k"), Ref("k")},
                            {Out("all"), concat(false, 1024)},
                            {Out("cut"), concat(false, 4)},
                            {Out("set"), concat(true, 1024)},
                            {Out("n"), count_distinct},
                            {Out("lo"), lo}});
  // Under the case-insensitive collation x and X are one entry of GROUP_CONCAT's
  // DISTINCT set and one value of COUNT's (both compare as the comparison does); MIN
  // keeps the first of equal values.
  EXPECT_THAT(ReadRows(*g, f.cfg),
              ElementsAre("k=a all=x; X; x; zzz cut=x; X set=x; zzz n=2 lo=x",
                          "k=b all=y; yy cut=y; y set=y; yy n=2 lo=y"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);

  // The deviations, and an expression over two aggregates.
  auto nums = Table({{T("a"), Int(1)}, {T("b"), Int(2)}, {T("a"), Int(4)}, {T("a"), Int(10)}});
  auto over = [](AggFunction fn, const char* name) {
    return std::make_shared<SQLAggFunctionExpr>(fn, name, false,
                                                std::vector<ExprPtr>{Ref("v", types::EvalInt64)});
  };
  auto d = NewGroupByStage(nums, {Ref("k")},
                           {{Out("pop"), over(AggFunction::kStdDev, "std")},
                            {Out("samp"), over(AggFunction::kStdDevSample, "stddev_samp")},
                            {Out("range"), NewSQLSubtractExpr(over(AggFunction::kMax, "max"),
                                                              over(AggFunction::kMin, "min"))}});
  EXPECT_THAT(ReadRows(*d, f.cfg),
              ElementsAre("pop=3.7416573867739413 samp=4.58257569495584 range=9",
                          "pop=0 samp=NULL range=0"));
}

// Its source's rows, counting the opens.
class OpenCounter final : public StageBase {
 public:
  OpenCounter(PlanStagePtr source, int* opens)
      : StageBase(StageKind::kOther, {std::move(source)}), opens_(opens) {}
  const collation::Collation& Collation() const override { return StageAt(0)->Collation(); }
  evaluator::Columns Columns() const override { return StageAt(0)->Columns(); }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override {
    ++*opens_;
    return StageAt(0)->Open(ctx, cfg, st);
  }
  PlanStagePtr clone() const override {
    return std::make_shared<OpenCounter>(StageAt(0)->clone(), opens_);
  }

 private:
  int* opens_;
};

// A filter with a correlated lookup answers every outer row as the plain filter does:
// by key (repeated keys in the source's order), nothing for a NULL outer key or a key
// no row has, and for an outer key of another class than the held ones (a text against
// integers) or over held keys of mixed classes, every kept row under the whole
// condition, which converts. Its source is read once, and the rows held for the
// statement are all that stays acquired.
TEST(FilterStageTest, ACorrelatedLookupAnswersAsThePlainFilter) {
  const NativeValue none;
  std::vector<std::pair<NativeValue, NativeValue>> ints = {
      {Int(1), T("a")}, {Int(2), T("b")}, {none, T("c")}, {Int(1), T("d")}, {Int(3), none}};
  auto mixed = ints;
  mixed.push_back({T("2"), T("e")});
  auto outer = NewSQLColumnExpr(2, "d", "o", "k", types::EvalPolymorphic, "", true, true);
  const ExprPtr own = NewSQLComparisonExpr(NEQ, Ref("v", types::EvalString), S("d"));
  const ExprPtr residual = NewSQLNotExpr(B(false));
  const ExprPtr cond = NewSQLAndExpr({NewSQLComparisonExpr(EQ, Ref("k"), outer), own, residual});
  const std::vector<values::SQLValue> keys = {VInt(1),   VInt(2),   VNull(),  VInt(9),
                                              VStr("2"), VStr("x"), VFlt(1.0)};
  for (const auto* rows : {&ints, &mixed}) {
    BufferedFixture f;
    int opens = 0;
    auto src = std::make_shared<OpenCounter>(Table(*rows), &opens);
    auto keyed = NewFilterStage(src, cond);
    CorrelatedLookup lookup;
    lookup.inner = {Ref("k")};
    lookup.outer = {outer};
    lookup.own = own;
    lookup.residual = residual;
    keyed->SetCorrelatedLookup(lookup);
    ASSERT_NE(keyed->correlatedLookup(), nullptr);
    auto plain = NewFilterStage(Table(*rows), cond);
    ExecutionState st;
    st.sourceRows = std::make_shared<SourceRowsCache>();
    const RowLayoutPtr outer = NewRowLayout({{2, "d", "o", "k"}});
    for (const values::SQLValue& k : keys) {
      const Row o = NewRow(outer, {k});
      const Row* op = &o;
      st.correlatedRows = {&op, 1};
      EXPECT_EQ(ReadRows(*keyed, f.cfg, st), ReadRows(*plain, f.cfg, st)) << k.String();
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(f.monitor->Allocated(), f.monitor->GlobalAllocated());
    EXPECT_GT(f.monitor->GlobalAllocated(), 0u);
  }
  // A new matcher or source drops the lookup.
  auto f = NewFilterStage(Table(ints), cond);
  f->SetCorrelatedLookup({{Ref("k")}, {outer}, nullptr, nullptr});
  f->ReplaceChild(1, Table(ints));
  EXPECT_EQ(f->correlatedLookup(), nullptr);
}

}  // namespace
}  // namespace dravo::evaluator
