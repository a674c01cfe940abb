#include "evaluator/expr/leaves.h"

#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

std::string FaultOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const InternalFault& fault) {
    return fault.what();
  }
  return "no fault";
}

TEST(LiteralTest, HoldsItsValueAndKind) {
  ExprPtr null = N();
  EXPECT_EQ(null->EvalType(), types::EvalNull);
  EXPECT_EQ(null->ExprName(), "SQLValueExpr(NULL)");
  EXPECT_EQ(Eval(null), "Null");
  ExprPtr mysql = Literal(values::NewSQLInt64(values::MySQLValueKind, 3));
  Result<SQLValue> v = mysql->Evaluate(*Context::Background(), ExecutionConfig{}, ExecutionState{});
  EXPECT_EQ(v->Kind(), values::MySQLValueKind);
  EXPECT_EQ(Fold(S("x")), "lit Varchar(x)");
  EXPECT_EQ(FaultOf([&] { null->ReplaceChild(0, I(1)); }),
            "SQLValueExpr(NULL) requested ReplaceChild of index 0, but has no children");
}

TEST(ColumnTest, LooksUpByScopeSelectIDAndCaseInsensitiveNames) {
  Row row = MakeRow({{"a", VStr("12")}, {"B", VInt(7)}});
  row.Data.push_back({2, "d", "t", "c", VInt(99)});               // another select scope
  row.Data.push_back({1, "D", "T", "c", VInt(5)});                // names in other letter case
  row.Data.push_back({1, "d", "t", "c", VInt(6)});                // later duplicate: not seen
  EXPECT_EQ(Eval(Col("a", types::EvalInt64), row), "Int64(12)");  // declared type wins
  EXPECT_EQ(Eval(Col("a", types::EvalPolymorphic), row), "Varchar(12)");
  EXPECT_EQ(Eval(Col("b", types::EvalInt64), row), "Int64(7)");
  EXPECT_EQ(Eval(Col("c", types::EvalInt64), row), "Int64(5)");
  EXPECT_EQ(FaultOf([&] { Eval(Col("zz", types::EvalInt64), row); }),
            "cannot find column \"d.t.zz\"");

  // A correlated column looks only at the enclosing rows, nearest first.
  auto outer = NewSQLColumnExpr(1, "d", "t", "b", types::EvalInt64, "", true, true);
  Row near = MakeRow({{"b", VInt(1)}}), far = MakeRow({{"b", VInt(2)}});
  const Row* correlated[] = {&near, &far};
  ExecutionState st;
  st.rows = std::span<const Row>(&row, 1);
  st.correlatedRows = correlated;
  EXPECT_EQ(D(*outer->Evaluate(*Context::Background(), ExecutionConfig{}, st)), "Int64(1)");
  EXPECT_EQ(FaultOf([&] { Eval(outer, row); }), "cannot find column \"d.t.b\"");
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
  auto never_set = NewSQLVariableExpr("y", variable::UserKind, variable::SessionScope, {});
  EXPECT_EQ(never_set->EvalType(), types::EvalPolymorphic);
  EXPECT_EQ(Eval(never_set), "Null");
  EXPECT_EQ(Fold(never_set), "lit Null");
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
