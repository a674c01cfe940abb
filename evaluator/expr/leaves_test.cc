/*
 * Checks how literals, column references and variable references evaluate, fold and print, mostly
 * by comparing a value's text form, such as Int64(7), or a fault's message. The column tests run
 * one leaf over rows of changing layouts, so the place remembered by one evaluation is put to the
 * test by the next, and one of them does so from two threads at once. The variable tests fix a
 * value at construction and read it back under a default configuration.
 */
#include "evaluator/expr/leaves.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

TEST(LiteralTest, HoldsItsValueAndKind) {
  ExprPtr null = N();
  EXPECT_EQ(null->EvalType(), types::EvalNull);
  EXPECT_EQ(null->ExprName(), "SQLValueExpr(NULL)");
  EXPECT_EQ(Eval(null), "Null");
  // The literal comes back with the kind it was built with: unlike a variable, it is not remade in
  // the statement's kind.
  ExprPtr mysql = Literal(values::NewSQLInt64(values::MySQLValueKind, 3));
  Result<SQLValue> v = mysql->Evaluate(*Context::Background(), ExecutionConfig{}, ExecutionState{});
  EXPECT_EQ(v->Kind(), values::MySQLValueKind);
  EXPECT_EQ(Fold(S("x")), "lit Varchar(x)");
  EXPECT_EQ(FaultOf([&] { null->ReplaceChild(0, I(1)); }),
            "SQLValueExpr(NULL) requested ReplaceChild of index 0, but has no children");
}

TEST(ColumnTest, LooksUpByScopeSelectIDAndCaseInsensitiveNames) {
  // The order of the two select 1 entries for c matters: D.T.c with 5 stands before d.t.c with 6,
  // and the first match wins even though the second has the exact letter case.
  Row row = MakeNamedRow({{{1, "d", "t", "a"}, VStr("12")},
                          {{1, "d", "t", "B"}, VInt(7)},
                          {{2, "d", "t", "c"}, VInt(99)},         // another select scope
                          {{1, "D", "T", "c"}, VInt(5)},          // names in other letter case
                          {{1, "d", "t", "c"}, VInt(6)}});        // later duplicate: not seen
  // The row holds the text 12, but the column is declared Int64, so the value is converted.
  // Declared polymorphic, the same column hands the text back as it is.
  EXPECT_EQ(Eval(Col("a", types::EvalInt64), row), "Int64(12)");  // declared type wins
  EXPECT_EQ(Eval(Col("a", types::EvalPolymorphic), row), "Varchar(12)");
  EXPECT_EQ(Eval(Col("b", types::EvalInt64), row), "Int64(7)");
  EXPECT_EQ(Eval(Col("c", types::EvalInt64), row), "Int64(5)");
  EXPECT_EQ(FaultOf([&] { Eval(Col("zz", types::EvalInt64), row); }),
            "cannot find column \"d.t.zz\"");

  // A correlated column looks only at the enclosing rows, nearest first.
  auto outer = NewSQLColumnExpr(1, "d", "t", "b", types::EvalInt64, "", true, true);
  // The current row also holds a matching B, with 7, which must not be read; the answer is 1 from
  // the near row, not 2 from the far one.
  Row near = MakeRow({{"b", VInt(1)}}), far = MakeRow({{"b", VInt(2)}});
  const Row* correlated[] = {&near, &far};
  ExecutionState st;
  st.rows = std::span<const Row>(&row, 1);
  st.correlatedRows = correlated;
  EXPECT_EQ(D(*outer->Evaluate(*Context::Background(), ExecutionConfig{}, st)), "Int64(1)");
  EXPECT_EQ(FaultOf([&] { Eval(outer, row); }), "cannot find column \"d.t.b\"");
}

// One leaf evaluated over rows whose layouts change from one evaluation to the next: the
// place it found its value at last is only a hint, and each result is what a scan of
// the names gives (the first row holding the column wins, and in it the first value;
// a layout that repeats a name keeps its first one).
TEST(ColumnTest, RemembersWhereItFoundTheValueButNeverTrustsIt) {
  auto v = [](int64_t select_id, const char* table, const char* name, int64_t i) {
    return std::pair<PlaceName, SQLValue>{{select_id, "d", table, name}, VInt(i)};
  };
  struct Step {
    const char* what;
    std::vector<Row> rows;
    const char* want;
  };
  // The order of the steps is part of the test, since each starts with the hint the one before it
  // left. After Int64(7) the hint is row 0, value 1; the next row has a value of select 2 there,
  // so the scan must go on to value 2 and give 8. The one-value row that gives 10 later meets a
  // hint past its end.
  const std::vector<Step> steps = {
      {"found by the scan", {MakeNamedRow({v(1, "t", "a", 1), v(1, "t", "c", 2)})}, "Int64(2)"},
      {"same layout", {MakeNamedRow({v(1, "t", "a", 1), v(1, "t", "c", 3)})}, "Int64(3)"},
      {"moved to the front", {MakeNamedRow({v(1, "t", "c", 4), v(1, "t", "a", 1)})}, "Int64(4)"},
      {"names in other case", {MakeNamedRow({v(1, "t", "a", 1), v(1, "t", "C", 5)})}, "Int64(5)"},
      {"same place, other case again",
       {MakeNamedRow({v(1, "t", "a", 1), v(1, "t", "C", 6)})},
       "Int64(6)"},
      {"back to the original case",
       {MakeNamedRow({v(1, "t", "a", 1), v(1, "t", "c", 7)})},
       "Int64(7)"},
      {"another select at the place",
       {MakeNamedRow({v(1, "t", "a", 1), v(2, "t", "c", 0), v(1, "t", "c", 8)})},
       "Int64(8)"},
      {"another table at the place",
       {MakeNamedRow({v(1, "t", "a", 1), v(1, "u", "c", 0), v(1, "t", "c", 9)})},
       "Int64(9)"},
      {"shorter row than the place", {MakeNamedRow({v(1, "t", "c", 10)})}, "Int64(10)"},
      {"in the second row only",
       {MakeNamedRow({v(1, "t", "a", 1)}), MakeNamedRow({v(1, "t", "x", 0), v(1, "t", "c", 11)})},
       "Int64(11)"},
      {"the second row, same layouts",
       {MakeNamedRow({v(1, "t", "a", 1)}), MakeNamedRow({v(1, "t", "x", 0), v(1, "t", "c", 12)})},
       "Int64(12)"},
      {"the first row again",
       {MakeNamedRow({v(1, "t", "c", 13)}), MakeNamedRow({v(1, "t", "c", 0)})},
       "Int64(13)"},
      {"duplicate names: the first",
       {MakeNamedRow({v(1, "t", "a", 1), v(1, "t", "c", 14), v(1, "T", "C", 0)})},
       "Int64(14)"},
      {"duplicates, same layout",
       {MakeNamedRow({v(1, "t", "a", 1), v(1, "t", "c", 15), v(1, "T", "C", 0)})},
       "Int64(15)"},
      {"duplicates in other case first",
       {MakeNamedRow({v(1, "t", "a", 1), v(1, "T", "C", 16), v(1, "t", "c", 0)})},
       "Int64(16)"},
      {"and again",
       {MakeNamedRow({v(1, "t", "a", 1), v(1, "T", "C", 17), v(1, "t", "c", 0)})},
       "Int64(17)"},
  };
  // One leaf serves all the steps; a new one for each would start without a hint and test only the
  // scan.
  const auto leaf = Col("c", types::EvalInt64);
  for (const Step& s : steps) {
    ExecutionState st;
    st.rows = s.rows;
    const TreeLevel root;
    Result<SQLValue> r = leaf->Evaluate(*Context::Background(), ExecutionConfig{}, st);
    ASSERT_TRUE(r.ok()) << s.what;
    EXPECT_EQ(D(*r), s.want) << s.what;
  }
  // A column the new layout lacks is still an error, not the value at the old place.
  EXPECT_EQ(FaultOf([&] {
              // The last step left the hint at row 0, value 1, where this row holds b. The names
              // differ and the scan finds no c, so the lookup fails instead of giving 2.
              Eval(leaf, MakeRow({{"a", VInt(1)}, {"b", VInt(2)}}));
            }),
            "cannot find column \"d.t.c\"");

  // A correlated column keeps its hint over the enclosing rows the same way.
  auto outer = NewSQLColumnExpr(1, "d", "t", "b", types::EvalInt64, "", true, true);
  // The first round finds b in the far row at value 1, and the second finds it there again. In the
  // third the far row has only one value, so the old place does not fit and the scan takes 3 from
  // the near row.
  for (const auto& [near, far, want] : std::vector<std::tuple<Row, Row, const char*>>{
           {MakeRow({{"x", VInt(0)}}), MakeRow({{"a", VInt(0)}, {"b", VInt(1)}}), "Int64(1)"},
           {MakeRow({{"x", VInt(0)}, {"y", VInt(0)}}), MakeRow({{"a", VInt(0)}, {"b", VInt(2)}}),
            "Int64(2)"},
           {MakeRow({{"b", VInt(3)}}), MakeRow({{"b", VInt(0)}}), "Int64(3)"}}) {
    const Row* correlated[] = {&near, &far};
    ExecutionState st;
    st.correlatedRows = correlated;
    EXPECT_EQ(D(*outer->Evaluate(*Context::Background(), ExecutionConfig{}, st)), want);
  }
}

// Tasks that share a leaf over rows of two layouts overwrite each other's hint; each
// still reads its own row's value.
TEST(ColumnTest, HintSharedByTasksOverDifferentLayouts) {
  const auto leaf = Col("c", types::EvalInt64);
  auto run = [&](bool front, int64_t base, int* wrong) {
    for (int64_t i = 0; i < 5000; ++i) {
      // A hint of 2 lies past the end of the two-value row, and a hint of 0 points at a in the
      // longer one. The -1 values and the separate ranges of the tasks, from 0 and from 100000,
      // make a wrong read show as a mismatch.
      Row row = front ? MakeRow({{"c", VInt(base + i)}, {"a", VInt(-1)}})
                      : MakeRow({{"a", VInt(-1)}, {"b", VInt(-1)}, {"c", VInt(base + i)}});
      if (Eval(leaf, row) != D(VInt(base + i))) ++*wrong;
    }
  };
  // Each task counts into its own variable, read only after both joins, so the counters need no
  // lock.
  int wrong_front = 0, wrong_back = 0;
  std::thread t1(run, true, 0, &wrong_front);
  std::thread t2(run, false, 100000, &wrong_back);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong_front, 0);
  EXPECT_EQ(wrong_back, 0);
}

TEST(ColumnTest, PrintsQualifiedNamesAndNeverFolds) {
  EXPECT_EQ(Col("c", types::EvalInt64)->String(), "d.t.c");
  EXPECT_EQ(NewSQLColumnExpr(1, "", "t", "c", types::EvalInt64, "", false, true)->String(), "t.c");
  auto bare = NewSQLColumnExpr(1, "", "", "c", types::EvalInt64, "", false, true);
  EXPECT_EQ(bare->String(), "c");
  EXPECT_TRUE(bare->isAggregateReplacementColumn());
  EXPECT_EQ(bare->columnType.UUIDSubType, types::EvalBinary);
  EXPECT_EQ(Fold(bare), "c");
  EXPECT_EQ(FaultOf([&] { bare->ReplaceChild(0, I(1)); }),
            "SQLColumnExpr requested ReplaceChild of index 0, but has no children");
}

TEST(VariableTest, ValueFixedWhenBuiltAndRemadeInTheStatementKind) {
  auto user = NewSQLVariableExpr("x", variable::UserKind, variable::SessionScope,
                                 values::NewSQLInt64(values::VariableSQLValueKind, 5));
  EXPECT_EQ(user->String(), "@x");
  Result<SQLValue> v = user->Evaluate(*Context::Background(), ExecutionConfig{}, ExecutionState{});
  EXPECT_EQ(v->Kind(), values::DravoSQLValueKind);
  EXPECT_EQ(D(*v), "Int64(5)");
  // Without a value there is no type to report, so the variable is polymorphic; it reads as NULL
  // and folds to a NULL literal.
  auto never_set = NewSQLVariableExpr("y", variable::UserKind, variable::SessionScope, {});
  EXPECT_EQ(never_set->EvalType(), types::EvalPolymorphic);
  EXPECT_EQ(Eval(never_set), "Null");
  EXPECT_EQ(Fold(never_set), "lit Null");
  // The prefix follows the kind: a system variable prints @@ and its scope, a user variable @, a
  // status variable its bare name.
  EXPECT_EQ(
      NewSQLVariableExpr("autocommit", variable::SystemKind, variable::SessionScope, {})->String(),
      "@@session.autocommit");
  EXPECT_EQ(NewSQLVariableExpr("max_connections", variable::SystemKind, variable::GlobalScope, {})
                ->String(),
            "@@global.max_connections");
  EXPECT_EQ(NewSQLVariableExpr("v", variable::StatusKind, variable::kReadOnly, {})->String(), "v");
}

}  // namespace
}  // namespace dravo::evaluator
