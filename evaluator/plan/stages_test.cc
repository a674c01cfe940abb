#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "dravoast/parser/parser.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Fixture {
  FakeHandler handler;
  std::shared_ptr<memory::SQLDMonitor> monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
  ExecutionConfig cfg;
  Fixture(procutil::Version version = {4, 0, 0}) {
    cfg.commandHandler = &handler;
    cfg.memoryMonitor = monitor.get();
    cfg.dravoDBVersion = std::move(version);
  }
};

TEST(SourceStageTest, SendsThePipelineWithTheFlatteningStep) {
  auto table = MakeTable({{"x", "int", "x"},
                          {"ab", "int", "a.b"},
                          {"taken", "int", "a_DOT_b"},
                          {"ab2", "int", "a.b"}});
  auto src = NewDravoSourceStage("d", *table, 1, "");
  Fixture f({3, 4, 0});
  ASSERT_THAT(ReadRows(*src, f.cfg), IsEmpty());
  ASSERT_THAT(ReadRows(*src, f.cfg), IsEmpty());  // opening again sends the same
  ASSERT_EQ(f.handler.calls.size(), 2u);
  EXPECT_EQ(f.handler.calls[0], f.handler.calls[1]);
  EXPECT_EQ(f.handler.calls[0],
            "aggregate d.c [{\"$addFields\": {\"a_DOT_b0\": \"$a.b\",\"a_DOT_b1\": \"$a.b\"}}]");
  EXPECT_EQ(src->PipelineString(), "[]");

  Fixture old({3, 2, 0});
  ASSERT_THAT(ReadRows(*src, old.cfg), IsEmpty());
  EXPECT_EQ(old.handler.calls[0],
            "aggregate d.c [{\"$project\": {\"a_DOT_b0\": \"$a.b\",\"a_DOT_b1\": \"$a.b\","
            "\"a_DOT_b\": {\"$numberInt\":\"1\"},\"x\": {\"$numberInt\":\"1\"}}}]");
}

TEST(SourceStageTest, PlainFieldsSendThePipelineUnchanged) {
  auto src = NewDravoSourceStage("d", *MakeTable({{"x", "int", "x"}}), 1, "");
  Fixture f;
  ASSERT_THAT(ReadRows(*src, f.cfg), IsEmpty());
  EXPECT_THAT(f.handler.calls, ElementsAre("aggregate d.c []"));
  EXPECT_TRUE(f.handler.cursor_closed);
}

TEST(SourceStageTest, NumericArrayElementIsReadByPosition) {
  auto table = MakeTable({{"s", "int", "scores.2"}});
  auto src = NewDravoSourceStage("d", *table, 1, "");
  src->mappingRegistry_.columns()[0]->ColumnType->EvalType = types::EvalArrNumeric;
  Fixture f;
  (void)ReadRows(*src, f.cfg);
  EXPECT_THAT(f.handler.calls[0], ::testing::HasSubstr("$arrayElemAt"));
}

// Under a correlated subquery's state a source is asked once and replays its rows on
// later opens; a pipeline that may answer differently, bytes the monitor refuses, or a
// read that fails are asked again on every open, as without the state.
TEST(SourceStageTest, KeptRowsAnswerLaterOpensOfASubquery) {
  struct Case {
    std::string name;
    bool sample;                    // a $sample stage in the pipeline
    bool tight;                     // a monitor limit below the two rows' bytes, above one row's
    Status err;                     // what the cursor reports after its documents
    bool cutShort;                  // the first read takes one row and closes
    size_t asked;                   // over three opens
    std::vector<std::string> want;  // each open's rows
  };
  const std::vector<std::string> two = {"a=1", "a=NULL"};
  const std::vector<Case> cases = {
      {"kept", false, false, Status(), false, 1, two},
      {"cut short, finished when closed", false, false, Status(), true, 1, two},
      {"random sample", true, false, Status(), false, 3, two},
      {"bytes refused", false, true, Status(), false, 3, two},
      {"failed read", false, false, NewError("lost"), false, 3, {"a=1", "a=NULL", "err: lost"}},
  };
  uint64_t two_rows = 0;  // what the kept rows of the first case hold
  for (const Case& c : cases) {
    auto src = NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
    if (c.sample) src->pipeline_ = dravoast::ast::NewPipeline({dravoast::ast::NewSampleStage(2)});
    Fixture f;
    auto monitor = memory::SQLDMonitor::NewRoot("Connection", c.tight ? two_rows - 1 : 0);
    f.cfg.memoryMonitor = monitor.get();
    f.handler.docs.push_back(Doc({{"a", 1}}));
    f.handler.docs.push_back(Doc({{"b", 2}}));
    f.handler.cursor_err = c.err;
    ExecutionState st;
    st.sourceRows = std::make_shared<SourceRowsCache>();
    if (c.cutShort) {
      Result<RowIterPtr> it = src->Open(Bg(), f.cfg, st);
      ASSERT_TRUE(it.ok()) << c.name;
      Row row;
      ASSERT_TRUE((*it)->Next(Bg(), row)) << c.name;
      ASSERT_TRUE(monitor->Release(Size(row.Data)).ok());
      ASSERT_TRUE((*it)->Close().ok()) << c.name;
    }
    for (int i = c.cutShort ? 1 : 0; i < 3; ++i) {
      std::vector<std::string> rows;
      Result<RowIterPtr> it = src->Open(Bg(), f.cfg, st);
      ASSERT_TRUE(it.ok()) << c.name;
      Row row;
      while ((*it)->Next(Bg(), row)) {
        rows.push_back(row.NameAt(0).Name + "=" + row.Data[0].String());
        ASSERT_TRUE(monitor->Release(Size(row.Data)).ok());
      }
      if (!(*it)->Err().ok()) rows.push_back("err: " + (*it)->Err().ToString());
      (void)(*it)->Close();
      EXPECT_EQ(rows, c.want) << c.name << " open " << i;
    }
    EXPECT_EQ(f.handler.calls.size(), c.asked) << c.name;
    // The kept rows are held for the statement; nothing else stays acquired.
    EXPECT_EQ(monitor->Allocated(), monitor->GlobalAllocated()) << c.name;
    EXPECT_EQ(monitor->GlobalAllocated() > 0, c.asked == 1) << c.name;
    if (two_rows == 0) two_rows = monitor->GlobalAllocated();
  }
}

TEST(SourceStageTest, ASourceTooLargeToKeepIsReadOnEveryOpen) {
  // Three 30 MiB texts pass the bound of what a source keeps: no copy is kept, and each
  // open reads them all again, as without the cache.
  auto src = NewDravoSourceStage("d", *MakeTable({{"s", "varchar", "s"}}), 1, "");
  Fixture f;
  const std::string big(30u << 20, 'x');
  for (int i = 0; i < 3; ++i) {
    bsoncore::DocumentBuilder b;
    b.AppendString("s", big);
    f.handler.docs.push_back(*b.Build());
  }
  ExecutionState st;
  st.sourceRows = std::make_shared<SourceRowsCache>();
  for (int open = 0; open < 2; ++open) {
    Result<RowIterPtr> it = src->Open(Bg(), f.cfg, st);
    ASSERT_TRUE(it.ok());
    Row row;
    size_t rows = 0;
    while ((*it)->Next(Bg(), row)) {
      ++rows;
      EXPECT_EQ(row.Data[0].String().size(), big.size());
      ASSERT_TRUE(f.monitor->Release(Size(row.Data)).ok());
    }
    EXPECT_TRUE((*it)->Err().ok());
    EXPECT_TRUE((*it)->Close().ok());
    EXPECT_EQ(rows, 3u) << "open " << open;
  }
  EXPECT_EQ(f.handler.calls.size(), 2u);
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

TEST(SourceStageTest, DocumentsBecomeRowsWithMissingFieldsNull) {
  auto table = MakeTable({{"a", "int", "a"}, {"b", "int", "b"}, {"b2", "int", "b"}});
  auto src = NewDravoSourceStage("d", *table, 1, "alias");
  Fixture f;
  f.handler.docs.push_back(Doc({{"a", 1}, {"b", 2}, {"extra", 9}}));
  f.handler.docs.push_back(Doc({{"a", 3}}));
  // Fields in another order than the document before, then again in that order, then
  // a field no column reads where another was.
  f.handler.docs.push_back(Doc({{"b", 4}, {"a", 5}}));
  f.handler.docs.push_back(Doc({{"b", 6}, {"a", 7}}));
  f.handler.docs.push_back(Doc({{"extra", 8}, {"b", 10}}));
  // Two columns on one field: both read it.
  EXPECT_THAT(ReadRows(*src, f.cfg),
              ElementsAre("a=1 b=2 b2=2", "a=3 b=NULL b2=NULL", "a=5 b=4 b2=4", "a=7 b=6 b2=6",
                          "a=NULL b=10 b2=10"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);  // every row acquired was released by the reader
  EXPECT_EQ(src->Columns()[0]->Table, "alias");
  EXPECT_EQ(src->Columns()[0]->MappingRegistryName, "a");

  auto fast = src->FastOpen(Bg(), f.cfg, {});
  ASSERT_TRUE(fast.ok());
  std::vector<ColumnInfo> info = (*fast)->GetColumnInfo();
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[1].Field, "b");
  EXPECT_EQ(info[2].Field, "");  // already described by the column before it
  EXPECT_EQ(info[2].Type, types::EvalPolymorphic);
}

// A column of the table "t" of select 1, and a projection of one expression as "y" over a
// stage: the shapes the read-columns tests build their plans from.
ExprPtr TableColumn(const char* name, types::EvalType t) {
  return NewSQLColumnExpr(1, "d", "t", name, t, "", false, true);
}
PlanStagePtr ProjectAsY(PlanStagePtr src, ExprPtr e) {
  return NewProjectStage(
      std::move(src),
      {{NewColumn(2, "p", "p", "d", "y", "", "", types::EvalPolymorphic, "", false, true),
        std::move(e)}});
}

// A projection, and the filters, orderings and limits between it and a database source,
// tell the source which columns they read; the source converts only those. What shows
// it: a field that cannot be converted (a text that is not UTF-8) fails a statement
// that reads its column, and only such a statement.
TEST(SourceStageTest, ConvertsOnlyTheColumnsThatTheStagesAboveRead) {
  auto table = MakeTable({{"a", "int", "a"}, {"b", "int", "b"}, {"bad", "varchar", "bad"}});
  auto doc = [](int32_t a, int32_t b) {
    bsoncore::DocumentBuilder d;
    d.AppendInt32("a", a).AppendInt32("b", b).AppendString("bad", "\xff\xfe");
    return *d.Build();
  };
  const ExprPtr a = TableColumn("a", types::EvalInt64);
  const ExprPtr b = TableColumn("b", types::EvalInt64);
  const ExprPtr bad = TableColumn("bad", types::EvalString);
  auto order = [](PlanStagePtr src, ExprPtr e, bool asc) -> PlanStagePtr {
    return NewOrderByStage(std::move(src), {NewOrderByTerm(std::move(e), asc)});
  };
  // SUM(e) of the rows grouped by `key` (none: one group).
  auto sum = [](PlanStagePtr src, std::vector<ExprPtr> key, ExprPtr e) -> PlanStagePtr {
    auto agg = std::make_shared<SQLAggFunctionExpr>(AggFunction::kSum, "sum", false,
                                                    std::vector<ExprPtr>{std::move(e)});
    return NewGroupByStage(
        std::move(src), std::move(key),
        {{NewColumn(2, "p", "p", "d", "y", "", "", types::EvalPolymorphic, "", false, true),
          std::move(agg)}});
  };
  const std::string failed = "error: corrupted string field: not valid unicode";
  struct Case {
    std::string name;
    std::function<PlanStagePtr(PlanStagePtr)> plan;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"projection", [&](PlanStagePtr s) { return ProjectAsY(s, b); }, {"y=10", "y=30", "y=20"}},
      {"filter below it",
       [&](PlanStagePtr s) {
         return ProjectAsY(NewFilterStage(s, NewSQLComparisonExpr(LT, I(1), a)), b);
       },
       {"y=30", "y=20"}},
      {"ordering below it",
       [&](PlanStagePtr s) { return ProjectAsY(order(s, a, false), b); },
       {"y=30", "y=20", "y=10"}},
      {"limit over an ordering",
       [&](PlanStagePtr s) { return ProjectAsY(NewLimitStage(order(s, a, false), 1, 1), b); },
       {"y=20"}},
      {"limit over a filter",
       [&](PlanStagePtr s) {
         return ProjectAsY(
             NewLimitStage(NewFilterStage(s, NewSQLComparisonExpr(LT, a, I(3))), 0, 5), b);
       },
       {"y=10", "y=20"}},
      {"two columns in one expression",
       [&](PlanStagePtr s) {
         return ProjectAsY(s, NewSQLAddExpr({a, b}));
       },
       {"y=11", "y=33", "y=22"}},
      {"a grouping over a filter",
       [&](PlanStagePtr s) {
         return sum(NewFilterStage(s, NewSQLComparisonExpr(LT, a, I(3))), {}, b);
       },
       {"y=30"}},
      {"a grouping by a column",
       [&](PlanStagePtr s) { return sum(s, {a}, b); },
       {"y=10", "y=30", "y=20"}},
      {"the projection reads it", [&](PlanStagePtr s) { return ProjectAsY(s, bad); }, {failed}},
      {"a grouping's key reads it", [&](PlanStagePtr s) { return sum(s, {bad}, b); }, {failed}},
      {"an ordering reads it",
       [&](PlanStagePtr s) { return ProjectAsY(order(s, bad, true), b); },
       {failed}},
      {"no projection above", [&](PlanStagePtr s) { return order(s, a, true); }, {failed}},
      {"a derived table between",
       [&](PlanStagePtr s) {
         return ProjectAsY(NewSubquerySourceStage(s, 3, "d", "dt", false),
                           NewSQLColumnExpr(3, "d", "dt", "b", types::EvalInt64, "", false, true));
       },
       {failed}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.handler.docs = {doc(1, 10), doc(3, 30), doc(2, 20)};
    EXPECT_EQ(ReadRows(*c.plan(NewDravoSourceStage("d", *table, 1, "")), f.cfg), c.want) << c.name;
    EXPECT_EQ(f.monitor->Allocated(), 0u) << c.name;
  }
}

// A pipeline that ends in a projection (a filter pushed into it reads its columns
// before that) asks the database only for the fields of the columns read above; the
// stage keeps its pipeline whole for opens that read more.
TEST(SourceStageTest, ThePipelineGivesOnlyTheFieldsOfTheColumnsRead) {
  auto table = MakeTable({{"a", "int", "a"}, {"b", "int", "b"}, {"c", "int", "c"}});
  const ExprPtr a = TableColumn("a", types::EvalInt64);
  const ExprPtr b = TableColumn("b", types::EvalInt64);
  const std::string match = R"({"$match": {"$expr": {"$lt": ["$a","$c"]}}})";
  struct Case {
    const char* name;
    std::string pipeline;
    std::function<PlanStagePtr(PlanStagePtr)> plan;
    std::string sent;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"one column read",
       "[" + match + R"(, {"$project": {"_id": 0, "a": "$a", "b": "$b", "c": "$c"}}])",
       [&](PlanStagePtr s) { return ProjectAsY(s, b); },
       "[" + match + R"(, {"$project": {"_id": {"$numberInt":"0"},"b": "$b"}}])",
       {"y=10", "y=20"}},
      {"two columns in one expression",
       "[" + match + R"(, {"$project": {"a": "$a", "b": "$b", "c": "$c"}}])",
       [&](PlanStagePtr s) {
         return ProjectAsY(s, NewSQLAddExpr({a, b}));
       },
       "[" + match + R"(, {"$project": {"a": "$a","b": "$b"}}])",
       {"y=11", "y=22"}},
      {"every column read",
       "[" + match + R"(, {"$project": {"a": "$a", "b": "$b", "c": "$c"}}])",
       [&](PlanStagePtr s) { return s; },
       "[" + match + R"(, {"$project": {"a": "$a","b": "$b","c": "$c"}}])",
       {"a=1 b=10 c=5", "a=2 b=20 c=5"}},
      {"no projection last",
       R"([{"$project": {"a": "$a", "b": "$b", "c": "$c"}}, )" + match + "]",
       [&](PlanStagePtr s) { return ProjectAsY(s, b); },
       R"([{"$project": {"a": "$a","b": "$b","c": "$c"}}, )" + match + "]",
       {"y=10", "y=20"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.handler.docs = {Doc({{"a", 1}, {"b", 10}, {"c", 5}}), Doc({{"a", 2}, {"b", 20}, {"c", 5}})};
    std::shared_ptr<DravoSourceStage> src = NewDravoSourceStage("d", *table, 1, "");
    Result<dravoast::ast::PipelinePtr> p = dravoast::parser::ParsePipelineJSON(c.pipeline);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.status().ToString();
    src->pipeline_ = *p;
    const std::string kept = src->PipelineString();
    EXPECT_EQ(ReadRows(*c.plan(src), f.cfg), c.want) << c.name;
    EXPECT_THAT(f.handler.calls, ElementsAre("aggregate d.c " + c.sent)) << c.name;
    EXPECT_EQ(src->PipelineString(), kept) << c.name;
  }
}

// A filter right over a database source tests each row as the source makes it: the
// columns the matcher reads are converted first, and the others only for a row it
// keeps, so a field that cannot be converted fails the statement only where its row
// passes the filter (or the matcher reads it). Rows dropped are never charged.
TEST(SourceStageTest, AFilterOverTheSourceConvertsTheRestOnlyOfRowsItKeeps) {
  auto table = MakeTable({{"a", "int", "a"}, {"b", "int", "b"}, {"s", "varchar", "s"}});
  auto doc = [](int32_t a, const char* s) {
    bsoncore::DocumentBuilder d;
    d.AppendInt32("a", a).AppendInt32("b", a * 10).AppendString("s", s);
    return *d.Build();
  };
  const ExprPtr a = TableColumn("a", types::EvalInt64);
  const ExprPtr b = TableColumn("b", types::EvalInt64);
  const ExprPtr s = TableColumn("s", types::EvalString);
  const std::string failed = "error: corrupted string field: not valid unicode";
  struct Case {
    const char* name;
    ExprPtr matcher;
    ExprPtr projected;  // nullptr: no projection, every column is read
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"the bad row is dropped", NewSQLComparisonExpr(LT, I(1), a), s, {"y=ok", "y=fine"}},
      {"the bad row is kept", NewSQLComparisonExpr(LT, a, I(2)), s, {failed}},
      {"the matcher reads the bad field", NewSQLComparisonExpr(EQ, s, S("ok")), b, {failed}},
      {"every column, the bad row dropped",
       NewSQLComparisonExpr(LT, I(2), a),
       nullptr,
       {"a=3 b=30 s=ok"}},
      {"no row kept", NewSQLComparisonExpr(LT, I(5), a), s, {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.handler.docs = {doc(1, "\xff\xfe"), doc(3, "ok"), doc(2, "fine")};
    PlanStagePtr plan = NewFilterStage(NewDravoSourceStage("d", *table, 1, ""), c.matcher);
    if (c.projected != nullptr) plan = ProjectAsY(plan, c.projected);
    EXPECT_EQ(ReadRows(*plan, f.cfg), c.want) << c.name;
    EXPECT_EQ(f.monitor->Allocated(), 0u) << c.name;
  }
}

// The references of one CTE read the rows the first of them computed, and keep apart
// from a reference whose plan came to differ; a derived table computes its rows on
// every open.
TEST(SubquerySourceStageTest, TheReferencesOfACTEComputeItOnce) {
  auto body = NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
  const ExprPtr a = NewSQLColumnExpr(1, "d", "t", "a", types::EvalInt64, "", false, true);
  auto shared = std::make_shared<SharedCTERows>();
  shared->references = 3;
  auto reference = [&](const char* alias, PlanStagePtr plan) {
    auto s = NewSubquerySourceStage(std::move(plan), 2, "d", alias, true);
    s->ShareRows(shared);
    return s;
  };
  Fixture f;
  f.handler.docs = {Doc({{"a", 1}}), Doc({{"a", 2}})};
  auto x = reference("x", body->clone());
  auto y = reference("y", body->clone());
  auto filtered = reference("z", NewFilterStage(body->clone(), NewSQLComparisonExpr(LT, a, I(2))));
  struct Read {
    PlanStagePtr plan;
    std::vector<std::string> want;
    size_t asked;  // the database's reads so far
  };
  const std::vector<Read> reads = {
      {x, {"a=1", "a=2"}, 1},
      {y, {"a=1", "a=2"}, 1},
      {x->clone(), {"a=1", "a=2"}, 1},
      {x->WithSource(body->clone()), {"a=1", "a=2"}, 1},
      {filtered, {"a=1"}, 2},
      {filtered, {"a=1"}, 2},
      {NewSubquerySourceStage(body->clone(), 3, "d", "dt", false), {"a=1", "a=2"}, 3},
      {NewSubquerySourceStage(body->clone(), 3, "d", "dt", false), {"a=1", "a=2"}, 4},
  };
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(ReadRows(*reads[i].plan, f.cfg), reads[i].want) << "read " << i;
    EXPECT_EQ(f.handler.calls.size(), reads[i].asked) << "read " << i;
  }
  // The kept rows are held for the statement; nothing else stays acquired.
  EXPECT_GT(f.monitor->GlobalAllocated(), 0u);
  EXPECT_EQ(f.monitor->Allocated(), f.monitor->GlobalAllocated());
}

TEST(SourceStageTest, UnmappedColumnFailsBeforeAnythingIsSent) {
  auto src = NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
  src->mappingRegistry_.columns()[0]->MappingRegistryName = "zz";
  Fixture f;
  EXPECT_THAT(ReadRows(*src, f.cfg),
              ElementsAre("open: unable to find mapping from d.t.zz to a field name d.t.a => a\n"));
  EXPECT_THAT(f.handler.calls, IsEmpty());
}

TEST(SourceStageTest, FaultInTheHandlerIsReportedAtOnce) {
  auto src = NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
  Fixture f;
  f.handler.throw_in_aggregate = true;
  auto [ctx, cancel] = WithCancel(Context::Background());  // no deadline: a wait would hang
  Result<RowIterPtr> it = src->Open(*ctx, f.cfg, {});
  ASSERT_FALSE(it.ok());
  EXPECT_THAT(it.status().ToString(), ::testing::HasSubstr("DravoDB data access session closed"));
  cancel();
}

TEST(SourceStageTest, CancelledContextWinsAndTheCursorIsClosed) {
  auto src = NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
  Fixture f;
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  Result<RowIterPtr> it = src->Open(*ctx, f.cfg, {});
  ASSERT_FALSE(it.ok());
  EXPECT_TRUE(it.status().Is(ContextCanceled()));
  EXPECT_TRUE(f.handler.cursor_closed);
}

TEST(SourceStageTest, DualAndRegistry) {
  auto table = MakeTable({{"a", "int", "a"}});
  auto dual = NewDravoSourceDualStage("d", *table, 1, "");
  EXPECT_TRUE(dual->IsDual());
  EXPECT_EQ(dual->LimitRowCount, 1);
  EXPECT_EQ(dual->PipelineString(),
            "[{\"$collStats\": {}},{\"$limit\": NumberLong(\"1\")},{\"$project\": {\"newField\": "
            "NumberInt(\"1\")}}]");

  mappingRegistry r;
  EXPECT_TRUE(r.registerMapping("d", "t", "a", "f", false));
  EXPECT_FALSE(r.registerMapping("d", "t", "a", "g", false));
  EXPECT_EQ(*r.lookupFieldName("d", "t", "a"), "f");
  mappingRegistry m = newMappingRegistry().merge(r, "t");
  EXPECT_EQ(*m.lookupFieldName("d", "t", "a"), "t.f");
  EXPECT_FALSE(m.lookupFieldName("d", "t", "b"));
  EXPECT_TRUE(r.registerMapping("d", "t", "v", "vv", true));
  EXPECT_TRUE((*r.lookupFieldRef("d", "t", "v"))->Is<dravoast::ast::VariableRef>());
  EXPECT_TRUE((*r.lookupFieldRef("d", "t", "a"))->Is<dravoast::ast::FieldRef>());
  EXPECT_TRUE(r.containsFieldName("vv"));

  // A copy's columns are its own.
  auto src = NewDravoSourceStage("d", *table, 1, "");
  auto copy = std::static_pointer_cast<DravoSourceStage>(src->clone());
  copy->mappingRegistry_.columns()[0]->Name = "renamed";
  EXPECT_EQ(src->Columns()[0]->Name, "a");
  EXPECT_EQ(*copy->mappingRegistry_.lookupFieldName("d", "t", "a"), "a");
}

// A table of rows of x = 1, 2, ... n.
std::shared_ptr<BSONSourceStage> Numbers(int n) {
  std::vector<BSONSourceDocument> docs;
  for (int i = 1; i <= n; ++i) docs.push_back({{"x", NativeValue(int64_t{i})}});
  return NewBSONSourceStage(1, "t", nullptr, std::move(docs));
}

// An expression whose evaluation fails.
class FailingExpr final : public SQLExpr {
 public:
  FailingExpr() : SQLExpr(ExprKind::kBenchmark, {}) {}
  types::EvalType EvalType() const override { return types::EvalInt64; }
  Result<values::SQLValue> Evaluate(const Context&, const ExecutionConfig&,
                                    const ExecutionState&) const override {
    return NewError("boom");
  }
  Result<ExprPtr> FoldConstants(const OptimizerConfig&) override { return self(); }
  void AppendString(std::string& out) const override { out += "fail()"; }
};

ExprPtr XCol() {
  return NewSQLColumnExpr(1, "bson_source_database", "t", "x", types::EvalInt64, "", false, true);
}

TEST(FilterStageTest, NullPredicateDropsTheRow) {
  Fixture f;
  auto x = XCol();
  // x = 2 is true for one row; NULL = x is NULL for every row.
  auto eq = NewSQLComparisonExpr(EQ, x, I(2));
  EXPECT_THAT(ReadRows(*NewFilterStage(Numbers(3), eq), f.cfg), ElementsAre("x=2"));
  auto null_eq = NewSQLComparisonExpr(EQ, N(), x);
  EXPECT_THAT(ReadRows(*NewFilterStage(Numbers(3), null_eq), f.cfg), IsEmpty());
  EXPECT_THAT(ReadRows(*NewFilterStage(Numbers(2), nullptr), f.cfg), ElementsAre("x=1", "x=2"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// A conjunct of constants that fails fails the open, before any row is read, whether
// the plan decided the filter's conjuncts of constants (then only those are evaluated)
// or not (a clone keeps the decision; a matcher replaced since is walked again).
TEST(FilterStageTest, AFailingConjunctOfConstantsFailsTheOpen) {
  Fixture f;
  const ExprPtr overflow = NewSQLAddExpr({I(std::numeric_limits<int64_t>::max()), I(1)});
  const ExprPtr row_test = NewSQLComparisonExpr(EQ, XCol(), I(2));
  const ExprPtr failing = NewSQLAndExpr({row_test, NewSQLAndExpr({I(1), overflow})});
  const ExprPtr passing = NewSQLAndExpr({row_test, NewSQLAddExpr({I(1), I(1)})});
  struct Case {
    std::string name;
    std::function<PlanStagePtr()> make;
    bool decided, fails;
  };
  const auto settled = [](ExprPtr m) {
    auto s = NewFilterStage(Numbers(0), std::move(m));
    s->SettleConstantConjuncts();
    return s;
  };
  const std::vector<Case> cases = {
      {"decided", [&] { return settled(failing); }, true, true},
      {"not decided", [&] { return NewFilterStage(Numbers(0), failing); }, false, true},
      {"a clone", [&] { return settled(failing)->clone(); }, true, true},
      {"replaced by a failing one",
       [&] {
         auto s = settled(passing);
         s->ReplaceChild(0, failing);
         return s;
       },
       false, true},
      {"replaced by a passing one",
       [&] {
         auto s = settled(failing);
         s->ReplaceChild(0, passing);
         return s;
       },
       false, false},
  };
  for (const Case& c : cases) {
    const PlanStagePtr stage = c.make();
    const std::vector<ExprPtr>* decided = stage->as<FilterStage>().settledConjuncts();
    EXPECT_EQ(decided != nullptr, c.decided) << c.name;
    // Neither the literal nor the test of the row's column is evaluated ahead.
    if (decided != nullptr) {
      EXPECT_THAT(*decided, ElementsAre(overflow)) << c.name;
    }
    const std::vector<std::string> rows = ReadRows(*stage, f.cfg);
    if (c.fails) {
      EXPECT_THAT(rows, ElementsAre(::testing::StartsWith("open: "))) << c.name;
    } else {
      EXPECT_THAT(rows, IsEmpty()) << c.name;
    }
  }
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

// A test of uncorrelated subqueries alone is decided at the open: when it fails (false
// or NULL) the source is never read, so what the source would compute (here a filter
// that fails on its first row, as a derived table's EXP past the double range) is not
// met; when it holds, or names a row's column, or its subquery is correlated, the rows
// are read as before.
TEST(FilterStageTest, AFailingTestOfUncorrelatedSubqueriesReadsNoRow) {
  Fixture f;
  const auto failing_source = [] {
    return NewFilterStage(Numbers(2), std::make_shared<FailingExpr>());
  };
  const auto exists = [](int rows, bool correlated = false) {
    return ExprPtr(std::make_shared<SQLExistsExpr>(correlated, Numbers(rows)));
  };
  struct Case {
    std::string name;
    PlanStagePtr source;
    ExprPtr matcher;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"NOT EXISTS over rows", failing_source(), NewSQLNotExpr(exists(1)), {}},
      {"EXISTS over no row", failing_source(), exists(0), {}},
      {"beside a test of the row", failing_source(),
       NewSQLAndExpr({NewSQLComparisonExpr(EQ, XCol(), I(2)), NewSQLNotExpr(exists(3))}),
       {}},
      {"NULL", failing_source(), NewSQLOrExpr({NewSQLNotExpr(exists(1)), N()}), {}},
      {"holding", failing_source(), exists(1), {"error: boom"}},
      {"holding, the rows kept", Numbers(3),
       NewSQLAndExpr({NewSQLComparisonExpr(EQ, XCol(), I(2)), exists(1)}), {"x=2"}},
      {"of the row", failing_source(),
       NewSQLOrExpr({NewSQLComparisonExpr(EQ, XCol(), I(2)), NewSQLNotExpr(exists(1))}),
       {"error: boom"}},
      {"correlated", failing_source(), NewSQLNotExpr(exists(1, true)), {"error: boom"}},
  };
  for (const Case& c : cases) {
    for (bool decided : {false, true}) {
      auto stage = NewFilterStage(c.source, c.matcher);
      if (decided) stage->SettleConstantConjuncts();
      EXPECT_EQ(ReadRows(*stage, f.cfg), c.want) << c.name << (decided ? " (decided)" : "");
    }
  }
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

TEST(LimitStageTest, OffsetAndLimit) {
  struct Case {
    int rows;
    uint64_t offset, limit;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {4, 3, 2, {"x=4"}},
      {4, 5, 2, {}},
      {4, 0, 0, {}},
      {4, 0, 2, {"x=1", "x=2"}},
      {4, 1, 100, {"x=2", "x=3", "x=4"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(ReadRows(*NewLimitStage(Numbers(c.rows), c.offset, c.limit), f.cfg), c.want)
        << c.offset << " " << c.limit;
    EXPECT_EQ(f.monitor->Allocated(), 0u);
  }
}

TEST(ProjectStageTest, ComputesColumnsAndStopsAtAnError) {
  Fixture f;
  auto col = [](std::string name) {
    return NewColumn(2, "p", "p", "d", std::move(name), "", "", types::EvalInt64, "", false, true);
  };
  ProjectedColumns pcs{{col("y"), NewSQLAddExpr({XCol(), I(10)})}};
  EXPECT_THAT(ReadRows(*NewProjectStage(Numbers(2), pcs), f.cfg), ElementsAre("y=11", "y=12"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);

  auto none = NewProjectStage(Numbers(1), {});
  EXPECT_EQ(Names(none->Columns()), (std::vector<std::string>{"x"}));
  EXPECT_THAT(ReadRows(*none, f.cfg), ElementsAre(""));

  // The second expression fails on every row.
  auto bad = std::make_shared<FailingExpr>();
  ProjectedColumns two{{col("y"), XCol()}, {col("z"), bad}};
  std::vector<std::string> rows = ReadRows(*NewProjectStage(Numbers(2), two), f.cfg);
  EXPECT_THAT(rows, ElementsAre("error: boom"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
}

TEST(SubquerySourceStageTest, RelabelsWithTheDerivedTablesIdentity) {
  Fixture f;
  auto derived = NewSubquerySourceStage(Numbers(1), 5, "d", "dt", false);
  Columns cols = derived->Columns();
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0]->SelectID, 5);
  EXPECT_EQ(cols[0]->Table, "dt");
  EXPECT_EQ(cols[0]->Database, "bson_source_database");
  Result<RowIterPtr> it = derived->Open(Bg(), f.cfg, {});
  ASSERT_TRUE(it.ok());
  Row row;
  ASSERT_TRUE((*it)->Next(Bg(), row));
  EXPECT_EQ(row.NameAt(0).SelectID, 5);
  EXPECT_EQ(row.NameAt(0).Table, "dt");
  EXPECT_EQ(row.Data[0].String(), "1");
}

TEST(LeafStagesTest, DualEmptyCountAndRowGenerator) {
  Fixture f;
  EXPECT_THAT(ReadRows(*NewDualStage(), f.cfg), ElementsAre(""));
  auto cols = Numbers(1)->Columns();
  auto empty = NewEmptyStage(cols, nullptr);
  EXPECT_THAT(ReadRows(*empty, f.cfg), IsEmpty());
  EXPECT_EQ(empty->Columns().size(), 1u);

  auto src = NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
  auto count_col = NewColumn(1, "", "", "", "COUNT(*)", "", "", types::EvalInt64, "", false, false);
  auto count = NewCountStage(src, {count_col, I(1)});
  EXPECT_THAT(ReadRows(*count, f.cfg), ElementsAre("COUNT(*)=0"));
  EXPECT_THAT(f.handler.calls, ElementsAre("count d.c"));

  std::vector<BSONSourceDocument> counts = {{{"rowCount", NativeValue(int64_t{3})}},
                                            {{"rowCount", NativeValue(int64_t{0})}},
                                            {{"rowCount", NativeValue(int64_t{2})}}};
  auto rc =
      NewColumn(1, "t", "t", "", "rowCount", "", "rowCount", types::EvalInt64, "", false, false);
  auto gen = NewRowGeneratorStage(NewBSONSourceStage(1, "t", nullptr, counts), rc);
  EXPECT_EQ(ReadRows(*gen, f.cfg).size(), 5u);
  auto missing = NewRowGeneratorStage(Numbers(1), rc);
  EXPECT_THAT(ReadRows(*missing, f.cfg),
              ElementsAre("error: rowCount field is not present in source's row"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
  EXPECT_EQ(std::static_pointer_cast<BSONSourceStage>(Numbers(1)->clone())->databaseName(),
            "bson_source_database");
}

// Sources acquire row bytes a batch ahead; a limit below the batch still lets through
// every row that fits on its own, and nothing stays acquired once the stream ends.
TEST(LeafStagesTest, RowsThatFitTheLimitPassWhatTheSourceAcquiresAhead) {
  Fixture f;
  // Room for two rows of one value (its record, in a block of glibc's rounding).
  f.monitor = memory::SQLDMonitor::NewRoot("Connection", 2 * (sizeof(values::SQLValue) + 16));
  f.cfg.memoryMonitor = f.monitor.get();
  EXPECT_THAT(ReadRows(*Numbers(3), f.cfg), ElementsAre("x=1", "x=2", "x=3"));
  EXPECT_EQ(f.monitor->Allocated(), 0u);
  f.monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
  f.cfg.memoryMonitor = f.monitor.get();
  auto numbers = Numbers(3);
  auto it = numbers->Open(Bg(), f.cfg, {});
  ASSERT_TRUE(it.ok());
  Row row;
  ASSERT_TRUE((*it)->Next(Bg(), row));
  ASSERT_TRUE(f.monitor->Release(Size(row.Data)).ok());
  EXPECT_TRUE((*it)->Close().ok());
  EXPECT_EQ(f.monitor->Allocated(), 0u);  // closed half-way: the batch went back
}

TEST(LeafStagesTest, RefusedAcquisitionEndsTheStream) {
  Fixture f;
  f.monitor = memory::SQLDMonitor::NewRoot("Connection", 10);
  f.cfg.memoryMonitor = f.monitor.get();
  EXPECT_THAT(ReadRows(*Numbers(1), f.cfg),
              ElementsAre(::testing::HasSubstr("Connection - an acquisition of")));
}

}  // namespace
}  // namespace dravo::evaluator

namespace dravo::evaluator {
namespace {

std::string ReplaceFault(PlanStage& stage, int64_t i, NodePtr n) {
  try {
    stage.ReplaceChild(i, std::move(n));
  } catch (const InternalFault& f) {
    return f.what();
  }
  return "replaced";
}

TEST(ReplaceChildTest, SlotsCheckTheirFamily) {
  using testing::I;
  auto src = NewDravoSourceStage("d", *testing::MakeTable({{"a", "int", "a"}}), 1, "");
  auto filter = NewFilterStage(src, I(1));
  EXPECT_THAT(ReplaceFault(*filter, 0, src),
              ::testing::HasSubstr("to SQLExpr in ReplaceChild for FilterStage"));
  EXPECT_THAT(ReplaceFault(*filter, 1, I(2)),
              ::testing::HasSubstr("to PlanStage in ReplaceChild for FilterStage"));
  EXPECT_THAT(
      ReplaceFault(*filter, 2, I(2)),
      ::testing::HasSubstr("FilterStage requested ReplaceChild of index 2 (has max index of 1)"));
  EXPECT_EQ(ReplaceFault(*filter, 0, I(2)), "replaced");
  EXPECT_THAT(ReplaceFault(*src, 0, I(2)),
              ::testing::HasSubstr(
                  "DravoSourceStage requested ReplaceChild of index 0, but has no children"));
  auto count_col = NewColumn(1, "", "", "", "c", "", "", types::EvalInt64, "", false, false);
  auto count = NewCountStage(src, {count_col, I(1)});
  EXPECT_THAT(ReplaceFault(*count, 0, filter),
              ::testing::HasSubstr("to *DravoSourceStage in ReplaceChild for CountStage"));
  auto project = NewProjectStage(src, {{count_col, I(1)}});
  EXPECT_EQ(ReplaceFault(*project, 0, I(5)), "replaced");
  EXPECT_EQ(project->projectedColumns()[0].Expr->String(), I(5)->String());
  EXPECT_THAT(ReplaceFault(*project, 1, I(5)),
              ::testing::HasSubstr("to PlanStage in ReplaceChild for ProjectStage"));
}

}  // namespace
}  // namespace dravo::evaluator
