#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

TEST(ValidateArgsTest, RefusesOperandsReconciliationWouldStillChange) {
  ExprPtr sum = NewSQLAddExpr({I(1), S("a")});
  EXPECT_EQ(ValidateArgs(*sum).ToString(), "expected EvalType 1 at index 1, but got 2");
  EXPECT_EQ(Eval(sum), "expected EvalType 1 at index 1, but got 2");
  EXPECT_EQ(Fold(sum), "error: expected EvalType 1 at index 1, but got 2");
  ExprPtr reconciled = sum->reconcile().value();
  EXPECT_TRUE(ValidateArgs(*reconciled).ok());
  EXPECT_TRUE(ValidateArgs(*reconciled->reconcile().value()).ok());
  EXPECT_EQ(Eval(reconciled), "Float(1)");

  EXPECT_TRUE(ValidateArgs(*NewSQLAddExpr({I(1), N()})).ok());  // NULL is similar to all
  ExprPtr and_string = NewSQLAndExpr({Col("s", types::EvalString), Col("b", types::EvalBoolean)});
  EXPECT_EQ(ValidateArgs(*and_string).ToString(), "expected EvalType 8 at index 0, but got 2");
  // Only the node itself is checked, not what lies below its operands.
  EXPECT_TRUE(ValidateArgs(*NewSQLNotExpr(and_string)).ok());
}

// A passed check is remembered until a tree changes in place: a child replaced under
// a node evaluated before, or one replaced deeper so that an operand's own type
// changes, is checked again on the next evaluation.
TEST(ValidateArgsTest, RememberedPassLastsUntilTheTreeChanges) {
  ExprPtr sum = NewSQLAddExpr({I(1), I(2)});
  EXPECT_EQ(Eval(sum), "Int64(3)");
  EXPECT_EQ(Eval(sum), "Int64(3)");
  sum->ReplaceChild(1, S("a"));
  EXPECT_EQ(Eval(sum), "expected EvalType 1 at index 1, but got 2");

  // The operand's type follows its results: boolean, then text.
  ExprPtr inner = NewSQLCaseExpr(B(false), {{B(true), B(true)}});
  ExprPtr outer = NewSQLAndExpr({inner, B(true)});
  EXPECT_EQ(Eval(outer), "Bool(1)");
  inner->ReplaceChild(1, S("x"));
  inner->ReplaceChild(2, S("y"));
  EXPECT_EQ(Eval(inner), "Varchar(x)");
  EXPECT_EQ(Eval(outer), "expected EvalType 8 at index 0, but got 2");
}

// The check works the reconciled types out without building nodes; they must be the
// types reconcile() really gives, for every node type and operand type.
TEST(ValidateArgsTest, ComputedTypesMatchTheReconciledChildren) {
  const types::EvalType kTypes[] = {
      types::EvalPolymorphic, types::EvalDouble,   types::EvalString, types::EvalObjectID,
      types::EvalBoolean,     types::EvalDatetime, types::EvalInt32,  types::EvalInt64,
      types::EvalDecimal128,  types::EvalUint64,   types::EvalDate,   types::EvalBinary};
  std::vector<ExprPtr> operands;
  for (types::EvalType t : kTypes) operands.push_back(Col("c", t));
  operands.push_back(Col("u", types::EvalBinary, "bson.UUID"));
  operands.push_back(N());
  operands.push_back(S("5"));
  operands.push_back(I(1));
  operands.push_back(I(7));
  int checked = 0;
  for (const ExprPtr& l : operands) {
    for (const ExprPtr& r : operands) {
      const std::vector<ExprPtr> nodes = {NewSQLComparisonExpr(EQ, l, r),
                                          NewSQLComparisonExpr(LT, l, r),
                                          NewSQLNullSafeEqualsExpr(l, r),
                                          NewSQLAddExpr({l, r}),
                                          NewSQLMultiplyExpr({l, r}),
                                          NewSQLSubtractExpr(l, r),
                                          NewSQLDivideExpr(l, r),
                                          NewSQLAndExpr({l, r}),
                                          NewSQLOrExpr({l, r}),
                                          NewSQLXorExpr({l, r}),
                                          NewSQLNotExpr(l),
                                          NewSQLLikeExpr(l, r, S("\\"), false),
                                          NewSQLRegexExpr(l, r),
                                          NewSQLIsExpr(l, B(true)),
                                          NewSQLIsExpr(l, N()),
                                          NewSQLConvertExpr(l, types::EvalInt64)};
      for (const ExprPtr& node : nodes) {
        std::vector<types::EvalType> fast(node->ChildCount());
        ASSERT_TRUE(node->ReconciledChildTypes(fast)) << node->ExprName();
        ExprPtr real =
            node->ExprName() == "SQLRegexExpr"
                ? NewSQLRegexExpr(node->ChildExpr(0), node->ChildExpr(1))->reconcile().value()
                : node->reconcile().value();
        for (size_t i = 0; i < fast.size(); ++i) {
          EXPECT_EQ(static_cast<int>(fast[i]), static_cast<int>(real->Child(i).EvalType()))
              << node->String() << " child " << i;
        }
        // A reconciled node passes the check, and reconciling it again keeps it.
        EXPECT_TRUE(ValidateArgs(*real).ok()) << real->String();
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 4000);
}

TEST(ValidateArgsTest, NodesThatKeepTheirChildrenAlwaysPass) {
  auto s = Col("s", types::EvalString);
  EXPECT_TRUE(ValidateArgs(*NewSQLCaseExpr(I(1), {{s, S("x")}})).ok());
  EXPECT_TRUE(ValidateArgs(*NewSQLConvertExpr(s, types::EvalInt64)).ok());
  EXPECT_TRUE(ValidateArgs(*NewSQLBenchmarkExpr(s, s)).ok());
  auto v = NewSQLVariableExpr("x", variable::UserKind, variable::SessionScope, {});
  EXPECT_TRUE(ValidateArgs(*NewSQLAssignmentExpr(v, NewSQLAddExpr({I(1), S("a")}))).ok());
}

}  // namespace
}  // namespace dravo::evaluator
