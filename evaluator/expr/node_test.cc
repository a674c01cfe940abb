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
// the tree depth limit evaluates, prints, checks and drops on an ordinary stack.
TEST(DeepTreeTest, LongChainsAndDeepNesting) {
  std::vector<ExprPtr> terms;
  for (int i = 0; i < 10000; ++i) {
    terms.push_back(NewSQLComparisonExpr(EQ, Col("a", types::EvalInt64), I(i)));
  }
  ExprPtr chain = NewSQLOrExpr(terms);
  EXPECT_EQ(chain->ChildCount(), 10000u);
  EXPECT_EQ(Eval(chain, MakeRow({{"a", VInt(9999)}})), "Bool(1)");
  EXPECT_TRUE(CheckTreeDepth(*chain).ok());

  auto run = [](int depth) {
    ExprPtr e = Col("a", types::EvalInt64);
    for (int i = 0; i < depth; ++i) e = NewSQLSubtractExpr(e, I(1));
    std::string value = Eval(e, MakeRow({{"a", VInt(0)}}));
    std::string text = e->String();
    Status depth_ok = CheckTreeDepth(*e);
    e.reset();  // dropping must not recurse
    return std::make_tuple(value, text.size(), depth_ok.ok());
  };
  // Run on a thread with a 4 MB stack, what a statement's thread has.
  std::tuple<std::string, size_t, bool> deep, too_deep;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 4 << 20);
  struct Job {
    std::function<void()> f;
  } job{[&] {
    deep = run(2990);
    too_deep = run(3200);
  }};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  static_cast<Job*>(p)->f();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(std::get<0>(deep), "Int64(-2990)");
  EXPECT_TRUE(std::get<2>(deep));
  EXPECT_EQ(std::get<0>(too_deep), TreeDepthError().ToString());
  EXPECT_FALSE(std::get<2>(too_deep));
  EXPECT_GT(std::get<1>(too_deep), 0u);  // printing stops at the limit instead of failing
}

}  // namespace
}  // namespace dravo::evaluator
