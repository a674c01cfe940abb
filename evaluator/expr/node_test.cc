#include "evaluator/expr/node.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST(OperatorBasesTest, ReplaceChildFaultsNameTheBase) {
  ExprPtr binary = NewSQLSubtractExpr(I(1), I(2));
  ExprPtr unary = NewSQLNotExpr(B(true));
  ExprPtr vararg = NewSQLAddExpr({I(1), I(2), I(3)});
  ExprPtr empty = std::make_shared<SQLAndExpr>(std::vector<ExprPtr>{});
  EXPECT_EQ(FaultOf([&] { binary->ReplaceChild(2, I(0)); }),
            "sqlBinaryNode requested ReplaceChild of index 2 (has max index of 1)");
  EXPECT_EQ(FaultOf([&] { unary->ReplaceChild(1, I(0)); }),
            "sqlUnaryNode requested ReplaceChild of index 1 (has max index of 0)");
  EXPECT_EQ(FaultOf([&] { vararg->ReplaceChild(3, I(0)); }),
            "sqlVariadicNode requested ReplaceChild of index 3 (has max index of 2)");
  EXPECT_EQ(FaultOf([&] { empty->ReplaceChild(0, I(0)); }),
            "sqlVariadicNode requested ReplaceChild of index 0, but has no children");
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
  ASSERT_TRUE(Walk(v, e).ok());
  EXPECT_EQ(e->String(), "0+not 0");
  Literals failing;
  failing.fail = true;
  EXPECT_EQ(Walk(failing, NewSQLAddExpr({I(1), I(2), I(3)})).status().ToString(), "stop");
  EXPECT_EQ(failing.visits, 2);
}

// Generated SQL nests deeply: long chains of one operator flatten, and nesting up to
// the tree depth limit evaluates, prints, checks and drops on a statement stack.
TEST(DeepTreeTest, LongChainsAndDeepNesting) {
  std::vector<ExprPtr> terms;
  for (int i = 0; i < 10000; ++i) {
    terms.push_back(NewSQLComparisonExpr(EQ, Col("a", types::EvalInt64), I(i)));
  }
  ExprPtr chain = NewSQLOrExpr(terms);
  EXPECT_EQ(chain->ChildCount(), 10000u);
  EXPECT_EQ(Eval(chain, MakeRow({{"a", VInt(9999)}})), "Bool(1)");
  EXPECT_TRUE(CheckTreeDepth(*chain).ok());

  // Evaluation recomputes each operand's type on the way down, so its time grows
  // with the square of the depth: it is checked at a few thousand levels, printing
  // and the depth check at the limit.
  auto run = [](int depth, bool evaluate) {
    ExprPtr e = Col("a", types::EvalInt64);
    for (int i = 0; i < depth; ++i) e = NewSQLSubtractExpr(e, I(1));
    std::string value = evaluate ? Eval(e, MakeRow({{"a", VInt(0)}})) : "";
    std::string text = e->String();
    Status depth_ok = CheckTreeDepth(*e);
    e.reset();  // dropping must not recurse
    return std::make_tuple(value, text.size(), depth_ok.ok());
  };
  // Run on a statement stack, as statements run.
  std::tuple<std::string, size_t, bool> deep, at_limit, too_deep;
  const Status ran = RunOnStatementStack([&] {
    deep = run(3000, true);
    at_limit = run(kMaxTreeDepth - 10, false);
    too_deep = run(kMaxTreeDepth + 200, false);
  });
  ASSERT_TRUE(ran.ok()) << ran.ToString();
  EXPECT_EQ(std::get<0>(deep), "Int64(-3000)");
  EXPECT_TRUE(std::get<2>(deep));
  EXPECT_TRUE(std::get<2>(at_limit));
  EXPECT_FALSE(std::get<2>(too_deep));
  EXPECT_GT(std::get<1>(too_deep), 0u);  // printing stops at the limit instead of failing
}

}  // namespace
}  // namespace dravo::evaluator
