/*
 * Checks the type reconciliation helpers one by one and then the pass that applies them to a whole
 * tree. Most expectations compare printed expressions, where each added conversion shows as
 * `Convert(child, type)`, so the text tells which operand was wrapped and in what order. Two small
 * node classes stand in for an aggregate and for a node whose reconcile fails, which lets the pass
 * be tested through its switch and its error path. The last test covers neighbouring utilities
 * such as zero values and NULL detection.
 */
#include "evaluator/expr/reconcile.h"

#include <gtest/gtest.h>

#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/test_util.h"
#include "evaluator/expr/utilities.h"
#include "log/log.h"
#include "log/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// Prints both sides after reconciliation in one string, so an expectation also proves that the
// side without a `Convert` was left alone.
std::string Pair(ExprPtr l, ExprPtr r) {
  auto [a, b] = ReconcileSQLExprs(std::move(l), std::move(r));
  return a->String() + " | " + b->String();
}

TEST(ReconcileHelpersTest, ConvertExprsRules) {
  auto n = Col("n", types::EvalInt64), s = Col("s", types::EvalString);
  auto uuid = Col("u", types::EvalBinary, "bson.UUID");
  auto print = [](const std::vector<ExprPtr>& list) {
    std::string out;
    for (const ExprPtr& e : list) out += e->String() + "; ";
    return out;
  };
  // Position by position: an integer already satisfies EvalNumber, a text becomes a double
  // (printed as float), and a polymorphic target changes nothing. The NULL-typed column counts as
  // similar to a string. The UUID column goes through string first and is then converted to its
  // target, which is string here too, hence the doubled varchar.
  EXPECT_EQ(print(ConvertExprs({n, s, s, Col("x", types::EvalNull), uuid},
                               {types::EvalNumber, types::EvalNumber, types::EvalPolymorphic,
                                types::EvalString, types::EvalString})),
            "d.t.n; Convert(d.t.s, float); d.t.s; d.t.x; Convert(Convert(d.t.u, varchar), "
            "varchar); ");
  // The size check runs before any conversion, so a short target list throws instead of being read
  // past its end.
  EXPECT_THROW(ConvertExprs({n, s}, {types::EvalString}), InternalFault);
  EXPECT_EQ(print(ConvertAllExprs({n, N()}, types::EvalString)), "Convert(d.t.n, varchar); NULL; ");
}

TEST(ReconcileHelpersTest, PreferredTypeAndPairs) {
  auto pref = [](std::initializer_list<ExprPtr> list, bool varchar_high = false) {
    PreferredType p(varchar_high);
    for (const ExprPtr& e : list) p.Add(*e);
    return static_cast<int>(p.Result());
  };
  auto n = Col("n", types::EvalInt64), s = Col("s", types::EvalString);
  auto i32 = Col("i", types::EvalInt32), d = Col("d", types::EvalDouble);
  EXPECT_EQ(pref({N(), N()}), types::EvalPolymorphic);
  EXPECT_EQ(pref({n, d}), types::EvalDouble);
  // An integer ranks 12 and a string 6, so the integer wins; with varchar_high the string ranks 20
  // and the answer turns round.
  EXPECT_EQ(pref({s, n}), types::EvalInt64);
  EXPECT_EQ(pref({s, n}, true), types::EvalString);
  // Both integer widths rank 12, and a tie goes to the operand added last, so swapping the
  // operands swaps the result.
  EXPECT_EQ(pref({n, i32}), types::EvalInt32);
  EXPECT_EQ(pref({i32, n}), types::EvalInt64);

  auto date = Col("dt", types::EvalDate), ts = Col("ts", types::EvalDatetime);
  auto oid = Col("o", types::EvalObjectID);
  EXPECT_EQ(Pair(n, s), "d.t.n | Convert(d.t.s, int)");
  EXPECT_EQ(Pair(date, ts), "Convert(d.t.dt, timestamp) | d.t.ts");
  // The literal has exactly 24 lower-case hexadecimal digits, so it is the side converted and the
  // column stays bare. By rank alone the string (6) would beat the object id (2) and the column
  // would be wrapped.
  EXPECT_EQ(Pair(S("65a1b2c3d4e5f6a700000001"), oid),
            "Convert(65a1b2c3d4e5f6a700000001, objectid) | d.t.o");
  // A text that is no object id's digits compares with the id's text.
  EXPECT_EQ(Pair(S("5e1f"), oid), "5e1f | Convert(d.t.o, varchar)");
  // The length is right, but the final `x` is no hexadecimal digit, so the pair falls back to rank
  // and the id becomes text.
  EXPECT_EQ(Pair(oid, S("65a1b2c3d4e5f6a70000000x")), "Convert(d.t.o, varchar) | 65a1b2c3d4e5f6a70000000x");
  // A string column has no digits to inspect, so it takes the rank path whatever it may hold.
  EXPECT_EQ(Pair(oid, s), "Convert(d.t.o, varchar) | d.t.s");
  // Equal ranks pick the right side's type, so the 64-bit column is converted to EvalInt32; both
  // widths print as `int`.
  EXPECT_EQ(Pair(n, i32), "Convert(d.t.n, int) | d.t.i");
  EXPECT_EQ(Pair(Col("x", types::EvalNull), s), "d.t.x | d.t.s");
}

// An aggregate stand-in whose reconcile converts its operand to double.
class SumLike final : public SQLExpr {
 public:
  explicit SumLike(ExprPtr arg) : SQLExpr(ExprKind::kAggregate, {std::move(arg)}) {}
  ::dravo::types::EvalType EvalType() const override { return types::EvalDouble; }
  Result<SQLValue> Evaluate(const Context&, const ExecutionConfig&,
                            const ExecutionState&) const override {
    return VNull();
  }
  Result<ExprPtr> FoldConstants(const OptimizerConfig&) override { return self(); }
  void AppendString(std::string& out) const override {
    out += "sum(";
    AppendChild(out, 0);
    out += ')';
  }
  // Wraps the operand without looking at its type and returns a new node, so each run of reconcile
  // adds one more visible conversion. That makes it easy to see whether the pass called it.
  Result<ExprPtr> reconcile() override {
    return ExprPtr(std::make_shared<SumLike>(Convert(ChildExpr(0), types::EvalDouble)));
  }
  // Puts the node under the reconcileArithmeticAggFunctions switch, which the pass consults before
  // it calls reconcile.
  bool IsArithmeticAggregate() const override { return true; }
};

// A node whose reconcile always fails.
class Unreconcilable final : public SQLExpr {
 public:
  explicit Unreconcilable(ExprPtr arg) : SQLExpr(ExprKind::kScalarFunction, {std::move(arg)}) {}
  ::dravo::types::EvalType EvalType() const override { return types::EvalDouble; }
  Result<SQLValue> Evaluate(const Context&, const ExecutionConfig&,
                            const ExecutionState&) const override {
    return VNull();
  }
  Result<ExprPtr> FoldConstants(const OptimizerConfig&) override { return self(); }
  // The fixed text leaves out the child, so expectations on this node say nothing about what
  // happened below it.
  void AppendString(std::string& out) const override { out += "bad()"; }
  Result<ExprPtr> reconcile() override { return NewError("no such function"); }
};

// MySQL's result types of CASE (kControlFlow) and of GREATEST and LEAST (kMinMax),
// and the conversion each operand gets to give it.
TEST(ReconcileHelpersTest, ResultTypesMixTypeFamiliesAsMySQL) {
  using Rule = ResultType::Rule;
  const auto date = Col("dt", types::EvalDate), ts = Col("ts", types::EvalDatetime);
  const auto n = Col("n", types::EvalInt64), d = Col("d", types::EvalDouble);
  const auto b = Col("b", types::EvalBoolean), s = Col("s", types::EvalString);
  const auto oid = Col("o", types::EvalObjectID), dec = Col("m", types::EvalDecimal128);
  const auto u = Col("u", types::EvalUint64);
  // A TIME, as the function library tells it; the rule is taken off again for the
  // other tests of this binary, which run without the library.
  SetTimeValuedRule([](ExprShape e) {
    // An expression without a literal value yields a null pointer here and counts as no TIME.
    const values::SQLValue* v = LiteralValue(e);
    return v != nullptr && v->IsTimeText();
  });
  // Clearing the rule in a destructor covers every way out of the test body, including an
  // exception thrown by a later call.
  struct RuleReset {
    ~RuleReset() { SetTimeValuedRule(nullptr); }
  } reset_rule;
  // Its type is string, and ResultType::Add asks the time rule about string operands only. When
  // the rule says yes, the operand is recorded as a time and not as text, which is what separates
  // {tm, date} from {tm, s, date}.
  const auto tm = Literal(values::NewSQLTimeText(kKind, "10:20:30"));
  struct Case {
    Rule rule;
    std::vector<ExprPtr> operands;
    types::EvalType want;
  };
  // Each row is fed to ResultType in order. For {ts, n} under kControlFlow the datetime and number
  // flags are both set, which gives a string. {date, s} gives a string there because text ranks
  // 20, yet a date under kMinMax, where any temporal operand decides. {dec, d} ranks the decimal
  // first (18 over 16), but the double flag turns the result into a double. In {tm, n, ts} the
  // number blocks the time-beside-dates rule, so the mix of number and datetime ends as a string.
  const Case cases[] = {
      {Rule::kControlFlow, {date, ts}, types::EvalDatetime},
      {Rule::kControlFlow, {ts, N(), date}, types::EvalDatetime},
      {Rule::kControlFlow, {date, date}, types::EvalDate},
      {Rule::kControlFlow, {ts, n}, types::EvalString},
      {Rule::kControlFlow, {date, d}, types::EvalString},
      {Rule::kControlFlow, {dec, date}, types::EvalString},
      {Rule::kControlFlow, {ts, b}, types::EvalString},
      {Rule::kControlFlow, {date, s}, types::EvalString},
      {Rule::kControlFlow, {oid, n}, types::EvalString},
      {Rule::kControlFlow, {oid, oid}, types::EvalObjectID},
      {Rule::kControlFlow, {n, d}, types::EvalDouble},
      {Rule::kControlFlow, {b, n}, types::EvalInt64},
      {Rule::kControlFlow, {N(), N()}, types::EvalPolymorphic},
      {Rule::kMinMax, {date, ts}, types::EvalDatetime},
      {Rule::kMinMax, {date, s}, types::EvalDate},
      {Rule::kMinMax, {s, ts}, types::EvalDatetime},
      {Rule::kMinMax, {date, n}, types::EvalDate},
      {Rule::kMinMax, {n, d}, types::EvalDouble},
      {Rule::kMinMax, {s, n}, types::EvalInt64},
      // A decimal beside a double makes a double; beside an integer, a decimal.
      {Rule::kControlFlow, {dec, d}, types::EvalDouble},
      {Rule::kControlFlow, {n, dec}, types::EvalDecimal128},
      {Rule::kMinMax, {d, N(), dec}, types::EvalDouble},
      // A BIGINT UNSIGNED beside a signed integer makes a decimal; beside NULL or
      // another unsigned, it stays unsigned.
      {Rule::kControlFlow, {u, n}, types::EvalDecimal128},
      {Rule::kControlFlow, {b, u}, types::EvalDecimal128},
      {Rule::kMinMax, {u, n}, types::EvalDecimal128},
      {Rule::kControlFlow, {u, N()}, types::EvalUint64},
      {Rule::kMinMax, {u, u}, types::EvalUint64},
      {Rule::kControlFlow, {u, d}, types::EvalDouble},
      // A TIME beside dates alone is a DATETIME (the time on the current date); beside
      // a text or a number, a text.
      {Rule::kControlFlow, {tm, date}, types::EvalDatetime},
      {Rule::kControlFlow, {ts, N(), tm}, types::EvalDatetime},
      {Rule::kControlFlow, {tm, s, date}, types::EvalString},
      {Rule::kControlFlow, {tm, n, ts}, types::EvalString},
      {Rule::kControlFlow, {tm, tm}, types::EvalString},
      {Rule::kMinMax, {tm, date}, types::EvalDatetime},
  };
  for (const Case& c : cases) {
    ResultType r(c.rule);
    std::string text;
    // The operands' text is collected along the way so that a failing row can be told from the
    // others.
    for (const ExprPtr& e : c.operands) {
      r.Add(*e);
      text += e->String() + " ";
    }
    EXPECT_EQ(static_cast<int>(r.Result()), static_cast<int>(c.want)) << text;
  }
  EXPECT_EQ(AsResultOperand(types::EvalDatetime, date)->String(), "Convert(d.t.dt, timestamp)");
  EXPECT_EQ(AsResultOperand(types::EvalString, ts)->String(), "Convert(d.t.ts, varchar)");
  // A truth value becomes an integer even for a double result, so this prints `int` and not
  // `float`; the plain integer column on the next line needs no conversion at all.
  EXPECT_EQ(AsResultOperand(types::EvalDouble, b)->String(), "Convert(d.t.b, int)");
  EXPECT_EQ(AsResultOperand(types::EvalDouble, n)->String(), "d.t.n");
  EXPECT_EQ(AsResultOperand(types::EvalDouble, dec)->String(), "Convert(d.t.m, float)");
  EXPECT_EQ(AsResultOperand(types::EvalString, N())->String(), "NULL");
  // The value form uses the same conversion table as the expression form; the date gains a
  // midnight clock.
  EXPECT_EQ(Exactly(AsResultValue(
                types::EvalDatetime,
                values::NewSQLDate(kKind, values::Time::FromCivil(2024, 7, 4, 0, 0, 0, 0)))),
            "values.DravoSQLTimestamp(2024-07-04 00:00:00.000000)");
}

TEST(ReconcilePassTest, RunsBottomUpAndSkipsArithmeticAggregatesWhenOff) {
  auto s = Col("s", types::EvalString), b = Col("b", types::EvalBoolean);
  // The `and` under the aggregate has a string operand of its own to convert, so the result shows
  // whether children are reconciled when the aggregate is skipped.
  NodePtr root = std::make_shared<SumLike>(NewSQLAndExpr({s, b}));
  OptimizerConfig off;
  off.reconcileArithmeticAggFunctions = false;
  NodePtr kept = ReconcilePlan(off, root).value();
  // The switch holds back only the aggregate's own reconcile: the string below it still became a
  // boolean, and no float conversion surrounds the `and`.
  EXPECT_EQ(kept->String(), "sum(Convert(d.t.s, boolean) and d.t.b)");
  OptimizerConfig on;
  NodePtr changed = ReconcilePlan(on, NodePtr(std::make_shared<SumLike>(s))).value();
  EXPECT_EQ(changed->String(), "sum(Convert(d.t.s, float))");
}

TEST(ReconcilePassTest, KeepsNodesWhoseReconcileFailsAndWarns) {
  auto memory = std::make_shared<log::testing::MemoryWriter>();
  auto root_logger = std::make_shared<log::ParentLogger>("TEST", memory);
  // The pass logs its warning at Admin verbosity, so the logger must let that level through for
  // the last expectation to find it.
  root_logger->SetVerbosity(log::kAdmin);
  OptimizerConfig cfg;
  // With `lg` set the pass writes to this logger; otherwise it would fall back to the global one
  // and the memory writer would see nothing.
  cfg.lg = log::NewComponentLogger("OPTIMIZER", *root_logger);
  NodePtr root = NewSQLNotExpr(std::make_shared<Unreconcilable>(Col("s", types::EvalString)));
  NodePtr out = ReconcilePlan(cfg, root).value();
  EXPECT_EQ(out->String(), "not Convert(bad(), boolean)");  // kept; its parent still reconciles
  root_logger->Flush();
  EXPECT_NE(memory->data().find("error running reconcileExprs: no such function"),
            std::string::npos);
}

TEST(UtilitiesTest, ZeroValuesNullLiteralsAndDatabases) {
  EXPECT_EQ(D(ZeroValue(types::EvalInt32, kKind)), "Int64(0)");
  EXPECT_EQ(D(ZeroValue(types::EvalArrNumeric, kKind)), "Float(0)");
  EXPECT_EQ(D(ZeroValue(types::EvalNull, kKind)), "Null");
  EXPECT_EQ(D(ZeroValue(types::EvalUint32, kKind)), "Uint64(0)");
  EXPECT_EQ(ZeroValue(types::EvalDate, kKind).EvalType(), types::EvalDate);
  // Caught by hand because the message is checked as well as the type; ADD_FAILURE reports the
  // case where nothing is thrown.
  try {
    ZeroValue(types::EvalTime, kKind);
    ADD_FAILURE();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "invalid EvalType 'fc' in call to ZeroValue");
  }
  EXPECT_THROW(ZeroValue(types::EvalNumber, kKind), InternalFault);

  const std::vector<ExprPtr> with_null = {I(1), N()};
  // A conversion around NULL is not a NULL literal as written, so HasNullExpr does not count it.
  const std::vector<ExprPtr> converted_null = {NewSQLConvertExpr(N(), types::EvalInt64)};
  EXPECT_TRUE(HasNullExpr(with_null));
  EXPECT_FALSE(HasNullExpr(converted_null));

  auto col = [](std::string database) {
    Column c;
    c.Database = std::move(database);
    return c;
  };
  std::vector<Column> same = {col("db"), col("db")};
  std::vector<Column> differ = {col("db"), col("other")};
  std::vector<Column> late = {col(""), col("db")};
  EXPECT_EQ(DatabaseFromColumns(same), "db");
  EXPECT_EQ(DatabaseFromColumns(differ), "");
  EXPECT_EQ(DatabaseFromColumns(late), "db");
  // The right operand decides here: a boolean column beside a number matches, while beside another
  // truth value it does not.
  EXPECT_TRUE(IsBooleanColumnAndNumber(*Col("b", types::EvalBoolean), *F(1)));
  EXPECT_FALSE(IsBooleanColumnAndNumber(*Col("b", types::EvalBoolean), *B(true)));
}

}  // namespace
}  // namespace dravo::evaluator
