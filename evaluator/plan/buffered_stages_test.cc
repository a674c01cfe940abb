#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "collation/collation.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/stage_util.h"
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
      row.Data = {
          NewRowValue(1, "bson_source_database", "t", "k", vals_[next_]),
          NewRowValue(1, "bson_source_database", "t", "i",
                      values::NewSQLInt64(values::DravoSQLValueKind, static_cast<int64_t>(next_)))};
      if (next_ < second_.size()) {
        row.Data.push_back(NewRowValue(1, "bson_source_database", "t", "v", second_[next_]));
      }
      ++next_;
      return AcquireRow(cfg_, row.Data).ok();
    }
    Status Err() const override { return Status(); }
    Status Close() override { return Status(); }

   private:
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
    const std::string key =
        vals[i].IsNull() ? std::string("N") : "V" + c.KeyFromString(buf, vals[i].String());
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
  Fixture f;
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
  Fixture f;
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
  Fixture f;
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
  Fixture f;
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
  EXPECT_LT(f.monitor->PeakAllocated(), 4096u);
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
  Fixture f;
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
  // Under the case-insensitive collation x and X are one value for DISTINCT's text
  // set only by bytes (as GROUP_CONCAT compares), and one for COUNT's set by type and
  // bytes; MIN keeps the first of equal values.
  EXPECT_THAT(ReadRows(*g, f.cfg),
              ElementsAre("k=a all=x; X; x; zzz cut=x; X set=x; X; zzz n=3 lo=x",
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

}  // namespace
}  // namespace dravo::evaluator
