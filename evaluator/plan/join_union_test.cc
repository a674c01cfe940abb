#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "collation/collation.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/logical.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/plan/test_util.h"
#include "evaluator/plan/union_stage.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct JoinFixture {
  FakeHandler handler;
  std::shared_ptr<memory::SQLDMonitor> monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
  ExecutionConfig cfg;
  JoinFixture() {
    cfg.memoryMonitor = monitor.get();
    cfg.commandHandler = &handler;
    cfg.dravoDBVersion = {4, 0, 0};
  }
};

// Table `name` with one column `col` holding the values.
std::shared_ptr<BSONSourceStage> Source(std::string name, std::string col, std::vector<NativeValue> vs) {
  std::vector<BSONSourceDocument> docs;
  for (NativeValue& v : vs) docs.push_back({{col, std::move(v)}});
  return NewBSONSourceStage(1, std::move(name), nullptr, std::move(docs));
}

ExprPtr JoinRef(const std::string& table, const std::string& col) {
  return NewSQLColumnExpr(1, "bson_source_database", table, col, types::EvalInt64, "", false, true);
}

NativeValue IntValue(int64_t i) { return NativeValue(i); }

TEST(JoinStageTest, KindsAndOrders) {
  JoinFixture f;
  auto l = Source("l", "a", {IntValue(1), IntValue(2), IntValue(3)});
  auto r = Source("r", "b", {IntValue(2), IntValue(3), IntValue(3)});
  ExprPtr eq = NewSQLComparisonExpr(EQ, JoinRef("l", "a"), JoinRef("r", "b"));
  EXPECT_THAT(ReadRows(*NewJoinStage(kInnerJoin, l, r, eq), f.cfg),
              ElementsAre("a=2 b=2", "a=3 b=3", "a=3 b=3"));
  EXPECT_EQ(ReadRows(*NewJoinStage(kStraightJoin, l, r, eq), f.cfg),
            ReadRows(*NewJoinStage(kInnerJoin, l, r, eq), f.cfg));
  EXPECT_THAT(ReadRows(*NewJoinStage(kLeftJoin, l, r, eq), f.cfg),
              ElementsAre("a=1 b=NULL", "a=2 b=2", "a=3 b=3", "a=3 b=3"));
  auto r2 = Source("r", "b", {IntValue(3), IntValue(4)});
  EXPECT_THAT(ReadRows(*NewJoinStage(kRightJoin, l, r2, eq), f.cfg),
              ElementsAre("a=3 b=3", "a=NULL b=4"));
  EXPECT_EQ(ReadRows(*NewJoinStage(kCrossJoin, l, r, nullptr), f.cfg).size(), 9u);
  // A NULL condition is no match.
  ExprPtr null_eq = NewSQLComparisonExpr(EQ, N(), JoinRef("r", "b"));
  EXPECT_THAT(ReadRows(*NewJoinStage(kLeftJoin, Source("l", "a", {IntValue(1)}), r2, null_eq), f.cfg),
              ElementsAre("a=1 b=NULL"));
  auto empty = Source("r", "b", {});
  EXPECT_THAT(ReadRows(*NewJoinStage(kInnerJoin, l, empty, eq), f.cfg), IsEmpty());
  EXPECT_THAT(ReadRows(*NewJoinStage(kInnerJoin, empty, l, eq), f.cfg), IsEmpty());
  // A preserved side still gives its rows (a table of no documents has no columns).
  EXPECT_THAT(ReadRows(*NewJoinStage(kLeftJoin, l, empty, eq), f.cfg),
              ElementsAre("a=1", "a=2", "a=3"));
  EXPECT_THAT(ReadRows(*NewJoinStage(kRightJoin, empty, l, eq), f.cfg),
              ElementsAre("a=1", "a=2", "a=3"));
  EXPECT_THAT(ReadRows(*NewJoinStage(kCrossJoin, l, empty, nullptr), f.cfg), IsEmpty());
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// Only the inner input is kept: the outer one (left, or right for a right join)
// streams, so a join of joins holds inputs, never a product.
TEST(JoinStageTest, TheOuterSideStreams) {
  JoinFixture one;
  ReadRows(*Source("x", "a", {IntValue(1)}), one.cfg);
  const uint64_t row = one.monitor->PeakAllocated();
  ASSERT_GT(row, 0u);

  std::vector<NativeValue> many;
  for (int i = 0; i < 1000; ++i) many.push_back(IntValue(i));
  auto big = Source("l", "a", many);
  auto small = Source("r", "b", {IntValue(1), IntValue(2)});
  auto third = Source("s", "c", {IntValue(3), IntValue(4)});
  struct Case {
    const char* name;
    PlanStagePtr plan;
    size_t rows;
  };
  const std::vector<Case> cases = {
      {"cross of a cross",
       NewJoinStage(kCrossJoin, NewJoinStage(kCrossJoin, big, small, nullptr), third, nullptr),
       4000},
      {"right join, big right side", NewJoinStage(kRightJoin, small, big, nullptr), 2000},
      {"left join",
       NewJoinStage(kLeftJoin, big, small,
                    NewSQLComparisonExpr(EQ, JoinRef("l", "a"), JoinRef("r", "b"))),
       1000},
  };
  for (const Case& c : cases) {
    JoinFixture f;
    EXPECT_EQ(ReadRows(*c.plan, f.cfg).size(), c.rows) << c.name;
    EXPECT_LT(f.monitor->PeakAllocated(), 50 * row) << c.name;
    EXPECT_EQ(f.monitor->Allocated(), 0u) << c.name;
  }
}

// A join keyed on its equalities gives the nested loop's answer. The nested loop's
// answer is the same join under `condition OR FALSE`, which has no equality to key
// on. Columns are untyped, so one column can hold several types.
TEST(HashJoinTest, AnswersEqualTheNestedLoops) {
  const collation::Collation* ci = *collation::Get("utf8mb4_general_ci");
  const collation::Collation* bin = *collation::Get("utf8mb4_bin");
  auto side = [](const char* table, const char* col, std::vector<NativeValue> vs,
                 const collation::Collation* c) {
    std::vector<BSONSourceDocument> docs;
    int64_t id = 0;
    for (NativeValue& v : vs) docs.push_back({{col, std::move(v)}, {"id", NativeValue(id++)}});
    return NewBSONSourceStage(1, table, c, std::move(docs));
  };
  auto col = [](const char* table, const char* c) {
    return NewSQLColumnExpr(1, "bson_source_database", table, c, types::EvalPolymorphic, "", false,
                            true);
  };
  auto eq = [](ExprPtr a, ExprPtr b) {
    return NewSQLComparisonExpr(EQ, std::move(a), std::move(b));
  };
  auto str = [](const char* s) { return NativeValue(std::string(s)); };
  const NativeValue null;
  const ExprPtr la = col("l", "a"), rb = col("r", "b"), lid = col("l", "id"), rid = col("r", "id");
  struct Case {
    const char* name;
    std::vector<NativeValue> left, right;
    ExprPtr condition;
    const collation::Collation* collation = nullptr;
  };
  const std::vector<Case> cases = {
      {"integers with NULLs and duplicates",
       {IntValue(1), null, IntValue(2), IntValue(2), IntValue(5)},
       {IntValue(2), null, IntValue(1), IntValue(2), IntValue(7), null},
       eq(la, rb)},
      {"operands written the other way round", {IntValue(1), IntValue(2)}, {IntValue(2), IntValue(3)}, eq(rb, la)},
      {"integers, doubles and unsigned that compare equal",
       {IntValue(1), NativeValue(1.0), NativeValue(2.5), NativeValue(uint64_t{3}), NativeValue(-0.0)},
       {NativeValue(1.0), IntValue(3), NativeValue(2.5), IntValue(1), IntValue(0), NativeValue(2.4999)},
       eq(la, rb)},
      {"decimals against integers and doubles",
       {IntValue(1), NativeValue(2.5), NativeValue(0.1), IntValue(4)},
       {str("1.00"), str("2.50"), str("0.1"), str("4.000001"), null},
       eq(la, NewSQLConvertExpr(rb, types::EvalDecimal128))},
      {"texts under a case-insensitive collation",
       {str("Ann"), str("bob"), str("ann "), str("Cy"), null},
       {str("ANN"), str("Bob"), str("ann"), str("cy"), str("dee")},
       eq(la, rb),
       ci},
      {"texts under a binary collation",
       {str("Ann"), str("bob"), str("ann")},
       {str("ANN"), str("bob"), str("ann")},
       eq(la, rb),
       bin},
      {"texts against numbers compare by conversion",
       {str("1"), str("1.0"), str("x"), IntValue(2), str("2abc")},
       {IntValue(1), str("1"), IntValue(0), IntValue(2)},
       eq(la, rb)},
      {"numbers on the held side mixed with texts",
       {IntValue(1), IntValue(2)},
       {IntValue(1), str("1.0"), str("2"), IntValue(3)},
       eq(la, rb)},
      {"an equality and a further condition",
       {IntValue(1), IntValue(1), IntValue(2), IntValue(3)},
       {IntValue(1), IntValue(1), IntValue(2), IntValue(2)},
       NewSQLAndExpr({eq(la, rb), NewSQLComparisonExpr(LT, lid, rid)})},
      {"two equalities",
       {IntValue(1), IntValue(1), IntValue(2), IntValue(3)},
       {IntValue(1), IntValue(2), IntValue(2), IntValue(3)},
       NewSQLAndExpr({eq(lid, rid), eq(la, rb)})},
      {"an equality of expressions",
       {IntValue(1), IntValue(2), IntValue(3)},
       {IntValue(2), IntValue(4), IntValue(5)},
       eq(NewSQLAddExpr({la, I(1)}), rb)},
      {"an equality within one side stays a condition",
       {IntValue(1), IntValue(2)},
       {IntValue(1), IntValue(2)},
       NewSQLAndExpr({eq(la, lid), eq(la, rb)})},
      {"a NULL literal", {IntValue(1)}, {IntValue(1)}, NewSQLAndExpr({eq(la, rb), eq(N(), rb)})},
  };
  for (const Case& c : cases) {
    for (const JoinKind& kind : {kInnerJoin, kLeftJoin, kRightJoin}) {
      auto plan = [&](ExprPtr condition) {
        return NewJoinStage(kind, side("l", "a", c.left, c.collation),
                            side("r", "b", c.right, c.collation), std::move(condition));
      };
      JoinFixture f;
      std::vector<std::string> hashed = ReadRows(*plan(c.condition), f.cfg);
      std::vector<std::string> looped =
          ReadRows(*plan(NewSQLOrExpr({c.condition, B(false)})), f.cfg);
      EXPECT_THAT(hashed, ::testing::UnorderedElementsAreArray(looped)) << c.name << ", " << kind;
      EXPECT_EQ(f.monitor->Allocated(), 0u) << c.name << ", " << kind;
    }
  }
}

// The join holds the smaller input, whichever side it is on, and a held preserved side
// still gives its unmatched rows padded with NULLs. With the inner side held, the rows
// come in the outer side's order; with the outer side held, in the inner side's, its
// unmatched rows last.
TEST(HashJoinTest, TheSmallerInputIsHeld) {
  JoinFixture one;
  ReadRows(*Source("x", "a", {IntValue(1)}), one.cfg);
  const uint64_t row = one.monitor->PeakAllocated();
  std::vector<NativeValue> many;
  for (int i = 0; i < 1000; ++i) many.push_back(IntValue(i % 10));
  ExprPtr eq = NewSQLComparisonExpr(EQ, JoinRef("l", "a"), JoinRef("r", "b"));
  struct Case {
    const char* name;
    PlanStagePtr plan;
    size_t rows;
  };
  const std::vector<Case> cases = {
      {"inner join, small left side",
       NewJoinStage(kInnerJoin, Source("l", "a", {IntValue(1), IntValue(2)}), Source("r", "b", many), eq), 200},
      {"left join, small left side",
       NewJoinStage(kLeftJoin, Source("l", "a", {IntValue(1), IntValue(20)}), Source("r", "b", many), eq), 101},
      {"right join, small right side",
       NewJoinStage(kRightJoin, Source("l", "a", many), Source("r", "b", {IntValue(1), IntValue(20)}), eq), 101},
      {"right join, small left side",
       NewJoinStage(kRightJoin, Source("l", "a", {IntValue(1), IntValue(2)}), Source("r", "b", many), eq), 1000},
  };
  for (const Case& c : cases) {
    JoinFixture f;
    EXPECT_EQ(ReadRows(*c.plan, f.cfg).size(), c.rows) << c.name;
    EXPECT_LT(f.monitor->PeakAllocated(), 50 * row) << c.name;
    EXPECT_EQ(f.monitor->Allocated(), 0u) << c.name;
  }
  JoinFixture f;
  EXPECT_THAT(ReadRows(*NewJoinStage(kLeftJoin, Source("l", "a", {IntValue(3), IntValue(20)}),
                                     Source("r", "b", {IntValue(3), IntValue(4), IntValue(3)}), eq),
                       f.cfg),
              ElementsAre("a=3 b=3", "a=3 b=3", "a=20 b=NULL"));
  EXPECT_THAT(ReadRows(*NewJoinStage(kInnerJoin, Source("l", "a", {IntValue(3), IntValue(4), IntValue(3), IntValue(4)}),
                                     Source("r", "b", {IntValue(4), IntValue(3), IntValue(4)}), eq),
                       f.cfg),
              ElementsAre("a=3 b=3", "a=4 b=4", "a=4 b=4", "a=3 b=3", "a=4 b=4", "a=4 b=4"));
}

TEST(JoinStageTest, InputsPastTheStageLimitFailOnTheFirstNext) {
  JoinFixture f;
  f.cfg.maxStageSize = 30;
  auto stage =
      NewJoinStage(kCrossJoin, Source("l", "a", {IntValue(1), IntValue(2)}), Source("r", "b", {IntValue(1)}), nullptr);
  Result<RowIterPtr> it = stage->Open(Bg(), f.cfg, {});
  ASSERT_TRUE(it.ok());
  Row row;
  EXPECT_FALSE((*it)->Next(Bg(), row));
  EXPECT_THAT((*it)->Err().ToString(), ::testing::HasSubstr("JoinStage - an inclusion of"));
  EXPECT_TRUE((*it)->Close().ok());
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

TEST(UnionStageTest, ConvertsAndRelabelsBothSides) {
  JoinFixture f;
  auto l = Source("l", "a", {IntValue(1), IntValue(2)});
  auto r = Source("r", "b", {NativeValue(std::string("7"))});
  auto u = NewUnionStage(UnionAll, l, r);
  Columns cols = u->Columns();
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0]->Name, "a");
  Result<RowIterPtr> it = u->Open(Bg(), f.cfg, {});
  ASSERT_TRUE(it.ok());
  Row row;
  std::vector<std::string> seen;
  while ((*it)->Next(Bg(), row)) {
    seen.push_back(row.NameAt(0).Table + "." + row.NameAt(0).Name + "=" + row.Data[0].String());
    ASSERT_TRUE(f.monitor->Release(Size(row.Data)).ok());
  }
  EXPECT_TRUE((*it)->Err().ok());
  EXPECT_TRUE((*it)->Close().ok());
  EXPECT_THAT(seen, ElementsAre("l.a=1", "l.a=2", "l.a=7"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
  EXPECT_THAT(ReadRows(*NewUnionStage(UnionAll, NewEmptyStage(l->Columns(), nullptr), l), f.cfg),
              ElementsAre("a=1", "a=2"));
}

// SELECT 1 UNION ALL SELECT 2: the right side's DUAL row starts empty although the row
// passed down still holds the left side's output, which the reader has uncounted.
TEST(UnionStageTest, ProjectionsOverDualOnBothSides) {
  JoinFixture f;
  auto col = [](int64_t select_id) {
    return NewColumn(select_id, "", "", "", "a", "", "", types::EvalInt64, "", false, true);
  };
  auto side = [&](int64_t select_id, int64_t v) {
    return NewProjectStage(NewDualStage(), {{col(select_id), I(v)}});
  };
  EXPECT_THAT(ReadRows(*NewUnionStage(UnionAll, side(1, 1), side(2, 2)), f.cfg),
              ElementsAre("a=1", "a=2"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// A union works out its columns at its first open and keeps them for the next (a
// correlated subquery opens its plan for every outer row), until a pass changes a side:
// a text side then makes a text column, which keeps the text.
TEST(UnionStageTest, OpensAgainWithTheColumnsOfChangedSides) {
  JoinFixture f;
  auto col = [](int64_t select_id, types::EvalType t) {
    return NewColumn(select_id, "", "", "", "a", "", "", t, "", false, true);
  };
  auto side = [&](int64_t select_id, ExprPtr v) {
    return NewProjectStage(NewDualStage(), {{col(select_id, v->EvalType()), std::move(v)}});
  };
  auto u = NewUnionStage(UnionAll, side(1, I(1)), side(2, I(2)));
  EXPECT_THAT(ReadRows(*u, f.cfg), ElementsAre("a=1", "a=2"));
  EXPECT_THAT(ReadRows(*u, f.cfg), ElementsAre("a=1", "a=2"));
  u->ReplaceChild(1, side(2, S("x")));
  EXPECT_THAT(ReadRows(*u, f.cfg), ElementsAre("a=1", "a=x"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// A union column takes the type that ranks higher; a NULL-typed side takes the other
// side's type, whichever side it is on, so its values are not all turned into NULL.
TEST(UnionStageTest, MergedColumnTypes) {
  struct Case {
    types::EvalType left, right, want;
  };
  const std::vector<Case> cases = {
      {types::EvalString, types::EvalNull, types::EvalString},
      {types::EvalNull, types::EvalString, types::EvalString},
      {types::EvalInt64, types::EvalNull, types::EvalInt64},
      {types::EvalNull, types::EvalNull, types::EvalNull},
      {types::EvalInt64, types::EvalDouble, types::EvalDouble},
      {types::EvalDouble, types::EvalInt64, types::EvalDouble},
      {types::EvalString, types::EvalString, types::EvalString},
      // A text side makes a text column (MySQL: VARCHAR), whichever side it is on.
      {types::EvalInt64, types::EvalString, types::EvalString},
      {types::EvalString, types::EvalInt32, types::EvalString},
      {types::EvalDouble, types::EvalString, types::EvalString},
      {types::EvalString, types::EvalDecimal128, types::EvalString},
      {types::EvalDatetime, types::EvalString, types::EvalString},
      {types::EvalString, types::EvalBoolean, types::EvalString},
      // So does a date beside a number (MySQL: VARCHAR), not the date's epoch milliseconds.
      {types::EvalDatetime, types::EvalInt64, types::EvalString},
      {types::EvalDecimal128, types::EvalDate, types::EvalString},
      {types::EvalDate, types::EvalBoolean, types::EvalString},
      {types::EvalDouble, types::EvalDatetime, types::EvalString},
      {types::EvalDate, types::EvalDatetime, types::EvalDatetime},
  };
  auto side = [](types::EvalType t) {
    return NewEmptyStage({NewColumn(1, "t", "t", "db", "x", "x", "", t, "", false, true)}, nullptr);
  };
  for (const Case& c : cases) {
    Columns cols = NewUnionStage(UnionAll, side(c.left), side(c.right))->Columns();
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0]->ColumnType->EvalType, c.want)
        << static_cast<int>(c.left) << " " << static_cast<int>(c.right);
  }
}

// SELECT stock ... UNION ALL SELECT name ...: the texts keep their letters and the
// numbers become their digits, in either order of the sides.
TEST(UnionStageTest, ANumberAndATextSideGiveTexts) {
  JoinFixture f;
  auto side = [](const char* name, ExprPtr value) {
    ColumnPtr col = NewColumn(1, "", "", "", name, "", "", value->EvalType(), "", false, true);
    return NewProjectStage(NewDualStage(), {{col, std::move(value)}});
  };
  auto number = [&] { return side("stock", I(286)); };
  auto fraction = [&] { return side("price", F(2.5)); };
  auto text = [&] { return side("name", S("Deluxe Puzzle")); };
  struct Case {
    std::string name;
    PlanStagePtr stage;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"number first",
       NewUnionStage(UnionAll, number(), text()),
       {"stock=286", "stock=Deluxe Puzzle"}},
      {"text first", NewUnionStage(UnionAll, text(), number()), {"name=Deluxe Puzzle", "name=286"}},
      {"fraction first",
       NewUnionStage(UnionAll, fraction(), text()),
       {"price=2.5", "price=Deluxe Puzzle"}},
      {"text over a union of numbers",
       NewUnionStage(UnionAll, NewUnionStage(UnionAll, number(), fraction()), text()),
       {"stock=286", "stock=2.5", "stock=Deluxe Puzzle"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.stage->Columns()[0]->ColumnType->EvalType, types::EvalString) << c.name;
    std::vector<std::string> got;
    Result<RowIterPtr> it = c.stage->Open(Bg(), f.cfg, {});
    ASSERT_TRUE(it.ok()) << c.name;
    Row row;
    while ((*it)->Next(Bg(), row)) {
      ASSERT_EQ(row.Data[0].EvalType(), types::EvalString) << c.name;
      got.push_back(row.NameAt(0).Name + "=" + row.Data[0].String());
      ASSERT_TRUE(f.monitor->Release(Size(row.Data)).ok());
    }
    EXPECT_TRUE((*it)->Err().ok()) << c.name;
    EXPECT_TRUE((*it)->Close().ok());
    EXPECT_THAT(got, ::testing::UnorderedElementsAreArray(c.want)) << c.name;
  }
}

TEST(UnionStageTest, ASideThatFailsToOpenReportsAfterTheOther) {
  JoinFixture f;
  auto bad = NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
  f.handler.aggregate_err = NewError("no such collection");
  auto u = NewUnionStage(UnionAll, bad, Source("r", "a", {IntValue(5)}));
  EXPECT_THAT(ReadRows(*u, f.cfg), ElementsAre("a=5", "error: no such collection"));
}

TEST(UnionStageTest, RawDocumentsOfBothPipelinesWithDuplicatesRemoved) {
  JoinFixture f;
  auto side = [] {
    auto s = NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
    s->pipeline_ = dravoast::ast::NewPipeline({dravoast::ast::NewProjectStage(
        {dravoast::ast::NewIncludeProjectItem(dravoast::ast::NewFieldRef("a", nullptr))})});
    return s;
  };
  f.handler.docs = {Doc({{"a", 1}}), Doc({{"a", 2}}), Doc({{"a", 1}})};
  auto l = side();
  auto distinct = NewUnionStage(UnionDistinct, l, side());
  Result<DocIterPtr> it = distinct->FastOpen(Bg(), f.cfg, {});
  ASSERT_TRUE(it.ok()) << it.status().ToString();
  bsoncore::Document doc;
  std::vector<std::string> docs;
  while ((*it)->Next(Bg(), &doc)) docs.push_back(doc.String());
  EXPECT_TRUE((*it)->Close().ok());
  EXPECT_THAT(docs,
              ElementsAre("{\"a\": {\"$numberInt\":\"1\"}}", "{\"a\": {\"$numberInt\":\"2\"}}"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
  // Each side's $project now leaves _id out, once.
  EXPECT_THAT(f.handler.calls[0], ::testing::HasSubstr("\"_id\": {\"$numberInt\":\"0\"}"));
  ASSERT_TRUE(distinct->FastOpen(Bg(), f.cfg, {}).ok());
  EXPECT_EQ(f.handler.calls[0], f.handler.calls[2]);

  auto all = NewUnionStage(UnionAll, side(), side());
  Result<DocIterPtr> all_it = all->FastOpen(Bg(), f.cfg, {});
  ASSERT_TRUE(all_it.ok());
  int n = 0;
  while ((*all_it)->Next(Bg(), &doc)) ++n;
  EXPECT_EQ(n, 6);
}

TEST(UnionStageTest, RawDistinctComparesWholeRowsFoundByName) {
  JoinFixture f;
  auto side = [] {
    auto s =
        NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}, {"b", "varchar", "b"}}), 1, "");
    s->pipeline_ = dravoast::ast::NewPipeline({dravoast::ast::NewProjectStage(
        {dravoast::ast::NewIncludeProjectItem(dravoast::ast::NewFieldRef("a", nullptr)),
         dravoast::ast::NewIncludeProjectItem(dravoast::ast::NewFieldRef("b", nullptr))})});
    return s;
  };
  auto doc = [](auto&& fill) {
    bsoncore::DocumentBuilder b;
    fill(b);
    return *b.Build();
  };
  f.handler.docs = {
      doc([](auto& b) { b.AppendInt32("a", 1).AppendString("b", "x"); }),
      doc([](auto& b) { b.AppendString("b", "x").AppendInt32("a", 1); }),  // same row
      doc([](auto& b) { b.AppendInt32("a", 1); }),                         // b missing
      doc([](auto& b) { b.AppendInt32("a", 1).AppendNull("b"); }),         // same as missing
      doc([](auto& b) { b.AppendInt32("a", 1).AppendString("b", "xy"); }),
      doc([](auto& b) { b.AppendInt32("a", 1).AppendString("b", "x").AppendInt32("c", 9); }),
  };
  auto distinct = NewUnionStage(UnionDistinct, side(), side());
  Result<DocIterPtr> it = distinct->FastOpen(Bg(), f.cfg, {});
  ASSERT_TRUE(it.ok()) << it.status().ToString();
  bsoncore::Document d;
  int n = 0;
  while ((*it)->Next(Bg(), &d)) ++n;
  EXPECT_TRUE((*it)->Err().ok());
  EXPECT_TRUE((*it)->Close().ok());
  EXPECT_EQ(n, 3);  // {1,x}, {1,NULL}, {1,xy}
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// How far a CountingSource has read; it ends the statement's context (`end`) when it
// reaches kRowsBeforeTheEnd rows.
struct StreamCount {
  static constexpr int64_t kRowsBeforeTheEnd = 100;
  int64_t read = 0;
  CancelFunc end;
};

// Rows of one column `col` of table `name` holding 0, 1, ... (n of them), made as they
// are read and counted in read->read. Like the in-memory table it never looks at the
// statement's context, so only the stages above it can stop the work.
class CountingSource final : public StageBase {
 public:
  CountingSource(std::string name, std::string col, int64_t n, std::shared_ptr<StreamCount> read)
      : StageBase(StageKind::kBSONSource, {}),
        shape_(Source(name, col, {IntValue(0)})),
        name_(std::move(name)),
        col_(std::move(col)),
        n_(n),
        read_(std::move(read)) {}
  const collation::Collation& Collation() const override { return shape_->Collation(); }
  evaluator::Columns Columns() const override { return shape_->Columns(); }
  Result<RowIterPtr> Open(const Context&, const ExecutionConfig& cfg,
                          const ExecutionState&) const override {
    return RowIterPtr(std::make_unique<Iter>(cfg, *this));
  }
  PlanStagePtr clone() const override {
    return std::make_shared<CountingSource>(name_, col_, n_, read_);
  }

 private:
  class Iter final : public RowIter {
   public:
    Iter(const ExecutionConfig& cfg, const CountingSource& src) : cfg_(cfg), src_(src) {}
    bool Next(const Context&, Row& row) override {
      if (src_.read_->read >= src_.n_) return false;
      if (src_.read_->read == StreamCount::kRowsBeforeTheEnd) src_.read_->end();
      row.Layout = layout_;
      row.Data = {NativeValueToSQLValue(cfg_.sqlValueKind, IntValue(src_.read_->read++))};
      return AcquireRow(cfg_, row.Data).ok();
    }
    Status Err() const override { return Status(); }
    Status Close() override { return Status(); }

   private:
    const ExecutionConfig& cfg_;
    const CountingSource& src_;
    const RowLayoutPtr layout_ = NewRowLayout({{1, "bson_source_database", src_.name_, src_.col_}});
  };
  std::shared_ptr<BSONSourceStage> shape_;
  std::string name_, col_;
  int64_t n_;
  std::shared_ptr<StreamCount> read_;
};

// The statement's end (its deadline, or KILL: either ends its context) stops work
// that never waits: a join whose pairs do not match makes no row to return, and the
// buffering stages read a product made in memory. The streamed side ends the context
// itself after its first rows, so the end always comes in the middle of the work on
// any machine; each stage must then stop within a small share of its rows instead of
// going through every pair (tens of seconds under the sanitizers). The memory limit
// turns a stage that never stopped into an error before the product fills the machine.
TEST(BufferingStagesTest, TheStatementsEndStopsWorkInMemory) {
  JoinFixture f;
  std::shared_ptr<memory::SQLDMonitor> limited =
      memory::SQLDMonitor::NewRoot("Connection", 1 << 30);
  f.cfg.memoryMonitor = limited.get();
  auto column = [](std::string name, std::string col, int n, int from) {
    std::vector<NativeValue> vs;
    for (int i = 0; i < n; ++i) vs.push_back(IntValue(from + i));
    return Source(std::move(name), std::move(col), std::move(vs));
  };
  static constexpr int64_t kStreamed = 100'000;
  auto streamed = [](const char* name, const char* col, const std::shared_ptr<StreamCount>& read) {
    return std::make_shared<CountingSource>(name, col, kStreamed, read);
  };
  // The streamed side times a kept side of 1,000 rows.
  auto product = [&](const std::shared_ptr<StreamCount>& read) {
    return NewJoinStage(kCrossJoin, streamed("l", "a", read), column("r", "b", 1000, 0), nullptr);
  };
  auto count = std::make_shared<SQLAggFunctionExpr>(AggFunction::kCount, "count", false,
                                                    std::vector<ExprPtr>{JoinRef("l", "a")});
  ColumnPtr n = NewColumn(2, "g", "g", "", "n", "", "", types::EvalInt64, "", false, true);
  struct Case {
    const char* name;
    std::function<PlanStagePtr(const std::shared_ptr<StreamCount>&)> plan;
  };
  const std::vector<Case> cases = {
      // No equality, so a nested loop over every pair; no value of r is below one of l.
      {"join without matches",
       [&](const std::shared_ptr<StreamCount>& read) {
         return NewJoinStage(kInnerJoin, streamed("l", "a", read),
                             column("r", "b", 3000, 1'000'000),
                             NewSQLComparisonExpr(LTE, JoinRef("r", "b"), JoinRef("l", "a")));
       }},
      {"join reading a product as its inner side",
       [&](const std::shared_ptr<StreamCount>& read) {
         return NewJoinStage(kCrossJoin, column("x", "c", 1, 0), product(read), nullptr);
       }},
      {"order by over a product",
       [&](const std::shared_ptr<StreamCount>& read) {
         return NewOrderByStage(product(read), {NewOrderByTerm(JoinRef("l", "a"), true)});
       }},
      {"group by over a product",
       [&](const std::shared_ptr<StreamCount>& read) {
         return NewGroupByStage(product(read), {JoinRef("l", "a")}, {{n, count}});
       }},
  };
  for (const Case& c : cases) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    auto read = std::make_shared<StreamCount>();
    read->end = cancel;
    PlanStagePtr plan = c.plan(read);
    Result<RowIterPtr> it = plan->Open(*ctx, f.cfg, {});
    Status st = it.status();
    if (it.ok()) {
      Row row;
      while ((*it)->Next(*ctx, row)) {
      }
      st = (*it)->Err();
      (*it)->Close().IgnoreError();
    }
    cancel();
    EXPECT_TRUE(st.Is(ContextCanceled())) << c.name << ": " << st.ToString();
    EXPECT_GE(read->read, StreamCount::kRowsBeforeTheEnd) << c.name;
    EXPECT_LT(read->read, kStreamed / 10) << c.name;
  }
}

// A child whose Close fails must not keep the stage's bytes counted: every buffering
// stage gives back what it holds on every path out of Close.
TEST(BufferingStagesTest, ChildCloseFailureStillReleasesTheMonitor) {
  JoinFixture f;
  f.handler.docs = {Doc({{"a", 1}}), Doc({{"a", 2}})};
  f.handler.close_err = NewError("cursor close failed");
  auto failing = [] { return NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, ""); };
  ExprPtr a = NewSQLColumnExpr(1, "d", "t", "a", types::EvalInt64, "", false, true);
  auto count = std::make_shared<SQLAggFunctionExpr>(AggFunction::kCount, "count", false,
                                                    std::vector<ExprPtr>{a});
  ColumnPtr n = NewColumn(2, "g", "g", "", "n", "", "", types::EvalInt64, "", false, true);
  struct Case {
    const char* name;
    PlanStagePtr plan;
    size_t rows;
  };
  const std::vector<Case> cases = {
      {"order by", NewOrderByStage(failing(), {NewOrderByTerm(a, false)}), 2},
      {"group by", NewGroupByStage(failing(), {a}, {{n, count}}), 2},
      {"group by, no keys", NewGroupByStage(failing(), {}, {{n, count}}), 1},
      {"join, left side", NewJoinStage(kCrossJoin, failing(), Source("r", "b", {IntValue(7)}), nullptr), 2},
      {"join, right side", NewJoinStage(kCrossJoin, Source("l", "b", {IntValue(7)}), failing(), nullptr), 2},
      {"union, left side", NewUnionStage(UnionAll, failing(), Source("r", "a", {IntValue(7)})), 3},
      {"union, right side", NewUnionStage(UnionAll, Source("l", "a", {IntValue(7)}), failing()), 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows = ReadRows(*c.plan, f.cfg);
    ASSERT_EQ(rows.size(), c.rows + 1) << c.name;
    EXPECT_EQ(rows.back(), "close: cursor close failed") << c.name;
    EXPECT_EQ(f.monitor->Allocated(), 0u) << c.name;
  }

  // Stopped early: the rows still buffered are released too.
  for (const Case& c : cases) {
    Result<RowIterPtr> it = c.plan->Open(Bg(), f.cfg, {});
    ASSERT_TRUE(it.ok()) << c.name;
    Row row;
    ASSERT_TRUE((*it)->Next(Bg(), row)) << c.name;
    ASSERT_TRUE(f.monitor->Release(Size(row.Data)).ok()) << c.name;
    EXPECT_EQ((*it)->Close().ToString(), "cursor close failed") << c.name;
    EXPECT_EQ(f.monitor->Allocated(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace dravo::evaluator
