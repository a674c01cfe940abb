#include "evaluator/expr/compiled.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "collation/collation.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/pattern.h"
#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// The tree walk's result over the row, as a stage's call gets it.
std::string Walked(const ExprPtr& e, const Row& row, ExecutionState st = {}) {
  st.rows = std::span<const Row>(&row, 1);
  const TreeLevel level;
  return Exactly(e->Evaluate(*Context::Background(), ExecutionConfig{}, st));
}

std::string Compiled(ExprRunner& runner, const Row& row) {
  return Exactly(runner.Evaluate(*Context::Background(), ExecutionConfig{}, row));
}

ExprPtr ReconciledTree(const ExprPtr& e) {
  return std::static_pointer_cast<SQLExpr>(ReconcilePlan(Optimizer(), e).value());
}

// Each expression, reconciled, run by one runner over the rows in turn, gives what
// the walk gives on every row, with no step left to the walk.
void ExpectReconciledRunsAsWalked(const std::vector<ExprPtr>& exprs, const std::vector<Row>& rows) {
  for (const ExprPtr& e : exprs) {
    const ExprPtr reconciled = ReconciledTree(e);
    ExprRunner runner(reconciled, ExecutionState{});
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(Compiled(runner, rows[r]), Walked(reconciled, rows[r]))
          << reconciled->String() << ", row " << r;
    }
    EXPECT_EQ(runner.TreeWalkSteps(), 0u) << reconciled->String();
  }
}

// One runner per expression sees rows one after another, as a stage's do: rows of
// one layout, then of others (values moved, one put in front, names in other letter
// case, a value of another type than the column's, NULLs), and must give what the
// tree walk gives on each.
TEST(CompiledTest, FollowsTheTreeWalkOverRowsOfChangingLayouts) {
  const auto kInt = types::EvalInt64, kDouble = types::EvalDouble, kStr = types::EvalString;
  auto a = [&] { return Col("a", kInt); };
  auto b = [&] { return Col("b", kDouble); };
  auto s = [&] { return Col("s", kStr); };
  const std::vector<ExprPtr> exprs = {
      NewSQLOrExpr({NewSQLAndExpr({NewSQLComparisonExpr(LT, a(), I(5)),
                                   NewSQLComparisonExpr(LTE, F(1), b())}),
                    NewSQLComparisonExpr(NEQ, s(), S("abc"))}),
      NewSQLCaseExpr(a(), {{NewSQLComparisonExpr(LT, a(), I(0)), S("neg")},
                           {NewSQLComparisonExpr(EQ, a(), I(0)), S("zero")}}),
      NewSQLSubtractExpr(NewSQLAddExpr({a(), NewSQLMultiplyExpr({b(), I(2)})}),
                         NewSQLDivideExpr(a(), I(4))),
      NewSQLDivideExpr(b(), NewSQLSubtractExpr(a(), a())),
      NewSQLNullSafeEqualsExpr(a(), N()),
      NewSQLNotExpr(NewSQLIsExpr(s(), N())),
      NewSQLIsExpr(a(), B(true)),
      NewSQLXorExpr({a(), NewSQLComparisonExpr(EQ, s(), S("abc")), B(true)}),
      NewSQLComparisonExpr(EQ, NewSQLConvertExpr(s(), kInt), a()),
      NewSQLCaseExpr(N(), {{a(), NewSQLComparisonExpr(LT, b(), I(1))}}),
      NewSQLAddExpr({NewSQLComparisonExpr(LT, a(), I(3)), I(1)}),
  };
  const std::vector<Row> rows = {
      MakeRow({{"a", VInt(3)}, {"b", VFlt(2.5)}, {"s", VStr("abc")}}),
      MakeRow({{"a", VInt(-1)}, {"b", VFlt(0.5)}, {"s", VStr("x")}}),
      MakeRow({{"a", VInt(0)}, {"b", VNull()}, {"s", VNull()}}),
      MakeRow({{"s", VStr("12")}, {"a", VInt(12)}, {"b", VFlt(1)}}),
      MakeRow({{"z", VInt(1)}, {"a", VInt(7)}, {"b", VFlt(3)}, {"s", VStr("abc")}}),
      MakeRow({{"A", VStr("9")}, {"B", VInt(2)}, {"S", VInt(4)}}),
      MakeRow({{"a", VNull()}, {"b", VFlt(-2)}, {"s", VStr("")}}),
      MakeRow({{"a", VInt(3)}, {"b", VFlt(2.5)}, {"s", VStr("abc")}}),
  };
  for (const ExprPtr& e : exprs) {
    const ExprPtr reconciled = ReconciledTree(e);
    for (const ExprPtr& tree : {e, reconciled}) {
      ExprRunner runner(tree, ExecutionState{});
      for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(Compiled(runner, rows[r]), Walked(tree, rows[r]))
            << tree->String() << ", row " << r;
      }
      // A tree not reconciled may fail a node's argument check: that node is walked.
      if (tree == reconciled) {
        EXPECT_EQ(runner.TreeWalkSteps(), 0u) << tree->String();
      }
    }
  }
}

// A program of one column gives its value in place from the row itself while the row
// keeps the layout and the value's type it was found with; any other row is read as
// the walk reads it (found again by name, converted to the column's type, or the
// node's own fault when it is missing).
TEST(CompiledTest, AColumnInPlaceFollowsTheRowsLayoutAndType) {
  const ExprPtr a = Col("a", types::EvalInt64);
  const Row first = MakeRow({{"a", VInt(3)}, {"b", VFlt(2.5)}});
  // Rows of the first row's layout, as a stage's rows share theirs.
  auto same_layout = [&](SQLValue v) {
    Row row = first;
    row.Data = {std::move(v), VFlt(1.5)};
    return row;
  };
  const std::vector<Row> rows = {
      first,
      same_layout(VInt(4)),
      same_layout(VStr("12")),
      same_layout(VInt(5)),
      same_layout(VNull()),
      same_layout(VInt(6)),
      MakeRow({{"b", VFlt(1)}, {"a", VInt(7)}}),
      same_layout(VInt(8)),
      MakeRow({{"A", VInt(9)}}),
      same_layout(VFlt(10.5)),
  };
  ExprRunner runner(a, ExecutionState{});
  for (size_t r = 0; r < rows.size(); ++r) {
    Result<const SQLValue*> in_place =
        runner.EvaluateInPlace(*Context::Background(), ExecutionConfig{}, rows[r]);
    ASSERT_TRUE(in_place.ok()) << r;
    EXPECT_EQ(Exactly(**in_place), Walked(a, rows[r])) << "row " << r;
  }
  ExprRunner missing(a, ExecutionState{});
  (void)missing.EvaluateInPlace(*Context::Background(), ExecutionConfig{}, rows[0]);
  const Row without = MakeRow({{"b", VInt(1)}});
  EXPECT_EQ(FaultOf([&] {
              (void)missing.EvaluateInPlace(*Context::Background(), ExecutionConfig{}, without);
            }),
            FaultOf([&] { Walked(a, without); }));
}

// A LIKE is a step of its own that keeps its compiled pattern while the pattern stays
// the same; a pattern, escape or case rule that changes from row to row is matched as
// the walk matches it.
TEST(CompiledTest, LikeStepsFollowPatternsThatChange) {
  const auto kStr = types::EvalString;
  auto s = [&] { return Col("s", kStr); };
  auto p = [&] { return Col("p", kStr); };
  auto e = [&] { return Col("e", kStr); };
  const std::vector<ExprPtr> exprs = {
      NewSQLLikeExpr(s(), S("%-12%"), S("\\"), false),
      NewSQLLikeExpr(s(), p(), e(), false),
      NewSQLLikeExpr(s(), p(), S("\\"), true),
      NewSQLNotExpr(NewSQLLikeExpr(s(), p(), e(), false)),
  };
  const std::vector<Row> rows = {
      MakeRow({{"s", VStr("item-12-3")}, {"p", VStr("%-12%")}, {"e", VStr("\\")}}),
      MakeRow({{"s", VStr("item-1-23")}, {"p", VStr("%-12%")}, {"e", VStr("\\")}}),
      MakeRow({{"s", VStr("50%")}, {"p", VStr("50|%")}, {"e", VStr("|")}}),
      MakeRow({{"s", VStr("50|x")}, {"p", VStr("50|%")}, {"e", VStr("")}}),
      MakeRow({{"s", VStr("ABC")}, {"p", VStr("a%")}, {"e", VStr("\\")}}),
      MakeRow({{"s", VStr("ABC")}, {"p", VStr("a_c")}, {"e", VStr("\\")}}),
      MakeRow({{"s", VNull()}, {"p", VStr("a%")}, {"e", VStr("\\")}}),
      MakeRow({{"s", VStr("a")}, {"p", VNull()}, {"e", VStr("\\")}}),
      MakeRow({{"s", VStr("a")}, {"p", VStr("a")}, {"e", VStr("ab")}}),
      MakeRow({{"s", VStr("item-12-3")}, {"p", VStr("%-12%")}, {"e", VStr("\\")}}),
  };
  ExpectReconciledRunsAsWalked(exprs, rows);
}

// The typed steps of + - and * compute on decimals and doubles directly; what they
// give (value, type, the scale of a decimal, an error) is the walk's, across the
// 38-digit edge where a decimal leaves the registers, past its bounds, for integers
// that combine as integers before a decimal joins, and for NULLs and values of
// other types than the column's.
TEST(CompiledTest, TypedArithmeticGivesWhatTheWalkGives) {
  const auto kInt = types::EvalInt64, kDouble = types::EvalDouble, kDec = types::EvalDecimal128;
  auto a = [&] { return Col("a", kInt); };
  auto f = [&] { return Col("f", kDouble); };
  auto d = [&] { return Col("d", kDec); };
  const std::vector<ExprPtr> exprs = {
      NewSQLSubtractExpr(
          NewSQLAddExpr({NewSQLMultiplyExpr({a(), Dec("0.001")}), NewSQLMultiplyExpr({f(), I(2)})}),
          a()),
      NewSQLAddExpr({NewSQLMultiplyExpr({a(), Dec("0.001")}), d()}),
      NewSQLMultiplyExpr({d(), d(), Dec("1.10")}),
      NewSQLSubtractExpr(d(), a()),
      NewSQLSubtractExpr(a(), d()),
      NewSQLAddExpr({a(), a(), d()}),
      NewSQLAddExpr({d(), d()}),
      NewSQLMultiplyExpr({d(), Dec("1e9999")}),
      NewSQLSubtractExpr(f(), NewSQLMultiplyExpr({f(), f()})),
      NewSQLAddExpr({f(), F(0.1), F(0.2)}),
      NewSQLComparisonExpr(LT, I(1500),
                           NewSQLAddExpr({NewSQLMultiplyExpr({a(), Dec("0.001")}), f()})),
  };
  const std::string nines(38, '9');
  const std::vector<Row> rows = {
      MakeRow({{"a", VInt(1234567)}, {"f", VFlt(0.5)}, {"d", VDec("2.25")}}),
      MakeRow({{"a", VInt(-3)}, {"f", VFlt(1e300)}, {"d", VDec(nines)}}),
      MakeRow({{"a", VInt(9223372036854775807)}, {"f", VFlt(-0.0)}, {"d", VDec("-" + nines)}}),
      MakeRow({{"a", VNull()}, {"f", VNull()}, {"d", VNull()}}),
      MakeRow({{"a", VInt(4611686018427387904)}, {"f", VFlt(3)}, {"d", VDec("1e9999")}}),
      MakeRow({{"a", VDec("2.5")}, {"f", VInt(7)}, {"d", VInt(5)}}),
      MakeRow({{"a", VStr("12")}, {"f", VStr("x")}, {"d", VFlt(0.1)}}),
      MakeRow(
          {{"a", VInt(0)}, {"f", VFlt(2)}, {"d", VDec("0.000000000000000000000000000000000001")}}),
  };
  ExpectReconciledRunsAsWalked(exprs, rows);
}

// Comparisons and + - * / of integers and doubles are computed in the program without
// the value routines; what they give must stay the routines' at the edges: integer
// sums and products at and past a double's exact range (2^53), past the 64-bit range,
// a negative zero product, a difference that overflows, division by zero (integer,
// double, negative zero), infinities and NaN on either side of a comparison, NULLs, and
// a single-precision double, and a column whose value is of another type than declared
// after rows of its own type.
TEST(CompiledTest, NumberArithmeticAndComparisonsGiveWhatTheWalkGives) {
  const auto kInt = types::EvalInt64, kDouble = types::EvalDouble;
  auto a = [&] { return Col("a", kInt); };
  auto b = [&] { return Col("b", kInt); };
  auto f = [&] { return Col("f", kDouble); };
  auto g = [&] { return Col("g", kDouble); };
  const std::vector<ExprPtr> exprs = {
      NewSQLAddExpr({a(), b()}),
      NewSQLAddExpr({a(), b(), a()}),
      NewSQLMultiplyExpr({a(), b()}),
      NewSQLSubtractExpr(a(), b()),
      NewSQLDivideExpr(a(), b()),
      NewSQLAddExpr({f(), a()}),
      NewSQLMultiplyExpr({a(), g()}),
      NewSQLSubtractExpr(NewSQLAddExpr({a(), NewSQLMultiplyExpr({b(), I(2)})}),
                         NewSQLDivideExpr(a(), I(4))),
      NewSQLSubtractExpr(f(), g()),
      NewSQLDivideExpr(f(), g()),
      NewSQLDivideExpr(a(), g()),
      NewSQLComparisonExpr(LT, a(), b()),
      NewSQLComparisonExpr(EQ, a(), b()),
      NewSQLComparisonExpr(LTE, f(), g()),
      NewSQLComparisonExpr(EQ, f(), g()),
      NewSQLComparisonExpr(LT, a(), f()),
      NewSQLNullSafeEqualsExpr(f(), g()),
  };
  const int64_t two53 = int64_t{1} << 53;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto row = [](SQLValue av, SQLValue bv, SQLValue fv, SQLValue gv) {
    return MakeRow({{"a", av}, {"b", bv}, {"f", fv}, {"g", gv}});
  };
  const std::vector<Row> rows = {
      row(VInt(7), VInt(-3), VFlt(0.5), VFlt(0.25)),
      row(VInt(two53), VInt(1), VFlt(inf), VFlt(inf)),
      row(VInt(two53 + 1), VInt(1), VFlt(-inf), VFlt(inf)),
      row(VInt(-two53 - 1), VInt(-2), VFlt(nan), VFlt(1)),
      row(VInt(3037000500), VInt(3037000500), VFlt(nan), VFlt(nan)),
      row(VInt(std::numeric_limits<int64_t>::max()), VInt(-1), VFlt(1e308), VFlt(1e308)),
      row(VInt(std::numeric_limits<int64_t>::min()), VInt(1), VFlt(-0.0), VFlt(0.0)),
      row(VInt(0), VInt(-5), VFlt(1), VFlt(-0.0)),
      row(VInt(9), VInt(0), VFlt(2), VFlt(0)),
      row(VNull(), VInt(4), VNull(), VFlt(2)),
      row(VFlt(2.5), VStr("3"), VInt(4), VStr("x")),
      row(VInt(4), VInt(4), VFlt(3), VFlt(3)),
      row(VInt(1), VInt(2), values::NewSQLSingleFloat(kKind, 0.1),
          values::NewSQLSingleFloat(kKind, 0.1)),
  };
  ExpectReconciledRunsAsWalked(exprs, rows);
}

// Nodes the compiler does not cover, and those too deep, are evaluated by the tree
// walk at their own level; what each gives (errors and faults too) stays the same.
// A comparison that carries its own collation (two texts of constants under the
// connection's) compares under it on both paths, whatever the stage's collation.
TEST(CompiledTest, AComparisonsOwnCollationWinsOverTheStages) {
  const collation::Collation& ci = **collation::Get("utf8mb4_general_ci");
  const Row row;
  ExecutionState bin;
  bin.collation = *collation::Get("utf8_bin");
  for (ComparisonOp op : {LT, EQ}) {
    ExprPtr own = std::make_shared<SQLComparisonExpr>(op, S("B"), S("a"), &ci);
    ExprPtr plain = NewSQLComparisonExpr(op, S("B"), S("a"));
    ExprRunner own_runner(own, bin), plain_runner(plain, bin);
    // Under the binary collation 'B' sorts before 'a'; under the other after it.
    EXPECT_EQ(Walked(own, row, bin), "values.DravoSQLBool(0)");
    EXPECT_EQ(Compiled(own_runner, row), "values.DravoSQLBool(0)");
    const std::string want = op == LT ? "values.DravoSQLBool(1)" : "values.DravoSQLBool(0)";
    EXPECT_EQ(Walked(plain, row, bin), want);
    EXPECT_EQ(Compiled(plain_runner, row), want);
  }
  // <=> too: 'A' and 'a' are one under the connection's collation, two under the stage's.
  ExprPtr own = std::make_shared<SQLNullSafeEqualsExpr>(S("A"), S("a"), &ci);
  ExprPtr plain = NewSQLNullSafeEqualsExpr(S("A"), S("a"));
  ExprRunner own_runner(own, bin), plain_runner(plain, bin);
  EXPECT_EQ(Walked(own, row, bin), "values.DravoSQLBool(1)");
  EXPECT_EQ(Compiled(own_runner, row), "values.DravoSQLBool(1)");
  EXPECT_EQ(Walked(plain, row, bin), "values.DravoSQLBool(0)");
  EXPECT_EQ(Compiled(plain_runner, row), "values.DravoSQLBool(0)");
}

TEST(CompiledTest, LeavesUncoveredNodesToTheTreeWalk) {
  const Row row = MakeRow({{"a", VInt(3)}, {"f", VStr("{}")}});
  auto a = [] { return Col("a", types::EvalInt64); };
  ExprPtr deep = a();
  for (int i = 0; i < ExprRunner::kMaxCompiledDepth + 10; ++i) deep = NewSQLNotExpr(deep);
  ExprPtr failing = NewDravoFilterExpr(Col("f", types::EvalString), S("{}"), nullptr);
  ExprPtr mixed =
      NewSQLComparisonExpr(LT, I(1), Literal(values::NewSQLInt64(values::MySQLValueKind, 2)));
  struct Case {
    ExprPtr e;
    size_t tree_walk_steps;
  };
  const Case cases[] = {
      {deep, 1},
      {NewSQLAndExpr({B(false), NewSQLNotExpr(failing)}), 1},
      // The first error of the operands, in order, though FALSE decides.
      {NewSQLAndExpr({B(false), mixed, NewSQLNotExpr(failing)}), 1},
      // A branch not taken is not evaluated.
      {NewSQLCaseExpr(I(0), {{B(true), I(1)}, {B(true), failing}}), 1},
      {NewSQLCaseExpr(I(0), {{NewSQLComparisonExpr(EQ, a(), I(3)), mixed}}), 0},
      // An argument check that fails is the node's own error.
      {NewSQLComparisonExpr(LT, Col("s", types::EvalString), I(1)), 1},
  };
  for (const Case& c : cases) {
    ExprRunner runner(c.e, ExecutionState{});
    EXPECT_EQ(Compiled(runner, row), Walked(c.e, row)) << c.e->String();
    EXPECT_EQ(runner.TreeWalkSteps(), c.tree_walk_steps) << c.e->String();
  }

  // A column of an enclosing query's row is read by its node.
  const Row outer_row = MakeRow({{"a", VInt(40)}});
  const Row* outer_rows[] = {&outer_row};
  ExecutionState correlated;
  correlated.correlatedRows = outer_rows;
  ExprPtr plus = NewSQLAddExpr(
      {NewSQLColumnExpr(1, "d", "t", "a", types::EvalInt64, "", true, true), a(), I(1)});
  ExprRunner with_outer(plus, correlated);
  EXPECT_EQ(Compiled(with_outer, row), Walked(plus, row, correlated));
  EXPECT_EQ(Compiled(with_outer, row), "values.DravoSQLInt64(44)");
  EXPECT_EQ(with_outer.TreeWalkSteps(), 1u);

  // A column missing from the row is the same fault.
  const Row without = MakeRow({{"b", VInt(1)}});
  ExprPtr lt = NewSQLComparisonExpr(LT, a(), I(5));
  ExprRunner runner(lt, ExecutionState{});
  EXPECT_EQ(Compiled(runner, row), Walked(lt, row));
  EXPECT_EQ(FaultOf([&] { Compiled(runner, without); }), FaultOf([&] { Walked(lt, without); }));
  EXPECT_NE(FaultOf([&] { Walked(lt, without); }), "no fault");
}

// A row evaluated from another tree level than the first (the program's levels would
// not be the walk's) is walked; later rows at the first level run the program again.
TEST(CompiledTest, GivesTheSameFromAnotherTreeLevel) {
  const Row row = MakeRow({{"a", VInt(3)}});
  ExprPtr e = NewSQLComparisonExpr(LT, Col("a", types::EvalInt64), I(5));
  ExprRunner runner(e, ExecutionState{});
  const std::string want = Walked(e, row);
  EXPECT_EQ(Compiled(runner, row), want);
  {
    const TreeLevel deeper;
    EXPECT_EQ(Compiled(runner, row), want);
  }
  EXPECT_EQ(Compiled(runner, row), want);
  EXPECT_EQ(runner.StepCount(), 2u);  // the column and the comparison
}

// Random trees of the covered kinds (and a function-like node the compiler leaves to
// the walk) over rows whose values have and lack their columns' types: each tree, as
// built and reconciled, gives the same on every row both ways, fault texts included.
TEST(CompiledTest, RandomTreesGiveWhatTheWalkGives) {
  std::mt19937_64 rng(20261219);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const types::EvalType kTypes[] = {types::EvalInt64, types::EvalDouble, types::EvalString,
                                    types::EvalBoolean, types::EvalDecimal128};
  const char* kNames[] = {"i", "f", "s", "b", "d"};
  auto leaf = [&]() -> ExprPtr {
    switch (pick(10)) {
      case 0:
        return N();
      case 1:
        return I(static_cast<int64_t>(pick(7)) - 3);
      case 2:
        return F(static_cast<double>(pick(9)) / 2 - 2);
      case 3:
        return S(pick(2) == 0 ? "abc" : "2");
      case 4:
        return B(pick(2) == 0);
      case 5:
        return Dec("1.5");
      default: {
        const size_t c = pick(5);
        return Col(kNames[c], kTypes[c]);
      }
    }
  };
  std::function<ExprPtr(int)> tree = [&](int depth) -> ExprPtr {
    if (depth == 0 || pick(5) == 0) return leaf();
    auto sub = [&] { return tree(depth - 1); };
    switch (pick(13)) {
      case 0:
        return NewSQLComparisonExpr(static_cast<ComparisonOp>(pick(4)), sub(), sub());
      case 1:
        return NewSQLNullSafeEqualsExpr(sub(), sub());
      case 2:
        return NewSQLIsExpr(sub(), pick(2) == 0 ? N() : B(pick(2) == 0));
      case 3:
        return NewSQLAndExpr({sub(), sub(), sub()});
      case 4:
        return NewSQLOrExpr({sub(), sub()});
      case 5:
        return NewSQLXorExpr({sub(), sub()});
      case 6:
        return NewSQLNotExpr(sub());
      case 7:
        return NewSQLAddExpr({sub(), sub()});
      case 8:
        return NewSQLMultiplyExpr({sub(), sub(), sub()});
      case 9:
        return pick(2) == 0 ? NewSQLSubtractExpr(sub(), sub()) : NewSQLDivideExpr(sub(), sub());
      case 10:
        return NewSQLConvertExpr(sub(), kTypes[pick(5)]);
      case 11:
        return NewDravoFilterExpr(Col("s", types::EvalString), S("{}"), nullptr);
      default: {
        std::vector<CaseCondition> branches(1 + pick(2));
        for (CaseCondition& b : branches) b = {sub(), sub()};
        return NewSQLCaseExpr(sub(), branches);
      }
    }
  };
  const std::vector<Row> rows = {
      MakeRow({{"i", VInt(2)},
               {"f", VFlt(0.5)},
               {"s", VStr("abc")},
               {"b", VBool(true)},
               {"d", VDec("2.25")}}),
      MakeRow(
          {{"i", VNull()}, {"f", VFlt(-1)}, {"s", VStr("2")}, {"b", VBool(false)}, {"d", VNull()}}),
      MakeRow({{"d", VDec("-3")}, {"b", VNull()}, {"s", VNull()}, {"f", VInt(0)}, {"i", VInt(0)}}),
      MakeRow(
          {{"i", VStr("7")}, {"f", VStr("x")}, {"s", VInt(3)}, {"b", VInt(2)}, {"d", VFlt(0.125)}}),
  };
  auto outcome = [](const std::function<std::string()>& f) {
    try {
      return f();
    } catch (const InternalFault& fault) {
      return std::string("fault: ") + fault.what();
    }
  };
  for (int n = 0; n < 1500; ++n) {
    const ExprPtr built = tree(4);
    std::vector<ExprPtr> trees = {built};
    try {
      Result<NodePtr> reconciled = ReconcilePlan(Optimizer(), built);
      if (reconciled.ok()) trees.push_back(std::static_pointer_cast<SQLExpr>(*reconciled));
    } catch (const InternalFault&) {
      // A tree the pass refuses is still evaluated as built.
    }
    for (const ExprPtr& e : trees) {
      ExprRunner runner(e, ExecutionState{});
      for (const Row& row : rows) {
        EXPECT_EQ(outcome([&] { return Compiled(runner, row); }),
                  outcome([&] { return Walked(e, row); }))
            << e->String();
      }
    }
  }
}

}  // namespace
}  // namespace dravo::evaluator
