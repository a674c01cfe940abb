/*
 * Calls are built by name through the factory and followed through typing, reconciliation,
 * folding, evaluation and translation, mostly by comparing printed text. The plain tests run with
 * the process-wide evaluation slots empty, while those on the RoutinesInstalled fixture fill them
 * with a routine that prints what it was handed. The fixture empties the slots again afterwards,
 * which the tests of refused evaluation depend on. A call whose arguments need converting must be
 * reconciled, and its children folded, before it is folded itself, since the argument check
 * refuses unconverted arguments.
 */
#include "evaluator/function/scalar_function.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using types::EvalType;

// A refused name or count becomes an InternalFault, so a mistyped case ends its test with the
// factory's message instead of reading a result that holds no node.
ExprPtr Fn(std::string_view name, std::vector<ExprPtr> args) {
  auto r = NewSQLScalarFunctionExpr(name, std::move(args));
  if (!r.ok()) throw InternalFault(r.status().ToString());
  return *r;
}
const SQLScalarFunctionExpr& AsFn(const ExprPtr& e) { return e->as<SQLScalarFunctionExpr>(); }
// Serves the cases where only the number of arguments matters: Ints(3) gives the literals 0, 1 and
// 2, and Ints(0) an empty list for calls without arguments.
std::vector<ExprPtr> Ints(size_t n) {
  std::vector<ExprPtr> out;
  for (size_t i = 0; i < n; ++i) out.push_back(I(static_cast<int64_t>(i)));
  return out;
}

// A string-typed argument that counts its evaluations and fails on the given one.
class CountingExpr final : public SQLExpr {
 public:
  // The node has no children, so it is a leaf to whatever walks the tree, and its count tells only
  // of direct evaluation.
  explicit CountingExpr(bool fail) : SQLExpr(ExprKind::kSubquery, {}), fail_(fail) {}
  ::dravo::types::EvalType EvalType() const override { return types::EvalString; }
  Result<SQLValue> Evaluate(const Context&, const ExecutionConfig&,
                            const ExecutionState&) const override {
    // Counted before the failure check, so an argument that fails still shows that it was reached.
    ++count;
    if (fail_) return NewError("no such row");
    return VStr("x");
  }
  // Folding gives the node itself and never a literal, so a call over it cannot be folded away
  // before its evaluations are counted.
  Result<ExprPtr> FoldConstants(const OptimizerConfig&) override { return self(); }
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override {
    return KeepChildTypes(out);
  }
  void AppendString(std::string& out) const override { out += "counter"; }
  // Mutable because Evaluate is const; it is a plain int, so one node must not be evaluated from
  // several threads at once.
  mutable int count = 0;

 private:
  bool fail_;
};

// Stand-in routines: they print the values they receive, so a test sees what the node
// handed over; "fail" makes them report an error.
std::string Joined(const RoutineCall& call) {
  std::string out;
  // The comma depends on the text so far, so none leads. A call without values gives an empty
  // text, which is why a folded unix_timestamp() prints as "Varchar( +coll)".
  for (const SQLValue& v : call.values) out += (out.empty() ? "" : ",") + D(v);
  return out;
}
// The suffixes follow the values in a fixed order: collation, float function, parameter, state.
// LPAD('a', 3, 'b') gives "Varchar(a),Int64(3),Varchar(b) p1", and RAND(7) gives "Int64(7) +coll
// +state". Changing the order or spacing changes the expected texts of the tests below.
Result<SQLValue> EchoRoutine(const RoutineCall& call) {
  for (const SQLValue& v : call.values) {
    // NULLs are passed over before any text is read, since CHAR and CONCAT_WS hand theirs to the
    // routine and must get them printed, not refused.
    if (!v.IsNull() && v.String() == "fail") return NewError("routine failed");
  }
  std::string text = Joined(call);
  if (call.collation != nullptr) text += " +coll";
  if (call.fn.type().float_fn != FloatFn::kNone) {
    // The number is the enumerator's position in FloatFn, so inserting or reordering functions
    // there changes expected texts such as "fn1" for ABS and "fn13" for FLOOR.
    text += " fn" + std::to_string(static_cast<int>(call.fn.type().float_fn));
  }
  // A parameter of 0 prints nothing, so an expected text without a "p" part means 0 and not that
  // the parameter went unchecked.
  if (call.fn.type().param != 0) text += " p" + std::to_string(call.fn.type().param);
  // Only the state pointer is looked at; it stands for the whole full-state form, in which the
  // context and configuration are passed too.
  if (call.st != nullptr) text += " +state";
  // The result is a varchar whatever type the function has, so ABS of a double is expected as
  // "Varchar(Float(2.5) fn1)" and not as a number.
  return values::NewSQLVarchar(call.kind, text);
}

class RoutinesInstalled : public ::testing::Test {
 protected:
  // The slots are shared by the whole process, not owned by a node, so filling them here reaches
  // the calls a test builds later as well as their nested calls.
  void SetUp() override {
    for (size_t i = 0; i < kRoutineCount; ++i) {
      SetEvaluationRoutine(static_cast<RoutineId>(i), &EchoRoutine);
    }
  }
  // The slots are set to empty, not to what they held before. Leaving the echo in place would make
  // RefusesToEvaluateWithoutItsRoutine depend on the order the tests run in.
  void TearDown() override {
    for (size_t i = 0; i < kRoutineCount; ++i) {
      SetEvaluationRoutine(static_cast<RoutineId>(i), nullptr);
    }
  }
};

TEST(ScalarFunctionFactoryTest, PicksTheTypeByNameAndCount) {
  // The third column holds the type's name when the call is accepted and the error text when it is
  // refused. TRIM shows that counts need not be contiguous: 1, 3 and 4 arguments select three
  // types, while 2 is refused with the message used for a wrong count, not the one for an unknown
  // name.
  const std::vector<std::tuple<std::string, size_t, std::string>> cases = {
      {"abs", 1, "*evaluator.absFunc"},
      {"ABS", 1, "scalar function 'ABS' is not supported"},
      {"Abs", 1, "scalar function 'Abs' is not supported"},
      {"atan", 1, "*evaluator.atanSingleArgFunc"},
      {"atan", 2, "*evaluator.atanDualArgFunc"},
      {"atan", 3, "provided arguments do not match any invocations for 'atan' scalar function"},
      {"atan", 0, "provided arguments do not match any invocations for 'atan' scalar function"},
      {"atan2", 1, "*evaluator.atan2SingleArgFunc"},
      {"round", 1, "*evaluator.roundToZeroDecimalPlacesFunc"},
      {"round", 2, "*evaluator.roundWithDecimalPlacesFunc"},
      {"trim", 1, "*evaluator.trimSpacesFunc"},
      {"trim", 2, "provided arguments do not match any invocations for 'trim' scalar function"},
      {"trim", 3, "*evaluator.trimStringFunc"},
      {"trim", 4, "*evaluator.trimStringFromSideFunc"},
      {"unix_timestamp", 0, "*evaluator.unixTimestampZeroFunc"},
      {"unix_timestamp", 2,
       "provided arguments do not match any invocations for 'unix_timestamp' scalar function"},
      {"concat", 0, "provided arguments do not match any invocations for 'concat' scalar function"},
      {"concat", 5, "*evaluator.concatFunc"},
      {"concat_ws", 1,
       "provided arguments do not match any invocations for 'concat_ws' scalar function"},
      {"greatest", 1,
       "provided arguments do not match any invocations for 'greatest' scalar function"},
      {"greatest", 3, "*evaluator.greatestFunc"},
      {"timestamp", 2, "*evaluator.timestampAddTimeFunc"},
      {"timestamp", 1,
       "provided arguments do not match any invocations for 'timestamp' scalar function"},
      {"ceiling", 1, "*evaluator.ceilFunc"},
      {"ceil", 1, "*evaluator.ceilFunc"},
      {"rand", 1, "*evaluator.randNoSeedFunc"},
      {"rand", 2, "*evaluator.randSeededFunc"},
      {"week", 1, "*evaluator.weekWithDefaultModeFunc"},
      {"yearweek", 2, "*evaluator.yearWeekWithModeFunc"},
      {"weekofyear", 1, "scalar function 'weekofyear' is not supported"},
      {"isnull", 1, "scalar function 'isnull' is not supported"},
      {"benchmark", 2, "scalar function 'benchmark' is not supported"},
  };
  for (const auto& [name, count, want] : cases) {
    // Integer literals do even for text functions such as CONCAT, because the factory chooses by
    // name and count and leaves the argument types to reconciliation.
    auto r = NewSQLScalarFunctionExpr(name, Ints(count));
    EXPECT_EQ(r.ok() ? (*r)->TypeName() : r.status().ToString(), want) << name << " " << count;
  }
}

TEST(ScalarFunctionFactoryTest, EveryNameReachesEachOfItsTypes) {
  for (const FunctionNameRow& row : FunctionNameRows()) {
    for (std::string_view name : row.names) {
      // A row's list of names may have empty places, which name no function and would be refused
      // by the factory.
      if (name.empty()) continue;
      for (size_t i = 0; i < row.type_count; ++i) {
        const FunctionType& type = DescribeFunction(row.types[i]);
        auto r = NewSQLScalarFunctionExpr(name, Ints(type.expected_count));
        ASSERT_TRUE(r.ok()) << name;
        // The id also proves that no other type of the same name claims this count. Two types of
        // one name with equal counts would make one of them unreachable, and this line would fail
        // for it.
        EXPECT_EQ((*r)->id(), type.id) << name;
        EXPECT_EQ((*r)->invokedName(), name);
      }
    }
  }
}

TEST(ScalarFunctionFactoryTest, ReplacedNamesAreFaults) {
  for (std::string_view name : ReplacedFunctionNames()) {
    // The empty argument list is deliberate: a replaced name must fault by its name alone, before
    // its argument count is considered, and must throw instead of returning an error status.
    EXPECT_THROW((void)NewSQLScalarFunctionExpr(name, {}), InternalFault) << name;
  }
  // The loop above checks only the kind of exception; here the message is compared too, and FAIL
  // covers the case where nothing is thrown.
  try {
    (void)NewSQLScalarFunctionExpr("now", {});
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(),
                 "scalar function 'now' is supported, but should have been transformed to "
                 "another expr in the algebrizer or desugarer");
  }
}

// CEIL and CEILING select one type, so the printed name has to come from the call itself and not
// from the descriptor.
TEST(ScalarFunctionNodeTest, PrintsNamesAsCalled) {
  auto x = Col("x", types::EvalDouble);
  ExprPtr ceiling = Fn("ceiling", {x});
  EXPECT_EQ(ceiling->String(), "ceiling(d.t.x)");
  EXPECT_EQ(ceiling->ExprName(), "SQLScalarFunctionExpr(ceiling)");
  EXPECT_EQ(Fn("ceil", {x})->String(), "ceil(d.t.x)");
  EXPECT_EQ(Fn("concat", {S("a"), S("b")})->String(), "concat(a,b)");
  EXPECT_EQ(Fn("unix_timestamp", {})->String(), "unix_timestamp()");
  EXPECT_EQ(Fn("pow", {I(2), I(3)})->ExprName(), "SQLScalarFunctionExpr(pow)");
  EXPECT_EQ(Fn("power", {I(2), I(3)})->ExprName(), "SQLScalarFunctionExpr(power)");
}

TEST(ScalarFunctionNodeTest, ArgumentTypesAndCounts) {
  using V = std::vector<EvalType>;
  // CONCAT is variadic, so the last expected type is repeated for the arguments past the end of
  // its list: three arguments give three strings although integers were passed. LOCATE below has a
  // type of its own per position.
  EXPECT_EQ(AsFn(Fn("concat", {I(1), I(2), I(3)})).argTypes(), V(3, types::EvalString));
  EXPECT_EQ(AsFn(Fn("concat_ws", {I(1), I(2), I(3), I(4)})).argTypes(), V(4, types::EvalString));
  EXPECT_EQ(AsFn(Fn("char", {S("a"), S("b")})).argTypes(), V(2, types::EvalInt64));
  EXPECT_EQ(AsFn(Fn("locate", {I(1), I(2), I(3)})).argTypes(),
            (V{types::EvalString, types::EvalString, types::EvalInt64}));
  EXPECT_TRUE(AsFn(Fn("unix_timestamp", {})).argTypes().empty());

  // The check is called on the descriptor because the factory refuses CONCAT_WS with one argument,
  // so there would be no node to ask.
  const FunctionType& concat_ws = DescribeFunction(FunctionId::kConcatWs);
  EXPECT_TRUE(ValidateFunctionArgCount(concat_ws, 2).ok());
  EXPECT_EQ(ValidateFunctionArgCount(concat_ws, 1).ToString(),
            "expected at least 2 arguments, but found 1");
  EXPECT_EQ(ValidateFunctionArgCount(DescribeFunction(FunctionId::kAbs), 2).ToString(),
            "expected 1 arguments, but found 2");
  EXPECT_TRUE(AsFn(Fn("abs", {I(1)})).validateArgCount().ok());
}

TEST(ScalarFunctionNodeTest, ReplaceChildFaults) {
  // A node without children has a message of its own, since there is no highest index to report.
  ExprPtr none = Fn("unix_timestamp", {});
  try {
    none->ReplaceChild(0, I(1));
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(),
                 "baseScalarFunctionExpr requested ReplaceChild of index 0, but has "
                 "no children");
  }
  ExprPtr two = Fn("pow", {I(1), I(2)});
  try {
    // Index 2 is the first one past the end of two arguments, which tests the bound itself. The
    // replacement at index 1 afterwards shows that the refused call left the node usable.
    two->ReplaceChild(2, I(1));
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(),
                 "baseScalarFunctionExpr requested ReplaceChild of index 2 (has max index of 1)");
  }
  two->ReplaceChild(1, I(5));
  EXPECT_EQ(two->String(), "pow(1,5)");
}

TEST(ScalarFunctionNodeTest, ReturnTypeRules) {
  auto i64 = Col("i", types::EvalInt64);
  auto str = Col("s", types::EvalString);
  auto dec = Col("d", types::EvalDecimal128);
  auto dbl = Col("f", types::EvalDouble);
  // The types are asked before reconciliation, so the rules must work on raw arguments.
  // STR_TO_DATE reads a constant format: "%Y-%m-%d" gives a DATE, a time part such as %H or %T a
  // DATETIME. The H of "%%H" still counts as one, that of "%YH" is plain text, and a multibyte
  // character after a percent sign does not hide a later %H. A format from a column is unknown
  // here, so it gives a DATETIME.
  const std::vector<std::pair<ExprPtr, EvalType>> cases = {
      {Fn("abs", {i64}), types::EvalInt64},
      {Fn("acos", {i64}), types::EvalDouble},
      // CEIL and FLOOR of a double, or of a text or a NULL read as one, are doubles; of
      // an integer or a decimal, integers.
      {Fn("ceil", {F(1.5)}), types::EvalDouble},
      {Fn("floor", {dbl}), types::EvalDouble},
      {Fn("floor", {str}), types::EvalDouble},
      {Fn("ceil", {i64}), types::EvalInt64},
      {Fn("floor", {dec}), types::EvalInt64},
      {Fn("floor", {N()}), types::EvalDouble},
      // MOD with a double (a NULL as written) is a double, of decimals and integers a
      // decimal.
      {Fn("mod", {dec, dbl}), types::EvalDouble},
      {Fn("mod", {dbl, dec}), types::EvalDouble},
      {Fn("mod", {i64, dec}), types::EvalDecimal128},
      {Fn("mod", {str, i64}), types::EvalDouble},
      {Fn("mod", {N(), i64}), types::EvalDouble},
      {Fn("round", {F(1.5)}), types::EvalDouble},
      {Fn("round", {i64}), types::EvalInt64},
      {Fn("round", {i64, I(1)}), types::EvalInt64},
      {Fn("truncate", {F(1.5), I(1)}), types::EvalDouble},
      // ABS, ROUND and TRUNCATE of a NULL as written are doubles.
      {Fn("abs", {N()}), types::EvalDouble},
      {Fn("round", {N()}), types::EvalDouble},
      {Fn("round", {N(), I(1)}), types::EvalDouble},
      {Fn("truncate", {N(), I(1)}), types::EvalDouble},
      {Fn("nopushdown", {str}), types::EvalString},
      {Fn("nopushdown", {N()}), types::EvalNull},
      {Fn("greatest", {N(), i64}), types::EvalInt64},
      {Fn("greatest", {N(), N()}), types::EvalPolymorphic},
      {Fn("least", {i64, F(2.0)}), types::EvalDouble},
      {Fn("pow", {i64, i64}), types::EvalDouble},
      {Fn("mod", {i64, F(2.0)}), types::EvalDouble},
      {Fn("convert", {i64, S("time")}), types::EvalString},
      {Fn("convert", {i64, S("binary")}), types::EvalString},
      {Fn("cast", {str, S("signed")}), types::EvalInt64},
      {Fn("convert", {str, S("date")}), types::EvalDate},
      {Fn("str_to_date", {str, S("%Y-%m-%d")}), types::EvalDate},
      {Fn("str_to_date", {str, S("%Y %H")}), types::EvalDatetime},
      {Fn("str_to_date", {str, S("%i")}), types::EvalDatetime},
      {Fn("str_to_date", {str, S("%s")}), types::EvalDatetime},
      {Fn("str_to_date", {str, S("%S")}), types::EvalDatetime},
      {Fn("str_to_date", {str, S("%T")}), types::EvalDatetime},
      {Fn("str_to_date", {str, S("%%H")}), types::EvalDatetime},
      {Fn("str_to_date", {str, S("%YH")}), types::EvalDate},
      {Fn("str_to_date", {str, S("%é%H")}), types::EvalDatetime},
      {Fn("str_to_date", {str, str}), types::EvalDatetime},
      {Fn("unix_timestamp", {}), types::EvalInt64},
      {Fn("time_to_sec", {str}), types::EvalInt64},
      {Fn("dayname", {str}), types::EvalString},
      {Fn("from_days", {i64}), types::EvalDate},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(e->EvalType(), want) << e->String();
}

// A DATE stepped by whole days or more is a DATE, stepped as the date it is; a step of
// the clock, and any step of a datetime, a DATETIME; any step of a text or a number a
// text, the operand left as it is for the routine to read.
TEST(ScalarFunctionNodeTest, DateStepTypes) {
  auto date = Col("d", types::EvalDate);
  auto dt = Col("t", types::EvalDatetime);
  auto str = Col("s", types::EvalString);
  auto i64 = Col("i", types::EvalInt64);
  const std::vector<std::pair<ExprPtr, EvalType>> cases = {
      {Fn("date_add", {date, I(1), S("day")}), types::EvalDate},
      {Fn("adddate", {date, I(1), S("week")}), types::EvalDate},
      {Fn("date_sub", {date, I(1), S("month")}), types::EvalDate},
      {Fn("subdate", {date, I(1), S("quarter")}), types::EvalDate},
      {Fn("date_add", {date, I(1), S("year")}), types::EvalDate},
      {Fn("date_add_complex", {date, S("1-1"), S("year_month")}), types::EvalDate},
      {Fn("timestampadd", {S("day"), I(1), date}), types::EvalDate},
      {Fn("date_add", {date, I(1), S("hour")}), types::EvalDatetime},
      {Fn("date_sub", {date, I(1), S("second")}), types::EvalDatetime},
      {Fn("date_add", {date, I(1), S("microsecond")}), types::EvalDatetime},
      {Fn("date_add_complex", {date, S("1 1"), S("day_hour")}), types::EvalDatetime},
      {Fn("timestampadd", {S("minute"), I(1), date}), types::EvalDatetime},
      {Fn("date_add", {dt, I(1), S("day")}), types::EvalDatetime},
      {Fn("date_add", {str, I(1), S("day")}), types::EvalString},
      {Fn("date_sub", {str, I(1), S("hour")}), types::EvalString},
      {Fn("date_add", {i64, I(1), S("day")}), types::EvalString},
      {Fn("timestampadd", {S("day"), I(1), str}), types::EvalString},
      {Fn("timestampadd", {S("day"), I(1), dt}), types::EvalDatetime},
  };
  for (const auto& [e, want] : cases) {
    EXPECT_EQ(e->EvalType(), want) << e->String();
    // The type must survive reconciliation. If the DATE operand were converted to a datetime, a
    // step by one day would change from DATE to DATETIME between passes.
    ExprPtr r = *e->reconcile();
    EXPECT_EQ(r->EvalType(), want) << r->String();
    // TIMESTAMPADD takes unit, count, date, so its date is at index 2; the other steps in the
    // table have it first.
    const size_t at = AsFn(e).id() == FunctionId::kTimestampAdd ? 2 : 0;
    if (want == types::EvalDate) {
      EXPECT_EQ(r->Child(at).EvalType(), types::EvalDate) << r->String();
    }
    if (want == types::EvalString) {
      EXPECT_EQ(r->Child(at).EvalType(), AsFn(e).Child(at).EvalType()) << r->String();
    }
  }
}

TEST(ScalarFunctionNodeTest, ReconcileConvertsToExpectedTypes) {
  auto str = Col("s", types::EvalString);
  ExprPtr ceiling = Fn("ceiling", {str});
  ExprPtr r = *ceiling->reconcile();
  // A conversion builds a new node and leaves the old one as it was; the alias the call used has
  // to be carried over to the copy.
  EXPECT_NE(r.get(), ceiling.get());
  EXPECT_EQ(AsFn(r).id(), FunctionId::kCeil);
  EXPECT_EQ(AsFn(r).invokedName(), "ceiling");
  EXPECT_EQ(r->Child(0).EvalType(), types::EvalDouble);
  // Nothing to convert: the node itself.
  ExprPtr num = Fn("ceil", {F(1.5)});
  // Pointers are compared, not texts: an unchanged call must come back as the same node, not as an
  // equal copy.
  EXPECT_EQ(num->reconcile()->get(), num.get());
  // The types that never convert their arguments.
  for (std::string_view name : {"hour", "microsecond", "minute", "second", "time_to_sec"}) {
    // The integer stays an integer, and the argument check must accept it as well; otherwise these
    // calls would be refused at evaluation for a conversion that reconciliation never makes.
    ExprPtr e = Fn(name, {I(103000)});
    EXPECT_EQ(e->reconcile()->get(), e.get()) << name;
    EXPECT_TRUE(ValidateArgs(*e).ok()) << name;
  }
  ExprPtr ts = Fn("timestamp", {I(1), I(2)});
  EXPECT_EQ(ts->reconcile()->get(), ts.get());
  // Unreconciled arguments are refused by evaluation and folding.
  EXPECT_EQ(Eval(Fn("char", {S("65")})), "expected EvalType 12 at index 0, but got 2");
  EXPECT_EQ(Fold(Fn("locate", {S("a"), S("b"), F(1.5)})),
            "error: expected EvalType 12 at index 2, but got 1");
}

// The argument check works out the reconciled types without building nodes; it must
// agree with reconcile for every type and every argument type.
TEST(ScalarFunctionNodeTest, ArgumentCheckAgreesWithReconcile) {
  const std::vector<ExprPtr> samples = {Col("s", types::EvalString),
                                        Col("i", types::EvalInt64),
                                        Col("d", types::EvalDouble),
                                        Col("t", types::EvalDatetime),
                                        Col("b", types::EvalBoolean),
                                        N(),
                                        S("x"),
                                        Col("u", types::EvalBinary, "uuid4")};
  for (const FunctionType& type : AllFunctionTypes()) {
    for (const ExprPtr& sample : samples) {
      // One sample fills all positions, so a function with mixed expected types has some arguments
      // converted and others kept. A type without arguments gets an empty list and has nothing to
      // compare.
      std::vector<ExprPtr> args(std::max<size_t>(type.expected_count, 1), sample);
      if (type.expected_count == 0) args.clear();
      // The factory takes names, not ids, so a row listing the type is searched for. Its first
      // name with expected_count arguments must then lead back to the same type, which the id
      // check below confirms.
      const FunctionNameRow* row = nullptr;
      for (const FunctionNameRow& r : FunctionNameRows()) {
        for (size_t i = 0; i < r.type_count; ++i) {
          if (r.types[i] == type.id) row = &r;
        }
      }
      ASSERT_NE(row, nullptr);
      ExprPtr e = Fn(row->names[0], args);
      // The span must have one place for each child, since the call writes its answers by
      // position.
      std::vector<EvalType> quick(e->ChildCount());
      ASSERT_TRUE(e->ReconciledChildTypes(quick));
      ExprPtr r = *e->reconcile();
      ASSERT_EQ(AsFn(r).id(), type.id);
      for (size_t i = 0; i < quick.size(); ++i) {
        EXPECT_EQ(quick[i], r->Child(i).EvalType()) << type.prefix << " " << sample->String();
      }
    }
  }
}

TEST(ScalarFunctionNodeTest, TranslationVariants) {
  for (const auto& [name, n] : std::vector<std::pair<std::string, size_t>>{{"md5", 1},
                                                                           {"nopushdown", 1},
                                                                           {"rand", 1},
                                                                           {"rand", 2},
                                                                           {"sleep", 1},
                                                                           {"timediff", 2},
                                                                           {"timestamp", 2}}) {
    std::vector<ExprPtr> args;
    // The call over integers is built only to learn the type's id; the real arguments are columns
    // of the expected types, so neither folding nor a conversion can be the cause of the refusal.
    for (size_t i = 0; i < n; ++i)
      args.push_back(Col("c", DescribeFunction(AsFn(Fn(name, Ints(n))).id()).expected[i]));
    ExprPtr e = Fn(name, args);
    // The null translator shows that the refusal is decided before a translator is needed.
    for (const Translation& t :
         {e->ToAggregationLanguage(nullptr), e->ToAggregationPredicate(nullptr)}) {
      ASSERT_NE(t.failure, nullptr) << name;
      EXPECT_EQ(t.expr, nullptr);
      EXPECT_EQ(t.failure->name, "SQLScalarFunctionExpr(" + name + ")");
      EXPECT_EQ(t.failure->reason, "no pushdown implementation");
      EXPECT_TRUE(t.failure->metadata.empty());
    }
  }
  // Until the translation routines are installed a call is not translatable.
  ExprPtr abs = Fn("abs", {Col("x", types::EvalDouble)});
  // An empty slot gives a different reason from the types refused above, which lets a reader of
  // the failure tell the two cases apart.
  Translation t = abs->ToAggregationLanguage(nullptr);
  ASSERT_NE(t.failure, nullptr);
  EXPECT_EQ(t.failure->reason, "expression is not translatable to the aggregation language");

  // Installed routines get the type's fixed extra argument.
  static std::vector<std::string> seen;
  seen.clear();
  auto routine = [](const SQLScalarFunctionExpr& fn, PushdownTranslator*, int param) {
    seen.push_back(fn.invokedName() + ":" + std::to_string(param));
    return Translation{};
  };
  for (TranslationId id :
       {TranslationId::kLogarithm, TranslationId::kPad, TranslationId::kDateArithmetic}) {
    SetTranslationRoutine(id, routine);
  }
  auto d = Col("d", types::EvalDatetime);
  // The calls mix both entry points on purpose: log2 goes through the predicate form and must
  // reach the same routine with its parameter. The recorded order is the call order, with 10 and 2
  // as logarithm bases, 0 for LN, 1 for left padding and 1 for subtraction.
  Fn("log10", {I(1)})->ToAggregationLanguage(nullptr);
  Fn("log2", {I(1)})->ToAggregationPredicate(nullptr);
  Fn("ln", {I(1)})->ToAggregationLanguage(nullptr);
  Fn("lpad", {S("a"), I(1), S("b")})->ToAggregationLanguage(nullptr);
  Fn("rpad", {S("a"), I(1), S("b")})->ToAggregationLanguage(nullptr);
  Fn("date_add", {d, I(1), S("day")})->ToAggregationLanguage(nullptr);
  Fn("subdate", {d, I(1), S("day")})->ToAggregationLanguage(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"log10:10", "log2:2", "ln:0", "lpad:1", "rpad:0",
                                            "date_add:0", "subdate:1"}));
  // The slots outlive the test, so they are emptied; otherwise the untranslatable ABS check's
  // counterparts elsewhere would meet a routine that returns an empty Translation.
  for (TranslationId id :
       {TranslationId::kLogarithm, TranslationId::kPad, TranslationId::kDateArithmetic}) {
    SetTranslationRoutine(id, nullptr);
  }
}

TEST(ScalarFunctionNodeTest, RefusesToEvaluateWithoutItsRoutine) {
  EXPECT_EQ(Eval(Fn("abs", {I(1)})), "scalar function 'abs' cannot be evaluated in memory");
  // Folding keeps such a call for evaluation, which reports it.
  EXPECT_EQ(Fold(Fn("abs", {I(1)})), "abs(1)");
  // A NULL argument decides the result without calling the routine, so this folds even though the
  // slot is empty.
  EXPECT_EQ(Fold(Fn("abs", {N()})), "lit Null");
  // NOPUSHDOWN needs no routine.
  EXPECT_EQ(Eval(Fn("nopushdown", {S("a")})), "Varchar(a)");
}

TEST_F(RoutinesInstalled, EvaluateCallsTheRoutineInItsForm) {
  const Row row = MakeRow({{"x", VFlt(2.5)}});
  auto x = Col("x", types::EvalDouble);
  EXPECT_EQ(Eval(Fn("ascii", {S("a")})), "Varchar(Varchar(a) +coll)");
  EXPECT_EQ(Eval(Fn("abs", {x}), row), "Varchar(Float(2.5) fn1)");
  // FLOOR and ABS both work through a float function, so the printed number is what shows that the
  // right one was handed over.
  EXPECT_EQ(Eval(Fn("floor", {x}), row), "Varchar(Float(2.5) fn13)");
  EXPECT_EQ(Eval(Fn("atan", {x, x}), row), "Varchar(Float(2.5),Float(2.5) fn14)");
  EXPECT_EQ(Eval(Fn("log10", {x}), row), "Varchar(Float(2.5) p10)");
  EXPECT_EQ(Eval(Fn("lpad", {S("a"), I(3), S("b")})), "Varchar(Varchar(a),Int64(3),Varchar(b) p1)");
  // INSTR(str, substr) hands LOCATE its values swapped.
  EXPECT_EQ(Eval(Fn("instr", {S("abc"), S("b")})), "Varchar(Varchar(b),Varchar(abc) +coll)");
  EXPECT_EQ(Eval(Fn("rand", {I(7)})), "Varchar(Int64(7) +coll +state)");
  // The value returns with its own kind and without the echo's text, which proves that the
  // installed routine was bypassed.
  EXPECT_EQ(Eval(Fn("nopushdown", {x}), row), "Float(2.5)");
  // A routine's own error passes through unchanged, whereas an argument's error is wrapped with
  // its index and the function's name.
  EXPECT_EQ(Eval(Fn("concat", {S("fail")})), "routine failed");
}

TEST_F(RoutinesInstalled, ArgumentErrorStopsEvaluation) {
  auto ok = std::make_shared<CountingExpr>(false);
  auto bad = std::make_shared<CountingExpr>(true);
  auto after = std::make_shared<CountingExpr>(false);
  // Arguments are evaluated from left to right and stop at the first error: the one before the
  // failure runs once, the one after it not at all, and the routine is never called.
  EXPECT_EQ(EvalOnce(Fn("concat", {ok, bad, after})),
            "error evaluating argument at index 1 in scalar function 'concat': no such row");
  EXPECT_EQ(ok->count, 1);
  EXPECT_EQ(after->count, 0);
}

TEST_F(RoutinesInstalled, FoldVariants) {
  auto i64 = Col("i", types::EvalInt64);
  auto str = Col("s", types::EvalString);
  // A literal, an unchanged call and an error are the three outcomes. CONCAT('fail') reports the
  // routine's error, but CONCAT_WS('fail', 'a') keeps the call, since the hand-written folds never
  // fail. POW(NULL, i) folds although i is a column. RAND stays even with a NULL argument, while
  // SLEEP folds for a NULL only. UNIX_TIMESTAMP() has no argument that is not a literal, so it
  // folds.
  const std::vector<std::pair<ExprPtr, std::string>> cases = {
      {Fn("abs", {N()}), "lit Null"},
      {Fn("abs", {i64}), "abs(d.t.i)"},
      {Fn("pow", {N(), i64}), "lit Null"},
      {Fn("abs", {I(-2)}), "lit Varchar(Int64(-2) fn1)"},
      {Fn("unix_timestamp", {}), "lit Varchar( +coll)"},
      {Fn("concat", {S("fail")}), "error: routine failed"},
      {Fn("rand", {I(1)}), "rand(1)"},
      {Fn("rand", {I(1), N()}), "rand(1,NULL)"},
      {Fn("nopushdown", {I(1)}), "nopushdown(1)"},
      {Fn("sleep", {N()}), "lit Null"},
      {Fn("sleep", {Dec("1")}), "sleep(1)"},
      // CHAR: NULL values go to the routine, and its bytes stay a binary string.
      {Fn("char", {N()}), "convert(Null +coll,binary)"},
      {Fn("char", {I(65), i64}), "char(65,d.t.i)"},
      {Fn("char", {I(65), N()}), "convert(Int64(65),Null +coll,binary)"},
      // CONCAT_WS: a NULL separator is NULL whatever follows.
      {Fn("concat_ws", {N(), str, S("x")}), "lit Null"},
      {Fn("concat_ws", {S(","), N(), S("a")}), "lit Varchar(Varchar(,),Null,Varchar(a) +coll)"},
      {Fn("concat_ws", {S(","), str}), "concat_ws(,,d.t.s)"},
      {Fn("concat_ws", {S("fail"), S("a")}), "concat_ws(fail,a)"},
      // LOCATE: a NULL anywhere, the position included, is NULL.
      {Fn("locate", {N(), str}), "lit Null"},
      {Fn("locate", {S("a"), N(), I(3)}), "lit Null"},
      {Fn("locate", {S("b"), S("abc"), N()}), "lit Null"},
      {Fn("locate", {S("b"), str, I(2)}), "locate(b,d.t.s,2)"},
      // INSTR folds by the template.
      {Fn("instr", {S("abc"), N()}), "lit Null"},
      // SUBSTRING_INDEX folds by the template: a count of 0 over a NULL text is NULL,
      // so it cannot fold before the text is known.
      {Fn("substring_index", {str, S(","), I(0)}), "substring_index(d.t.s,,,0)"},
      {Fn("substring_index", {N(), S(","), I(0)}), "lit Null"},
      {Fn("substring_index", {str, N(), I(0)}), "lit Null"},
      {Fn("substring_index", {S("a,b,c"), S(","), I(2)}),
       "lit Varchar(Varchar(a,b,c),Varchar(,),Int64(2) +coll)"},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(Fold(e), want) << e->String();
  // CHAR('65') is refused before reconciliation and folded after it.
  ExprPtr c = Fn("char", {S("65")});
  EXPECT_EQ(Fold(c), "error: expected EvalType 12 at index 0, but got 2");
  ExprPtr reconciled = *c->reconcile();
  // The folding pass folds the conversion below first.
  reconciled->ReplaceChild(0, *reconciled->ChildExpr(0)->FoldConstants(Optimizer()));
  EXPECT_EQ(Fold(reconciled), "convert(Int64(65) +coll,binary)");
}

}  // namespace
}  // namespace dravo::evaluator
