/*
 * Exercises the tree protocol through real operator nodes: faults of a bad child replacement,
 * flattening, the one-level walk with a visitor that descends by calling it again, and trees as
 * deep as the limit. The deep cases run inside a statement stack and hand their results out for
 * checking afterwards; the last test shows what the same work does on a plain stack.
 */
#include "evaluator/expr/node.h"

#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

TEST(OperatorBasesTest, ReplaceChildFaultsNameTheBase) {
  ExprPtr binary = NewSQLSubtractExpr(I(1), I(2));
  ExprPtr unary = NewSQLNotExpr(B(true));
  ExprPtr vararg = NewSQLAddExpr({I(1), I(2), I(3)});
  // Without children the highest valid index is -1, which selects the other wording of the index
  // fault.
  ExprPtr empty = std::make_shared<SQLAndExpr>(std::vector<ExprPtr>{});
  EXPECT_EQ(FaultOf([&] { binary->ReplaceChild(2, I(0)); }),
            "sqlBinaryNode requested ReplaceChild of index 2 (has max index of 1)");
  EXPECT_EQ(FaultOf([&] { unary->ReplaceChild(1, I(0)); }),
            "sqlUnaryNode requested ReplaceChild of index 1 (has max index of 0)");
  EXPECT_EQ(FaultOf([&] { vararg->ReplaceChild(3, I(0)); }),
            "sqlVariadicNode requested ReplaceChild of index 3 (has max index of 2)");
  EXPECT_EQ(FaultOf([&] { empty->ReplaceChild(0, I(0)); }),
            "sqlVariadicNode requested ReplaceChild of index 0, but has no children");
  // Index 0 is valid, so this passes the range check and fails the kind check that follows it.
  // Both checks throw before the slot is written, so the operands are still 1 and 2 here.
  EXPECT_EQ(FaultOf([&] { binary->ReplaceChild(0, nullptr); }),
            "attempted to convert Node <nil> to SQLExpr in ReplaceChild for sqlBinaryNode");
  binary->ReplaceChild(1, I(5));
  EXPECT_EQ(binary->String(), "1-5");
  // A variadic node without operands counts as all literal.
  EXPECT_EQ(static_cast<SQLVarargNode&>(*empty).SQLValueArgEnum().code, allValueArgs);
  ExprPtr left_null = NewSQLSubtractExpr(N(), Col("c", types::EvalInt64));
  EXPECT_EQ(static_cast<SQLBinaryNode&>(*left_null).SQLValueArgEnum().code, leftOnlyValueArg);
}

TEST(OperatorBasesTest, FlattensOnlyTheSameOperator) {
  auto a = Col("a", types::EvalInt64), b = Col("b", types::EvalInt64),
       c = Col("c", types::EvalInt64);
  EXPECT_EQ(NewSQLAddExpr({NewSQLAddExpr({a, b}), c})->ChildCount(), 3u);
  ExprPtr sum_of_product = NewSQLAddExpr({a, NewSQLMultiplyExpr({b, c})});
  EXPECT_EQ(sum_of_product->ChildCount(), 2u);
  EXPECT_EQ(sum_of_product->String(), "d.t.a+d.t.b*d.t.c");
  // Subtraction is binary and never flattened: a+(b-c) keeps the difference as one operand.
  EXPECT_EQ(NewSQLAddExpr({a, NewSQLSubtractExpr(b, c)})->ChildCount(), 2u);
  // Operands that are the same object are kept twice.
  ExprPtr twice = NewSQLSubtractExpr(a, a);
  EXPECT_EQ(twice->Children().size(), 2u);
}

TEST(WalkTest, PutsEveryVisitedChildBackAndStopsAtTheFirstError) {
  class Literals final : public NodeVisitor {
   public:
    Result<NodePtr> Visit(const NodePtr& n) override {
      ++visits;
      if (n->AsExpr()->is<SQLColumnExpr>()) return NodePtr(I(0));
      if (fail && visits == 2) return NewError("stop");
      return Walk(*this, n);
    }
    int visits = 0;
    bool fail = false;
  };
  ExprPtr e =
      NewSQLAddExpr({Col("a", types::EvalInt64), NewSQLNotExpr(Col("b", types::EvalInt64))});
  Literals v;
  // The returned node is ignored because the walk edits e in place: a becomes 0, then visiting the
  // NOT walks it and replaces b.
  ASSERT_TRUE(Walk(v, e).ok());
  EXPECT_EQ(e->String(), "0+not 0");
  Literals failing;
  failing.fail = true;
  EXPECT_EQ(Walk(failing, NewSQLAddExpr({I(1), I(2), I(3)})).status().ToString(), "stop");
  // The first literal has no children to walk, so the second operand is visit 2 and fails; the
  // third is never visited.
  EXPECT_EQ(failing.visits, 2);
}

// Generated SQL nests deeply: long chains of one operator flatten, and every pass
// (evaluation, printing, the reconciliation walk, the depth check, dropping) goes to
// the tree depth limit on a statement stack within the per-level stack budget.
TEST(DeepTreeTest, LongChainsFlatten) {
  std::vector<ExprPtr> terms;
  for (int i = 0; i < 10000; ++i) {
    terms.push_back(NewSQLComparisonExpr(EQ, Col("a", types::EvalInt64), I(i)));
  }
  ExprPtr chain = NewSQLOrExpr(terms);
  EXPECT_EQ(chain->ChildCount(), 10000u);
  // Only the last term is true for a = 9999, so the result depends on evaluation reaching the end
  // of the list.
  EXPECT_EQ(Eval(chain, MakeRow({{"a", VInt(9999)}})), "Bool(1)");
  EXPECT_TRUE(CheckTreeDepth(*chain).ok());
}

// Depth counts the column as a level, so there are depth - 1 NOTs: a depth of 3 gives not not b.
ExprPtr NotChain(int depth) {
  ExprPtr e = Col("b", types::EvalBoolean);
  for (int i = 1; i < depth; ++i) e = NewSQLNotExpr(e);
  return e;
}

TEST(DeepTreeTest, PassesReachTheDepthLimitOnAStatementStack) {
  // These carry results out of the lambda. Each starts at a value its check below rejects, such as
  // true for too_deep_ok, so a step that did not run cannot pass.
  std::string value, too_deep_value, reconciled;
  size_t text = 0;
  bool depth_ok = false, too_deep_ok = true;
  types::EvalType subtract_type = types::EvalPolymorphic;
  Status s = RunOnStatementStack([&] {
    ExprPtr e = NotChain(kMaxTreeDepth);  // the column is the deepest level
    value = Eval(e, MakeRow({{"b", VBool(true)}}));
    text = e->String().size();
    depth_ok = CheckTreeDepth(*e).ok();
    Result<NodePtr> r = ReconcilePlan(OptimizerConfig{}, e);
    reconciled = r.ok() ? "ok" : r.status().ToString();
    // One more NOT on top makes kMaxTreeDepth + 1 levels, the smallest tree past the limit.
    ExprPtr deeper = NewSQLNotExpr(e);
    too_deep_value = Eval(deeper, MakeRow({{"b", VBool(true)}}));
    too_deep_ok = CheckTreeDepth(*deeper).ok();
    ExprPtr sub = Col("a", types::EvalInt32);
    for (int i = 1; i < kMaxTreeDepth; ++i) sub = NewSQLSubtractExpr(sub, I(1));
    subtract_type = sub->EvalType();
    // The chain is still the child of deeper, so this reset alone frees no node.
    e.reset();  // dropping does not recurse
    deeper.reset();
  });
  ASSERT_TRUE(s.ok()) << s.ToString();
  // An odd limit means an even number of NOTs, which leaves TRUE unchanged: a limit of 3 has two
  // NOTs, a limit of 4 has three.
  EXPECT_EQ(value, kMaxTreeDepth % 2 == 1 ? "Bool(1)" : "Bool(0)");
  EXPECT_EQ(text, 4u * (kMaxTreeDepth - 1) + 5u);  // "not " per level, then "d.t.b"
  EXPECT_TRUE(depth_ok);
  EXPECT_EQ(reconciled, "ok");
  EXPECT_EQ(too_deep_value, TreeDepthError().ToString());
  EXPECT_FALSE(too_deep_ok);
  EXPECT_EQ(subtract_type, types::EvalInt64);
}

TEST(DeepTreeTest, DeepPassesOffTheStatementStackAreCallerFaults) {
  ExprPtr e = NotChain(kPlainStackTreeDepth + 10);
  EXPECT_THROW(Eval(e, MakeRow({{"b", VBool(true)}})), InternalFault);
  // Only the prefix is compared, since TRUE or FALSE depends on whether kPlainStackTreeDepth is
  // odd or even.
  EXPECT_EQ(Eval(NotChain(kPlainStackTreeDepth - 1), MakeRow({{"b", VBool(true)}})).substr(0, 4),
            "Bool");
}

}  // namespace
}  // namespace dravo::evaluator
